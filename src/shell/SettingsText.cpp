/*
 * Decodes a settings file's bytes to UTF-16 and splits it into name=value lines that can be looked
 * up by name, ignoring ASCII case. Parse decodes through DecodeSettingsBytes and hands the text to
 * FromText, which fills FLines in file order and points FIndex at each name's last line.
 */
#include "shell/SettingsText.h"

#include "archive/TextUtil.h"
#include "platform/TextEncoding.h"

namespace kel {

namespace {

std::u16string AsciiToUtf16(std::string_view bytes) {
  std::u16string text(bytes.size(), u'\0');
  // This runs only after IsAscii, so each byte below 0x80 becomes the code unit of the same value.
  for (size_t i = 0; i < bytes.size(); ++i) text[i] = char16_t(static_cast<unsigned char>(bytes[i]));
  return text;
}

}  // namespace

std::optional<std::u16string> DecodeSettingsBytes(std::string_view bytes, TSettingsFileKind kind, std::string* error) {
  if (const auto bom = DetectBom(bytes)) {
    bytes.remove_prefix(bom->Length);
    // When the mark names code page 932, or DecodeText yields nothing, the bytes after the mark go
    // through the rules below.
    if (bom->Encoding != TTextEncoding::teCp932) {
      if (auto text = DecodeText(bytes, bom->Encoding)) return text;
    }
  }
  if (IsAscii(bytes)) return AsciiToUtf16(bytes);
  if (kind == TSettingsFileKind::sfGame && IsValidUtf8(bytes)) return Utf8ToUtf16(bytes);
  if (auto text = DecodeText(bytes, TTextEncoding::teCp932)) return text;
  if (error) *error = std::string(kNoCp932Error);
  return std::nullopt;
}

std::optional<TSettingsText> TSettingsText::Parse(std::string_view bytes, TSettingsFileKind kind, std::string* error) {
  auto text = DecodeSettingsBytes(bytes, kind, error);
  if (!text) return std::nullopt;
  return FromText(*text);
}

TSettingsText TSettingsText::FromText(std::u16string_view text) {
  TSettingsText result;
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    size_t end = pos;
    while (end < n && text[end] != u'\r' && text[end] != u'\n') ++end;
    const std::u16string_view line = text.substr(pos, end - pos);
    pos = end;
    // A CR LF pair counts as one break and a lone CR or LF as one each, so "a=1\r\n\rb=2" gives
    // the lines "a=1", "" and "b=2".
    if (pos < n) pos += (text[pos] == u'\r' && pos + 1 < n && text[pos + 1] == u'\n') ? 2 : 1;

    const size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos) continue;
    TLine entry{TrimBlanks(line.substr(0, eq)), TrimBlanks(line.substr(eq + 1))};
    // Overwriting the index entry makes the last duplicate win, while FLines keeps every one of
    // them.
    result.FIndex[LowerAscii(entry.Name)] = result.FLines.size();
    result.FLines.push_back(std::move(entry));
  }
  return result;
}

const std::u16string* TSettingsText::Find(std::u16string_view name) const {
  const auto it = FIndex.find(LowerAscii(name));
  return it == FIndex.end() ? nullptr : &FLines[it->second].Value;
}

std::u16string TSettingsText::Value(std::u16string_view name) const {
  const std::u16string* value = Find(name);
  return value ? *value : std::u16string();
}

}  // namespace kel
