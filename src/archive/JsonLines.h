// Writing JSON as a list of text lines with a given indentation.
//
// The writers append to (or edit the end of) a line list; "indent" is a text
// of spaces.  A document is built by opening an object or array with
// JsonAddRaw(..., "{") / JsonAddString(..., "{"), adding members each
// followed by JsonAddComma, and finishing with JsonClose, which drops the
// comma after the last member.
//
// Everything written is valid JSON (RFC 8259): keys are always quoted and
// escaped, and string values escape the backslash, the double quote, the
// slash and every control character below U+0020.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

using TJsonLines = std::vector<std::u16string>;

// Escapes text for the inside of a JSON string: '\' -> \\, '"' -> \",
// '/' -> \/, tab, line feed, carriage return, backspace and form feed by
// their short forms, every other unit below U+0020 as \u00XX.
std::u16string JsonEscape(std::u16string_view text);
// The text between double quotes, escaped when escape is set ("" for an
// empty text).  Unescaped quoting is for text that is escaped already.
std::u16string JsonQuote(std::u16string_view text, bool escape);

// indent + "name":raw, or indent + raw for an empty name.
void JsonAddRaw(TJsonLines& lines, std::u16string_view indent, std::u16string_view name, std::u16string_view raw);
// indent + "name":"value".  A value that is exactly "[" or "{" opens an
// array or object instead of being quoted.  With an empty name: indent +
// "value" (always quoted).
void JsonAddString(TJsonLines& lines, std::u16string_view indent, std::u16string_view name,
                   std::u16string_view value);
// indent + "name":value in decimal (indent + value for an empty name).
void JsonAddInteger(TJsonLines& lines, std::u16string_view indent, std::u16string_view name, int64_t value);
// As JsonAddInteger with three decimals ("%.3f", always a '.' whatever the
// locale).  JSON has no form for infinities or NaN: they are written as null.
void JsonAddFloat(TJsonLines& lines, std::u16string_view indent, std::u16string_view name, double value);
// "name":[ then one quoted item per line (indent + two spaces), then ].
void JsonAddStringArray(TJsonLines& lines, std::u16string_view indent, std::u16string_view name,
                        const std::vector<std::u16string>& list);

// Appends "," to the last line unless it ends with "{" or "[" (or there is
// no line).
void JsonAddComma(TJsonLines& lines);
// Removes one "," that ends the last line.
void JsonRemoveComma(TJsonLines& lines);
// Drops the trailing comma, then appends closer to the last line when it
// ends with "{" or "[" (giving "{}" / "[]"), else adds indent + closer.
void JsonClose(TJsonLines& lines, std::u16string_view indent, std::u16string_view closer);
// Replaces the lines by one line: joined without separators, every space and
// tab outside double quotes removed.  A backslash makes the next character
// literal (it never toggles the quote state and is never dropped).
void JsonCompact(TJsonLines& lines);

// True when text is exactly one JSON value (RFC 8259, nested at most 512
// deep), with optional white space around it.
bool IsJsonText(std::u16string_view text);

}  // namespace kel
