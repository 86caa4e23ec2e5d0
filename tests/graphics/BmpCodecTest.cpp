/*
 * Checks the bitmap reader and writer in three ways: reference files must decode to the same
 * pixels and report their bit depth and alpha, saved 24- and 32-bit files must read back at every
 * row width from 1 to 5, and hand-built files cover bit-field masks, palettes and the plain 32-bit
 * alpha rule. MakeBmp turns a TBmpFields into file bytes, Fields fills in its common members, and
 * LoadOk wraps LoadBmp so that a failed load fails the test and shows the error. Damaged or
 * unsupported files must fail with a message and leave both the destination bitmap and the info
 * struct unchanged.
 */
#include "graphics/BmpCodec.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "graphics/PictureFixtures.h"

namespace kel {
namespace {

using namespace test;

// A bitmap file with the given header fields; extra is written right after
// the header (masks, colour table), then the pixel bytes.
struct TBmpFields {
  uint32_t HeaderSize = 40;
  int32_t Width = 2, Height = 2;
  uint16_t BitCount = 24;
  uint32_t Compression = 0, ColorsUsed = 0;
  std::vector<uint32_t> HeaderMasks;  // inside a 52+ byte header
  std::vector<uint32_t> Extra;
  TBytes Pixels;
};

TBmpFields Fields(int32_t w, int32_t h, uint16_t bits, TBytes pixels) {
  TBmpFields s;
  s.Width = w;
  s.Height = h;
  s.BitCount = bits;
  s.Pixels = std::move(pixels);
  return s;
}

TBytes MakeBmp(const TBmpFields& s) {
  TMemoryStream m;
  TBinaryWriter w(m);
  // Pixel data starts after the 14-byte file header, the declared info header and 4 bytes for each
  // Extra word. For example, a 40-byte header followed by three masks puts the pixels at 14 + 40 +
  // 12 = 66.
  const uint32_t offset = 14 + s.HeaderSize + 4 * uint32_t(s.Extra.size());
  // 0x4D42, written little-endian, is the 'B','M' signature.
  w.U16(0x4D42);
  // Declared file size: the pixel offset plus the pixel bytes.
  w.U32(offset + uint32_t(s.Pixels.size()));
  w.U32(0);
  w.U32(offset);
  w.U32(s.HeaderSize);
  w.I32(s.Width);
  w.I32(s.Height);
  w.U16(1);
  w.U16(s.BitCount);
  w.U32(s.Compression);
  w.U32(uint32_t(s.Pixels.size()));
  w.U32(0);
  w.U32(0);
  w.U32(s.ColorsUsed);
  w.U32(0);
  for (uint32_t v : s.HeaderMasks) w.U32(v);
  // Resizes the stream to exactly the declared header length, so the header in the file matches
  // HeaderSize whether that is larger or smaller than the fields already written. The Seek then
  // puts Extra right after that header.
  m.SetSize(14 + s.HeaderSize);
  m.Seek(14 + s.HeaderSize);
  for (uint32_t v : s.Extra) w.U32(v);
  w.Bytes(s.Pixels);
  return m.Release();
}

// EXPECT rather than ASSERT, so a failed load still returns the bitmap and the calling test goes
// on.
TALSGBitmap LoadOk(const TBytes& file, TBmpInfo* info = nullptr) {
  TALSGBitmap b;
  std::string error;
  EXPECT_TRUE(LoadBmp(file, b, error, info)) << error;
  return b;
}

TEST(BmpCodec, DecodesLikeAReferenceDecoder) {
  struct Case {
    const char* file;
    int32_t bits;
    bool alpha;
  };
  for (const Case& c : {Case{"bmp1_palette.bmp", 1, false}, {"bmp4_palette.bmp", 4, false},
                        {"bmp8_palette.bmp", 8, false}, {"bmp8_grey.bmp", 8, false}, {"bmp16_555.bmp", 16, false},
                        {"bmp16_565.bmp", 16, false}, {"bmp24.bmp", 24, false}, {"bmp24_v5.bmp", 24, false},
                        {"bmp24_topdown.bmp", 24, false}, {"bmp32_alpha.bmp", 32, true}}) {
    TBmpInfo info;
    const TALSGBitmap b = LoadOk(ReadFile(c.file), &info);
    ExpectEqualsReference(b, c.file);
    EXPECT_EQ(info.BitCount, c.bits) << c.file;
    EXPECT_EQ(info.HasAlpha, c.alpha) << c.file;
    EXPECT_EQ(b.AlphaFlag() != afNoAlpha, c.alpha) << c.file;
    // The border ring is made.
    EXPECT_EQ(b.ScanLine(-1)[-1], b.Pixel(0, 0)) << c.file;
  }
}

TEST(BmpCodec, RoundTripsEveryRowPadding) {
  for (int32_t w = 1; w <= 5; ++w) {
    TALSGBitmap src;
    ASSERT_TRUE(src.SetSize(w, 3));
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < w; ++x) src.SetPixel(x, y, uint32_t(x * 60 + y * 7) << 24 | (uint32_t(0x123456 * (x + 3 * y + 1)) & 0xFFFFFF));
    std::string error;
    TBytes file24, file32;
    ASSERT_TRUE(SaveBmp(src, bpf24Bit, file24, error));
    ASSERT_TRUE(SaveBmp(src, bpf32Bit, file32, error));
    const TALSGBitmap b24 = LoadOk(file24), b32 = LoadOk(file32);
    EXPECT_EQ(b24.AlphaFlag(), afNoAlpha);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // The 24-bit file stores no alpha, so every pixel reads back opaque.
        EXPECT_EQ(b24.Pixel(x, y), src.Pixel(x, y) | 0xFF000000u) << w << ":" << x << "," << y;
        EXPECT_EQ(b32.Pixel(x, y), src.Pixel(x, y)) << w << ":" << x << "," << y;
      }
  }
}

TEST(BmpCodec, FullyTransparentPictureKeepsItsAlpha) {
  // With an explicit alpha mask, all-zero alpha means transparent, not
  // "alpha unused": the colours stay and nothing turns opaque.
  TALSGBitmap src;
  ASSERT_TRUE(src.SetSize(2, 2));
  // Each colour keeps a zero alpha byte; at i = 3 it is 0x004080C0.
  for (int32_t i = 0; i < 4; ++i) src.SetPixel(i % 2, i / 2, 0x00102030u * uint32_t(i + 1));
  TBytes file;
  std::string error;
  ASSERT_TRUE(SaveBmp(src, bpf32Bit, file, error));
  const TALSGBitmap b = LoadOk(file);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(b.Pixel(i % 2, i / 2), src.Pixel(i % 2, i / 2));
  EXPECT_NE(b.AlphaFlag(), afNoAlpha);
}

TEST(BmpCodec, PlainThirtyTwoBitAlphaOnlyWhenSomeByteIsSet) {
  // BI_RGB 32-bit, 2 x 1: B, G, R, fourth byte.
  TBmpFields s = Fields(2, 1, 32, {1, 2, 3, 0, 4, 5, 6, 0});
  TBmpInfo info;
  TALSGBitmap b = LoadOk(MakeBmp(s), &info);
  EXPECT_FALSE(info.HasAlpha);
  // The bytes B = 1, G = 2, R = 3 become ARGB 0x..030201. Every fourth byte is 0, so alpha is read
  // as unused and the pixel is made opaque.
  EXPECT_EQ(b.Pixel(0, 0), 0xFF030201u);
  EXPECT_EQ(b.Pixel(1, 0), 0xFF060504u);
  s.Pixels[7] = 0x80;
  b = LoadOk(MakeBmp(s), &info);
  EXPECT_TRUE(info.HasAlpha);
  // With one fourth byte set, the fourth bytes of all pixels count as alpha, so the first pixel's
  // 0 turns transparent.
  EXPECT_EQ(b.Pixel(0, 0), 0x00030201u);
  EXPECT_EQ(b.Pixel(1, 0), 0x80060504u);
}

TEST(BmpCodec, BitFieldMasks) {
  // 565 masks after a plain info header; 4-4-4-4 with alpha via
  // BI_ALPHABITFIELDS; 10-bit channels in 32 bits from a V4-sized header.
  TBmpFields s565 = Fields(2, 1, 16, {0x1F, 0xF8, 0xE0, 0x07});
  s565.Compression = 3;
  s565.Extra = {0xF800, 0x07E0, 0x001F};
  TALSGBitmap b = LoadOk(MakeBmp(s565));
  // Bytes 1F F8 form 0xF81F: red 0x1F and blue 0x1F fill their 5 bits, green is 0, giving
  // 0xFFFF00FF. The second pixel, 0x07E0, is full green.
  EXPECT_EQ(b.Pixel(0, 0), 0xFFFF00FFu);
  EXPECT_EQ(b.Pixel(1, 0), 0xFF00FF00u);

  TBmpFields s4444 = Fields(1, 1, 16, {0x4F, 0x81, 0, 0});
  s4444.Compression = 6;
  s4444.Extra = {0x0F00, 0x00F0, 0x000F, 0xF000};
  TBmpInfo info;
  b = LoadOk(MakeBmp(s4444), &info);
  EXPECT_TRUE(info.HasAlpha);
  // 0x814F splits into alpha 8, red 1, green 4 and blue F; scaling each 4-bit value by 0x11 gives
  // 0x88, 0x11, 0x44, 0xFF.
  EXPECT_EQ(b.Pixel(0, 0), 0x881144FFu);

  TBmpFields s1010 = Fields(1, 1, 32, {0xFF, 0x03, 0xF0, 0x3F});
  s1010.HeaderSize = 108;
  s1010.Compression = 3;
  // In the 108-byte header the masks come in the order red, green, blue, alpha. The pixel
  // 0x3FF003FF has full 10-bit red and blue and zero green. The alpha mask is 0, so the pixel is
  // opaque.
  s1010.HeaderMasks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0};
  b = LoadOk(MakeBmp(s1010));
  EXPECT_EQ(b.Pixel(0, 0), 0xFFFF00FFu);
}

TEST(BmpCodec, PaletteIndexPastTheTableReadsBlack) {
  // Three 1-byte indices padded to a 4-byte row: 1, 0, then 200, which lies past the 2-entry
  // table.
  TBmpFields s = Fields(3, 1, 8, {1, 0, 200, 0});
  s.ColorsUsed = 2;
  s.Extra = {0x00112233, 0x00445566};
  const TALSGBitmap b = LoadOk(MakeBmp(s));
  EXPECT_EQ(b.Pixel(0, 0), 0xFF445566u);
  EXPECT_EQ(b.Pixel(1, 0), 0xFF112233u);
  EXPECT_EQ(b.Pixel(2, 0), 0xFF000000u);
}

TEST(BmpCodec, DamagedFilesFailAndLeaveTheDestination) {
  // 4 pixels of 3 bytes make a 12-byte row, already a multiple of 4, so 24 bytes fill both rows.
  const TBmpFields base = Fields(4, 2, 24, TBytes(24, 7));
  const TBytes valid = MakeBmp(base);
  std::vector<std::pair<std::string, TBytes>> cases;
  // Every truncation (4 pixels of 3 bytes: rows have no padding).
  for (size_t n = 0; n < valid.size(); ++n) cases.emplace_back("prefix " + std::to_string(n), TBytes(valid.begin(), valid.begin() + n));
  auto with = [&](const char* what, TBmpFields s) { cases.emplace_back(what, MakeBmp(s)); };
  TBmpFields s;
  s = base; s.HeaderSize = 12; with("core header", s);
  s = base; s.HeaderSize = 64; with("OS/2 header", s);
  s = base; s.BitCount = 2; with("2 bits", s);
  s = base; s.BitCount = 0; with("0 bits", s);
  s = base; s.BitCount = 8; s.Compression = 1; with("RLE8", s);
  s = base; s.Compression = 3; with("bit fields at 24 bits", s);
  s = base; s.BitCount = 16; s.Compression = 3; s.Extra = {0xF00F, 0x0F00, 0x00F0}; with("split mask", s);
  s = base; s.BitCount = 16; s.Compression = 3; s.Extra = {0x1F0000, 0x7E0, 0x1F}; with("mask past 16 bits", s);
  s = base; s.Compression = 9; with("unknown compression", s);
  s = base; s.Width = 0; with("width 0", s);
  s = base; s.Width = -4; with("negative width", s);
  s = base; s.Height = 0; with("height 0", s);
  s = base; s.Height = INT_MIN; with("height INT_MIN", s);
  s = base; s.Width = TALSGBitmap::MaxSide + 1; s.Height = 1; with("too wide", s);
  s = base; s.Width = 20000; s.Height = 20000; with("too many pixels", s);
  // 3000 rows of 9000 bytes need 27,000,000 pixel bytes, and only 24 are present.
  s = base; s.Width = 3000; s.Height = 3000; with("pixels missing", s);
  s = base; s.BitCount = 8; s.ColorsUsed = 0xFFFFFFFF; with("colour table missing", s);
  TBytes sig = valid;
  sig[1] = 'A';
  cases.emplace_back("signature", sig);
  for (const std::string& name : DamagedFixtures("damaged_bmp")) cases.emplace_back(name, ReadFile(name));
  TBytes offset = valid;
  // Byte 10 is the low byte of the pixel-offset field; 0xF0 = 240 lies past the end of the 78-byte
  // file.
  offset[10] = 0xF0;
  cases.emplace_back("pixel offset past the end", offset);

  for (const auto& [what, file] : cases) {
    TALSGBitmap b = Sentinel();
    // Preset to recognisable values so the test can show that a failed load writes nothing into
    // info.
    TBmpInfo info{99, true};
    std::string error;
    EXPECT_FALSE(LoadBmp(file, b, error, &info)) << what;
    EXPECT_FALSE(error.empty()) << what;
    ExpectSentinel(b);
    EXPECT_EQ(info.BitCount, 99) << what;
  }
  // Control: the undamaged file loads, so each failure above comes from its change.
  TALSGBitmap ok = LoadOk(valid);
  EXPECT_EQ(ok.Pixel(3, 1), 0xFF070707u);
}

TEST(BmpCodec, EmptyPictureIsNotSaved) {
  TALSGBitmap b;
  ASSERT_TRUE(b.SetSize(0, 4));
  TBytes out{1, 2};
  std::string error;
  EXPECT_FALSE(SaveBmp(b, bpf24Bit, out, error));
  EXPECT_FALSE(error.empty());
  // A failed save leaves the output buffer as it was.
  EXPECT_EQ(out, (TBytes{1, 2}));
}

}  // namespace
}  // namespace kel
