// The text form (".bt") of layered animations: export and import keep the
// tree, values are read leniently, and side files stay in the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "archive/TextUtil.h"
#include "graphics/ARGB8888.h"
#include "media/CelMotion.h"

namespace kel {
namespace {

// Fixture giving each test its own empty folder under the system temp folder, with a "sub" folder
// inside it, and deleting the whole folder after the test.
class CelMotionText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name both go into the folder name, so separate runs and
    // separate tests never write into the same folder.
    dir = std::filesystem::temp_directory_path() /
          ("kel_celmotion_text_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left from an earlier run that did not reach TearDown, so side files from it
    // cannot satisfy a lookup.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "sub");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Load, Save and ExportTextFormat take UTF-16 paths, so each file name is joined to the folder
  // and converted here.
  std::u16string Name(const char* file) const { return Utf8ToUtf16((dir / file).string()); }
  void Write(const char* file, const std::string& text) const {
    std::ofstream(dir / file, std::ios::binary) << text;
  }
  // A 4 x 3 picture in one colour, encoded as PNG; the width of 4 is what the round trip checks
  // after loading.
  TBytes Png() const {
    TARGB8888 p;
    EXPECT_TRUE(p.SetSize(4, 3, 0xFF112233));
    TMemoryStream ss;
    std::string error;
    EXPECT_TRUE(p.SavePngToStream(ss, 6, true, error)) << error;
    return ss.Data();
  }
  std::filesystem::path dir;
};

// Gives every key field its own value from a running seed. Whole-number and enum fields get seed *
// 131 - 7000 (seed 0 gives -7000, seed 1 gives -6869). Other fields are walked as int32 arrays,
// one seed per element.
TCMOTKey20 DistinctKey(int32_t seed) {
  TCMOTKey20 k;
  TCMOTKey20::ForEachField(k, [&seed](auto& f) {
    using T = std::remove_reference_t<decltype(f)>;
    if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
      f = static_cast<T>(seed++ * 131 - 7000);
    } else {
      for (int32_t& v : f) v = seed++;
    }
  });
  k.Dammy = {};  // not part of the text form
  k.ImageNo1 = 0;
  k.ImageNo2 = -1;
  k.MulColor = static_cast<int32_t>(0xFFFFFFFFu);
  return k;
}

// Every key field has its own member: a field dropped or read into the
// wrong place changes the keys.
TEST_F(CelMotionText, BinaryToTextToBinaryKeepsEverything) {
  // Two motions, each with one layer of three keys; the second layer is hidden and of composite
  // type, so visibility and layer type must survive the trip.
  TCelMotion a;
  a.Data->name = u"名前";
  a.Data->SizeWidth = 640;
  a.Data->SizeHeight = 480;
  a.Data->Memo = {u"one", u"", u"three"};
  for (int mo = 0; mo < 2; ++mo) {
    TCMOTMotion10 m;
    m.Name = u"m" + IntToU16(mo);
    m.TotalTime = 3000;
    m.LoopBeginTime = 10 * mo;
    m.CycleTime = -1;
    TCMOTLayer10 l;
    l.FName = u"layer";
    l.Visible = mo == 0;
    l.LayerType = mo == 0 ? atRelease : atComposite;
    for (int k = 0; k < 3; ++k) l.Key.push_back(DistinctKey(mo * 1000 + k * 200));
    m.Layer.push_back(std::move(l));
    a.Data->Motion.push_back(std::move(m));
  }
  auto img = std::make_unique<TCMOTImageData10>();
  img->SetName(u"*mesalpha,1");
  img->HashCode = u"feed";
  img->FOffsetX = 0.125f;
  img->FOffsetY = -3.5f;
  img->RenderingTextureMode = true;
  img->RenderingTextureBGColor = 0x7F000001;
  std::string error;
  ASSERT_TRUE(img->SetFileData(Png(), smPng, u"x", 0, error)) << error;
  a.Image.Data.push_back(std::move(img));
  // An empty second image entry sits next to the filled one.
  a.Image.Data.push_back(std::make_unique<TCMOTImageData10>());
  TCMOTSoundData10 s;
  s.Name = u"se";
  s.SaveMode = uint8_t(TCMOTSoundSaveMode::ssOgg);
  s.HashCode = u"h";
  s.SoundFileData = {'O', 'g', 'g', 'S'};
  a.Sound.Data.push_back(s);

  // Binary save and reload first, then export; the side files take the base name of the .bt file
  // plus the kind and the index (anim_image0.png, anim_sound0.ogg).
  ASSERT_TRUE(a.Save(Name("anim.b"))) << a.LastError();
  TCelMotion b;
  ASSERT_TRUE(b.Load(Name("anim.b"))) << b.LastError();
  ASSERT_TRUE(b.ExportTextFormat(Name("anim.bt"))) << b.LastError();
  EXPECT_TRUE(std::filesystem::exists(dir / "anim_image0.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "anim_sound0.ogg"));
  TCelMotion c;
  // Loading the .bt reads the side files back; the key-by-key check names the index of the first
  // key that differs.
  ASSERT_TRUE(c.Load(Name("anim.bt"))) << c.LastError();
  EXPECT_TRUE(c.SameContent(a));
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(c.Data->Motion[1].Layer[0].Key[k], a.Data->Motion[1].Layer[0].Key[k]) << k;
  ASSERT_TRUE(c.Image.Data[0]->FARGB8888Data);
  EXPECT_EQ(c.Image.Data[0]->FARGB8888Data->Width(), 4);
  // Saving the text-loaded animation as binary and reading it again must still match the original.
  ASSERT_TRUE(c.Save(Name("again.b")));
  TCelMotion d;
  ASSERT_TRUE(d.Load(Name("again.b")));
  EXPECT_TRUE(d.SameContent(a));
}

TEST_F(CelMotionText, ValuesReadAsTextWithDefaults) {
  Write("side.png", std::string(reinterpret_cast<const char*>(Png().data()), Png().size()));
  // Numbers may be written as strings, hex with "0x" or "$", or floats (1.9e3 gives 1900);
  // unreadable text ("abc", "x") gives 0. Unknown members ("count", "unknown") are ignored, and so
  // is everything after the first line.
  Write("t.bt",
        R"({"version":"12","data":{"name":"n","sizewidth":"0x20","sizeheight":"abc","motions":[)"
        R"({"name":"m","totaltime":1.9e3,"count":99,"layers":[)"
        R"({"name":"l","keys":[{},{"basic":{"type":"3"},"color":{"mulcolor":4294967295,"alpha1":"$FF"}},)"
        R"({"basic":{"time":"5"},"extention2":{"target":"7","value4":-2},"unknown":{"x":1}}]},)"
        R"({"visible":"0","type":2,"keys":[]}]}]},)"
        R"("image":{"images":[{"name":"pic","savemode":1,"srcfile":"side.png","offsetx":"2.5","offsety":"x"}]},)"
        R"("sound":{"sounds":[{"name":"s","savemode":"1"}]}})"
        "\nsecond line is not read {");
  TCelMotion m;
  ASSERT_TRUE(m.Load(Name("t.bt"))) << m.LastError();
  EXPECT_EQ(m.Data->SizeWidth, 32);
  EXPECT_EQ(m.Data->SizeHeight, 0);
  const TCMOTMotion10& mo = m.Data->Motion[0];
  EXPECT_EQ(mo.TotalTime, 1900);
  ASSERT_EQ(mo.FLayerCount(), 2);
  // A layer without "visible" counts as visible.
  EXPECT_TRUE(mo.Layer[0].Visible);
  EXPECT_FALSE(mo.Layer[1].Visible);
  EXPECT_EQ(mo.Layer[1].LayerType, atRelease);
  ASSERT_EQ(mo.Layer[0].KeyCount(), 3);
  EXPECT_EQ(mo.Layer[0].Key[0].Time, 0);
  EXPECT_EQ(mo.Layer[0].Key[1].Time, 1000);  // index x 1000 when absent
  EXPECT_EQ(mo.Layer[0].Key[2].Time, 5);
  EXPECT_EQ(mo.Layer[0].Key[1].BlendMethod, amStrBlend);
  // 4294967295 does not fit in int32 and is stored as -1, which is all bits set.
  EXPECT_EQ(mo.Layer[0].Key[1].MulColor, -1);
  EXPECT_EQ(mo.Layer[0].Key[1].Alpha, 255);
  // "target" of "extention2" lands in Extention[9] and "value4" in Extention[15].
  EXPECT_EQ(mo.Layer[0].Key[2].Extention[9], 7);
  EXPECT_EQ(mo.Layer[0].Key[2].Extention[15], -2);
  ASSERT_EQ(m.Image.Count(), 1);
  EXPECT_EQ(m.Image.Data[0]->SaveMode, smPng);  // from the file, not "savemode"
  EXPECT_EQ(m.Image.Data[0]->FOffsetX, 2.5f);
  EXPECT_EQ(m.Image.Data[0]->FOffsetY, 0.0f);
  EXPECT_EQ(m.Sound.Data[0].SaveMode, uint8_t(TCMOTSoundSaveMode::ssOgg));
  // A sound entry with no "srcfile" loads with no data rather than failing.
  EXPECT_TRUE(m.Sound.Data[0].SoundFileData.empty());

  // The stream form finds the side file in the folder of the ID.
  std::ifstream in(dir / "t.bt", std::ios::binary);
  // The stream form gets the bytes and the file name separately; the name is used only to find the
  // folder holding side.png.
  TMemoryStream ss(TBytes(std::istreambuf_iterator<char>(in), {}));
  TCelMotion s;
  ASSERT_TRUE(s.Load(ss, Name("t.bt"))) << s.LastError();
  EXPECT_TRUE(s.SameContent(m));
}

// Each bad input must make Load fail, put the expected phrase into LastError, and leave no motions
// behind.
TEST_F(CelMotionText, BadInputRefusedAndLeavesItEmpty) {
  Write("sub/x.png", "not read");
  // Written one folder above the test folder, where a "../" path would reach it; it is removed by
  // hand at the end, because TearDown deletes only the test folder.
  Write("../outside.png", "not read");
  std::string keys = "[";
  // Exactly 256 empty keys in one layer, which the reader must refuse.
  for (int i = 0; i < 256; ++i) keys += i ? ",{}" : "{}";
  keys += "]";
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"not JSON", "{\"data\":", "not a JSON object"},
      {"array at the top", "[1,2]", "not a JSON object"},
      {"srcfile in a sub-folder", R"({"image":{"images":[{"srcfile":"sub/x.png"}]}})", "must be a file name"},
      {"srcfile climbing out", R"({"image":{"images":[{"srcfile":"..\\outside.png"}]}})", "must be a file name"},
      {"srcfile climbing out (slash)", R"({"sound":{"sounds":[{"srcfile":"../outside.png"}]}})", "must be a file name"},
      {"missing srcfile", R"({"image":{"images":[{"srcfile":"none.png"}]}})", "cannot be read"},
      {"unknown image kind", R"({"image":{"images":[{"srcfile":"t.bt"}]}})", "no known image kind"},
      {"256 keys", R"({"data":{"motions":[{"layers":[{"keys":)" + keys + "}]}]}}", "256 keys"},
  };
  for (const Case& c : cases) {
    Write("t.bt", c.text);
    TCelMotion m;
    // A motion is placed before loading so that a failed Load is seen to clear what was there.
    m.Data->Motion.resize(1);
    EXPECT_FALSE(m.Load(Name("t.bt"))) << c.what;
    EXPECT_NE(m.LastError().find(c.message), std::string::npos) << c.what << ": " << m.LastError();
    EXPECT_EQ(m.Data->FMotionCount(), 0) << c.what;
  }
  std::filesystem::remove(dir.parent_path() / "outside.png");
}

}  // namespace
}  // namespace kel
