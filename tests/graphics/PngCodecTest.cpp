/*
 * Checks the PNG loader and saver. Decoded fixtures in every colour type and bit depth must match
 * reference dumps and report the right header info. Saving in RGBA, RGB and grey at several
 * compression levels must load back to the expected pixels, and grey must be the rounded
 * luminance. A set of broken files, some built here with correct CRCs around a bad header, must
 * fail without touching the destination or the info. HeaderOnly builds those files chunk by chunk,
 * using zlib's crc32.
 */
#include "graphics/PngCodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "graphics/PictureFixtures.h"

namespace kel {
namespace {

using namespace test;

// The bitmap is returned even if LoadPng fails, so the caller's checks still run against what a
// fresh bitmap holds.
TALSGBitmap LoadOk(const TBytes& file, TPngInfo* info = nullptr) {
  TALSGBitmap b;
  std::string error;
  EXPECT_TRUE(LoadPng(file, b, error, info)) << error;
  return b;
}

// 5 x 4 with translucent and fully transparent pixels.
TALSGBitmap Sample() {
  TALSGBitmap b;
  EXPECT_TRUE(b.SetSize(5, 4));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x)
      b.SetPixel(x, y, uint32_t(x * 63) << 24 | (0x9E3779B9u * uint32_t(x + 5 * y + 1) >> 8));
  return b;
}

TEST(PngCodec, DecodesLikeAReferenceDecoder) {
  struct Case {
    const char* file;
    TPngColorType type;
    int32_t depth;
    bool trns, alpha;
  };
  // Transparency is true exactly for the files with a tRNS chunk. A bitmap is expected to carry
  // alpha when the file has tRNS or an alpha channel.
  for (const Case& c : {Case{"png_palette.png", pctPalette, 8, false, false},
                        {"png_palette_trns.png", pctPalette, 8, true, true},
                        {"png_grey1.png", pctGrey, 1, false, false},
                        {"png_grey4.png", pctGrey, 4, false, false},
                        {"png_grey8.png", pctGrey, 8, false, false},
                        {"png_grey16.png", pctGrey, 16, false, false},
                        {"png_grey_trns.png", pctGrey, 8, true, true},
                        {"png_grey_alpha.png", pctGreyAlpha, 8, false, true},
                        {"png_rgb.png", pctRGB, 8, false, false},
                        {"png_rgb48.png", pctRGB, 16, false, false},
                        {"png_rgb_interlaced.png", pctRGB, 8, false, false},
                        {"png_rgba.png", pctRGBA, 8, false, true},
                        {"png_rgba64.png", pctRGBA, 16, false, true}}) {
    TPngInfo info;
    const TALSGBitmap b = LoadOk(ReadFile(c.file), &info);
    ExpectEqualsReference(b, c.file);
    EXPECT_EQ(info.ColorType, c.type) << c.file;
    EXPECT_EQ(info.BitDepth, c.depth) << c.file;
    EXPECT_EQ(info.Transparency, c.trns) << c.file;
    EXPECT_EQ(b.AlphaFlag() != afNoAlpha, c.alpha) << c.file;
    EXPECT_EQ(b.ScanLine(-1)[-1], b.Pixel(0, 0)) << c.file;
  }
}

TEST(PngCodec, RoundTripsInEachFormat) {
  const TALSGBitmap src = Sample();
  TALSGBitmap grey;
  ASSERT_TRUE(grey.SetSize(3, 1));
  // Alpha is 0x40 and the grey levels are 0, 127 and 254. Saving as grey drops the alpha, so the
  // expected values become 0xFF000000 | grey.
  for (int32_t x = 0; x < 3; ++x) grey.SetPixel(x, 0, 0x40000000u | 0x010101u * uint32_t(x * 127));
  struct Case {
    const TALSGBitmap* in;
    TPngSaveFormat format;
    int32_t level;
    TPngColorType type;
    uint32_t orMask;  // what saving without alpha sets
  };
  // Levels 0, 9, 42 and -3 must all save. An orMask of 0 means RGBA must come back bit for bit,
  // including the colour under fully transparent pixels in column 0.
  for (const Case& c : {Case{&src, psfRGBA, 9, pctRGBA, 0}, {&src, psfRGBA, 0, pctRGBA, 0},
                        {&src, psfRGBA, 42, pctRGBA, 0}, {&src, psfRGB, -3, pctRGB, 0xFF000000u},
                        {&grey, psfGrey, 6, pctGrey, 0xFF000000u}}) {
    TBytes file;
    std::string error;
    ASSERT_TRUE(SavePng(*c.in, c.level, c.format, file, error)) << error;
    TPngInfo info;
    const TALSGBitmap b = LoadOk(file, &info);
    EXPECT_EQ(info.ColorType, c.type);
    // Every save writes 8 bits per sample, whatever the format.
    EXPECT_EQ(info.BitDepth, 8);
    ASSERT_EQ(b.Width(), c.in->Width());
    ASSERT_EQ(b.Height(), c.in->Height());
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x)
        EXPECT_EQ(b.Pixel(x, y), c.in->Pixel(x, y) | c.orMask) << int(c.format) << " " << x << "," << y;
  }
}

TEST(PngCodec, GreyIsTheLuminance) {
  TALSGBitmap b;
  ASSERT_TRUE(b.SetSize(3, 1));
  b.SetPixel(0, 0, 0xFFFF0000);
  b.SetPixel(1, 0, 0xFF00FF00);
  b.SetPixel(2, 0, 0xFF0000FF);
  TBytes file;
  std::string error;
  // Rounding the standard weights gives 0.299 * 255 = 76.2 -> 0x4C, 0.587 * 255 = 149.7 -> 0x96,
  // and 0.114 * 255 = 29.1 -> 0x1D.
  ASSERT_TRUE(SavePng(b, 6, psfGrey, file, error));
  const TALSGBitmap g = LoadOk(file);
  EXPECT_EQ(g.Pixel(0, 0), 0xFF4C4C4Cu);  // 0.299 * 255
  EXPECT_EQ(g.Pixel(1, 0), 0xFF969696u);  // 0.587 * 255
  EXPECT_EQ(g.Pixel(2, 0), 0xFF1D1D1Du);  // 0.114 * 255
}

// A PNG of just IHDR and IEND with the given size (CRCs correct).
TBytes HeaderOnly(uint32_t w, uint32_t h) {
  TBytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The chunk is laid out as a big-endian body length, then the type, then the body, then a CRC.
  // The CRC covers type and body but not the length.
  auto chunk = [&](const char* type, TBytes body) {
    TBytes c(type, type + 4);
    c.insert(c.end(), body.begin(), body.end());
    const uint32_t crc = uint32_t(crc32(0, c.data(), uInt(c.size())));
    for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(body.size() >> s));
    f.insert(f.end(), c.begin(), c.end());
    for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(crc >> s));
  };
  TBytes ihdr;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
  // These bytes are bit depth 8 and colour type 6 (RGBA), with compression, filter and interlace
  // all 0. Since no IDAT follows, the header itself is valid and the picture is not.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IEND", {});
  return f;
}

TEST(PngCodec, DamagedFilesFailAndLeaveTheDestination) {
  TBytes valid;
  std::string error;
  ASSERT_TRUE(SavePng(Sample(), 6, psfRGBA, valid, error));
  std::vector<std::pair<std::string, TBytes>> cases;
  for (size_t n = 0; n < valid.size(); ++n)
    cases.emplace_back("prefix " + std::to_string(n), TBytes(valid.begin(), valid.begin() + ptrdiff_t(n)));
  TBytes crc = valid;
  // The last 12 bytes are the empty IEND chunk and the 4 before them are IDAT's CRC. So size - 20
  // lands in IDAT's data, four bytes before its end.
  crc[valid.size() - 20] ^= 0x10;  // inside IDAT: its CRC no longer matches
  cases.emplace_back("IDAT CRC", crc);
  TBytes sig = valid;
  sig[1] = 'Q';
  cases.emplace_back("signature", sig);
  for (const std::string& name : DamagedFixtures("damaged_png")) cases.emplace_back(name, ReadFile(name));
  cases.emplace_back("no image data", HeaderOnly(5, 4));
  // This width is one past TALSGBitmap::MaxSide with height 1, so only the side limit can reject
  // it.
  cases.emplace_back("too wide", HeaderOnly(uint32_t(TALSGBitmap::MaxSide) + 1, 1));
  cases.emplace_back("too many pixels", HeaderOnly(30000, 30000));
  cases.emplace_back("width 0", HeaderOnly(0, 4));

  for (const auto& [what, file] : cases) {
    TALSGBitmap b;
    ASSERT_TRUE(b.SetSize(3, 2));
    b.SetPixel(1, 1, 0x80ABCDEF);
    TPngInfo info;
    // BitDepth 99 is a value no load sets, so it shows whether a failed load wrote into the info.
    info.BitDepth = 99;
    std::string err;
    EXPECT_FALSE(LoadPng(file, b, err, &info)) << what;
    EXPECT_FALSE(err.empty()) << what;
    EXPECT_EQ(b.Width(), 3) << what;
    EXPECT_EQ(b.Pixel(1, 1), 0x80ABCDEFu) << what;
    EXPECT_EQ(info.BitDepth, 99) << what;
  }
}

TEST(PngCodec, EmptyPictureIsNotSaved) {
  TALSGBitmap b;
  // A width with zero height is still empty and must be refused.
  ASSERT_TRUE(b.SetSize(4, 0));
  TBytes out{1};
  std::string error;
  EXPECT_FALSE(SavePng(b, 6, psfRGBA, out, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(out, TBytes{1});
}

}  // namespace
}  // namespace kel
