// The one memory stream and the one bounds-checked little-endian reader and
// writer that every binary format of the runtime goes through.
//
// TBinaryReader never reads past its end: a read that does not fit sets a
// sticky error flag, returns zero (or an empty value) and leaves the position
// where it was.  Loaders read everything into temporaries, check Ok() (and
// every count against Remaining()) and only then change their state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kel {

using TBytes = std::vector<uint8_t>;

// Makes room for n bytes (capacity only; the size is unchanged).  Large
// buffers ask the system for huge pages where it offers them, which makes
// first writes into fresh memory many times cheaper.
void ReserveBytes(TBytes& bytes, size_t n);

// A growable byte buffer with a position, like a Delphi TMemoryStream.
class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(TBytes data) : FData(std::move(data)) {}

  const TBytes& Data() const { return FData; }
  TBytes& Data() { return FData; }
  TBytes Release() { FPos = 0; return std::move(FData); }
  size_t Size() const { return FData.size(); }
  size_t Position() const { return FPos; }
  // Positions past the end are allowed; the next write fills the gap with zeros.
  void Seek(size_t pos) { FPos = pos; }
  void SetSize(size_t n);
  void Clear() { FData.clear(); FPos = 0; }

  // Copies up to n bytes from the position; returns how many were read.
  size_t Read(void* dst, size_t n);
  // Writes n bytes at the position, growing the buffer as needed.
  void Write(const void* src, size_t n);
  std::span<const uint8_t> View() const { return {FData.data(), FData.size()}; }

 private:
  TBytes FData;
  size_t FPos = 0;
};

class TBinaryReader {
 public:
  explicit TBinaryReader(std::span<const uint8_t> data) : FData(data) {}

  bool Ok() const { return !FError; }
  void Fail() { FError = true; }
  size_t Position() const { return FPos; }
  size_t Size() const { return FData.size(); }
  size_t Remaining() const { return FData.size() - FPos; }
  bool AtEnd() const { return FPos >= FData.size(); }
  // Moves to pos (<= Size()); fails otherwise.
  bool Seek(size_t pos);
  bool Skip(size_t n);

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  int8_t I8() { return static_cast<int8_t>(U8()); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  // IEEE values; a value that is not finite fails the reader and gives 0.
  float F32();
  double F64();
  // Copies n bytes; fails (copying nothing) when fewer remain.
  bool Bytes(void* dst, size_t n);
  // A view of the next n bytes; empty and failed when fewer remain.
  std::span<const uint8_t> View(size_t n);
  // n UTF-16 code units (2n bytes).
  std::u16string Utf16(size_t n);

 private:
  bool Need(size_t n);
  std::span<const uint8_t> FData;
  size_t FPos = 0;
  bool FError = false;
};

class TBinaryWriter {
 public:
  explicit TBinaryWriter(TMemoryStream& stream) : FStream(stream) {}
  void U8(uint8_t v);
  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  void F32(float v);
  void F64(double v);
  void Bytes(const void* src, size_t n) { FStream.Write(src, n); }
  void Bytes(std::span<const uint8_t> b) { FStream.Write(b.data(), b.size()); }
  void Utf16(std::u16string_view s);
  TMemoryStream& Stream() { return FStream; }

 private:
  TMemoryStream& FStream;
};

}  // namespace kel
