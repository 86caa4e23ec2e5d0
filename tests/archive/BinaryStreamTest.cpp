/*
 * Tests the byte stream classes. TMemoryStream is checked for reading, writing, seeking,
 * zero-filled growth and resizing. TBinaryReader is checked for little-endian decoding, a failure
 * that sticks once a read runs short, and refusal of non-finite floats. TBinaryWriter is checked
 * for writing at the stream's current position, overwriting in place as well as appending.
 */
#include "archive/BinaryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kel {
namespace {

// ---------------------------------------------------------------- TMemoryStream

TEST(MemoryStream, WriteReadSeek) {
  TMemoryStream s;
  s.Write("abcdef", 6);
  EXPECT_EQ(s.Size(), 6u);
  EXPECT_EQ(s.Position(), 6u);
  s.Seek(2);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "cde");
  // Reading asks for 8 bytes but only 1 remains; the count returned is what was copied.
  EXPECT_EQ(s.Read(buf, 8), 1u);  // only what is there
  EXPECT_EQ(s.Read(buf, 8), 0u);
  EXPECT_EQ(s.Position(), 6u);
  s.Seek(1);
  s.Write("XY", 2);  // overwrite in place
  EXPECT_EQ(s.Data(), TBytes({'a', 'X', 'Y', 'd', 'e', 'f'}));
  s.Seek(5);
  // Three bytes written from position 5 in a 6-byte stream extend it to 8.
  s.Write("123", 3);  // grows
  EXPECT_EQ(s.Size(), 8u);
}

TEST(MemoryStream, WritingPastTheEndFillsWithZeros) {
  TMemoryStream s(TBytes{1, 2});
  s.Seek(5);
  EXPECT_EQ(s.Read(nullptr, 0), 0u);
  char b[1];
  EXPECT_EQ(s.Read(b, 1), 0u);
  s.Write("z", 1);
  // Writing at position 5 in a 2-byte stream fills bytes 2 to 4 with zeros.
  EXPECT_EQ(s.Data(), TBytes({1, 2, 0, 0, 0, 'z'}));
  s.Seek(100);
  s.Write(nullptr, 0);  // nothing written, nothing grown
  EXPECT_EQ(s.Size(), 6u);
}

TEST(MemoryStream, SetSizeClearRelease) {
  TMemoryStream s(TBytes{1, 2, 3, 4});
  s.Seek(4);
  s.SetSize(2);
  // Shrinking below the position pulls the position back to the new end.
  EXPECT_EQ(s.Position(), 2u);  // kept inside
  s.SetSize(5);
  EXPECT_EQ(s.Data(), TBytes({1, 2, 0, 0, 0}));
  EXPECT_EQ(s.View().size(), 5u);
  TBytes out = s.Release();
  EXPECT_EQ(out.size(), 5u);
  // Release hands over the buffer and leaves the stream empty at position 0.
  EXPECT_EQ(s.Position(), 0u);
  s.Write("a", 1);
  s.Clear();
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_EQ(s.Position(), 0u);
}

// ---------------------------------------------------------------- TBinaryReader

TEST(BinaryReader, LittleEndian) {
  const TBytes b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  TBinaryReader r(b);
  EXPECT_EQ(r.U8(), 0x01);
  // Bytes 02 03 read as 0x0302: the first byte is the low one.
  EXPECT_EQ(r.U16(), 0x0302);
  EXPECT_EQ(r.U32(), 0x07060504u);
  EXPECT_EQ(r.U64(), 0x0F0E0D0C0B0A0908ull);
  EXPECT_TRUE(r.Ok());
  EXPECT_TRUE(r.AtEnd());
  const TBytes signedBytes = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x80};
  TBinaryReader n(signedBytes);
  EXPECT_EQ(n.I8(), -1);
  EXPECT_EQ(n.I16(), -2);  // FE FF
  EXPECT_EQ(n.I16(), -1);
  EXPECT_EQ(n.I8(), -128);
}

TEST(BinaryReader, ReadPastTheEndFailsAndStays) {
  const TBytes b = {1, 2, 3};
  TBinaryReader r(b);
  EXPECT_EQ(r.U16(), 0x0201);
  // Only one byte is left, so the 4-byte read returns 0, fails and does not move the position.
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Position(), 2u);
  // Sticky: later reads that would fit give zero too.
  EXPECT_EQ(r.U8(), 0u);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Position(), 2u);
}

TEST(BinaryReader, EachReadFailsOnShortData) {
  const TBytes b(3, 0xAA);
  // Each case gets a fresh 3-byte reader so one failure cannot leak into the next.
  auto fresh = [&] { return TBinaryReader(std::span<const uint8_t>(b)); };
  { auto r = fresh(); r.Skip(3); EXPECT_EQ(r.U8(), 0); EXPECT_FALSE(r.Ok()); }
  { auto r = fresh(); r.Skip(2); EXPECT_EQ(r.U16(), 0); EXPECT_FALSE(r.Ok()); }
  { auto r = fresh(); EXPECT_EQ(r.U32(), 0u); EXPECT_FALSE(r.Ok()); }
  { auto r = fresh(); EXPECT_EQ(r.U64(), 0u); EXPECT_FALSE(r.Ok()); }
  { auto r = fresh(); EXPECT_EQ(r.F32(), 0.0f); EXPECT_FALSE(r.Ok()); }
  { auto r = fresh(); EXPECT_EQ(r.F64(), 0.0); EXPECT_FALSE(r.Ok()); }
  { auto r = fresh(); uint8_t d[4] = {9, 9, 9, 9}; EXPECT_FALSE(r.Bytes(d, 4)); EXPECT_EQ(d[0], 9); EXPECT_FALSE(r.Ok()); }
  { auto r = fresh(); EXPECT_TRUE(r.View(4).empty()); EXPECT_FALSE(r.Ok()); }
  { auto r = fresh(); EXPECT_EQ(r.Utf16(2), u""); EXPECT_FALSE(r.Ok()); }
  { auto r = fresh(); EXPECT_EQ(r.Utf16(std::numeric_limits<size_t>::max()), u""); EXPECT_FALSE(r.Ok()); }
  { auto r = fresh(); EXPECT_FALSE(r.Skip(4)); EXPECT_FALSE(r.Ok()); }
  { auto r = fresh(); EXPECT_FALSE(r.Seek(4)); EXPECT_FALSE(r.Ok()); EXPECT_EQ(r.Position(), 0u); }
  { auto r = fresh(); EXPECT_TRUE(r.Seek(3)); EXPECT_TRUE(r.AtEnd()); EXPECT_TRUE(r.Ok()); }
  { auto r = fresh(); r.Fail(); EXPECT_FALSE(r.Ok()); }
}

TEST(BinaryReader, BytesViewUtf16) {
  const TBytes b = {'h', 0, 'i', 0, 0x3B, 0x30, 7, 8, 9};
  TBinaryReader r(b);
  // Each UTF-16 unit is two little-endian bytes: 3B 30 is U+303B.
  EXPECT_EQ(r.Utf16(3), u"hi\u303B");
  EXPECT_EQ(r.Remaining(), 3u);
  auto v = r.View(2);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], 7);
  uint8_t last = 0;
  EXPECT_TRUE(r.Bytes(&last, 1));
  EXPECT_EQ(last, 9);
  // An empty view at the end is not a failure.
  EXPECT_TRUE(r.View(0).empty());
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Size(), b.size());
}

TEST(BinaryReader, FloatsMustBeFinite) {
  TMemoryStream s;
  TBinaryWriter w(s);
  w.F32(1.5f);
  w.F64(-2.25);
  // The writer stores NaN and infinity as they are; only the reader refuses them.
  w.F32(std::numeric_limits<float>::quiet_NaN());
  w.F64(std::numeric_limits<double>::infinity());
  TBinaryReader r(s.View());
  EXPECT_EQ(r.F32(), 1.5f);
  EXPECT_EQ(r.F64(), -2.25);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.F32(), 0.0f);
  EXPECT_FALSE(r.Ok());
  TBinaryReader r2(s.View());
  // 4 + 8 + 4 bytes of floats skipped to reach the infinite double.
  r2.Skip(16);
  EXPECT_EQ(r2.F64(), 0.0);
  EXPECT_FALSE(r2.Ok());
}

// ---------------------------------------------------------------- TBinaryWriter

TEST(BinaryWriter, LittleEndianAtThePosition) {
  TMemoryStream s;
  TBinaryWriter w(s);
  w.U8(0x01);
  w.U16(0x0302);
  w.U32(0x07060504);
  w.U64(0x0F0E0D0C0B0A0908ull);
  w.I8(-1);
  w.I16(-2);
  w.I32(-3);
  w.I64(-4);
  w.Utf16(u"A\u3042");
  const TBytes ee = {0xEE};
  w.Bytes(std::span<const uint8_t>(ee));
  w.Bytes("\xDD", 1);
  w.Utf16(u"");
  TBytes expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                     0xFF, 0xFE, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                     'A',  0x00, 0x42, 0x30, 0xEE, 0xDD};
  EXPECT_EQ(s.Data(), expected);
  EXPECT_EQ(&w.Stream(), &s);
  // Writing after a seek overwrites bytes 1 and 2 without changing the size.
  s.Seek(1);
  w.U16(0xBBAA);
  EXPECT_EQ(s.Data()[1], 0xAA);
  EXPECT_EQ(s.Data()[2], 0xBB);
  EXPECT_EQ(s.Size(), expected.size());
  TBinaryReader r(s.View());
  // Skips the 1 + 2 + 4 + 8 bytes of unsigned values to reach the signed ones.
  r.Skip(15);
  EXPECT_EQ(r.I8(), -1);
  EXPECT_EQ(r.I16(), -2);
  EXPECT_EQ(r.I32(), -3);
  EXPECT_EQ(r.I64(), -4);
}

}  // namespace
}  // namespace kel
