#include "graphics/DpngContainer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "graphics/MultiCoreThreadManager.h"
#include "graphics/PictureFixtures.h"
#include "graphics/PngCodec.h"

namespace kel {
namespace {

using namespace test;

// Opaque in the top half, an alpha ramp below, every pixel different.
TALSGBitmap Sample(int32_t w, int32_t h) {
  TALSGBitmap b;
  EXPECT_TRUE(b.SetSize(w, h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t a = y < h / 2 ? 255 : uint32_t(x * 7 + y) & 255;
      b.SetPixel(x, y, a << 24 | uint32_t(x * 11) << 16 | uint32_t(y * 13) << 8 | uint32_t(x + y));
    }
  return b;
}

TALSGBitmap Part(const TALSGBitmap& in, int32_t x, int32_t y, int32_t w, int32_t h) {
  TALSGBitmap p;
  EXPECT_TRUE(p.SetSize(w, h));
  p.Copy(in, 0, 0, x, y, x + w, y + h, 0);
  return p;
}

TBytes Png(const TALSGBitmap& b, TPngSaveFormat format) {
  TBytes file;
  std::string error;
  EXPECT_TRUE(SavePng(b, 6, format, file, error)) << error;
  return file;
}

// A band written by hand: its header fields and PNG bytes.
struct TRawBand {
  int32_t X, Y, Width, Height;
  TBytes File;
  bool Clear = false;
  std::optional<int32_t> Length;  // a length other than the file's
};

TBytes Container(int32_t width, int32_t height, const std::vector<TRawBand>& bands, int32_t version = 1,
                 std::optional<int32_t> count = {}) {
  TMemoryStream ms;
  TBinaryWriter w(ms);
  w.Bytes(DpngSignature, 4);
  w.I32(version);
  w.I32(count.value_or(int32_t(bands.size())));
  w.I32(width);
  w.I32(height);
  for (const TRawBand& b : bands) {
    w.I32(b.X);
    w.I32(b.Y);
    w.I32(b.Width);
    w.I32(b.Height);
    w.I32(b.Length.value_or(int32_t(b.File.size())));
    w.U8(b.Clear ? 1 : 0);
    const uint8_t unused[7] = {};
    w.Bytes(unused, 7);
    w.Bytes(b.File);
  }
  return ms.Release();
}

// A band cut from in and stored as PNG in the given form.
TRawBand Band(const TALSGBitmap& in, int32_t x, int32_t y, int32_t w, int32_t h, bool clear = false,
              TPngSaveFormat format = psfRGBA) {
  return TRawBand{x, y, w, h, Png(Part(in, x, y, w, h), format), clear, {}};
}

void ExpectSamePixels(const TALSGBitmap& a, const TALSGBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) ASSERT_EQ(a.Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
}

TEST(DpngContainer, RoundTripsInBandsOfAnyHeight) {
  const TALSGBitmap in = Sample(23, 17);
  TMultiCoreThreadManager pool(2, false);
  for (const int32_t bandHeight : {1, 4, 16, 17, 100})
    for (TMultiCoreThreadManager* p : {static_cast<TMultiCoreThreadManager*>(nullptr), &pool}) {
      TBytes file;
      std::string error;
      ASSERT_TRUE(SaveDpng(in, bandHeight, 6, file, error)) << error;
      TALSGBitmap out;
      ASSERT_TRUE(LoadDpng(file, out, error, p)) << bandHeight << ": " << error;
      ExpectSamePixels(out, in);
      EXPECT_EQ(out.AlphaFlag(), afAlphaScanLine);
      // Bordered: the ring outside the last row repeats it.
      EXPECT_EQ(out.ScanLine(17)[5], in.Pixel(5, 16));
    }
}

// A band's clear flag fills its rows across the whole width before the band
// is copied; pixels no band covers stay 0; later bands overwrite earlier.
TEST(DpngContainer, ClearFlagAndBandOrder) {
  const TALSGBitmap in = Sample(10, 6);
  TALSGBitmap other;
  ASSERT_TRUE(other.SetSize(2, 2));
  other.FillPixel(0, 0, 2, 2, 0xFF102030);
  std::vector<TRawBand> bands = {Band(in, 0, 0, 10, 6), Band(in, 2, 1, 3, 2, true),
                                 TRawBand{0, 3, 2, 2, Png(other, psfRGB), false, {}}};
  TALSGBitmap out;
  std::string error;
  ASSERT_TRUE(LoadDpng(Container(10, 6, bands), out, error)) << error;
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      uint32_t want = in.Pixel(x, y);
      if (y >= 1 && y < 3 && (x < 2 || x >= 5)) want = DpngClearColor;
      if (y >= 3 && y < 5 && x < 2) want = 0xFF102030;
      ASSERT_EQ(out.Pixel(x, y), want) << x << "," << y;
    }

  // A lone band: everything else is 0, and no clear means no grey rows.
  ASSERT_TRUE(LoadDpng(Container(10, 6, {Band(in, 2, 1, 3, 2)}), out, error)) << error;
  EXPECT_EQ(out.Pixel(0, 1), 0u);
  EXPECT_EQ(out.Pixel(2, 1), in.Pixel(2, 1));
  EXPECT_EQ(out.Pixel(9, 5), 0u);
}

// The band's PNG colour type decides its alpha: RGB is opaque even where the
// picture was not, RGBA keeps it, grey spreads to R = G = B.
TEST(DpngContainer, BandColourTypes) {
  const TALSGBitmap in = Sample(8, 6);  // rows 3.. translucent
  TALSGBitmap out;
  std::string error;
  ASSERT_TRUE(LoadDpng(Container(8, 6, {Band(in, 0, 0, 8, 2, false, psfRGB), Band(in, 0, 2, 8, 2, false, psfRGB),
                                        Band(in, 0, 4, 8, 1, false, psfRGBA), Band(in, 0, 5, 8, 1, false, psfGrey)}),
                       out, error))
      << error;
  for (int32_t x = 0; x < 8; ++x) {
    EXPECT_EQ(out.Pixel(x, 0), in.Pixel(x, 0));
    EXPECT_EQ(out.Pixel(x, 3), in.Pixel(x, 3) | 0xFF000000u);
    EXPECT_EQ(out.Pixel(x, 4), in.Pixel(x, 4));
    const uint32_t g = out.Pixel(x, 5) & 0xFF;
    EXPECT_EQ(out.Pixel(x, 5), 0xFF000000u | g << 16 | g << 8 | g);
  }
  EXPECT_EQ(out.AlphaFlag(), afAlphaScanLine);

  // The writer picks RGB for an opaque band and RGBA for one with alpha.
  TBytes file;
  ASSERT_TRUE(SaveDpng(in, 3, 6, file, error)) << error;
  TBinaryReader r(file);
  r.Skip(DpngHeaderSize);
  for (const TPngColorType want : {pctRGB, pctRGBA}) {
    r.Skip(16);
    const int32_t length = r.I32();
    r.Skip(8);
    TALSGBitmap band;
    TPngInfo info;
    ASSERT_TRUE(LoadPng(r.View(size_t(length)), band, error, &info)) << error;
    EXPECT_EQ(info.ColorType, want);
  }
}

// Bands decoded on the pool, a few at a time, give the serial result, also
// when overlapping bands and clear flags make the order matter.
TEST(DpngContainer, ParallelDecodeEqualsSerial) {
  const TALSGBitmap in = Sample(64, 48);
  std::vector<TRawBand> bands;
  for (int32_t y = 0; y < 48; y += 5) bands.push_back(Band(in, 0, y, 64, std::min(5, 48 - y)));
  bands.push_back(Band(in, 10, 10, 40, 30, true));
  bands.push_back(Band(in, 0, 0, 64, 48));  // picture-sized: a batch of its own
  bands.push_back(Band(in, 30, 20, 10, 10, true, psfRGB));
  const TBytes file = Container(64, 48, bands);
  TALSGBitmap serial;
  std::string error;
  ASSERT_TRUE(LoadDpng(file, serial, error)) << error;
  EXPECT_EQ(serial.Pixel(0, 22), DpngClearColor);
  for (const int32_t workers : {1, 2, 3}) {
    TMultiCoreThreadManager pool(workers, false);
    TALSGBitmap parallel;
    ASSERT_TRUE(LoadDpng(file, parallel, error, &pool)) << error;
    ExpectSamePixels(parallel, serial);
  }
}

TEST(DpngContainer, DamagedContainersChangeNothing) {
  const TALSGBitmap in = Sample(8, 6);
  const TRawBand top = Band(in, 0, 0, 8, 3), bottom = Band(in, 0, 3, 8, 3);
  const TBytes good = Container(8, 6, {top, bottom});
  TRawBand longer = bottom, negative = bottom, wrongSize = bottom, notPng = bottom, damaged = bottom;
  longer.Length = int32_t(bottom.File.size()) + 1;
  negative.Length = -1;
  wrongSize.Height = 2;
  notPng.File.assign(40, 0x55);
  damaged.File[damaged.File.size() / 2] ^= 0xFF;
  TBytes badSignature = good;
  badSignature[0] = 'X';
  const std::pair<const char*, TBytes> cases[] = {
      {"signature", badSignature},
      {"version 2", Container(8, 6, {top, bottom}, 2)},
      {"version -1", Container(8, 6, {top, bottom}, -1)},
      {"count -1", Container(8, 6, {top, bottom}, 1, -1)},
      {"count huge", Container(8, 6, {top, bottom}, 1, 0x7FFFFFFF)},
      {"count beyond the bands", Container(8, 6, {top, bottom}, 1, 3)},
      {"width 0", Container(0, 6, {})},
      {"height -6", Container(8, -6, {})},
      {"side too large", Container(40000, 6, {})},
      {"too many pixels", Container(32767, 32767, {})},
      {"band right of the picture", Container(8, 6, {top, TRawBand{1, 3, 8, 3, bottom.File}})},
      {"band below the picture", Container(8, 6, {top, TRawBand{0, 4, 8, 3, bottom.File}})},
      {"band at a negative x", Container(8, 6, {TRawBand{-1, 0, 8, 3, top.File}})},
      {"band of height 0", Container(8, 6, {TRawBand{0, 0, 8, 0, top.File}})},
      {"band overflowing int32", Container(8, 6, {TRawBand{0x7FFFFFF0, 0, 0x7FFFFFF0, 3, top.File}})},
      {"PNG length past the end", Container(8, 6, {top, longer})},
      {"PNG length negative", Container(8, 6, {top, negative})},
      {"PNG of another size", Container(8, 6, {top, wrongSize})},
      {"band not a PNG", Container(8, 6, {top, notPng})},
      {"damaged PNG data", Container(8, 6, {top, damaged})},
      {"empty", {}},
  };
  TMultiCoreThreadManager twoWorkers(2, false);
  for (TMultiCoreThreadManager* pool : {static_cast<TMultiCoreThreadManager*>(nullptr), &twoWorkers}) {
    for (const auto& [what, bytes] : cases) {
      TALSGBitmap out = Sentinel();
      std::string why;
      EXPECT_FALSE(LoadDpng(bytes, out, why, pool)) << what;
      EXPECT_FALSE(why.empty()) << what;
      ExpectSentinel(out);
    }
    // Cut anywhere, the container is refused.
    for (size_t n = 0; n < good.size(); n += 7) {
      TALSGBitmap out = Sentinel();
      std::string why;
      EXPECT_FALSE(LoadDpng(std::span<const uint8_t>(good.data(), n), out, why, pool)) << n;
      ExpectSentinel(out);
    }
  }
}

}  // namespace
}  // namespace kel
