#include "graphics/ARGB8888Manager.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/TextUtil.h"
#include "graphics/BmpCodec.h"
#include "graphics/JpegCodec.h"
#include "graphics/PngCodec.h"

namespace kel {
namespace {

TALSGBitmap Sample() {
  TALSGBitmap b;
  EXPECT_TRUE(b.SetSize(6, 5));
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) b.SetPixel(x, y, 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 50));
  return b;
}

TBytes PngFile() {
  TBytes file;
  std::string error;
  EXPECT_TRUE(SavePng(Sample(), 6, psfRGB, file, error)) << error;
  return file;
}

// "head" + file + "tail", positioned at the file.
TMemoryStream StreamOf(const TBytes& file) {
  TMemoryStream ms;
  ms.Write("head", 4);
  ms.Write(file.data(), file.size());
  ms.Write("tail", 4);
  ms.Seek(4);
  return ms;
}

TEST(ARGB8888Manager, OneProcessWideInstanceStartingWithLimitZero) {
  TARGB8888Manager& m = TARGB8888Manager::Instance();
  EXPECT_EQ(&m, &TARGB8888Manager::Instance());
  EXPECT_EQ(m.GetLimitSize(), 0);
}

// A normal name is decoded once and shared; the cache counts 4 bytes a
// pixel; with limit 0 the last release frees it.
TEST(ARGB8888Manager, NormalNamesAreDecodedOnceAndShared) {
  TARGB8888Manager m;
  const TBytes file = PngFile();
  TMemoryStream ms = StreamOf(file);
  TLoadedPicture a = m.Load(&ms, int64_t(file.size()), u"Pictures\\Face.png", u"Face.png");
  ASSERT_TRUE(a) << m.ErrorText();
  EXPECT_TRUE(a.Cached());
  EXPECT_EQ(a.Picture->Width(), 6);
  ASSERT_EQ(m.Count(), 1u);
  EXPECT_EQ(m.Item(0).MemorySize, 6 * 5 * 4);

  // The second load finds it (IDs ignore case) without decoding: these
  // bytes are no picture at all.
  TBytes garbage(file.size(), 0x5A);
  TMemoryStream other = StreamOf(garbage);
  TLoadedPicture b = m.Load(&other, int64_t(garbage.size()), u"pictures\\FACE.png", u"Face.png");
  EXPECT_EQ(b.Picture, a.Picture);
  EXPECT_EQ(other.Position(), 4 + garbage.size());
  EXPECT_EQ(m.Count(), 1u);

  m.Release(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(m.Count(), 1u);  // still held by b
  m.Release(b);
  EXPECT_EQ(m.Count(), 0u);

  // With room in the cache a released picture stays and is found again.
  m.SetLimitSize(1 << 20);
  ms.Seek(4);
  TLoadedPicture c = m.Load(&ms, int64_t(file.size()), u"face.png", u"face.png");
  m.Release(c);
  EXPECT_EQ(m.Count(), 1u);
  TLoadedPicture d = m.Load(&other, int64_t(garbage.size()), u"face.png", u"face.png");
  EXPECT_TRUE(d);
  m.Release(d);
}

// Engine pictures ("$$$" in the file name) are new every time, owned by the
// caller, and never enter the cache, whatever their ID.
TEST(ARGB8888Manager, EnginePicturesAreNeverCached) {
  TARGB8888Manager m;
  m.SetLimitSize(1 << 20);
  const TBytes file = PngFile();
  TMemoryStream ms = StreamOf(file);
  TLoadedPicture a = m.Load(&ms, int64_t(file.size()), u"thumb.png", u"$$$thumb.png");
  ms.Seek(4);
  TLoadedPicture b = m.Load(&ms, int64_t(file.size()), u"thumb.png", u"$$$thumb.png");
  ASSERT_TRUE(a) << m.ErrorText();
  ASSERT_TRUE(b) << m.ErrorText();
  EXPECT_FALSE(a.Cached());
  EXPECT_NE(a.Picture, b.Picture);
  EXPECT_EQ(a.Owned.get(), a.Picture);
  EXPECT_EQ(m.Count(), 0u);
  EXPECT_EQ(ms.Position(), 4 + file.size());
  // The file name chooses the format, not the ID.
  ms.Seek(4);
  TLoadedPicture c = m.Load(&ms, int64_t(file.size()), u"thumb.bmp", u"save\\$$$01.png");
  EXPECT_TRUE(c);
  m.Release(a);
  m.Release(b);
  m.Release(c);
  EXPECT_EQ(m.Count(), 0u);
}

// On a miss the ID's extension, compared exactly, picks the decoder.  In
// every case the stream ends size bytes on.
TEST(ARGB8888Manager, MissesDecodeByTheExactExtension) {
  const TBytes png = PngFile();
  TBytes bmp, jpeg;
  std::string error;
  ASSERT_TRUE(SaveBmp(Sample(), bpf24Bit, bmp, error));
  ASSERT_TRUE(SaveJpeg(Sample(), 90, jsfColor, jpeg, error));
  TBytes damaged = png;
  damaged[damaged.size() / 2] ^= 0xFF;
  struct TCase {
    const char16_t* ID;
    const TBytes* File;
    bool Loads;
  };
  const TCase cases[] = {
      {u"a.png", &png, true},      {u"a.bmp", &bmp, true},     {u"a.jpg", &jpeg, true},
      {u"a.PNG", &png, false},     {u"a.jpeg", &jpeg, false},  {u"a.gif", &png, false},
      {u"png", &png, false},       {u"a.bmp", &png, false},    {u"a.png", &damaged, false},
  };
  for (const TCase& c : cases) {
    TARGB8888Manager m;
    TMemoryStream ms = StreamOf(*c.File);
    TLoadedPicture p = m.Load(&ms, int64_t(c.File->size()), c.ID, c.ID);
    EXPECT_EQ(bool(p), c.Loads) << Utf16ToUtf8(c.ID);
    EXPECT_EQ(m.Count(), c.Loads ? 1u : 0u) << Utf16ToUtf8(c.ID);
    if (!c.Loads) EXPECT_FALSE(m.ErrorText().empty()) << Utf16ToUtf8(c.ID);
    EXPECT_EQ(ms.Position(), 4 + c.File->size()) << Utf16ToUtf8(c.ID);
    m.Release(p);
  }
}

TEST(ARGB8888Manager, SizeZeroReadsTheRestAndKeepsThePosition) {
  TARGB8888Manager m;
  const TBytes file = PngFile();
  TMemoryStream ms(file);
  TLoadedPicture p = m.Load(&ms, 0, u"a.png", u"a.png");
  EXPECT_TRUE(p) << m.ErrorText();
  EXPECT_EQ(ms.Position(), 0u);
  m.Release(p);
  TLoadedPicture none = m.Load(nullptr, 0, u"b.png", u"b.png");
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace kel
