// Layered animation files: the reader against a fixture written byte by byte
// by make_celmotion_fixture.py, round trips through Save, old key records,
// counts that do not fit, and damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/TextUtil.h"
#include "graphics/ARGB8888.h"
#include "graphics/ArgbContainer.h"
#include "graphics/ARGB8888CellDraw.h"
#include "media/CelMotion.h"
#include "media/CelMotionDraw.h"

namespace kel {
namespace {

// Builds the path from this source file's own directory, so the fixture is found wherever the
// tests run from; a missing file fails the test here but still returns an empty buffer, and the
// later load then fails too.
TBytes ReadFixture(const char* name) {
  const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "fixtures" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  // Reading through istreambuf_iterator up to the default-constructed end copies every byte
  // unchanged, with no whitespace skipping, which a byte-exact fixture needs.
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// The id is the name the load is filed under; the cache test below shows that two loads with the
// same id, ignoring ASCII case, can share one tree, so tests that need separate trees pass
// separate ids.
bool LoadBytes(TCelMotion& m, const TBytes& bytes, std::u16string_view id = u"test.b") {
  TMemoryStream ss(bytes);
  return m.Load(ss, id);
}

// A refused save is reported through EXPECT with the animation's last error, but whatever bytes
// were written are still returned, so callers compare or load them anyway.
TBytes SaveBytes(TCelMotion& m) {
  TMemoryStream ss;
  EXPECT_TRUE(m.Save(ss)) << m.LastError();
  return ss.Data();
}

// ---- the fixture

class CelMotionFixture : public ::testing::Test {
 protected:
  // ASSERT inside SetUp ends each test before its body runs when the fixture does not load; the
  // raw bytes are kept so the damage tests can change copies of them.
  void SetUp() override {
    bytes = ReadFixture("celmotion_small.b");
    ASSERT_TRUE(LoadBytes(anim, bytes)) << anim.LastError();
  }
  TBytes bytes;
  TCelMotion anim;
};

TEST_F(CelMotionFixture, TreeAndSlots) {
  const TCMOTData10& d = *anim.Data;
  EXPECT_EQ(anim.FLoadVersion, 12);
  EXPECT_EQ(d.name, u"demo");
  EXPECT_EQ(d.SizeWidth, 64);
  EXPECT_EQ(d.SizeHeight, 48);
  EXPECT_EQ(d.Memo, (std::vector<std::u16string>{u"line one", u"line two"}));
  // ASSERT rather than EXPECT, because the lines below index Motion[0] and Motion[1] directly.
  ASSERT_EQ(d.FMotionCount(), 2);

  const TCMOTMotion10& walk = d.Motion[0];
  EXPECT_EQ(walk.Name, u"walk");
  EXPECT_EQ(walk.LoopBeginTime, 100);
  EXPECT_EQ(walk.TotalTime, 2000);
  EXPECT_EQ(walk.CycleTime, 500);
  ASSERT_EQ(walk.FLayerCount(), 2);
  EXPECT_EQ(walk.Layer[0].FName, u"old");
  EXPECT_EQ(walk.Layer[0].FLoadVersion, 10);
  EXPECT_EQ(walk.Layer[1].FName, u"body");
  EXPECT_FALSE(walk.Layer[1].Visible);
  EXPECT_EQ(walk.Layer[1].LayerType, atAdd);
  EXPECT_EQ(walk.Layer[1].KeyCount(), 2);

  const TCMOTMotion10& idle = d.Motion[1];
  // The stored name is an old code page 932 record; it comes back as UTF-16 like the newer names.
  EXPECT_EQ(idle.Name, u"待機");  // code page 932 record
  EXPECT_EQ(idle.FLoadVersion, 10);
  ASSERT_EQ(idle.FLayerCount(), 1);
  EXPECT_EQ(idle.Layer[0].FName, u"レイヤ");
  EXPECT_EQ(idle.Layer[0].LayerType, atComposite);

  // Motion lookup ignores case ("WALK" finds "walk") and gives -1 for a missing name; MotionToName
  // with index 2, one past the last motion, gives an empty string.
  EXPECT_EQ(anim.NameToMotion(u"WALK"), 0);
  EXPECT_EQ(anim.NameToMotion(u"待機"), 1);
  EXPECT_EQ(anim.NameToMotion(u"run"), -1);
  EXPECT_EQ(anim.MotionToName(0), u"walk");
  EXPECT_EQ(anim.MotionToName(2), u"");
  // Layer lookup is per motion: "body" is in motion 0, not in motion 1, and motion 7 does not
  // exist, so both of those give -1.
  EXPECT_EQ(anim.SerchLayerName(u"Body", 0), 1);
  EXPECT_EQ(anim.SerchLayerName(u"body", 1), -1);
  EXPECT_EQ(anim.SerchLayerName(u"body", 7), -1);

  ASSERT_EQ(anim.Image.Count(), 1);
  const TCMOTImageData10& img = *anim.Image.Data[0];
  // The name carries parameters after stars and commas; NameParam below is parsed from it,
  // lower-cased ("Glow" becomes "glow") with its number -3 as the first parameter.
  EXPECT_EQ(img.Name(), u"*mesalpha,10,x*Glow,-3");
  EXPECT_EQ(img.HashCode, u"abc123");
  EXPECT_EQ(img.SaveMode, smBmp);
  EXPECT_EQ(img.PreSaveMode, smBmp);
  EXPECT_EQ(img.FOffsetX, 1.5f);
  EXPECT_EQ(img.FOffsetY, -2.0f);
  EXPECT_EQ(img.FOffsetZ, 0.25f);
  EXPECT_TRUE(img.RenderingTextureMode);
  EXPECT_EQ(img.RenderingTextureBGColor, 0x11223344);
  ASSERT_TRUE(img.FARGB8888Data);
  EXPECT_EQ(img.FARGB8888Data->Width(), 2);
  EXPECT_EQ(img.FARGB8888Data->Height(), 1);
  EXPECT_EQ(img.FARGB8888Data->GetPixel(0, 0) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(img.FARGB8888Data->GetPixel(1, 0) & 0xFFFFFFu, 0x00FF00u);
  EXPECT_TRUE(img.NameParam[0].Enable);
  EXPECT_EQ(img.NameParam[0].name, u"mesalpha");
  EXPECT_EQ(img.NameParam[1].name, u"glow");
  EXPECT_EQ(img.NameParam[1].param[0], -3);
  // Image lookup matches the whole name ignoring case, so the upper-case spelling still finds slot
  // 0.
  EXPECT_EQ(anim.SerchImageData(u"*MESALPHA,10,x*glow,-3"), 0);

  ASSERT_EQ(anim.Sound.Count(), 1);
  EXPECT_EQ(anim.Sound.Data[0].Name, u"効果音");
  EXPECT_EQ(anim.Sound.Data[0].SaveMode, uint8_t(TCMOTSoundSaveMode::ssWave));
  // Sound bytes are kept exactly as stored, here a 12-byte RIFF/WAVE header.
  EXPECT_EQ(anim.Sound.Data[0].SoundFileData, (TBytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}));
}

// The fixture's current keys hold 1000 + (byte offset / 4) in every word
// (ImageNo1 0, ImageNo2 -1); each field must come from its own offset.
TEST_F(CelMotionFixture, CurrentKeyFieldsAtTheirOffsets) {
  // Layer 1 of the first motion holds the current-format keys, while layer 0 holds the converted
  // old ones.
  const TCMOTKey20& k = anim.Data->Motion[0].Layer[1].Key[0];
  struct Case {
    const char* field;
    int32_t value;
    int offset;
  };
  // Each offset is a byte position in the 440-byte key record; since the fixture stores 1000 +
  // offset / 4 in each word, a field read from the wrong word shows a different number, e.g. sx1
  // at offset 80 must be 1020.
  const Case cases[] = {
      {"Time", k.Time, 0},
      {"BlendMethod", k.BlendMethod, 4},
      {"TextureFilter1", k.TextureFilter1, 12},
      {"PolyCulling", k.PolyCulling, 24},
      {"SeekTime2", k.SeekTime2, 56},
      {"SrcShiftMode", k.SrcShiftMode, 72},
      {"sx1", k.sx1, 80},
      {"sy4", k.sy4, 108},
      {"DestAlignWidth", k.DestAlignWidth, 112},
      {"dz2", k.dz2, 152},
      {"drZ", k.drZ, 164},
      {"pri1", k.pri1, 168},
      {"RotateCalc", k.RotateCalc, 176},
      {"AddColor", k.AddColor, 188},
      {"ColorOpt1", k.ColorOpt1, 204},
      {"Action", k.Action, 208},
      {"ActionParam[0]", k.ActionParam[0], 212},
      {"ActionParam[3]", k.ActionParam[3], 224},
      {"Extention[0]", k.Extention[0], 228},
      {"Extention[31]", k.Extention[31], 352},
      {"RepImage[0]", k.RepImage[0], 356},
      {"ScriptIndex", k.ScriptIndex, 372},
      {"ColorShiftMask", k.ColorShiftMask, 384},
      {"MotionNo2", k.MotionNo2, 392},
      {"SrcAlignRound2", k.SrcAlignRound2, 404},
      {"Dammy[0]", k.Dammy[0], 408},
      {"Dammy[7]", k.Dammy[7], 436},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, 1000 + c.offset / 4) << c.field;
  // The image numbers are left out of the pattern because numbers outside the image table are set
  // to -1 on load; the fixture has one image, so only 0 and -1 pass through unchanged.
  EXPECT_EQ(k.ImageNo1, 0);
  EXPECT_EQ(k.ImageNo2, -1);
  // The second key lands on the motion's TotalTime of 2000.
  EXPECT_EQ(anim.Data->Motion[0].Layer[1].Key[1].Time, 2000);
}

TEST_F(CelMotionFixture, Version10KeyConverted) {
  // Layer 0 of the first motion was stored as a version-10 layer, so its key went through the
  // old-record conversion.
  const TCMOTKey20& k = anim.Data->Motion[0].Layer[0].Key[0];
  EXPECT_EQ(k.Time, 500);
  EXPECT_EQ(k.BlendMethod, amStrBlend);
  EXPECT_EQ(k.BlendMode, abAlpha);
  EXPECT_EQ(k.sx1, -5);
  EXPECT_EQ(k.sy2, 80);
  EXPECT_EQ(k.SeekTime2, 2000);
  EXPECT_EQ(k.dx1, 11);
  EXPECT_EQ(k.dz1, -3);
  // The old record has a single rotation, which becomes drZ; the X and Y rotations start at 0.
  EXPECT_EQ(k.drZ, 45);  // dr1
  EXPECT_EQ(k.drX, 0);
  EXPECT_EQ(k.AddColor, 0x01020304);
  EXPECT_EQ(k.MulColor, -1);
  EXPECT_EQ(k.Alpha, 200);
  EXPECT_EQ(k.SrcShiftOption1, 9);
  EXPECT_EQ(k.DestShiftMode, ABSSpline);
  EXPECT_EQ(k.ColorShiftMode, ABSInvSpeed);
  EXPECT_EQ(k.Action, ABFPlaySound);
  EXPECT_EQ(k.ActionParam, (std::array<int32_t, 4>{21, 22, 23, 24}));
  // Anchor codes kept for old-file upgrades; fields the record lacks are 0.
  EXPECT_EQ(k.Dammy[0], 5);
  // Together with Dammy[0], these hold the old anchor codes that the version-10 file upgrade turns
  // into alignment percentages.
  EXPECT_EQ(k.Dammy[1], 7);
  EXPECT_EQ(k.sx3, 0);
  EXPECT_EQ(k.Alpha2, 0);
  EXPECT_EQ(k.SrcAlignWidth1, 0);
  EXPECT_EQ(k.Extention, (std::array<int32_t, 32>{}));
}

TEST_F(CelMotionFixture, Version17KeyConverted) {
  // The only key of the second motion comes from a version-17 record, which has more fields than
  // version 10 but is still converted to the current layout.
  const TCMOTKey20& k = anim.Data->Motion[1].Layer[0].Key[0];
  EXPECT_EQ(k.Time, 250);
  EXPECT_EQ(k.pri1, 7);
  EXPECT_EQ(k.dz1, -123456);
  EXPECT_EQ(k.dz2, -9);
  EXPECT_EQ(k.drZ, -90);
  EXPECT_EQ(k.drX, 15);
  EXPECT_EQ(k.drY, -16);
  EXPECT_EQ(k.Alpha, 300);
  EXPECT_EQ(k.Alpha2, 400);
  EXPECT_EQ(k.ColorOpt1, 6);
  EXPECT_EQ(k.ZPers, 33);
  EXPECT_EQ(k.Extention[0], 0x7777);
  EXPECT_EQ(k.Extention[11], -8);
  EXPECT_EQ(k.Extention[12], 0);
  // These alignment values came from the record itself, not from anchor codes, and the upgrade
  // test below shows they are left alone.
  EXPECT_EQ(k.SrcAlignWidth1, 50);
  EXPECT_EQ(k.SrcAlignHeight1, 100);
  EXPECT_EQ(k.DestAlignHeight, 50);
  EXPECT_EQ(k.ActionParam, (std::array<int32_t, 4>{1, 2, 3, -4}));
  EXPECT_EQ(k.TextureFilter1, atLinear);
  EXPECT_EQ(k.PolyDivide, adDiv3);
  EXPECT_EQ(k.RotateCalc, 1);
  EXPECT_EQ(k.Z3DPosSort, asLayer);
  EXPECT_EQ(k.PolyCulling, 1);
  EXPECT_EQ(k.RepImage, (std::array<int32_t, 4>{1, -2, 3, 4}));
  EXPECT_EQ(k.SrcAlignRound1, 1);
  EXPECT_EQ(k.DestAlignRound, 2);
}

// The same chunks under the "cmot10" tag are upgraded after loading.
TEST_F(CelMotionFixture, Version10FileUpgraded) {
  // Byte 5 is the last digit of the whole-file tag, so this copy is the same file announced as the
  // older version.
  TBytes old = bytes;
  old[5] = '0';  // "cmot12" -> "cmot10"
  TCelMotion m;
  ASSERT_TRUE(LoadBytes(m, old)) << m.LastError();
  EXPECT_EQ(m.FLoadVersion, 10);
  // The first layer of the first motion is the one kept for the upgrade checks below.
  const TCMOTLayer10& first = m.Data->Motion[0].Layer[0];
  // The first layer of the first motion came from a version-10 layer chunk:
  // every blend mode grows by one.
  EXPECT_EQ(first.Key[0].BlendMode, abScreen);
  // The second motion's key gets the same blend mode shift, ending at abModulate.
  EXPECT_EQ(m.Data->Motion[1].Layer[0].Key[0].BlendMode, abModulate);
  // Anchor codes 5 and 7 become percentages and are cleared.
  EXPECT_EQ(first.Key[0].SrcAlignWidth1, 100);
  EXPECT_EQ(first.Key[0].SrcAlignHeight1, 50);
  EXPECT_EQ(first.Key[0].DestAlignWidth, 50);
  EXPECT_EQ(first.Key[0].DestAlignHeight, 100);
  EXPECT_EQ(first.Key[0].Dammy[0], 0);
  EXPECT_EQ(first.Key[0].Dammy[1], 0);
  // First layers become additive; one whose keys have no size gets 100 x 100.
  EXPECT_EQ(first.LayerType, atAdd);
  // The old-layer key had no destination size, so it was given 100 x 100.
  EXPECT_EQ(first.Key[0].dx2, 100);
  EXPECT_EQ(first.Key[0].dy2, 100);
  EXPECT_EQ(m.Data->Motion[1].Layer[0].LayerType, atAdd);
  // Layers of newer records keep their alignment values.
  EXPECT_EQ(m.Data->Motion[1].Layer[0].Key[0].SrcAlignWidth1, 50);
  // The current file is not upgraded.
  EXPECT_EQ(anim.Data->Motion[0].Layer[0].LayerType, atNormal);
}

// ---- damaged files

TEST_F(CelMotionFixture, EveryTruncationRefusedAndLeavesItEmpty) {
  // Each prefix, from empty up to one byte short, is loaded into an animation that has just loaded
  // the full file, so the checks show that a failed load clears earlier content instead of leaving
  // it in place.
  for (size_t n = 0; n < bytes.size(); ++n) {
    TCelMotion m;
    ASSERT_TRUE(LoadBytes(m, bytes));
    TBytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(LoadBytes(m, cut)) << n;
    EXPECT_FALSE(m.LastError().empty());
    EXPECT_EQ(m.Data->FMotionCount(), 0) << n;
    EXPECT_EQ(m.Image.Count(), 0) << n;
    EXPECT_EQ(m.Sound.Count(), 0) << n;
  }
}

// Offsets of size fields in the fixture, found from their chunk tags.
size_t Find(const TBytes& b, std::string_view s) {
  // Gives the offset of the first match only; the callers rely on each searched tag or marker
  // appearing first where they mean it.
  auto it = std::search(b.begin(), b.end(), s.begin(), s.end());
  EXPECT_NE(it, b.end()) << s;
  return static_cast<size_t>(it - b.begin());
}

// Writes v little-endian, lowest byte first, the same order the key record test below pins down
// for stored words.
void Put32(TBytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(CelMotionFixture, LyingSizesAndTagsRefused) {
  struct Case {
    const char* what;
    std::function<void(TBytes&)> damage;
    const char* message;
  };
  // The cases write sizes at picture - 4 and wave - 4, the word just before each embedded file.
  const size_t picture = Find(bytes, "BM");
  const size_t wave = Find(bytes, "RIFF");
  // Each case pairs one change to the file with a fragment that the error text must contain, so a
  // refusal for the wrong reason still fails.
  const Case cases[] = {
      {"data size beyond the file", [](TBytes& b) { Put32(b, 32, 0x7FFFFFF0); }, "stored size"},
      {"negative data size", [](TBytes& b) { Put32(b, 32, 0xFFFFFFFF); }, "stored size"},
      {"image size beyond the file", [&](TBytes& b) { Put32(b, picture - 4, 0xFFFFFFF0); }, "does not fit"},
      {"sound size beyond the file", [&](TBytes& b) { Put32(b, wave - 4, 13); }, "does not fit"},
      {"unknown whole-file tag", [](TBytes& b) { b[4] = '9'; }, "not a layered animation"},
      {"CMOT7 file", [](TBytes& b) { std::copy_n("CMOT7\0\0\0", 8, b.begin()); }, "not a layered animation"},
      {"garbage after a tag's zero", [](TBytes& b) { b[15] = 'x'; }, "not a layered animation"},
      {"unknown image tag", [](TBytes& b) { b[Find(b, "cmimgdat15") + 9] = '9'; }, "image data chunk"},
      {"unknown sound list tag", [](TBytes& b) { b[Find(b, "cmsound10") + 8] = '2'; }, "sound list chunk"},
      {"packed body damaged", [](TBytes& b) { Put32(b, 44, 0x100000); }, "damaged"},
  };
  // Every case damages a fresh copy and loads into a new animation, so cases cannot leak into each
  // other, and a refused file must leave no motions.
  for (const Case& c : cases) {
    TBytes damaged = bytes;
    c.damage(damaged);
    TCelMotion m;
    EXPECT_FALSE(LoadBytes(m, damaged)) << c.what;
    EXPECT_NE(m.LastError().find(c.message), std::string::npos) << c.what << ": " << m.LastError();
    EXPECT_EQ(m.Data->FMotionCount(), 0) << c.what;
  }
}

// ---- building animations in memory

TBytes PictureFile(uint8_t saveMode) {
  // A 3 x 2 picture of one colour, encoded in the format the save mode names; smPng and smPng2
  // share the PNG encoder, and a mode with no branch leaves ok false and fails the test.
  TARGB8888 p;
  EXPECT_TRUE(p.SetSize(3, 2, 0x80402010));
  TMemoryStream ss;
  std::string error;
  bool ok = false;
  switch (saveMode) {
    case smBmp: ok = p.SaveBmpToStream(ss, 32, error); break;
    case smJpeg: ok = p.SaveJpegToStream(ss, 90, error); break;
    case smPng:
    case smPng2: ok = p.SavePngToStream(ss, 6, false, error); break;
    case smArgb: ok = p.SaveArgbToStream(ss, stPNG, 75, 6, error); break;
  }
  EXPECT_TRUE(ok) << error;
  return ss.Data();
}

// ForEachField visits every key field: whole numbers and enums get seed * 7919 with seed rising
// per field, arrays get -seed per element, so no two fields match and a swapped or shifted field
// shows up after a round trip. E.g. seed 10 gives 0 to the first scalar, then 79190 after ten
// more.
TCMOTKey20 SampleKey(int32_t seed, TCMOTBlendMethod12 method) {
  TCMOTKey20 k;
  TCMOTKey20::ForEachField(k, [&seed](auto& f) {
    using T = std::remove_reference_t<decltype(f)>;
    if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
      f = static_cast<T>(seed++ * 7919);
    } else {
      for (int32_t& v : f) v = -(seed++);
    }
  });
  // The blend method comes from the test case, and the image numbers are set so the key refers
  // only to image slot 0 and is not dropped on load.
  k.BlendMethod = method;
  k.ImageNo1 = 0;
  k.ImageNo2 = -1;
  return k;
}

// Init clears any earlier content first; the tree has two motions of two layers of three keys,
// seeded mo * 100 + la * 10 + ke so every key differs, plus edge values such as a negative height,
// negative loop start, INT32_MAX cycle, an empty memo line and a non-ASCII one that must all
// survive saving.
void Build(TCelMotion& m, TCMOTBlendMethod12 method, TCMOTLayerType type, uint8_t saveMode) {
  m.Init();
  m.Data->name = u"built";
  m.Data->SizeWidth = 320;
  m.Data->SizeHeight = -1;
  m.Data->Memo = {u"", u"memo ☆"};
  for (int mo = 0; mo < 2; ++mo) {
    TCMOTMotion10 motion;
    motion.Name = u"motion" + IntToU16(mo);
    motion.TotalTime = 1000 * mo;
    motion.LoopBeginTime = -5;
    motion.CycleTime = INT32_MAX;
    for (int la = 0; la < 2; ++la) {
      TCMOTLayer10 layer;
      layer.FName = u"layer" + IntToU16(la);
      layer.Visible = la == 0;
      layer.LayerType = type;
      for (int ke = 0; ke < 3; ++ke) layer.Key.push_back(SampleKey(mo * 100 + la * 10 + ke, method));
      motion.Layer.push_back(std::move(layer));
    }
    m.Data->Motion.push_back(std::move(motion));
  }
  auto img = std::make_unique<TCMOTImageData10>();
  img->SetName(u"picture");
  img->HashCode = u"00ff";
  img->FOffsetX = -0.5f;
  img->FOffsetZ = 3e7f;
  img->RenderingTextureBGColor = -2;
  std::string error;
  TBytes file;
  // For the nested mode, the image is a whole saved animation, named "nested", instead of a
  // picture.
  if (saveMode == smCelMotion) {
    TCelMotion nested;
    nested.Data->name = u"nested";
    file = SaveBytes(nested);
  } else {
    file = PictureFile(saveMode);
  }
  EXPECT_TRUE(img->SetFileData(file, saveMode, u"picture", 0, error)) << error;
  m.Image.Data.push_back(std::move(img));
  TCMOTSoundData10 snd;
  snd.Name = u"se";
  snd.SaveMode = uint8_t(TCMOTSoundSaveMode::ssOgg);
  snd.SoundFileData = {1, 2, 3};
  m.Sound.Data.push_back(snd);
  // A second, default-constructed sound checks that empty sound entries round-trip as well.
  m.Sound.Data.push_back(TCMOTSoundData10{});
}

struct RoundTripCase {
  TCMOTBlendMethod12 method;
  TCMOTLayerType type;
  uint8_t saveMode;
};

class CelMotionRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CelMotionRoundTrip, SaveThenLoadKeepsEverything) {
  const RoundTripCase c = GetParam();
  TCelMotion a;
  Build(a, c.method, c.type, c.saveMode);
  const TBytes file = SaveBytes(a);
  TCelMotion b;
  ASSERT_TRUE(LoadBytes(b, file)) << b.LastError();
  EXPECT_TRUE(b.SameContent(a));
  // SameContent gives only a yes or no, so one key is also compared directly to show where a
  // difference lies.
  EXPECT_EQ(b.Data->Motion[1].Layer[1].Key[2], a.Data->Motion[1].Layer[1].Key[2]);
  EXPECT_EQ(b.DroppedImageReferences(), 0);
  const TCMOTImageData10& img = *b.Image.Data[0];
  if (c.saveMode == smCelMotion) {
    ASSERT_TRUE(img.FAnimation);
    EXPECT_EQ(img.FAnimation->Data->name, u"nested");
  } else {
    ASSERT_TRUE(img.FARGB8888Data);
    EXPECT_EQ(img.FARGB8888Data->Width(), 3);
    EXPECT_EQ(img.FARGB8888Data->Height(), 2);
  }
  // Saving what was loaded gives the same bytes.
  EXPECT_EQ(SaveBytes(b), file);
  // A deep copy keeps the content.
  TCelMotion copy;
  // Assign makes a deep copy of b, and the copy must still match the original that b was built
  // from.
  copy.Assign(b);
  EXPECT_TRUE(copy.SameContent(a));
}

// The last two cases use amMaxMethod and -7, values outside the named methods, to check the blend
// method is saved and read back as the number it holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, CelMotionRoundTrip,
    ::testing::Values(RoundTripCase{amNone, atNormal, smBmp}, RoundTripCase{amStrRotBlend, atAdd, smJpeg},
                      RoundTripCase{amCelMotion, atRelease, smCelMotion},
                      RoundTripCase{am2OverlapStrRot, atComposite, smPng},
                      RoundTripCase{am3DModelMorph, atNormal, smPng2},
                      RoundTripCase{amMaxMethod, atAdd, smArgb},
                      RoundTripCase{static_cast<TCMOTBlendMethod12>(-7), atNormal, smPng}));

// The key record is pinned at 440 bytes with sx1 at byte 80, little-endian (0x44 first, 0x11 at
// byte 83), and Dammy[7] as the last word ending at byte 439.
TEST(CelMotion, RecordSizesPinned) {
  TMemoryStream ss;
  TBinaryWriter w(ss);
  TCMOTKey20 k;
  k.sx1 = 0x11223344;
  k.Dammy[7] = -1;
  WriteKey20(w, k);
  ASSERT_EQ(ss.Size(), 440u);
  EXPECT_EQ(ss.Data()[80], 0x44);
  EXPECT_EQ(ss.Data()[83], 0x11);
  EXPECT_EQ(ss.Data()[439], 0xFF);

  // Image data chunk: tag 16, unused 4, name "ab" 2 + 4, empty hash 2, mode 1,
  // offsets 12, texture mode 1, colour 4, size 4, no bytes.
  TMemoryStream img;
  TBinaryWriter iw(img);
  TCMOTImageData10 d;
  d.SetName(u"ab");
  std::string error;
  ASSERT_TRUE(d.Save(iw, error));
  // 16 + 4 + 6 + 2 + 1 + 12 + 1 + 4 + 4 = 50 bytes for an image with no file data.
  EXPECT_EQ(img.Size(), 16u + 4 + 6 + 2 + 1 + 12 + 1 + 4 + 4);

  // Layer chunk: tag 16, name "x" 4, visible, count, type, keys.
  TMemoryStream layer;
  TBinaryWriter lw(layer);
  TCMOTLayer10 l;
  l.FName = u"x";
  l.Key.resize(2);
  ASSERT_TRUE(l.Save(lw, error));
  // 16 + 4 + 3 + 880 = 903 bytes; the tag is read back as a C string, so the 16-byte tag field has
  // a zero after "cmlayer23".
  EXPECT_EQ(layer.Size(), 16u + 4 + 3 + 2 * 440);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(layer.Data().data())), "cmlayer23");
}

// 255 is the largest count one byte can hold, so this is the biggest layer that must still load.
TEST(CelMotion, LayerWith255KeysLoads) {
  TCelMotion a;
  Build(a, amRect, atNormal, smPng);
  a.Data->Motion[0].Layer[0].Key.assign(255, SampleKey(3, amRect));
  TCelMotion b;
  ASSERT_TRUE(LoadBytes(b, SaveBytes(a))) << b.LastError();
  EXPECT_EQ(b.Data->Motion[0].Layer[0].KeyCount(), 255);
  EXPECT_TRUE(b.SameContent(a));
}

// A count stored as one byte cannot exceed 255; such a tree is refused
// whole instead of being written with a wrapped count.
TEST(CelMotion, CountsAbove255Refused) {
  struct Case {
    const char* what;
    std::function<void(TCelMotion&)> grow;
    const char* message;
  };
  // Each case grows one count to 256 on an otherwise valid tree, so only that count can cause the
  // refusal.
  const Case cases[] = {
      {"keys", [](TCelMotion& m) { m.Data->Motion[0].Layer[1].Key.resize(256); }, "256 keys"},
      {"layers", [](TCelMotion& m) { m.Data->Motion[1].Layer.resize(256); }, "256 layers"},
      {"motions", [](TCelMotion& m) { m.Data->Motion.resize(256); }, "256 motions"},
      {"images",
       [](TCelMotion& m) {
         while (m.Image.Data.size() < 256) m.Image.Data.push_back(std::make_unique<TCMOTImageData10>());
       },
       "256 images"},
      {"sounds", [](TCelMotion& m) { m.Sound.Data.resize(256); }, "256 sounds"},
  };
  // The stream already holds four bytes; its size staying at 4 shows a refused save writes nothing
  // at all.
  for (const Case& c : cases) {
    TCelMotion m;
    Build(m, amRect, atNormal, smPng);
    c.grow(m);
    TMemoryStream ss;
    ss.Write("keep", 4);
    EXPECT_FALSE(m.Save(ss)) << c.what;
    EXPECT_EQ(ss.Size(), 4u) << c.what;
    EXPECT_NE(m.LastError().find(c.message), std::string::npos) << c.what << ": " << m.LastError();
  }
}

// With one image, only slot 0 is valid: 1, -2 and INT32_MIN are out of the table, giving three
// dropped references set to -1, while the existing -1 values are not counted and valid 0 values
// stay.
TEST(CelMotion, ImageNumbersOutsideTheTableDropped) {
  TCelMotion a;
  Build(a, amRect, atNormal, smPng);
  TCMOTKey20& k = a.Data->Motion[0].Layer[0].Key[0];
  k.ImageNo1 = 1;  // one image: only 0 is a slot
  k.ImageNo2 = -2;
  a.Data->Motion[1].Layer[1].Key[2].ImageNo1 = INT32_MIN;
  TCelMotion b;
  ASSERT_TRUE(LoadBytes(b, SaveBytes(a)));
  EXPECT_EQ(b.DroppedImageReferences(), 3);
  EXPECT_EQ(b.Data->Motion[0].Layer[0].Key[0].ImageNo1, -1);
  EXPECT_EQ(b.Data->Motion[0].Layer[0].Key[0].ImageNo2, -1);
  EXPECT_EQ(b.Data->Motion[1].Layer[1].Key[2].ImageNo1, -1);
  EXPECT_EQ(b.Data->Motion[0].Layer[0].Key[1].ImageNo1, 0);
  // At returns the slot's pointer for a valid index and nullptr on both sides of the table.
  EXPECT_EQ(b.Image.At(0), b.Image.Data[0].get());
  EXPECT_EQ(b.Image.At(1), nullptr);
  EXPECT_EQ(b.Image.At(-1), nullptr);
}

// Image kinds decoded elsewhere, and undecodable pictures, fail the load
// with a message naming the slot; the animation stays empty.
TEST(CelMotion, ImagesThatCannotBeDecodedRefused) {
  struct Case {
    uint8_t saveMode;
    TBytes bytes;
    const char* message;
  };
  // Save modes whose images are decoded elsewhere, bytes that are not a picture, a truncated
  // nested animation and an unknown mode each fail with their own message.
  const Case cases[] = {
      {smMotionMovie, {1, 2, 3}, "Movieに変換できません"},
      {smTheora, {1, 2, 3}, "OggTheoraに変換できません"},
      {smModel, {1, 2, 3}, "3DModelに変換できません"},
      {smPng, {1, 2, 3}, "の読み込みに失敗しました"},
      {smCelMotion, {'c', 'm', 'o', 't'}, "file too short"},
      {42, {1}, "unknown image save mode 42"},
  };
  for (const Case& c : cases) {
    TCelMotion a;
    Build(a, amRect, atNormal, smPng);
    a.Image.Data[0]->SaveMode = c.saveMode;
    a.Image.Data[0]->ImageFileData = c.bytes;
    a.Image.Data[0]->HashCode.clear();
    TCelMotion b;
    EXPECT_FALSE(LoadBytes(b, SaveBytes(a))) << int(c.saveMode);
    EXPECT_NE(b.LastError().find(c.message), std::string::npos) << b.LastError();
    // The message must also name the slot, image0, so the bad image can be found.
    EXPECT_NE(b.LastError().find("image0"), std::string::npos) << b.LastError();
    EXPECT_EQ(b.Image.Count(), 0);
  }
}

// Each pass wraps the previous file as the only image of a new animation; after
// CelMotionMaxNesting + 2 passes the nesting is deeper than the bound, and loading must stop with
// an error.
TEST(CelMotion, NestingDepthBounded) {
  TCelMotion inner;
  TBytes file = SaveBytes(inner);
  for (int depth = 0; depth <= CelMotionMaxNesting + 1; ++depth) {
    TCelMotion outer;
    auto img = std::make_unique<TCMOTImageData10>();
    img->SaveMode = smCelMotion;
    img->ImageFileData = file;
    outer.Image.Data.push_back(std::move(img));
    file = SaveBytes(outer);
  }
  TCelMotion m;
  EXPECT_FALSE(LoadBytes(m, file));
  EXPECT_NE(m.LastError().find("nested too deeply"), std::string::npos) << m.LastError();
}

TEST(CelMotion, ImageNameParameters) {
  struct Case {
    std::u16string name;
    std::vector<std::u16string> names;  // enabled parameter names in order
  };
  // Names are lower-cased, empty segments between stars add nothing, and at most four enabled
  // entries come back, as the five-name case shows.
  const Case cases[] = {
      {u"plain", {}},
      {u"a", {u"a"}},
      {u"*MesAlpha", {u"mesalpha"}},
      {u"**x**y*", {u"x", u"y"}},
      {u"*a*b*c*d*e", {u"a", u"b", u"c", u"d"}},
      {u"x*y", {}},
  };
  for (const Case& c : cases) {
    auto p = ParseImageNameParams(c.name);
    std::vector<std::u16string> got;
    for (const auto& q : p)
      if (q.Enable) got.push_back(q.name);
    EXPECT_EQ(got, c.names) << Utf16ToUtf8(c.name);
  }
  // A value that is not a number gives 0 in param but keeps its text in paramstr; only the first
  // four values are kept, so 9 is dropped.
  auto p = ParseImageNameParams(u"*blur,3,abc,-7,8,9");
  EXPECT_EQ(p[0].param, (std::array<int32_t, 4>{3, 0, -7, 8}));
  EXPECT_EQ(p[0].paramstr[1], u"abc");
}

// Loading a picture by file name builds a one-image animation named after the last path part, with
// one key showing the whole picture at its own size.
TEST(CelMotion, PictureLoadsAsOneImageAnimation) {
  TCelMotion m;
  TMemoryStream ss(PictureFile(smPng));
  ASSERT_TRUE(m.Load(ss, u"pics\\Face.PNG")) << m.LastError();
  ASSERT_EQ(m.Image.Count(), 1);
  EXPECT_EQ(m.Image.Data[0]->Name(), u"Face.PNG");
  EXPECT_EQ(m.Data->SizeWidth, 3);
  ASSERT_EQ(m.Data->FMotionCount(), 1);
  const TCMOTKey20& k = m.Data->Motion[0].Layer[0].Key[0];
  EXPECT_EQ(k.ImageNo1, 0);
  // The key shows the whole picture at its own size.
  EXPECT_EQ(k.BlendMethod, amBlend);
  EXPECT_EQ(k.sx2, 3);
  EXPECT_EQ(k.sy2, 2);
  TCelMotionPlay play(m);
  TARGB8888CellDraw cell;
  CelMotionDraw(&cell, play, 10, 20, 0, 255);
  ASSERT_EQ(cell.Log().Count(), 1);
  const TDrawLogCmpData& e = cell.Log().Get(0).Cmp;
  EXPECT_EQ(e.src1, m.Image.Data[0]->FARGB8888Data.get());
  // Drawn at 10, 20, corner 2 of the polygon lands at 10 + 3 and 20 + 2, the picture's width and
  // height.
  EXPECT_FLOAT_EQ(e.poly.x[2], 13);
  EXPECT_FLOAT_EQ(e.poly.y[2], 22);

  // Movie bytes are refused, and the earlier picture is not kept.
  TMemoryStream movie(TBytes{1, 2});
  EXPECT_FALSE(m.Load(movie, u"a.ogv"));
  EXPECT_EQ(m.Image.Count(), 0);
}

TEST(CelMotion, FileSaveAndLoad) {
  // Saves and loads through real file names in a temporary folder, which is removed at the end.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kel_celmotion_test";
  std::filesystem::create_directories(dir);
  const std::u16string name = Utf8ToUtf16((dir / "anim.b").string());
  TCelMotion a;
  Build(a, amBlend, atNormal, smBmp);
  ASSERT_TRUE(a.Save(name)) << a.LastError();
  TCelMotion b;
  ASSERT_TRUE(b.Load(name)) << b.LastError();
  EXPECT_TRUE(b.SameContent(a));
  // A missing file fails and leaves the earlier content cleared.
  EXPECT_FALSE(b.Load(Utf8ToUtf16((dir / "missing.b").string())));
  EXPECT_EQ(b.Data->FMotionCount(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST(CelMotionCache, SameFileSharesOneTreeChangedFileDoesNot) {
  TCelMotion a;
  Build(a, amRect, atNormal, smPng);
  const TBytes first = SaveBytes(a);
  a.Data->name = u"changed";
  const TBytes second = SaveBytes(a);

  // edit is built with true and, as the checks show, never takes its tree from the cache, even
  // under the same id as x.
  TCelMotion x, y, other, edit(true);
  ASSERT_TRUE(LoadBytes(x, first, u"cache_share.b"));
  // The id differs only in ASCII case, yet y gets the very tree x holds, while other, under a new
  // id, gets its own.
  ASSERT_TRUE(LoadBytes(y, first, u"CACHE_SHARE.B"));  // IDs ignore ASCII case
  ASSERT_TRUE(LoadBytes(other, first, u"cache_other.b"));
  ASSERT_TRUE(LoadBytes(edit, first, u"cache_share.b"));
  EXPECT_TRUE(x.DataFromCache());
  EXPECT_EQ(x.Data.get(), y.Data.get());
  EXPECT_NE(x.Data.get(), other.Data.get());
  EXPECT_FALSE(edit.DataFromCache());
  EXPECT_NE(x.Data.get(), edit.Data.get());

  // The file under the same name was rewritten: the new tree, never the
  // cached one, even while the old one is still in use.
  TCelMotion z;
  // Same id but different content yields a new tree, and x keeps the old one unchanged.
  ASSERT_TRUE(LoadBytes(z, second, u"cache_share.b"));
  EXPECT_NE(z.Data.get(), x.Data.get());
  EXPECT_EQ(z.Data->name, u"changed");
  EXPECT_EQ(x.Data->name, u"built");

  // Released and loaded again: still the same tree for the same content.
  const TCMOTData10* tree = x.Data.get();
  // Init releases y's hold on the tree; loading the same content again still returns the tree x
  // holds.
  y.Init();
  ASSERT_TRUE(LoadBytes(y, first, u"cache_share.b"));
  EXPECT_EQ(y.Data.get(), tree);
  // A tree outlives its entry while an animation holds it.
  CelMotionDataCache().ClearnUp();
  EXPECT_EQ(x.Data->name, u"built");
}

}  // namespace
}  // namespace kel
