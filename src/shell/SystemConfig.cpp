/*
 * Reads the settings record from the game file, the configuration files, SavePath.txt and the
 * voice and font tables, and writes the user's configuration back. For the key tables, ApplyKeys
 * looks up every name from GameSettingKeys or ConfigSettingKeys, and ApplyKey converts the value
 * and stores it through the key's accessor; writing runs the configuration table through
 * FormatKey. ResolveSavePath turns the save-folder text into backslash form, and SavePathToNative
 * turns that form into a real path.
 */
#include "shell/SystemConfig.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "archive/TextSplit.h"
#include "archive/TextUtil.h"
#include "shell/SettingsText.h"

namespace kel {

namespace {

namespace fs = std::filesystem;

// ---- reading ----

bool ParseNumber(const std::u16string* value, int32_t& out) {
  return value && TryParseIntHex(*value, out);
}

// Stores one element of one key. Most kinds leave the field alone when the value is absent or
// unusable. skSystemCodeKey always writes, falling back to d.CodeKey, which kGameKeys reads just
// before it: "CodeKey=5" with no SystemCodeKey sets both fields to 5 & kCodeKeyMask.
void ApplyKey(TSystemData& d, const TSettingKey& key, int32_t i, const std::u16string* value) {
  int32_t n = 0;
  switch (key.Kind) {
    case TSettingKind::skInt:
      if (ParseNumber(value, n)) *key.Int(d, i) = n;
      break;
    case TSettingKind::skClampInt:
      if (ParseNumber(value, n)) *key.Int(d, i) = std::clamp(n, key.Min, key.Max);
      break;
    case TSettingKind::skKey24:
      if (ParseNumber(value, n)) *key.Int(d, i) = n & kCodeKeyMask;
      break;
    case TSettingKind::skSystemCodeKey:
      *key.Int(d, i) = ParseNumber(value, n) ? (n & kCodeKeyMask) : d.CodeKey;
      break;
    case TSettingKind::skBool:
      // Only "true" and "false", in any case, change the field; "1" or "yes" leave it as it was.
      if (value && SameText(*value, u"true")) *key.Bool(d, i) = true;
      else if (value && SameText(*value, u"false")) *key.Bool(d, i) = false;
      break;
    case TSettingKind::skString:
      if (value) *key.Str(d, i) = *value;
      break;
    case TSettingKind::skFontName:
      // "none", in any case, stands for no font and is stored as empty.
      if (value) *key.Str(d, i) = SameText(*value, u"none") ? std::u16string() : *value;
      break;
    case TSettingKind::skDllObject:
      if (value) {
        const std::u16string_view v = *value;
        // With no comma, substr takes the whole value. "a.dll , Obj" puts "a.dll" in the key's
        // field and "Obj" in DLLObjectName[i], while "a.dll" alone clears the object name.
        const size_t comma = v.find(u',');
        *key.Str(d, i) = TrimBlanks(v.substr(0, comma));
        d.DLLObjectName[size_t(i)] = comma == v.npos ? std::u16string() : TrimBlanks(v.substr(comma + 1));
      }
      break;
  }
}

// Names come from KeyName(i), so an array key is looked up once per element, as in "Volume[0]",
// "Volume[1]" and so on.
void ApplyKeys(TSystemData& d, std::span<const TSettingKey> keys, const TSettingsText& text) {
  for (const TSettingKey& key : keys)
    for (int32_t i = 0; i < key.Count; ++i) ApplyKey(d, key, i, text.Find(key.KeyName(i)));
}

// ---- writing ----

std::u16string WithoutLineBreaks(std::u16string_view s) {
  std::u16string r;
  r.reserve(s.size());
  for (char16_t c : s)
    if (c != u'\r' && c != u'\n') r.push_back(c);
  return r;
}

// Does the reverse of ApplyKey. Every integer kind is written as decimal text and Booleans as
// "true" or "false". A DLL object is rejoined as "file,name" only when the name is set, matching
// the split on reading.
std::u16string FormatKey(TSystemData& d, const TSettingKey& key, int32_t i) {
  switch (key.Kind) {
    case TSettingKind::skInt:
    case TSettingKind::skClampInt:
    case TSettingKind::skKey24:
    case TSettingKind::skSystemCodeKey:
      return IntToU16(*key.Int(d, i));
    case TSettingKind::skBool:
      return *key.Bool(d, i) ? u"true" : u"false";
    case TSettingKind::skString:
    case TSettingKind::skFontName:
      return WithoutLineBreaks(*key.Str(d, i));
    case TSettingKind::skDllObject: {
      std::u16string text = *key.Str(d, i);
      const std::u16string& name = d.DLLObjectName[size_t(i)];
      if (!name.empty()) text += u"," + name;
      return WithoutLineBreaks(text);
    }
  }
  return {};
}

// ---- save path ----

struct TPlaceholder {
  std::u16string_view Name;
  fs::path TXdgDirs::*Folder;  // nullptr: replaced by nothing
};

const TPlaceholder kPlaceholders[] = {
    {u"<NONE>", nullptr},
    {u"<MYDOCUMENTS>", &TXdgDirs::Documents},
    {u"<APPDATA>", &TXdgDirs::DataHome},
    {u"<DESKTOPDIRECTORY>", &TXdgDirs::Desktop},
    {u"<COMMON_DOCUMENTS>", &TXdgDirs::Documents},
    {u"<COMMON_APPDATA>", &TXdgDirs::DataHome},
    {u"<COMMON_DESKTOPDIRECTORY>", &TXdgDirs::Desktop},
};

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

// ---- game file and configuration ----

bool LoadGameSettings(TSystemData& data, TSettingsBytes bytes, std::string* error) {
  // A missing file returns before parsing, and a decode failure returns before ApplyKeys, so the
  // record is left untouched on failure.
  if (!bytes.Present()) return true;
  const auto text = TSettingsText::Parse(bytes.Bytes(), TSettingsFileKind::sfGame, error);
  if (!text) return false;
  ApplyKeys(data, GameSettingKeys(), *text);
  return true;
}

bool LoadConfig(TSystemData& data, TSettingsBytes bytes, std::string* error) {
  if (!bytes.Present()) return true;
  const auto text = TSettingsText::Parse(bytes.Bytes(), TSettingsFileKind::sfConfig, error);
  if (!text) return false;
  ApplyKeys(data, ConfigSettingKeys(), *text);
  return true;
}

namespace {

// The bytes of a file on disk: nullopt without error when it does not exist.
bool ReadSettingsFile(const fs::path& path, std::optional<TBytes>& out, std::string* error) {
  out.reset();
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  // An error from exists is not taken as absence: it skips the read and is reported below with its
  // message, while a read that yields nothing is reported without a reason.
  if (!ec && !exists) return true;
  if (!ec) out = ReadWholeFile(path, kMaxSettingsFileBytes);
  if (out) return true;
  if (error) *error = "cannot read " + path.string() + (ec ? ": " + ec.message() : std::string());
  return false;
}

}  // namespace

bool LoadConfigFile(TSystemData& data, const fs::path& path, std::string* error) {
  std::optional<TBytes> bytes;
  if (!ReadSettingsFile(path, bytes, error)) return false;
  return LoadConfig(data, bytes, error);
}

std::string ConfigFileBytes(const TSystemData& data) {
  // The key accessors hand out mutable fields; nothing here writes through them.
  auto& d = const_cast<TSystemData&>(data);
  std::u16string text;
  for (const TSettingKey& key : ConfigSettingKeys())
    for (int32_t i = 0; i < key.Count; ++i) text += key.KeyName(i) + u"=" + FormatKey(d, key, i) + u"\r\n";
  return "\xEF\xBB\xBF" + Utf16ToUtf8(text);
}

bool WriteConfigFile(const TSystemData& data, const fs::path& path, std::string* error) {
  // Remember which parent folders are missing, so a failed write can take
  // away exactly the ones it created.
  std::vector<fs::path> created;
  std::error_code ec;
  // Walks up from the parent until a folder exists or the root is reached; an error from exists
  // also stops the walk. For /a/b/c/config.txt with only /a present, created holds /a/b/c and then
  // /a/b.
  for (fs::path p = path.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (fs::exists(p, ec) || ec) break;
    created.push_back(p);
  }
  // create_directories returns false without an error when there was nothing to make, so only a
  // set ec counts as failure.
  if (!created.empty() && !fs::create_directories(path.parent_path(), ec) && ec) {
    if (error) *error = "cannot create " + path.parent_path().string() + ": " + ec.message();
    // Going innermost first leaves each folder empty when its turn comes. fs::remove does not take
    // away a folder that still holds something, and its errors are dropped through the reused ec.
    for (const fs::path& p : created) fs::remove(p, ec);  // innermost first; only empty ones go
    return false;
  }
  if (WriteFileAtomic(path, ConfigFileBytes(data), error)) return true;
  for (const fs::path& p : created) fs::remove(p, ec);
  return false;
}

// ---- tables ----

bool LoadVoiceTable(TSystemData& data, TSettingsBytes bytes, std::string* error) {
  if (!bytes.Present()) return true;
  const auto text = TSettingsText::Parse(bytes.Bytes(), TSettingsFileKind::sfGame, error);
  if (!text) return false;
  for (size_t i = 0; i < kActorCount; ++i) {
    const std::u16string* value = text->Find(u"act[" + IntToU16(int64_t(i)) + u"]");
    if (!value) continue;
    // Entries SplitText returns empty are erased, and the result replaces the actor's old list
    // whole, so a key whose entries are all empty leaves that actor with none.
    auto names = SplitText(u",", *value, {.SkipSpaces = true, .CutComment = true});
    std::erase_if(names, [](const std::u16string& name) { return name.empty(); });
    data.ActorNames[i] = std::move(names);
  }
  return true;
}

bool LoadFontTable(TSystemData& data, TSettingsBytes bytes, std::string* error) {
  if (!bytes.Present()) return true;
  const auto text = TSettingsText::Parse(bytes.Bytes(), TSettingsFileKind::sfGame, error);
  if (!text) return false;
  for (size_t slot = 0; slot < kFontSlotCount; ++slot) {
    auto& list = data.FontList[slot];
    // Every slot is cleared, even one the file names no key for, so a table that is present
    // replaces all font lists. Empty entries leave no gap: an empty list[0] with list[1]="x" gives
    // {"x"}.
    list.clear();
    for (size_t j = 0; j < kFontListLength; ++j) {
      const std::u16string* value =
          text->Find(u"font[" + IntToU16(int64_t(slot)) + u"].list[" + IntToU16(int64_t(j)) + u"]");
      if (value && !value->empty()) list.push_back(*value);
    }
  }
  return true;
}

// ---- save folder ----

std::u16string ResolveSavePath(std::u16string_view value, const TXdgDirs& dirs) {
  std::u16string out;
  size_t i = 0;
  // Scans once, left to right; a '<' that starts no placeholder, like every other character, is
  // copied with '/' turned into '\'.
  while (i < value.size()) {
    const TPlaceholder* match = nullptr;
    if (value[i] == u'<') {
      for (const TPlaceholder& p : kPlaceholders)
        if (SameText(value.substr(i, p.Name.size()), p.Name)) {
          match = &p;
          break;
        }
    }
    if (!match) {
      out.push_back(value[i] == u'/' ? u'\\' : value[i]);
      ++i;
      continue;
    }
    i += match->Name.size();
    if (!match->Folder) continue;
    std::u16string folder = Utf8ToUtf16((dirs.*(match->Folder)).string());
    std::replace(folder.begin(), folder.end(), u'/', u'\\');
    out += folder;
    if (!folder.empty() && folder.back() != u'\\' && !(i < value.size() && IsSeparator(value[i]))) out.push_back(u'\\');
  }
  if (!out.empty() && out.back() != u'\\') out.push_back(u'\\');
  return out;
}

bool LoadSavePath(TSystemData& data, TSettingsBytes bytes, const TXdgDirs& dirs, std::string* error) {
  if (!bytes.Present()) return true;
  const auto text = TSettingsText::Parse(bytes.Bytes(), TSettingsFileKind::sfGame, error);
  if (!text) return false;
  // Value reads a missing key as empty, so a file that is present but has no SavePath line resets
  // SavePath to the game folder.
  data.SavePath = ResolveSavePath(text->Value(u"SavePath"), dirs);
  return true;
}

bool LoadSavePathFile(TSystemData& data, const fs::path& path, const TXdgDirs& dirs, std::string* error) {
  std::optional<TBytes> bytes;
  if (!ReadSettingsFile(path, bytes, error)) return false;
  return LoadSavePath(data, bytes, dirs, error);
}

fs::path SavePathToNative(std::u16string_view savePath, const fs::path& gameFolder) {
  if (savePath.empty()) return gameFolder;
  std::u16string p(savePath);
  std::replace(p.begin(), p.end(), u'\\', u'/');
  const fs::path native(Utf16ToUtf8(p));
  return p.front() == u'/' ? native : gameFolder / native;
}

}  // namespace kel
