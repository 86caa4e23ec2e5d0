// Settings text: the "name=value" line files the runtime is configured by
// (the game file, Config.txt, the user's config.txt, the voice and font
// tables, SavePath.txt).
//
// Decoding.  A byte-order mark selects UTF-8, UTF-16LE or UTF-16BE.  Without
// one, game-side files (sfGame) are read as UTF-8 when the bytes are valid
// UTF-8 and as code page 932 otherwise; configuration files (sfConfig) are
// read as code page 932.  Bytes that are all 7-bit ASCII read the same in
// every one of these, so they never need code page 932.  When code page 932
// is needed but missing, the file cannot be read and the error text is
// kNoCp932Error.
//
// Lines end at CR, LF or CR LF.  The first "=" of a line separates name and
// value; a line without "=" is skipped.  Blanks (space, tab, U+3000) around
// the name and around the value are dropped, so "FPSLimit = 30" reads as
// hand-written files mean it.  Names compare ignoring ASCII case; when a name
// appears on several lines, the last one counts.  Nothing here fails on
// content: NUL bytes, junk and lines of any length are just text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kel {

// How a file without byte-order mark is decoded.
enum class TSettingsFileKind {
  sfGame,    // UTF-8 when valid, else code page 932
  sfConfig,  // code page 932
};

// The error reported when a file needs code page 932 and this system lacks it.
inline constexpr std::string_view kNoCp932Error = "TEncoding.GetEncoding(932):return null object.";

// Decodes the bytes of a settings file to UTF-16 (without the mark).
// nullopt, with error set, only when code page 932 is needed and missing.
std::optional<std::u16string> DecodeSettingsBytes(std::string_view bytes, TSettingsFileKind kind,
                                                  std::string* error = nullptr);

class TSettingsText {
 public:
  struct TLine {
    std::u16string Name;
    std::u16string Value;
  };

  TSettingsText() = default;

  // Decodes and splits bytes; nullopt (error set) when they cannot be decoded.
  static std::optional<TSettingsText> Parse(std::string_view bytes, TSettingsFileKind kind,
                                            std::string* error = nullptr);
  // Splits already decoded text.
  static TSettingsText FromText(std::u16string_view text);

  // The value of the last line called name (ignoring case), or nullptr.
  const std::u16string* Find(std::u16string_view name) const;
  // The same, with a missing name reading as empty.
  std::u16string Value(std::u16string_view name) const;

  // Every "name=value" line, in file order.
  const std::vector<TLine>& Lines() const { return FLines; }

 private:
  std::vector<TLine> FLines;
  // Lower-cased name -> index in FLines of its last line.
  std::unordered_map<std::u16string, size_t> FIndex;
};

}  // namespace kel
