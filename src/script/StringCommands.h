// The text work behind the script's string commands, free of any
// interpreter state: the command handlers evaluate the arguments, call one
// of these and store the result.
//
// Texts are UTF-16.  Three lengths are used: code units, characters (a
// surrogate pair is one character) and width (1 for a half-width character,
// 2 for any other, see IsHalfWidth).  Positions count from 1.  Case-insensitive
// means ASCII letters only.
//
// Commands served directly by the shared text helpers:
//   '\len'   text.size()                   '\elen'  CodePointCount (TextFunctions.h)
//   '\hlen'  DisplayWidth (TextFunctions.h) '\epos'  CodePointPos (TextFunctions.h)
//   '\lowc'  LowerAscii (TextUtil.h)        '\trim'  TrimControls (TextUtil.h)
//   '\zenc'  ToFullWidth, '\hanc' ToHalfWidth (WidthConversion.h)
//   '\rep'   ReplaceAllText (TextFunctions.h): every occurrence ignoring case,
//            only the first when old occurs in new; an empty old changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/ReturnValue.h"

namespace kel {

// '\pos': the position (in code units, from 1) of the first occurrence of sub
// in text, ignoring ASCII case; 0 when sub does not occur or is empty.
int32_t PosIgnoreAsciiCase(std::u16string_view sub, std::u16string_view text);

// '\cpy': count code units of text from unit start.  A start below 1 counts
// as 1; a count below 1 takes everything from start to the end.  Empty when
// start lies past the end.  May cut a surrogate pair in two.
std::u16string CopyUnits(std::u16string_view text, int32_t start, int32_t count);

// '\ecpy': the same counted in characters (CodePointCopy); a surrogate pair
// is never cut.
std::u16string CopyCharacters(std::u16string_view text, int32_t start, int32_t count);

// '\upc': ASCII letters upper-cased, every other unit kept.
std::u16string UpperAscii(std::u16string_view text);

// '\char': the text of the one character with code code: one unit up to
// U+FFFF, a surrogate pair above.  Codes U+D800..U+DFFF give that single
// unit, so that two results joined build a pair.  Empty for code 0 (a NUL
// would cut the text short wherever it leaves the engine), negative codes
// and codes above U+10FFFF.
std::u16string CharText(int32_t code);

// '\stid' and '\div': text read as an integer the way a string value is:
// optional blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits (a bit pattern: "$FFFFFFFF" is -1).  Nothing else may
// follow.  False (out unchanged) for any other text and for decimal values
// outside int32 or hexadecimal ones beyond 8 digits' worth.
bool ReadIntegerText(std::u16string_view text, int32_t& out);

// '\div': splits text at the first character of separator (one unit or a
// surrogate pair; with an empty separator only line ends split).  Read left
// to right:
//  - CR LF always ends a piece (even an empty one) and is dropped;
//  - with dropBlanks, tabs, spaces and U+00A0 are dropped everywhere;
//  - unless plain, a double quote toggles "quoted", and outside quotes the
//    brackets ( [ { and ) ] } raise and lower one common depth (a stray
//    closing bracket does not take it below 0); the separator splits only at
//    depth 0 outside quotes.  Quotes and brackets stay in their piece and
//    never count as the separator;
//  - a final empty piece is not produced ("a," gives one piece, "1,2,,3"
//    four with an empty third).
std::vector<std::u16string> DivideText(std::u16string_view separator, std::u16string_view text, bool dropBlanks,
                                       bool plain);

// The largest width or precision FormatValue accepts.
constexpr int32_t MaxFormatField = 1024;

// '\fmt': formats one value with a printf-style format.  The format is
// parsed here and never handed to the C library.  It holds literal text,
// "%%" for a percent sign and at most one conversion:
//   %[flags][width][.precision][h|hh|l|ll]kind
// flags "-+ 0#" as in C; width and precision in digits, at most
// MaxFormatField ("*" is refused); the length letters are accepted and
// ignored (the value is always a 32-bit integer); kind is one of
//   d i      the value's integer form, signed
//   u o x X  its integer form as unsigned 32 bits
//   c        the character with that code (CharText; fails when none)
//   s        the value's text form; precision and width count characters
// For c and s only the "-" flag matters (padding is always spaces) and c
// ignores a precision.
// An integer conversion of a string value uses the string's integer reading
// (0 when it is no number); %s of an integer uses its text.  A format
// without a conversion gives its literal text.  On success out receives the
// formatted text; on failure (a second conversion, any other kind such as
// %n %p %f, a field over the limit, a lone "%", an unresolved or error
// value) false is returned and out is left as it was.
bool FormatValue(std::u16string_view format, const TReturnValue& value, std::u16string& out);

// Regular expressions (TRegExp: PCRE2 syntax, case-sensitive, bounded
// work).  Each returns false when the pattern does not compile or a match
// exceeds the limits; errorText (when given) then receives the reason and
// the output is left as it was.

// '\bmat': with all, every match of pattern in text, left to right;
// otherwise the groups of the first match (group 0 the whole match, groups
// that did not take part empty).  No match gives no items.
bool MatchItems(std::u16string_view text, std::u16string_view pattern, bool all, std::vector<std::u16string>& items,
                std::u16string* errorText = nullptr);

// '\bspl': the pieces of text between the matches of pattern (n matches
// give n + 1 pieces; an empty text gives none).
bool SplitItems(std::u16string_view text, std::u16string_view pattern, std::vector<std::u16string>& items,
                std::u16string* errorText = nullptr);

// '\bsub': text with every match of pattern replaced by replacement, which
// refers to groups as $1, ${1}, ${name} ("$$" is a dollar).  On failure out
// is emptied (the command's result is then an empty text).
bool ReplaceRegExp(std::u16string_view pattern, std::u16string_view replacement, std::u16string_view text,
                   std::u16string& out, std::u16string* errorText = nullptr);

}  // namespace kel
