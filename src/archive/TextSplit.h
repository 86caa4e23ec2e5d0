// SplitText: the quote- and bracket-aware splitter shared by the script
// commands, the string lists and the settings tables.
//
// Texts are UTF-16.  The splitter knows nothing of escapes: a double quote
// simply toggles "inside quotes", and brackets of any of the three kinds
// ( [ { count up and ) ] } count down one common depth.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

struct TSplitOptions {
  // Drop tabs, spaces and no-break spaces (U+00A0) everywhere, inside
  // quotes too.
  bool SkipSpaces = false;
  // Brackets and double quotes are plain characters: every separator splits.
  bool NoNesting = false;
  // Pad the result with empty pieces up to this many.
  int32_t MinCount = 0;
  // "//" ends the scan, inside quotes too.
  bool CutComment = false;
};

// Splits text at the first character of separator (nothing splits when
// separator is empty).  A separator splits only at bracket depth 0 outside
// quotes; brackets and quotes stay part of their piece.  CR LF always ends a
// piece, whatever the depth.  Pieces between two separators are kept even
// when empty; a trailing empty piece is kept only when the text ends with the
// separator ("a,b," gives "a", "b", "").
std::vector<std::u16string> SplitText(std::u16string_view separator, std::u16string_view text,
                                      const TSplitOptions& options = {});

}  // namespace kel
