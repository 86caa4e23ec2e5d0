/*
 * Implements the memory stream, the bounds-checked little-endian reader and the writer that
 * appends through a memory stream. Every reader call first passes through Need, which checks the
 * sticky error and the bytes left before any byte moves. Writer calls build little-endian bytes in
 * a small buffer and hand them to TMemoryStream::Write.
 */
#include "archive/BinaryStream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "archive/LittleEndian.h"

namespace kel {

// ---------------------------------------------------------------- TBytes

void ReserveBytes(TBytes& bytes, size_t n) {
  if (n <= bytes.capacity()) return;
  bytes.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t Huge = uintptr_t{2} << 20;
  // Huge pages are asked for only when at least 4 MiB (twice the 2 MiB page) is reserved.
  if (n < 2 * Huge) return;
  // Only the part not yet written: the copied contents are already in place.
  const auto start = reinterpret_cast<uintptr_t>(bytes.data() + bytes.size());
  // The start rounds up to a 2 MiB boundary and the end rounds down, so only whole pages inside
  // the unwritten part are advised; a range holding no whole page is skipped.
  const uintptr_t first = (start + Huge - 1) & ~(Huge - 1);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(bytes.data()) + n) & ~(Huge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // advice only
#endif
}

// ---------------------------------------------------------------- TMemoryStream

void TMemoryStream::SetSize(size_t n) {
  FData.resize(n);
  // Shrinking keeps the position at or before the new end.
  if (FPos > n) FPos = n;
}

size_t TMemoryStream::Read(void* dst, size_t n) {
  if (FPos >= FData.size() || n == 0) return 0;
  const size_t k = std::min(n, FData.size() - FPos);
  std::memcpy(dst, FData.data() + FPos, k);
  FPos += k;
  return k;
}

void TMemoryStream::Write(const void* src, size_t n) {
  if (n == 0) return;
  // Grows when the position lies past the end or n does not fit; e.g. size 10, position 12, n 3
  // gives size 15, with bytes 10 and 11 zero.
  if (FPos > FData.size() || n > FData.size() - FPos) FData.resize(FPos + n);  // zero-fills a gap
  std::memcpy(FData.data() + FPos, src, n);
  FPos += n;
}

// ---------------------------------------------------------------- TBinaryReader

bool TBinaryReader::Need(size_t n) {
  // The position never passes the size, so the subtraction cannot wrap. Once the error is set,
  // every later read fails even if it would fit.
  if (FError || n > FData.size() - FPos) {
    FError = true;
    return false;
  }
  return true;
}

bool TBinaryReader::Seek(size_t pos) {
  if (pos > FData.size()) {
    FError = true;
    return false;
  }
  FPos = pos;
  return true;
}

bool TBinaryReader::Skip(size_t n) {
  if (!Need(n)) return false;
  FPos += n;
  return true;
}

uint8_t TBinaryReader::U8() {
  if (!Need(1)) return 0;
  return FData[FPos++];
}

uint16_t TBinaryReader::U16() {
  if (!Need(2)) return 0;
  const auto v = LoadLE<uint16_t>(FData.data() + FPos);
  FPos += 2;
  return v;
}

uint32_t TBinaryReader::U32() {
  if (!Need(4)) return 0;
  const auto v = LoadLE<uint32_t>(FData.data() + FPos);
  FPos += 4;
  return v;
}

uint64_t TBinaryReader::U64() {
  if (!Need(8)) return 0;
  const auto v = LoadLE<uint64_t>(FData.data() + FPos);
  FPos += 8;
  return v;
}

float TBinaryReader::F32() {
  if (!Need(4)) return 0;
  // Need runs first, so a short read returns 0 before U32 does; NaN and infinity then fail the
  // reader.
  const auto v = std::bit_cast<float>(U32());
  if (!std::isfinite(v)) {
    FError = true;
    return 0;
  }
  return v;
}

double TBinaryReader::F64() {
  if (!Need(8)) return 0;
  const auto v = std::bit_cast<double>(U64());
  if (!std::isfinite(v)) {
    FError = true;
    return 0;
  }
  return v;
}

bool TBinaryReader::Bytes(void* dst, size_t n) {
  if (!Need(n)) return false;
  if (n) std::memcpy(dst, FData.data() + FPos, n);
  FPos += n;
  return true;
}

std::span<const uint8_t> TBinaryReader::View(size_t n) {
  if (!Need(n)) return {};
  auto v = FData.subspan(FPos, n);
  FPos += n;
  return v;
}

std::u16string TBinaryReader::Utf16(size_t n) {
  // Refusing n above half the largest size_t keeps 2 * n from overflowing.
  if (n > std::numeric_limits<size_t>::max() / 2 || !Need(2 * n)) {
    FError = true;
    return {};
  }
  std::u16string s(n, u'\0');
  const uint8_t* p = FData.data() + FPos;
  // Each code unit is built low byte first.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  FPos += 2 * n;
  return s;
}

// ---------------------------------------------------------------- TBinaryWriter

void TBinaryWriter::U8(uint8_t v) { FStream.Write(&v, 1); }

void TBinaryWriter::U16(uint16_t v) {
  uint8_t b[2];
  StoreLE(b, v);
  FStream.Write(b, 2);
}

void TBinaryWriter::U32(uint32_t v) {
  uint8_t b[4];
  StoreLE(b, v);
  FStream.Write(b, 4);
}

void TBinaryWriter::U64(uint64_t v) {
  uint8_t b[8];
  StoreLE(b, v);
  FStream.Write(b, 8);
}

void TBinaryWriter::F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
void TBinaryWriter::F64(double v) { U64(std::bit_cast<uint64_t>(v)); }

void TBinaryWriter::Utf16(std::u16string_view s) {
  // Only the code units are written, with no length, so the reader must be told the count.
  if (s.empty()) return;
  TBytes b(2 * s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    b[2 * i] = static_cast<uint8_t>(s[i]);
    b[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
  }
  FStream.Write(b.data(), b.size());
}

}  // namespace kel
