/*
 * Tests how TARGB8888 loads pictures from bytes, streams and files, saves them back, and hashes
 * their pixels. One 12 x 10 sample bitmap is encoded once into each supported format and shared by
 * every test through Files(). ExpectPictureEquals compares a loaded picture with the sample. Loads
 * must pick the decoder from the lower-cased extension or the content, and must empty the picture
 * and name the file when they fail. Saves must write at the stream's current position.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <unistd.h>

#include "archive/BinaryStream.h"
#include "archive/Sha256.h"
#include "archive/TextUtil.h"
#include "graphics/ARGB8888.h"
#include "graphics/ArgbContainer.h"
#include "graphics/BmpCodec.h"
#include "graphics/DpngContainer.h"
#include "graphics/JpegCodec.h"
#include "graphics/MultiCoreThreadManager.h"
#include "graphics/PngCodec.h"

namespace kel {
namespace {

// Fixed text that every load error message must carry directly after the UTF-8 file name.
const std::string kFailed = "の読み込みに失敗しました";

// Smooth colours (JPEG keeps them close) and alpha in the lower half.
TALSGBitmap Sample() {
  // Rows 0-4 are opaque; rows 5-9 take alpha 40 + x * 10, so pixel (11, 9) has alpha 150, giving
  // the saved forms real translucency to keep or drop.
  TALSGBitmap b;
  EXPECT_TRUE(b.SetSize(12, 10));
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const uint32_t a = y < 5 ? 255 : uint32_t(40 + x * 10);
      b.SetPixel(x, y, a << 24 | uint32_t(x * 16) << 16 | uint32_t(y * 20) << 8 | 0x50);
    }
  b.MakeBorder();
  b.AlphaCheck();
  return b;
}

// Every stored form of Sample, by format.
struct TFiles {
  // Each member holds one encoding of Sample; every Save call must succeed, or the tests that read
  // it fail.
  TBytes Bmp, Jpeg, Png, Dpng, Argb;
  TFiles() {
    const TALSGBitmap in = Sample();
    std::string error;
    EXPECT_TRUE(SaveBmp(in, bpf32Bit, Bmp, error));
    EXPECT_TRUE(SaveJpeg(in, 95, jsfColor, Jpeg, error));
    EXPECT_TRUE(SavePng(in, 6, psfRGBA, Png, error));
    EXPECT_TRUE(SaveDpng(in, 3, 6, Dpng, error));
    EXPECT_TRUE(SaveArgb(in, stPNG, 75, 6, Argb, error));
  }
};

const TFiles& Files() {
  // A function-local static, so the five encodings run once, on first use, and all tests share the
  // same bytes.
  static const TFiles files;
  return files;
}

// A picture holding something, so that a failed load visibly empties it.
void Fill(TARGB8888& p) { ASSERT_TRUE(p.SetSize(3, 3, 0xFF123456)); }

// Alpha must match exactly; each of the low three bytes (blue, green, red) may differ by up to
// colourTolerance, e.g. 16 lets a JPEG-decoded 0x50 come back anywhere from 0x40 to 0x60.
void ExpectPictureEquals(const TARGB8888& p, const TALSGBitmap& want, int32_t colourTolerance) {
  ASSERT_NE(p.BMP(), nullptr);
  ASSERT_EQ(p.Width(), want.Width());
  ASSERT_EQ(p.Height(), want.Height());
  for (int32_t y = 0; y < want.Height(); ++y)
    for (int32_t x = 0; x < want.Width(); ++x) {
      const uint32_t a = p.BMP()->Pixel(x, y), b = want.Pixel(x, y);
      ASSERT_EQ(a >> 24, b >> 24) << x << "," << y;
      for (int shift = 0; shift < 24; shift += 8)
        ASSERT_LE(std::abs(int32_t((a >> shift) & 255) - int32_t((b >> shift) & 255)), colourTolerance)
            << x << "," << y;
    }
}

TEST(ARGB8888Files, LoadsByLowerCasedExtension) {
  const TFiles& f = Files();
  // The sample with every alpha forced to 255: the expected result for JPEG, which keeps no alpha.
  TALSGBitmap opaque = Sample();
  for (int32_t y = 0; y < opaque.Height(); ++y)
    for (int32_t x = 0; x < opaque.Width(); ++x) opaque.SetPixel(x, y, opaque.Pixel(x, y) | 0xFF000000u);
  struct TCase {
    const char16_t* Name;
    const TBytes* Bytes;
    bool Alpha;  // the stored form keeps alpha
    int32_t Tolerance;
  };
  // Cover upper-case extensions, a backslash folder, a ".png" and a ".dpng" name each holding the
  // other container, and an extension after a folder named "x.v2".
  const TCase cases[] = {
      {u"a.bmp", &f.Bmp, true, 0},
      {u"dir\\B.BMP", &f.Bmp, true, 0},
      {u"x.jpg", &f.Jpeg, false, 16},
      {u"x.JPEG", &f.Jpeg, false, 16},
      {u"x.png", &f.Png, true, 0},
      {u"x.png", &f.Dpng, true, 0},   // a banded container under a ".png" name
      {u"x.DPNG", &f.Dpng, true, 0},
      {u"x.dpng", &f.Png, true, 0},   // and a plain PNG under ".dpng"
      {u"x.v2/x.argb", &f.Argb, true, 0},
  };
  TMultiCoreThreadManager pool(2, false);
  // Each case loads twice, without a thread manager and with the pool, so both decoding paths must
  // give the same pixels.
  for (const TCase& c : cases)
    for (TMultiCoreThreadManager* p : {static_cast<TMultiCoreThreadManager*>(nullptr), &pool}) {
      TARGB8888 picture;
      Fill(picture);
      // ID must grow on every load, so a cached reference to the old picture can tell it changed.
      const uint64_t before = picture.ID;
      std::string error;
      ASSERT_TRUE(picture.LoadFromStream(c.Bytes->data(), c.Bytes->size(), c.Name, error, p))
          << Utf16ToUtf8(c.Name) << ": " << error;
      ExpectPictureEquals(picture, c.Alpha ? Sample() : opaque, c.Tolerance);
      EXPECT_GT(picture.ID, before);
      EXPECT_EQ(picture.AlphaFlag(), c.Alpha);
      // A loaded picture with alpha reports afAlphaScanLine, an opaque one afNoAlpha.
      EXPECT_EQ(picture.BMP()->AlphaFlag(), c.Alpha ? afAlphaScanLine : afNoAlpha);
      // Bordered like every load.
      EXPECT_EQ(picture.BMP()->ScanLine(-1)[3], picture.BMP()->Pixel(3, 0));
    }
}

TEST(ARGB8888Files, FailedLoadsEmptyThePictureAndNameTheFile) {
  const TFiles& f = Files();
  // The first half of a valid PNG, so decoding fails partway through rather than at the header.
  TBytes cut(f.Png.begin(), f.Png.begin() + ptrdiff_t(f.Png.size() / 2));
  TBytes laterDpng = f.Dpng;
  // Byte 4 of the DPNG is set to 2, a version value the loader must refuse.
  laterDpng[4] = 2;  // version
  const std::pair<const char16_t*, TBytes> cases[] = {
      {u"x.gif", f.Png},          // unknown extension
      {u"noextension", f.Png},
      {u"dir.png\\file", f.Png},  // the dot belongs to a folder
      {u"x.bmp", f.Png},          // content of another format
      {u"x.jpg", f.Bmp},
      {u"x.png", f.Jpeg},         // neither PNG nor DPNG
      {u"x.png", cut},
      {u"x.dpng", laterDpng},
      {u"x.argb", f.Png},
      {u"画像.png", {}},
  };
  // Each failure must leave the picture empty (no bitmap, width 0, AlphaFlag true) and still raise
  // ID, and the message must hold a reason after the fixed text.
  for (const auto& [name, bytes] : cases) {
    TARGB8888 picture;
    Fill(picture);
    const uint64_t before = picture.ID;
    std::string error;
    // The last case has a non-ASCII name and no bytes, so the name must come through the UTF-16 to
    // UTF-8 conversion intact in the message.
    EXPECT_FALSE(picture.LoadFromStream(bytes.data(), bytes.size(), name, error)) << Utf16ToUtf8(name);
    EXPECT_TRUE(error.starts_with(Utf16ToUtf8(name) + kFailed)) << error;
    EXPECT_GT(error.size(), Utf16ToUtf8(name).size() + kFailed.size()) << "no reason given: " << error;
    EXPECT_EQ(picture.BMP(), nullptr);
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_TRUE(picture.AlphaFlag());
    EXPECT_GT(picture.ID, before);
  }
}

// A load replaces an attached bitmap's place: the picture shows the loaded
// image afterwards (or nothing), and the attached bitmap is left alone.
TEST(ARGB8888Files, LoadsDetachAnAttachedBitmap) {
  const TFiles& f = Files();
  TALSGBitmap frame;
  ASSERT_TRUE(frame.SetSize(4, 4));
  frame.FillPixel(0, 0, 4, 4, 0xFF00FF00);
  TARGB8888 picture;
  // The picture now points at frame without owning it; a load must give the picture its own bitmap
  // and must not write into frame.
  picture.AttachBitmap(&frame);
  std::string error;
  ASSERT_TRUE(picture.LoadFromStream(f.Png.data(), f.Png.size(), u"a.png", error)) << error;
  EXPECT_NE(picture.BMP(), &frame);
  EXPECT_EQ(picture.Width(), 12);
  EXPECT_EQ(frame.Width(), 4);
  EXPECT_EQ(frame.Pixel(1, 1), 0xFF00FF00u);

  picture.AttachBitmap(&frame);
  // A failed load also detaches: the picture ends with no bitmap, while frame still holds its
  // green.
  EXPECT_FALSE(picture.LoadFromStream(f.Png.data(), f.Png.size(), u"a.xyz", error));
  EXPECT_EQ(picture.BMP(), nullptr);
  EXPECT_EQ(frame.Pixel(1, 1), 0xFF00FF00u);
}

// Stream forms read from the position to the end and leave the position
// there; the per-format loaders ignore names.
TEST(ARGB8888Files, StreamFormsAndPerFormatLoaders) {
  const TFiles& f = Files();
  // Four junk bytes come first and the stream is left past them, so a loader that started reading
  // at 0 rather than at the position would fail.
  auto streamOf = [](const TBytes& file) {
    TMemoryStream ms;
    ms.Write("junk", 4);
    ms.Write(file.data(), file.size());
    ms.Seek(4);
    return ms;
  };
  std::string error;
  TARGB8888 picture;
  TMemoryStream ms = streamOf(f.Png);
  ASSERT_TRUE(picture.LoadFromStream(ms, u"x.png", error)) << error;
  EXPECT_EQ(ms.Position(), ms.Size());
  ExpectPictureEquals(picture, Sample(), 0);

  using TLoader = bool (*)(TARGB8888&, TMemoryStream&, std::string&);
  // Captureless lambdas convert to the plain function pointer TLoader; the PNG loader is given the
  // DPNG bytes as well, since it accepts both containers.
  const std::pair<TLoader, const TBytes*> loaders[] = {
      {[](TARGB8888& p, TMemoryStream& s, std::string& e) { return p.LoadBmpFromStream(s, e); }, &f.Bmp},
      {[](TARGB8888& p, TMemoryStream& s, std::string& e) { return p.LoadJpegFromStream(s, e); }, &f.Jpeg},
      {[](TARGB8888& p, TMemoryStream& s, std::string& e) { return p.LoadPngFromStream(s, e); }, &f.Png},
      {[](TARGB8888& p, TMemoryStream& s, std::string& e) { return p.LoadPngFromStream(s, e); }, &f.Dpng},
      {[](TARGB8888& p, TMemoryStream& s, std::string& e) { return p.LoadArgbFromStream(s, e); }, &f.Argb},
  };
  for (const auto& [load, bytes] : loaders) {
    TMemoryStream right = streamOf(*bytes);
    ASSERT_TRUE(load(picture, right, error)) << error;
    EXPECT_EQ(picture.Width(), 12);
    EXPECT_EQ(right.Position(), right.Size());
    // The wrong format for each loader: the JPEG for all but the JPEG one.
    TMemoryStream wrong = streamOf(bytes == &f.Jpeg ? f.Png : f.Jpeg);
    // Cleared first, so a non-empty message proves the failing call wrote one.
    error.clear();
    EXPECT_FALSE(load(picture, wrong, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(picture.BMP(), nullptr);
  }
}

TEST(ARGB8888Files, LoadFromFileTakesUtf16Paths) {
  // The process id keeps concurrent test runs from sharing the folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kel_files_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A non-ASCII name with a space and an upper-case extension tests both the UTF-16 path and the
  // lower-casing.
  const std::filesystem::path file = dir / std::filesystem::path(u8"絵 1.PNG");
  {
    // Written in its own scope so the ofstream closes and flushes before the load reads the file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Files().Png.data()), std::streamsize(Files().Png.size()));
  }
  const std::u16string name = Utf8ToUtf16(file.string());
  TARGB8888 picture;
  std::string error;
  ASSERT_TRUE(picture.LoadFromFile(name, error)) << error;
  ExpectPictureEquals(picture, Sample(), 0);

  const std::u16string missing = Utf8ToUtf16((dir / "none.png").string());
  EXPECT_FALSE(picture.LoadFromFile(missing, error));
  EXPECT_TRUE(error.starts_with(Utf16ToUtf8(missing) + kFailed)) << error;
  EXPECT_EQ(picture.BMP(), nullptr);
  std::filesystem::remove_all(dir);
}

TEST(ARGB8888Files, SavesWriteAtThePositionAndLoadBack) {
  TARGB8888 picture;
  picture.Assign(Sample());
  std::string error;
  // Writes "head" before calling write, so each saved file must begin at position 4; the checks
  // read back from subspan(4).
  auto save = [&](auto&& write, TMemoryStream& ms) {
    ms.Write("head", 4);
    return write(ms);
  };

  {  // 32-bit bitmaps keep alpha, 24-bit ones are opaque.
    for (const int32_t bits : {24, 32}) {
      TMemoryStream ms;
      ASSERT_TRUE(save([&](TMemoryStream& s) { return picture.SaveBmpToStream(s, bits, error); }, ms)) << error;
      TALSGBitmap back;
      TBmpInfo info;
      ASSERT_TRUE(LoadBmp(std::span(ms.Data()).subspan(4), back, error, &info)) << error;
      EXPECT_EQ(info.BitCount, bits);
      // Pixel (0, 9) has alpha 40; a 24-bit bitmap must bring it back with alpha 255 and the same
      // colour.
      EXPECT_EQ(back.Pixel(0, 9), bits == 32 ? Sample().Pixel(0, 9) : Sample().Pixel(0, 9) | 0xFF000000u);
    }
    TMemoryStream ms;
    // Bit depths other than 24 and 32 fail without writing a byte.
    EXPECT_FALSE(picture.SaveBmpToStream(ms, 16, error));
    EXPECT_EQ(ms.Size(), 0u);
  }
  {  // PNG: RGBA, or RGB for an opaque picture when AlphaOptimize is asked.
    TARGB8888 opaque;
    ASSERT_TRUE(opaque.SetSize(5, 4, 0xFF336699));
    struct TCase {
      const TARGB8888* Picture;
      bool AlphaOptimize;
      TPngColorType Want;
    };
    // Only an opaque picture saved with AlphaOptimize drops to RGB; every other case stays RGBA.
    for (const TCase c : {TCase{&picture, true, pctRGBA}, TCase{&picture, false, pctRGBA},
                          TCase{&opaque, true, pctRGB}, TCase{&opaque, false, pctRGBA}}) {
      TMemoryStream ms;
      ASSERT_TRUE(save([&](TMemoryStream& s) { return c.Picture->SavePngToStream(s, 6, c.AlphaOptimize, error); },
                       ms))
          << error;
      TALSGBitmap back;
      TPngInfo info;
      ASSERT_TRUE(LoadPng(std::span(ms.Data()).subspan(4), back, error, &info)) << error;
      EXPECT_EQ(info.ColorType, c.Want);
      EXPECT_EQ(back.Pixel(2, 3), c.Picture->BMP()->Pixel(2, 3));
    }
  }
  {  // JPEG and ".argb" through the loaders.
    TMemoryStream jpeg, argb;
    ASSERT_TRUE(save([&](TMemoryStream& s) { return picture.SaveJpegToStream(s, 90, error); }, jpeg)) << error;
    ASSERT_TRUE(save([&](TMemoryStream& s) { return picture.SaveArgbToStream(s, stJPEG_PNG, 90, 6, error); }, argb))
        << error;
    TARGB8888 back;
    jpeg.Seek(4);
    ASSERT_TRUE(back.LoadFromStream(jpeg, u"a.jpg", error)) << error;
    EXPECT_FALSE(back.AlphaFlag());
    argb.Seek(4);
    ASSERT_TRUE(back.LoadFromStream(argb, u"a.argb", error)) << error;
    // The JPEG_PNG container keeps alpha, so the alpha of (4, 8) returns exactly even though its
    // colour is stored lossily.
    EXPECT_EQ(back.BMP()->Pixel(4, 8) >> 24, Sample().Pixel(4, 8) >> 24);
    TMemoryStream ms;
    // Storage types 5 and -1 are refused, and nothing is written.
    EXPECT_FALSE(picture.SaveArgbToStream(ms, 5, 90, 6, error));
    EXPECT_FALSE(picture.SaveArgbToStream(ms, -1, 90, 6, error));
    EXPECT_EQ(ms.Size(), 0u);
  }
  {  // Nothing to save.
    TARGB8888 empty;
    TMemoryStream ms;
    EXPECT_FALSE(empty.SavePngToStream(ms, 6, false, error));
    EXPECT_FALSE(empty.SaveJpegToStream(ms, 90, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ms.Size(), 0u);
  }
}

TEST(ARGB8888Files, Sha256CodeOfThePixels) {
  TARGB8888 a, b, empty;
  a.Assign(Sample());
  // Same pixels through another route (a load) and another margin.
  std::string error;
  ASSERT_TRUE(b.LoadFromStream(Files().Png.data(), Files().Png.size(), u"b.png", error)) << error;
  // Writes into the margin above the rows; the code must not change, so only the visible pixels
  // are hashed.
  b.BMP()->ScanLine(-2)[0] = 0xDEADBEEF;
  const std::u16string code = a.GetSHA256Code();
  EXPECT_EQ(code.size(), 64u);
  EXPECT_EQ(code, LowerAscii(code));
  EXPECT_EQ(b.GetSHA256Code(), code);
  // Flipping the lowest bit of one pixel must change the code.
  b.BMP()->SetPixel(11, 9, b.BMP()->Pixel(11, 9) ^ 1);
  EXPECT_NE(b.GetSHA256Code(), code);
  // A picture without a bitmap hashes to an empty string, not to the digest of no bytes.
  EXPECT_EQ(empty.GetSHA256Code(), u"");

  // The size is hashed: 2 x 1 and 1 x 2 of the same pixels differ.  The
  // bytes hashed are width, height (int32 little-endian) and B, G, R, A.
  TARGB8888 wide, tall;
  ASSERT_TRUE(wide.SetSize(2, 1, 0x11223344));
  ASSERT_TRUE(tall.SetSize(1, 2, 0x11223344));
  EXPECT_NE(wide.GetSHA256Code(), tall.GetSHA256Code());
  // Width 2 and height 1 as little-endian int32, then each pixel 0x11223344 as its bytes in memory
  // order, lowest first.
  const uint8_t bytes[] = {2, 0, 0, 0, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(wide.GetSHA256Code(), LowerAscii(Sha256Digest(bytes, sizeof bytes)));
}

}  // namespace
}  // namespace kel
