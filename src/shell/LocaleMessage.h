// TLocaleMessage: the message table, the texts of message keys.
//
// Every user-visible error and question is a key ("appexit",
// "filepack_initializeerror" ...) looked up in a section text file (see
// TSectionStringList, read with comment cutting and trimming) of key=text
// lines.  A lookup tries the section of the user's language name ([jp]),
// then of its number ([1041]), then [root]; an empty text counts as missing.
//
// The runtime loads "engine_message.u.txt" from its own folder (required),
// then appends the game's "system\etc\message.u.txt" (optional).  Appending
// joins the new lines to the text read so far and parses the whole again,
// so a game's file adds keys to the engine's sections.  Two rules make a
// game's file behave like a file of its own:
//   - lines before its first section header belong to [root] (not to the
//     section the previous file happened to end with);
//   - a key given again later in a section replaces the earlier text, so a
//     game can change any engine text by repeating its key in the same
//     section.  Note that [en] holds the engine's English texts: a game that
//     changes an English text gives it in [en] (and in [root] for languages
//     the tables do not know).
//
// File decoding: a byte-order mark decides (EF BB BF UTF-8, FF FE UTF-16LE,
// FE FF UTF-16BE); without one the file is read as code page 932 and the
// load comes with a warning for the player; where code page 932 is not
// available such a file is refused.  Bad bytes decode to U+FFFD; a load
// never fails on the content itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/SectionStringList.h"
#include "shell/Language.h"
#include "shell/Messages.h"

namespace kel {

// Texts the table files produce before any message exists.
inline constexpr std::u16string_view kLocaleFileNotFound = u"locale file not found:";
inline constexpr std::u16string_view kLocaleNoBomWarning =
    u"locale file not found BOM. garbled characters on other location.";
inline constexpr std::u16string_view kLocaleNoCp932Error = u"TEncoding.GetEncoding(932):return null object.";
// A missing key when the caller asks for the report.
inline constexpr std::u16string_view kCaptionNotFound = u"[error]caption not found:";

// The outcome of loading or appending a table file.
struct TLocaleLoadResult {
  bool Ok = false;
  // Shown to the player before going on (a file without byte-order mark);
  // set on success too.
  std::u16string Warning;
  // Why nothing was loaded; the table is unchanged.
  std::u16string Error;
};

// Decodes code page 932; nullopt when the system cannot.
using TCp932Decoder = std::function<std::optional<std::u16string>(std::string_view bytes)>;

// Decodes a message or caption file into its lines (see above).  cp932
// replaces the system's converter (tests; systems without one).
TLocaleLoadResult DecodeLocaleFile(std::span<const uint8_t> bytes, std::vector<std::u16string>& lines,
                                   const TCp932Decoder& cp932 = {});

class TLocaleMessage {
 public:
  explicit TLocaleMessage(TLanguage language = {});

  void SetLanguage(TLanguage language) { FLanguage = std::move(language); }
  const TLanguage& Language() const { return FLanguage; }
  // Replaces the code page 932 converter (tests; systems without one).
  void SetCp932Decoder(TCp932Decoder decoder) { FCp932 = std::move(decoder); }

  // Replaces the table by the file at path.  A file that is missing or
  // cannot be read fails with "locale file not found:" + its file name.
  TLocaleLoadResult LoadFromFile(const std::filesystem::path& path);
  // Replaces the table by the text of a file's bytes.
  TLocaleLoadResult LoadFromBytes(std::span<const uint8_t> bytes);
  // Appends a further file's bytes (the game's "system\etc\message.u.txt").
  TLocaleLoadResult Append(std::span<const uint8_t> bytes);

  // The text of key.  With expandLineBreaks, "[n]" and "%%%n" become a line
  // feed followed by a carriage return.  A missing key gives
  // "[error]caption not found:" + key with reportMissing, else empty.
  std::u16string Message(std::u16string_view key, bool expandLineBreaks = true, bool reportMissing = true) const;
  std::u16string Message(std::string_view key, bool expandLineBreaks = true, bool reportMissing = true) const;

  // A lookup for TMessages::SetLookup: line breaks expanded, a missing key
  // gives empty text.  The table must outlive the lookup.
  TMessages::TLookup Lookup() const;

  const TSectionStringList& Table() const { return FTable; }

 private:
  TLocaleLoadResult Load(std::span<const uint8_t> bytes, bool append);

  TLanguage FLanguage;
  TCp932Decoder FCp932;
  std::vector<std::u16string> FLines;  // the text of every file read, in order
  TSectionStringList FTable;
};

}  // namespace kel
