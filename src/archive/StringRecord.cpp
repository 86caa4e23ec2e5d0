/*
 * Writes and reads plain records, scrambled records and string lists. For each kind, a
 * TBinaryWriter or TBinaryReader form holds the logic and a TMemoryStream form wraps it. Stream
 * readers go through TStreamReadScope, so the stream's position ends where the reader stopped. The
 * Fit helpers pick how many units go into a record.
 */
#include "archive/StringRecord.h"

#include <algorithm>
#include <limits>
#include <span>

#include "archive/CodecConstants.h"
#include "platform/TextEncoding.h"

namespace kel {

namespace {

// ---------------------------------------------------------------- code page 932
// Converted by the platform's text decoder (iconv with the "CP932" table).
// Without that table ASCII is kept and everything else is marked.

bool IsCp932Lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Undecodable bytes become U+FFFD, one byte at a time.
std::u16string Cp932ToUtf16(std::span<const uint8_t> bytes) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // An empty optional from DecodeText sends the whole input to the fallback below, so the output
  // never mixes the two conversions.
  if (auto text = DecodeText(view, TTextEncoding::teCp932)) return std::move(*text);
  std::u16string out;
  for (uint8_t b : bytes) out.push_back(b < 0x80 ? char16_t(b) : u'\uFFFD');
  return out;
}

// Characters code page 932 lacks become '?'.
std::string Utf16ToCp932(std::u16string_view text) {
  if (auto bytes = EncodeCp932(text)) return std::move(*bytes);
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

// ---------------------------------------------------------------- lengths

// How many units of text fit in a record, never splitting a surrogate pair.
size_t FitUtf16(std::u16string_view text) {
  if (text.size() <= MaxStringRecordLength) return text.size();
  size_t n = MaxStringRecordLength;
  const char16_t last = text[n - 1];
  // A high surrogate kept as the last unit would lose its pair, so the cut moves back one: with
  // 40000 units and a high surrogate at index 32766, 32766 units are stored.
  if (last >= 0xD800 && last <= 0xDBFF) --n;
  return n;
}

// How many bytes of code page 932 fit, never splitting a double-byte character.
size_t FitCp932(std::string_view bytes) {
  if (bytes.size() <= MaxStringRecordLength) return bytes.size();
  size_t i = 0;
  while (i < bytes.size()) {
    // Stepping by whole characters means only lead positions are tested, and a lead as the very
    // last byte counts as one. A double-byte character starting at index 32766 would end at 32768,
    // so the loop stops with 32766.
    const size_t w = (IsCp932Lead(static_cast<uint8_t>(bytes[i])) && i + 1 < bytes.size()) ? 2 : 1;
    if (i + w > MaxStringRecordLength) break;
    i += w;
  }
  return i;
}

// A reader over the stream from its position.  Commit() moves the stream past
// what was read, or to its end when the read failed.
class TStreamReadScope {
 public:
  explicit TStreamReadScope(TMemoryStream& s) : FStream(s), FReader(s.View()) { FReader.Seek(s.Position()); }
  TBinaryReader& Reader() { return FReader; }
  void Commit() {
    // On failure the stream jumps to its end, so the partly read record is not read again from the
    // same place.
    if (FReader.Ok())
      FStream.Seek(FReader.Position());
    else if (FStream.Position() < FStream.Size())
      FStream.Seek(FStream.Size());
  }

 private:
  TMemoryStream& FStream;
  TBinaryReader FReader;
};

uint16_t StringCodeSeed(uint32_t key, uint32_t n) {
  // Folds the key, the record length and its square into 16 bits, so the same key scrambles
  // records of different lengths differently.
  return static_cast<uint16_t>(key ^ (key >> 16) ^ n ^ codec::StringCodeConstant ^ (n * n));
}

}  // namespace

// ---------------------------------------------------------------- plain records

bool SaveString(TBinaryWriter& writer, std::u16string_view text, TStringMode mode) {
  if (mode == TStringMode::smCp932) {
    const std::string bytes = Utf16ToCp932(text);
    const size_t n = FitCp932(bytes);
    writer.I16(static_cast<int16_t>(n));
    writer.Bytes(bytes.data(), n);
    return n == bytes.size();
  }
  const size_t n = FitUtf16(text);
  writer.I16(static_cast<int16_t>(n));
  writer.Utf16(text.substr(0, n));
  return n == text.size();
}

std::u16string LoadString(TBinaryReader& reader, TStringMode mode) {
  const int16_t n = reader.I16();
  // A zero or negative length stops here, after only the two length bytes have been read.
  if (!reader.Ok() || n <= 0) return {};
  if (mode == TStringMode::smCp932) {
    const auto bytes = reader.View(static_cast<size_t>(n));
    if (!reader.Ok()) return {};
    return Cp932ToUtf16(bytes);
  }
  return reader.Utf16(static_cast<size_t>(n));
}

bool SaveString(TMemoryStream* stream, std::u16string_view text, TStringMode mode) {
  if (!stream) return false;
  TBinaryWriter w(*stream);
  return SaveString(w, text, mode);
}

std::u16string LoadString(TMemoryStream* stream, TStringMode mode) {
  if (!stream) return {};
  TStreamReadScope scope(*stream);
  auto s = LoadString(scope.Reader(), mode);
  scope.Commit();
  return s;
}

// ---------------------------------------------------------------- scrambled records

void ApplyStringCode(std::u16string& units, uint32_t key) {
  // The seed uses units.size(), which is the record's stored n on both sides, so loading
  // recomputes the same seed.
  const uint16_t k = StringCodeSeed(key, static_cast<uint32_t>(units.size()));
  uint16_t v = k;
  for (size_t i = 0; i < units.size(); ++i) {
    // The running value depends only on the seed and the index, never on the units, so applying it
    // twice restores the text; with seed 1 it runs 9, 74, 595.
    v = static_cast<uint16_t>(v * 8u + k + static_cast<uint32_t>(i));
    units[i] = static_cast<char16_t>(units[i] ^ v);
  }
}

bool SaveStringCode(TBinaryWriter& writer, std::u16string_view text, uint32_t key) {
  const size_t n = FitUtf16(text);
  std::u16string units(text.substr(0, n));
  ApplyStringCode(units, key);
  writer.I16(static_cast<int16_t>(n));
  writer.Utf16(units);
  return n == text.size();
}

std::u16string LoadStringCode(TBinaryReader& reader, uint32_t key) {
  const int16_t n = reader.I16();
  if (!reader.Ok() || n <= 0) return {};
  std::u16string units = reader.Utf16(static_cast<size_t>(n));
  if (!reader.Ok()) return {};
  ApplyStringCode(units, key);
  return units;
}

bool SaveStringCode(TMemoryStream* stream, std::u16string_view text, uint32_t key) {
  if (!stream) return false;
  TBinaryWriter w(*stream);
  return SaveStringCode(w, text, key);
}

std::u16string LoadStringCode(TMemoryStream* stream, uint32_t key) {
  if (!stream) return {};
  TStreamReadScope scope(*stream);
  auto s = LoadStringCode(scope.Reader(), key);
  scope.Commit();
  return s;
}

// ---------------------------------------------------------------- string lists

bool SaveStringList(TBinaryWriter& writer, const std::vector<std::u16string>& list) {
  // A list longer than 65535 is cut, the written count matches what follows, and the call returns
  // false.
  const size_t count = std::min(list.size(), static_cast<size_t>(MaxStringListCount));
  writer.I32(static_cast<int32_t>(count));
  bool whole = count == list.size();
  // &= evaluates SaveString every time, so later strings are still written after an earlier one
  // was cut.
  for (size_t i = 0; i < count; ++i) whole &= SaveString(writer, list[i]);
  return whole;
}

bool LoadStringList(TBinaryReader& reader, std::vector<std::u16string>& list, TListLoad load) {
  if (load == TListLoad::llClearFirst) list.clear();
  const int32_t count = reader.I32();
  if (!reader.Ok()) return false;
  // A count of -1 returns true with nothing appended; with llClearFirst the list was already
  // emptied above.
  if (count == -1) return true;
  if (count < -1 || count > MaxStringListCount) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto s = LoadString(reader);
    if (!reader.Ok()) return false;
    list.push_back(std::move(s));
  }
  return true;
}

bool SaveStringList(TMemoryStream* stream, const std::vector<std::u16string>& list) {
  if (!stream) return false;
  TBinaryWriter w(*stream);
  return SaveStringList(w, list);
}

bool LoadStringList(TMemoryStream* stream, std::vector<std::u16string>& list, TListLoad load) {
  // A missing stream still clears the list when asked, so the result matches that of a failed
  // read.
  if (!stream) {
    if (load == TListLoad::llClearFirst) list.clear();
    return false;
  }
  TStreamReadScope scope(*stream);
  const bool ok = LoadStringList(scope.Reader(), list, load);
  scope.Commit();
  return ok;
}

}  // namespace kel
