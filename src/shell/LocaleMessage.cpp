/*
 * Decodes table files into lines and keeps the lines of every file read, together with a
 * TSectionStringList parsed from them. LoadFromFile, LoadFromBytes and Append all go through Load.
 * Load decodes, joins the new lines to the earlier ones when appending, reparses everything, and
 * only then replaces FLines and FTable, so a failed decode leaves both unchanged. Message reads
 * the language-name, language-number and root sections in that order. Lookup hands TMessages a
 * closure bound to this object.
 */
#include "shell/LocaleMessage.h"

#include "archive/TextUtil.h"
#include "platform/FileIO.h"
#include "platform/TextEncoding.h"

namespace kel {

namespace {

// Put before an appended file, so that its lines before its first header
// land in [root].
constexpr std::u16string_view kRootHeader = u"[root]";

}  // namespace

// With a byte-order mark, the bytes after the mark are decoded in the mark's encoding. Without
// one, the injected decoder is used if there is one, else the system's code page 932. A decoding
// failure gives an error, and a success still carries the no-mark warning.
TLocaleLoadResult DecodeLocaleFile(std::span<const uint8_t> bytes, std::vector<std::u16string>& lines,
                                   const TCp932Decoder& cp932) {
  TLocaleLoadResult result;
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::optional<std::u16string> text;
  if (const std::optional<TBom> bom = DetectBom(data)) {
    text = DecodeText(data.substr(bom->Length), bom->Encoding);
  } else {
    text = cp932 ? cp932(data) : DecodeText(data, TTextEncoding::teCp932);
    if (!text) {
      result.Error = std::u16string(kLocaleNoCp932Error);
      return result;
    }
    result.Warning = std::u16string(kLocaleNoBomWarning);
  }
  if (!text) {
    // DecodeText fails only for code page 932; a mark always decodes.
    result.Error = std::u16string(kLocaleNoCp932Error);
    return result;
  }
  lines = SplitTextLines(*text);
  result.Ok = true;
  return result;
}

TLocaleMessage::TLocaleMessage(TLanguage language) : FLanguage(std::move(language)) {}

TLocaleLoadResult TLocaleMessage::LoadFromFile(const std::filesystem::path& path) {
  const std::optional<TBytes> bytes = ReadWholeFile(path);
  if (!bytes) {
    TLocaleLoadResult result;
    // Only the file name, not the full path, goes into the error text.
    result.Error = std::u16string(kLocaleFileNotFound) + Utf8ToUtf16(path.filename().string());
    return result;
  }
  return Load(*bytes, false);
}

TLocaleLoadResult TLocaleMessage::LoadFromBytes(std::span<const uint8_t> bytes) { return Load(bytes, false); }

TLocaleLoadResult TLocaleMessage::Append(std::span<const uint8_t> bytes) { return Load(bytes, true); }

TLocaleLoadResult TLocaleMessage::Load(std::span<const uint8_t> bytes, bool append) {
  std::vector<std::u16string> lines;
  TLocaleLoadResult result = DecodeLocaleFile(bytes, lines, FCp932);
  if (!result.Ok) return result;
  std::vector<std::u16string> all;
  if (append) {
    // "[root]" sits between the earlier lines and the new file, so the new file's lines before its
    // first header fall into [root].
    all.reserve(FLines.size() + 1 + lines.size());
    all.insert(all.end(), FLines.begin(), FLines.end());
    all.emplace_back(kRootHeader);
  }
  all.insert(all.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  // The whole accumulated text is parsed again on every load.
  FTable = TSectionStringList(all, true, true);
  // The lines are kept so that a later Append can rebuild the table from all files.
  FLines = std::move(all);
  return result;
}

std::u16string TLocaleMessage::Message(std::u16string_view key, bool expandLineBreaks, bool reportMissing) const {
  // Example for Japanese: [jp] is read, then [1041], then [root]. An empty text at one step counts
  // as missing.
  std::u16string text = FTable.LastValues(FLanguage.Name, key);
  if (text.empty()) text = FTable.LastValues(IntToU16(FLanguage.Number), key);
  if (text.empty()) text = FTable.LastValues(u"root", key);
  if (text.empty()) return reportMissing ? std::u16string(kCaptionNotFound) + std::u16string(key) : std::u16string();
  if (expandLineBreaks) {
    ReplaceAll(text, u"[n]", u"\n\r");
    ReplaceAll(text, u"%%%n", u"\n\r");
  }
  return text;
}

std::u16string TLocaleMessage::Message(std::string_view key, bool expandLineBreaks, bool reportMissing) const {
  return Message(Utf8ToUtf16(key), expandLineBreaks, reportMissing);
}

TMessages::TLookup TLocaleMessage::Lookup() const {
  // The closure captures this, so the TLocaleMessage must outlive the lookup. reportMissing is
  // false, so TMessages falls back to the key itself.
  return [this](std::string_view key) { return Message(key, true, false); };
}

}  // namespace kel
