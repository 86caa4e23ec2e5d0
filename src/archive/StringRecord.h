// Length-prefixed string records, the text field of every binary format:
//
//   plain record      int16 n, then n UTF-16LE code units (mode smUtf16)
//                     or n bytes of code page 932 (mode smCp932)
//   scrambled record  int16 n, then n 16-bit words, unit i xor a running
//                     value derived from a 32-bit key and n
//   string list       int32 count, then count plain UTF-16 records
//
// Readers never raise: a negative length gives an empty text and reads
// nothing more.  A record cut short by the end of the data fails the reader
// (TBinaryReader::Ok() turns false) and gives an empty text.
//
// Texts longer than 32767 units (bytes in code page 932) do not fit in a
// record: writers store the first 32767 (never splitting a surrogate pair or
// a double-byte character) and return false.
//
// The TMemoryStream forms read and write at the stream's position; an absent
// stream (nullptr) writes nothing and reads an empty text.  A record cut
// short leaves the stream at its end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"

namespace kel {

enum class TStringMode : uint8_t { smUtf16 = 0, smCp932 = 1 };

// The longest text a record holds, in units of its mode.
inline constexpr size_t MaxStringRecordLength = 32767;

// Plain records.
bool SaveString(TBinaryWriter& writer, std::u16string_view text, TStringMode mode = TStringMode::smUtf16);
std::u16string LoadString(TBinaryReader& reader, TStringMode mode = TStringMode::smUtf16);
bool SaveString(TMemoryStream* stream, std::u16string_view text, TStringMode mode = TStringMode::smUtf16);
std::u16string LoadString(TMemoryStream* stream, TStringMode mode = TStringMode::smUtf16);

// Scrambled records under a 32-bit key.
bool SaveStringCode(TBinaryWriter& writer, std::u16string_view text, uint32_t key);
std::u16string LoadStringCode(TBinaryReader& reader, uint32_t key);
bool SaveStringCode(TMemoryStream* stream, std::u16string_view text, uint32_t key);
std::u16string LoadStringCode(TMemoryStream* stream, uint32_t key);
// The in-place xor of a scrambled record's units (its own inverse); n is the
// record's length.  Exposed for tools and tests.
void ApplyStringCode(std::u16string& units, uint32_t key);

// String lists.  Loading appends to list (after clearing it when clearFirst);
// a count of -1 is an empty list; a count below -1 or above 65535, or a
// record cut short, returns false with the strings read so far kept.
inline constexpr int32_t MaxStringListCount = 65535;
enum class TListLoad : uint8_t { llAppend, llClearFirst };
bool SaveStringList(TBinaryWriter& writer, const std::vector<std::u16string>& list);
bool LoadStringList(TBinaryReader& reader, std::vector<std::u16string>& list, TListLoad load = TListLoad::llClearFirst);
bool SaveStringList(TMemoryStream* stream, const std::vector<std::u16string>& list);
bool LoadStringList(TMemoryStream* stream, std::vector<std::u16string>& list, TListLoad load = TListLoad::llClearFirst);

}  // namespace kel
