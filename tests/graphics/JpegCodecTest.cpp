/*
 * Checks the JPEG loader and saver against fixture files. Decoded fixtures must match their
 * reference pixel dumps, and a save followed by a load must stay within a per-channel tolerance of
 * the source. Every damaged input must fail, leaving the destination bitmap and the info
 * untouched, and an empty picture must not be saved. LoadOk wraps LoadJpeg so that a failure shows
 * the codec's error text. The fixture reading and reference comparison come from
 * PictureFixtures.h.
 */
#include "graphics/JpegCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "graphics/PictureFixtures.h"

namespace kel {
namespace {

using namespace test;

// The bitmap is returned even when LoadJpeg fails, so the caller's later size and pixel checks
// also report against whatever a failed load left in a fresh bitmap.
TALSGBitmap LoadOk(const TBytes& file, TJpegInfo* info = nullptr) {
  TALSGBitmap b;
  std::string error;
  EXPECT_TRUE(LoadJpeg(file, b, error, info)) << error;
  return b;
}

// A smooth 16 x 16 picture with translucent pixels: JPEG keeps it close
// (chroma is halved both ways, hence a few levels even at quality 100).
TALSGBitmap Sample() {
  TALSGBitmap b;
  EXPECT_TRUE(b.SetSize(16, 16));
  // Alpha runs 0..240 and red 40..220 across, green 30..210 down, blue is fixed at 0x80. For
  // example, (15, 15) is 0xF0DCD280. Alpha never reaches 255, so the round trip must show that
  // alpha is dropped.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      b.SetPixel(x, y, uint32_t(x * 16) << 24 | uint32_t(x * 12 + 40) << 16 | uint32_t(y * 12 + 30) << 8 | 0x80);
  return b;
}

// Takes the largest absolute difference over all four bytes, alpha included. For example,
// 0xFF102030 against 0xFF122030 gives 2.
int32_t MaxChannelDiff(uint32_t a, uint32_t b) {
  int32_t d = 0;
  for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int32_t((a >> s) & 255) - int32_t((b >> s) & 255)));
  return d;
}

TEST(JpegCodec, DecodesLikeDjpeg) {
  // Components is the count the file declares, 1 for grey. The progressive file goes through the
  // same reference comparison as the baseline ones.
  for (const auto& [file, components] : {std::pair{"jpeg_color.jpg", 3}, {"jpeg_color444.jpg", 3},
                                         {"jpeg_grey.jpg", 1}, {"jpeg_progressive.jpg", 3}}) {
    TJpegInfo info;
    const TALSGBitmap b = LoadOk(ReadFile(file), &info);
    ExpectEqualsReference(b, file);
    EXPECT_EQ(info.Components, components) << file;
    // JPEG carries no alpha, so every decoded picture must be flagged as opaque.
    EXPECT_EQ(b.AlphaFlag(), afNoAlpha) << file;
    EXPECT_EQ(b.ScanLine(-1)[-1], b.Pixel(0, 0)) << file;
  }
}

TEST(JpegCodec, RoundTripsCloseToTheSource) {
  const TALSGBitmap src = Sample();
  struct Case {
    TJpegSaveFormat format;
    int32_t quality;
    int32_t components, tolerance;
  };
  // Quality 250 lies beyond 100 yet must still save and keep the same tolerance as 100. Quality 60
  // is allowed 24 levels, and grey at 95 only 3, since it has no halved chroma.
  for (const Case& c : {Case{jsfColor, 100, 3, 8}, {jsfColor, 250, 3, 8}, {jsfColor, 60, 3, 24}, {jsfGrey, 95, 1, 3}}) {
    TBytes file;
    std::string error;
    ASSERT_TRUE(SaveJpeg(src, c.quality, c.format, file, error)) << error;
    TJpegInfo info;
    const TALSGBitmap b = LoadOk(file, &info);
    EXPECT_EQ(info.Components, c.components);
    ASSERT_EQ(b.Width(), 16);
    ASSERT_EQ(b.Height(), 16);
    EXPECT_EQ(b.AlphaFlag(), afNoAlpha);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        // The source alpha 0x80 cannot survive JPEG, so the expected pixel is forced opaque.
        uint32_t want = src.Pixel(x, y) | 0xFF000000u;
        if (c.format == jsfGrey) {
          const uint32_t r = (want >> 16) & 255, g = (want >> 8) & 255, bl = want & 255;
          // The weights sum to 65536 (0.299, 0.587, 0.114 in 16-bit fixed point), and adding 32768
          // rounds. For pixel (0, 0), r=40, g=30, b=128 gives 2926956 >> 16 = 44, so the expected
          // value is 0xFF2C2C2C.
          want = 0xFF000000u | 0x010101u * ((r * 19595 + g * 38470 + bl * 7471 + 32768) >> 16);
        }
        ASSERT_LE(MaxChannelDiff(b.Pixel(x, y), want), c.tolerance) << c.quality << " " << x << "," << y;
      }
  }
  // The quality reaches the encoder.
  TBytes low, high;
  std::string error;
  // Quality 1 must give a smaller file than quality 100. Otherwise the quality argument could be
  // ignored without any round-trip case noticing.
  ASSERT_TRUE(SaveJpeg(src, 1, jsfColor, low, error));
  ASSERT_TRUE(SaveJpeg(src, 100, jsfColor, high, error));
  EXPECT_LT(low.size(), high.size());
}

TEST(JpegCodec, DamagedFilesFailAndLeaveTheDestination) {
  const TBytes valid = ReadFile("jpeg_color.jpg");
  std::vector<std::pair<std::string, TBytes>> cases;
  // Every truncation of the valid file is tried, from 0 bytes up to one byte short of the whole.
  for (size_t n = 0; n < valid.size(); ++n)
    cases.emplace_back("prefix " + std::to_string(n), TBytes(valid.begin(), valid.begin() + ptrdiff_t(n)));
  cases.emplace_back("CMYK", ReadFile("jpeg_cmyk.jpg"));
  // The frame header's height and width.
  size_t sof = 0;
  // Scanning starts past the two-byte start marker, so a result of 0 means not found. The bound i
  // + 9 keeps sof + 8, the last byte patched below, inside the file.
  for (size_t i = 2; i + 9 < valid.size() && !sof; ++i)
    if (valid[i] == 0xFF && valid[i + 1] == 0xC0) sof = i;
  ASSERT_NE(sof, 0u);
  auto withSize = [&](const char* what, uint16_t w, uint16_t h) {
    TBytes f = valid;
    // After the FF C0 marker come a 2-byte length and a 1-byte precision. Then height sits at
    // +5..+6 and width at +7..+8, both big-endian.
    f[sof + 5] = uint8_t(h >> 8);
    f[sof + 6] = uint8_t(h);
    f[sof + 7] = uint8_t(w >> 8);
    f[sof + 8] = uint8_t(w);
    cases.emplace_back(what, f);
  };
  withSize("width 0", 0, 5);
  withSize("too wide", 40000, 5);
  // Each side fits 16 bits, but 30000 x 30000 is 900,000,000 pixels. The loader must refuse it on
  // the total.
  withSize("too many pixels", 30000, 30000);
  TBytes soi = valid;
  // FF D8 becomes FF D9, so the file opens with an end marker instead of a start marker.
  soi[1] = 0xD9;
  cases.emplace_back("no start marker", soi);
  for (const std::string& name : DamagedFixtures("damaged_jpeg")) cases.emplace_back(name, ReadFile(name));

  for (const auto& [what, file] : cases) {
    TALSGBitmap b;
    ASSERT_TRUE(b.SetSize(3, 2));
    b.SetPixel(1, 1, 0x80ABCDEF);
    // Components is preset to 99 so the test can see that a failed load writes nothing into the
    // info.
    TJpegInfo info{99};
    std::string err;
    EXPECT_FALSE(LoadJpeg(file, b, err, &info)) << what;
    EXPECT_FALSE(err.empty()) << what;
    EXPECT_EQ(b.Width(), 3) << what;
    EXPECT_EQ(b.Pixel(1, 1), 0x80ABCDEFu) << what;
    EXPECT_EQ(info.Components, 99) << what;
  }
}

TEST(JpegCodec, EmptyPictureIsNotSaved) {
  TALSGBitmap b;
  ASSERT_TRUE(b.SetSize(0, 0));
  // The one preloaded byte shows that a failed save leaves the output buffer as it was.
  TBytes out{1};
  std::string error;
  EXPECT_FALSE(SaveJpeg(b, 90, jsfColor, out, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(out, TBytes{1});
}

}  // namespace
}  // namespace kel
