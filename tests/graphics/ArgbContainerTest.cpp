/*
 * Checks the ARGB container, which holds a colour stream and an alpha stream behind a small
 * header. Containers are made either by SaveArgb or by hand with Container, read back through
 * LoadArgb, and compared pixel by pixel within tolerances that depend on which stream is JPEG.
 * Damaged or mismatched containers must fail with an error text and leave the output bitmap as it
 * was.
 */
#include "graphics/ArgbContainer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "graphics/JpegCodec.h"
#include "graphics/MultiCoreThreadManager.h"
#include "graphics/PictureFixtures.h"
#include "graphics/PngCodec.h"

namespace kel {
namespace {

using namespace test;

// Smooth colours and an alpha ramp, so that JPEG keeps them close.
TALSGBitmap Sample() {
  // Alpha runs 0..230 along x, red is x * 8, green is y * 12 and blue is fixed at 0x60.
  TALSGBitmap b;
  EXPECT_TRUE(b.SetSize(24, 16));
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x)
      b.SetPixel(x, y, uint32_t(x * 10) << 24 | uint32_t(x * 8) << 16 | uint32_t(y * 12) << 8 | 0x60);
  return b;
}

// A container from two streams made by hand.
TBytes Container(uint8_t type, const TBytes& a, const TBytes& b, const char* signature = ArgbSignature) {
  // The layout is a zero-padded 16-byte signature, a type byte, the two stream lengths as 32-bit
  // integers, then stream A and stream B. That makes a 25-byte header.
  TMemoryStream ms;
  TBinaryWriter w(ms);
  char sig[16] = {};
  std::memcpy(sig, signature, std::strlen(signature));
  w.Bytes(sig, 16);
  w.U8(type);
  w.I32(int32_t(a.size()));
  w.I32(int32_t(b.size()));
  w.Bytes(a);
  w.Bytes(b);
  // Only the first Size() bytes of the stream's buffer are copied out.
  return TBytes(ms.Data().begin(), ms.Data().begin() + ptrdiff_t(ms.Size()));
}

TEST(ArgbContainer, EveryTypeRoundTrips) {
  const TALSGBitmap in = Sample();
  TMultiCoreThreadManager pool(2, false);
  struct TCase {
    TARGBSaveType Type;
    int32_t ColourTolerance, AlphaTolerance;
  };
  // A JPEG stream is lossy, so its channels get a tolerance of 12 for colour or 6 for alpha. A PNG
  // or BMP stream must match exactly, so stJPEG_PNG keeps alpha exact and stPNG_JPEG keeps colour
  // exact.
  for (const TCase c : {TCase{stBMP, 0, 0}, TCase{stPNG, 0, 0}, TCase{stJPEG, 12, 6}, TCase{stJPEG_PNG, 12, 0},
                        TCase{stPNG_JPEG, 0, 6}})
    for (TMultiCoreThreadManager* p : {static_cast<TMultiCoreThreadManager*>(nullptr), &pool}) {
      TBytes file;
      std::string error;
      ASSERT_TRUE(SaveArgb(in, c.Type, 95, 6, file, error)) << error;
      TALSGBitmap out;
      ASSERT_TRUE(LoadArgb(file, out, error, p)) << int(c.Type) << " " << error;
      ASSERT_EQ(out.Width(), 24);
      ASSERT_EQ(out.Height(), 16);
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x) {
          const TLanes want = Unpack(in.Pixel(x, y)), got = Unpack(out.Pixel(x, y));
          for (int lane = 0; lane < 3; ++lane)
            ASSERT_LE(std::abs(want[size_t(lane)] - got[size_t(lane)]), c.ColourTolerance) << int(c.Type);
          ASSERT_LE(std::abs(want[LaneA] - got[LaneA]), c.AlphaTolerance) << int(c.Type);
        }
      EXPECT_EQ(out.AlphaFlag(), afAlphaScanLine);
    }
}

// The alpha stream may be an 8-bit grey PNG or a 24-bit one: the same alpha.
TEST(ArgbContainer, GreyAndColourAlphaImagesAgree) {
  const TALSGBitmap in = Sample();
  TALSGBitmap grey;
  ASSERT_TRUE(grey.SetSize(24, 16));
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const uint32_t a = in.Pixel(x, y) >> 24;
      grey.SetPixel(x, y, 0xFF000000u | a << 16 | a << 8 | a);
    }
  TBytes colour, alpha8, alpha24;
  std::string error;
  ASSERT_TRUE(SaveJpeg(in, 95, jsfColor, colour, error));
  ASSERT_TRUE(SavePng(grey, 6, psfGrey, alpha8, error));
  ASSERT_TRUE(SavePng(grey, 6, psfRGB, alpha24, error));
  TALSGBitmap a, b;
  ASSERT_TRUE(LoadArgb(Container(stJPEG_PNG, colour, alpha8), a, error)) << error;
  // The container is also accepted under the lowercase signature "argbsavedata1", unlike
  // "ARGBSaveData2" in the damaged cases.
  ASSERT_TRUE(LoadArgb(Container(stJPEG_PNG, colour, alpha24, "argbsavedata1"), b, error)) << error;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      ASSERT_EQ(a.Pixel(x, y), b.Pixel(x, y));
      ASSERT_EQ(a.Pixel(x, y) >> 24, in.Pixel(x, y) >> 24);
    }
}

TEST(ArgbContainer, DamagedContainersChangeNothing) {
  const TALSGBitmap in = Sample();
  TBytes colourPng, rgbaPng, jpeg, smallJpeg, file;
  std::string error;
  ASSERT_TRUE(SavePng(in, 6, psfRGB, colourPng, error));
  ASSERT_TRUE(SavePng(in, 6, psfRGBA, rgbaPng, error));
  ASSERT_TRUE(SaveJpeg(in, 90, jsfGrey, jpeg, error));
  TALSGBitmap half;
  ASSERT_TRUE(half.SetSize(12, 8));
  ASSERT_TRUE(SaveJpeg(half, 90, jsfGrey, smallJpeg, error));
  ASSERT_TRUE(SaveArgb(in, stPNG_JPEG, 90, 6, file, error));
  TBytes longer = file;
  // Offset 17 is the first byte after the type byte, inside stream A's length field.
  longer[17] = 0xFF;  // stream A claims more than the file holds
  TBytes cut(file.begin(), file.end() - 1);
  // Each case breaks one rule: an unknown type 5, an RGBA PNG or a grey JPEG as the colour stream,
  // a 12 x 8 alpha image under a 24 x 16 colour image, an empty alpha stream, lengths that overrun
  // the file, and 20 bytes, which is less than the 25-byte header.
  const std::pair<const char*, TBytes> cases[] = {
      {"signature", Container(stPNG_JPEG, colourPng, jpeg, "ARGBSaveData2")},
      {"type", Container(5, colourPng, jpeg)},
      {"colour with alpha", Container(stPNG_JPEG, rgbaPng, jpeg)},
      {"grey colour", Container(stJPEG, jpeg, jpeg)},
      {"alpha size", Container(stPNG_JPEG, colourPng, smallJpeg)},
      {"no alpha stream", Container(stPNG_JPEG, colourPng, {})},
      {"length", longer},
      {"cut", cut},
      {"header only", TBytes(file.begin(), file.begin() + 20)},
  };
  for (const auto& [what, bytes] : cases) {
    // The output starts as the fixture's sentinel bitmap, so ExpectSentinel shows that a failed
    // load wrote nothing to it.
    TALSGBitmap out = Sentinel();
    std::string why;
    EXPECT_FALSE(LoadArgb(bytes, out, why)) << what;
    EXPECT_FALSE(why.empty()) << what;
    ExpectSentinel(out);
  }
}

}  // namespace
}  // namespace kel
