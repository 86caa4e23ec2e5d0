// The image command set, driven by scripts: an interpreter whose object
// manager makes "img" objects around a TImageLib and hands the image
// commands to MakeImageCommandHandler.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "media/CelMotion.h"
#include "scene/ImageCommands.h"
#include "scene/ImageLib.h"
#include "scene/KelObjectManager.h"
#include "script/ScriptRunner.h"

namespace kel {
namespace {

using test::TScriptRunner;

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// An "img" object: the picture the commands act on.
class TPicture final : public TKelObjectDataCustom {
 public:
  TPicture(std::u16string name, TImageFileReader reader)
      : TKelObjectDataCustom(std::move(name), dtImg, stImg), Pic(std::move(reader)) {}
  TImageLib* ImageLib() override { return &Pic; }
  int32_t GetSortPri() const override { return Pic.GetPositionPri(); }
  TImageLib Pic;
};

TCMOTKey20 Key(int32_t time) {
  TCMOTKey20 k;
  k.Time = time;
  k.RepImage = {-1, -1, -1, -1};
  return k;
}

TCMOTLayer10 Layer(std::u16string name, std::vector<int32_t> times) {
  TCMOTLayer10 l;
  l.FName = std::move(name);
  for (int32_t t : times) l.Key.push_back(Key(t));
  return l;
}

// A 120 x 80 animation: motion 0 "idle" with layers "body" (keys at 0 and
// 400) and "face" (0, 250); motion 1 "walk" with one layer "legs" (0, 900).
TBytes AnimationFile() {
  TCelMotion anim;
  anim.Data = std::make_shared<TCMOTData10>();
  anim.Data->SizeWidth = 120;
  anim.Data->SizeHeight = 80;
  TCMOTMotion10 idle;
  idle.Name = u"idle";
  idle.Layer = {Layer(u"body", {0, 400}), Layer(u"face", {0, 250})};
  TCMOTMotion10 walk;
  walk.Name = u"walk";
  walk.Layer = {Layer(u"legs", {0, 900})};
  anim.Data->Motion = {idle, walk};
  TMemoryStream ss;
  EXPECT_TRUE(anim.Save(ss)) << anim.LastError();
  return TBytes(ss.View().begin(), ss.View().end());
}

// A 1 x 1 24-bit BMP.
TBytes PictureFile() {
  TBytes b(58, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, 58);
  put32(10, 54);
  put32(14, 40);
  put32(18, 1);
  put32(22, 1);
  b[26] = 1;
  b[28] = 24;
  put32(34, 4);
  b[54] = 0xFF;
  return b;
}

// One game thread with two pictures "im" and "other" (im in scope) and a
// cursor handle "cur" whose picture is not wired.  The search path maps a
// name n to "data/n.b", "data/n.bmp" or "data/n.wav", the first that exists.
struct ImageCommands : ::testing::Test {
  TScriptRunner Run;
  TKelObjectManager* M = nullptr;
  std::map<std::u16string, TBytes> Files;
  std::vector<std::string> Asked;  // names handed to the search path

  ImageCommands() {
    Files[u"data/anim.b"] = AnimationFile();
    Files[u"data/pic.bmp"] = PictureFile();
    Files[u"data/sound.wav"] = TBytes{1, 2, 3};
    Run.Host.StreamChannels = 2;
    Run.Host.MixerChannels = 8;
    Run.Host.MakeObjects = [this] {
      auto m = std::make_unique<TKelObjectManager>();
      // The built-in sound channel objects, plain as the runtime makes them
      // until the sound unit is there.
      for (TKelObjectDataType t : {dtSnd, dtDSnd})
        m->RegisterKind(t, [t](const std::u16string& name) { return std::make_unique<TKelObjectDataHandle>(name, t); });
      m->RegisterKind(dtImg, [this](const std::u16string& name) {
        return std::make_unique<TPicture>(name, [this](std::u16string_view f) -> std::optional<TBytes> {
          const auto it = Files.find(std::u16string(f));
          if (it == Files.end()) return std::nullopt;
          return it->second;
        });
      });
      m->SetCommandSet(TKelCommandSet::csImage, MakeImageCommandHandler(*m, [this](std::u16string_view n) {
        Asked.push_back(U8(n));
        for (const char16_t* ext : {u".b", u".bmp", u".wav"}) {
          const std::u16string f = u"data/" + std::u16string(n) + ext;
          if (Files.count(f)) return f;
        }
        return std::u16string();
      }));
      M = m.get();
      return std::unique_ptr<IScriptObjects>(std::move(m));
    };
    Run.Start("@@top\n\\gvar,int,side\n\\gvar,img,im,other\n\\gvar,csr,cur\n\\scp,im\n\\wait,100000\n");
    Run.Frame();
    EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  }

  TPicture& Obj(std::u16string_view name = u"0_im,0") {
    auto* p = dynamic_cast<TPicture*>(M->SearchObj(name));
    EXPECT_NE(p, nullptr) << U8(name);
    return *p;
  }
  TImageLib& Pic(std::u16string_view name = u"0_im,0") { return Obj(name).Pic; }

  // Runs statements on a clean error log.
  void Do(std::u16string_view text) {
    Run.Errors.Clear();
    Run.S->DecodeText(text);
  }
  std::vector<int32_t> Ints(int n) {
    std::vector<int32_t> r;
    for (int i = 0; i < n; ++i) r.push_back(Run.Int(u"ResultInt[" + Utf8ToUtf16(std::to_string(i)) + u"]"));
    return r;
  }
  std::string S0() { return Run.Str(u"ResultStr[0]"); }
  // Error lines that name a message key ("script:" and "param:" lines left out).
  std::vector<std::string> Keys() const {
    std::vector<std::string> r;
    for (const auto& l : Run.Errors.Lines) {
      const std::string s = U8(l);
      if (s.rfind("script:", 0) != 0 && s.rfind("param:", 0) != 0) r.push_back(s);
    }
    return r;
  }
};

// ============================================================ setters

// Single-digit values read as one decimal number, first value first.
int32_t Digits(std::initializer_list<int32_t> values) {
  int32_t r = 0;
  for (int32_t v : values) r = r * 10 + v;
  return r;
}

TEST_F(ImageCommands, CommandsSetThePicture) {
  struct Case {
    const char16_t* Script;
    std::function<int32_t(TImageLib&, TKelObjectDataCustom&)> Read;
    int32_t Want;
  };
  using L = TImageLib&;
  using O = TKelObjectDataCustom&;
  const Case cases[] = {
      {u"\\p,10,20,3", [](L p, O) { return p.ImgData.x + p.ImgData.y * 100 + p.ImgData.pri * 10000; }, 32010},
      {u"\\p,10,20,3,500", [](L p, O) { return p.ImgData.x2 * 1000 + p.ImgData.MaxMoveTime; }, 10500},
      {u"\\p2,0,0,0,50,60", [](L p, O) { return p.ImgData.SizeX2 * 100 + p.ImgData.SizeY2; }, 5060},
      {u"\\p3,0,0,0,100,100,7", [](L p, O) { return p.ImgData._3dz2; }, 7},
      {u"\\p4,1,2,3,40,50,60,10,20,30,9", [](L p, O) { return p.ImgData.SizeZ2; }, 60},
      {u"\\p4,1,2,3,40,50,60,10,20,30,9", [](L p, O) { return p.ImgData.RotZ2 * 100 + p.ImgData.pri2; }, 3009},
      {u"\\p,1,1,0,100,-1", [](L p, O) { return p.ImgData.PositionLoopCount; }, -1},
      {u"\\a,128", [](L p, O) { return p.ImgData.Alpha2; }, 128},
      {u"\\mm,3", [](L p, O) { return p.ImgData.MoveMode * 1000 + p.ImgData.MoveModeParam; }, 3100},
      {u"\\mm,3,500", [](L p, O) { return p.ImgData.MoveModeParam; }, 200},
      {u"\\alg,1,2", [](L p, O) { return p.ImgData.AlignX * 1000 + p.ImgData.AlignY; }, 50100},
      {u"\\alg2,30,70", [](L p, O) { return p.ImgData.AlignX * 1000 + p.ImgData.AlignY; }, 30070},
      {u"\\alr,0", [](L p, O) { return p.ImgData.AlignRound; }, 0},
      {u"\\bm,3", [](L p, O) { return p.ImgData.BlendMode; }, 3},
      {u"\\tf,2", [](L p, O) { return p.ImgData.FilterMode; }, 2},
      {u"\\pri,-4", [](L, O o) { return o.UpdatePriority; }, -4},
      {u"\\ss,1,2,3,4", [](L p, O) { return Digits({p.ImgData.mx1, p.ImgData.my1, p.ImgData.mx2, p.ImgData.my2}); },
       1234},
      {u"\\ds,4,3,2,1", [](L p, O) { return Digits({p.ImgData.dx1, p.ImgData.dy1, p.ImgData.dx2, p.ImgData.dy2}); },
       4321},
      {u"\\sp,5,6", [](L p, O) { return p.ImgData.SelectAX * 10 + p.ImgData.SelectAY; }, 56},
      {u"\\tab,7", [](L p, O) { return p.ImgData.TabOrder; }, 7},
      {u"\\in,3", [](L p, O) { return int32_t(p.ImgData.InputMask); }, 3},
      {u"\\in,3\\in", [](L p, O) { return int32_t(p.ImgData.InputMask); }, 255},
      {u"\\out,5", [](L p, O) { return int32_t(p.ImgData.Outputmask); }, 5},
      {u"\\mi,1", [](L p, O) { return p.ImgData.MouseInterception; }, 1},
      {u"\\mi,1\\mi,2", [](L p, O) { return p.ImgData.MouseInterception; }, 0},
      {u"\\tmp,1", [](L p, O) { return p.ImgData.TimeMovePause; }, 1},
      {u"\\tmp,1\\tmp,2", [](L p, O) { return p.ImgData.TimeMovePause; }, 0},
      {u"\\ps,250", [](L p, O) { return int32_t(p.ImgData.PlaySpeed); }, 250},
      {u"\\v,100", [](L p, O) { return p.ImgData.Volume; }, 100},
      {u"\\vtn,3", [](L p, O) { return p.ImgData.TempNo; }, 3},
      {u"\\ost,1,10,500",
       [](L p, O) { return (p.ImgData.OverrideSoundTime * 10 + p.ImgData.SoundAddTime) * 1000 + p.ImgData.SoundModTime; },
       20500},
      {u"\\wim,50", [](L p, O) { return p.ImgData.WaveInputMul; }, 50},
      // channels exist from 0 to the count (2 streamed, 8 effect) - 1
      {u"\\sc,1", [](L p, O) { return p.ImgData.SSoundChannel; }, 1},
      {u"\\sc,2", [](L p, O) { return p.ImgData.SSoundChannel; }, -1},
      {u"\\sc,1\\sc,-1", [](L p, O) { return p.ImgData.SSoundChannel; }, 1},
      {u"\\dc,7", [](L p, O) { return p.ImgData.DSoundChannel; }, 7},
      {u"\\dc,7\\dc,8", [](L p, O) { return p.ImgData.DSoundChannel; }, 7},
      // blank user values keep the old ones; "" empties a string
      {u"\\ui,1,2,3,4\\ui,,9", [](L p, O) {
         return Digits({p.FUserInt[0], p.FUserInt[1], p.FUserInt[2], p.FUserInt[3]});
       },
       1934},
      {u"\\us,\"a\",\"b\"\\us,,\"\"",
       [](L p, O) { return Digits({p.FUserStr[0] == u"a", p.FUserStr[1].empty()}); }, 11},
      {u"\\g,1,3,1000,500,5,5,0,0,0,0,0", [](L p, O) { return int32_t(p.Generator[1].Mode()); }, 3},
      // the arguments are expressions
      {u"\\p,3*4,side+1", [](L p, O) { return p.ImgData.x * 100 + p.ImgData.y; }, 1201},
  };
  for (const Case& c : cases) {
    Do(u"\\i\\pri,0");
    Do(c.Script);
    EXPECT_FALSE(Run.Errors.Flag) << U8(c.Script) << "\n" << Run.Errors.Text();
    EXPECT_EQ(c.Read(Pic(), Obj()), c.Want) << U8(c.Script);
  }
}

TEST_F(ImageCommands, ShowHideAndInit) {
  Do(u"\\l,\"rect,0,0,10,10,$FFFFFFFF\"\\e");
  EXPECT_TRUE(Pic().GetEnable());
  Do(u"\\d");
  EXPECT_FALSE(Pic().GetEnable());
  Do(u"\\e,1");
  EXPECT_TRUE(Pic().GetEnable());
  Do(u"\\d,1");
  EXPECT_FALSE(Pic().GetEnable());
  Do(u"\\e\\p,5,5\\i");
  EXPECT_FALSE(Pic().GetEnable());
  EXPECT_EQ(int32_t(Pic().ImgData.x), 0);
  EXPECT_EQ(Pic().BaseFilename(), u"");
}

// ============================================================ queries

TEST_F(ImageCommands, QueriesClearTheResultsAndAnswer) {
  struct Case {
    const char16_t* Setup;
    const char16_t* Query;
    std::vector<int32_t> Want;
  };
  const Case cases[] = {
      {u"\\p,5,6,7,0,3", u"\\?p", {5, 6, 7, 3}},
      // "?p" takes no arguments: none is evaluated, the answer is the same
      {u"\\p,5,6,7,0,3", u"\\?p,100,200,side=1", {5, 6, 7, 3}},
      {u"\\p2,5,6,7,50,60,0,2", u"\\?p2", {5, 6, 7, 50, 60, 2}},
      {u"\\p3,5,6,7,50,60,8,0,2", u"\\?p3", {5, 6, 7, 50, 60, 8, 2}},
      {u"\\p4,1,2,3,40,50,60,10,20,30,9,0,2", u"\\?p4", {1, 2, 3, 40, 50, 60, 10, 20, 30, 9, 0, 2}},
      {u"\\p,0,0,0,400,1", u"\\?p4", {0, 0, 0, 100, 100, 100, 0, 0, 0, 0, 400, 1}},
      {u"\\a,77", u"\\?a", {77}},
      {u"\\col,100,$112233,$010203,250,4", u"\\?col", {100, 0x112233, 0x010203, 250, 4}},
      // a blank alpha or colour keeps its target
      {u"\\col,100,$112233,$010203\\col,,$445566", u"\\?col", {100, 0x445566, 0x010203, 0, 0}},
      {u"\\col,100,$112233,$010203\\col,50,,", u"\\?col", {50, 0x112233, 0x010203, 0, 0}},
      {u"\\mm,4,20", u"\\?mm", {4, 20}},
      {u"\\alg2,120,60", u"\\?alg", {2, 1, 120, 60}},
      {u"\\alr,0", u"\\?alr", {0}},
      {u"\\bm,2", u"\\?bm", {2}},
      {u"\\tf,1", u"\\?tf", {1}},
      {u"\\pri,3", u"\\?pri", {3}},
      {u"\\e,1", u"\\?e", {1}},
      {u"\\d,1", u"\\?e", {0}},
      {u"\\sp,11,12", u"\\?sp", {11, 12}},
      {u"\\tab,105", u"\\?tab", {105}},
      {u"\\in,6", u"\\?in", {6}},
      {u"\\out,9", u"\\?out", {9}},
      {u"\\mi,1", u"\\?mi", {1}},
      {u"\\sc,0", u"\\?sc", {0}},
      {u"\\dc,3", u"\\?dc", {3}},
      {u"\\v,200", u"\\?v", {200}},
      {u"\\vtn,5", u"\\?vtn", {5}},
      {u"\\ost,1,30,600", u"\\?ost", {1, 30, 600}},
      {u"\\wim,70", u"\\?wim", {70}},
      {u"\\tmp,1", u"\\?tmp", {1}},
      {u"\\ps,150", u"\\?ps", {150}},
      {u"\\ui,4,3,2,1", u"\\?ui", {4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    Do(u"\\i");
    Do(c.Setup);
    Run.S->SetResultInt(15, 99);
    Run.S->SetResultStr(2, u"old");
    Do(c.Query);
    EXPECT_FALSE(Run.Errors.Flag) << U8(c.Query) << "\n" << Run.Errors.Text();
    EXPECT_EQ(Ints(int(c.Want.size())), c.Want) << U8(c.Setup) << " " << U8(c.Query);
    EXPECT_EQ(Run.Int(u"ResultInt[15]"), 0) << U8(c.Query);
    EXPECT_EQ(Run.Str(u"ResultStr[2]"), "") << U8(c.Query);
    EXPECT_EQ(Run.Int(u"side"), 0) << U8(c.Query);
  }
}

TEST_F(ImageCommands, TextQueries) {
  Do(u"\\us,\"one\",\"two\",\"three\",\"four\"\\?us");
  EXPECT_EQ(Run.Str(u"ResultStr[0]") + Run.Str(u"ResultStr[3]"), "onefour");
  Do(u"\\fo,2,\"gray\"\\?flt,2");
  EXPECT_EQ(S0(), "gray");
  Do(u"\\flt,31,\"inv\"\\?fo,31");
  EXPECT_EQ(S0(), "inv");
  Do(u"\\flt,32,\"inv\"\\?fo,32");  // no such slot
  EXPECT_EQ(S0(), "");
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
}

// ============================================================ files

TEST_F(ImageCommands, LoadGoesThroughTheSearchPath) {
  Do(u"\\l,\"anim\"");
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  EXPECT_EQ(Asked, std::vector<std::string>{"anim"});
  EXPECT_EQ(Pic().BaseFilename(), u"data/anim.b");
  Do(u"\\?l");
  EXPECT_EQ(S0(), "data/anim.b");
  Do(u"\\?wh");
  EXPECT_EQ(Ints(2), (std::vector<int32_t>{120, 80}));

  // Not found: reported with the name the script gave; no animation left.
  Do(u"\\l,\"nosuch\"");
  EXPECT_EQ(Keys(), std::vector<std::string>{"script_fileloaderror:nosuch"});
  EXPECT_EQ(Pic().NameToMotion(u"idle"), -1);

  // A rectangle is made, not looked for.
  Asked.clear();
  Do(u"\\l,\"rect,0,0,100,50,$FF0000FF\"\\?wh");
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  EXPECT_TRUE(Asked.empty());
  EXPECT_EQ(Ints(2), (std::vector<int32_t>{100, 50}));

  // An empty name empties the picture.
  Do(u"\\l,\"\"\\?l");
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  EXPECT_EQ(S0(), "");
}

TEST_F(ImageCommands, ImportSlots) {
  Do(u"\\l,\"anim\"\\li,3,\"pic\"\\ls,31,\"sound\"");
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  EXPECT_EQ(Pic().GetImportImage(3), u"data/pic.bmp");
  EXPECT_EQ(Pic().GetImportSound(31), u"data/sound.wav");
  Do(u"\\?li,3");
  EXPECT_EQ(S0(), "data/pic.bmp");
  Do(u"\\?ls,31");
  EXPECT_EQ(S0(), "data/sound.wav");

  // A missing file is reported and the slot keeps its file.
  Do(u"\\li,3,\"ghost\"");
  EXPECT_EQ(Keys(), std::vector<std::string>{"script_fileloaderror:ghost"});
  EXPECT_EQ(Pic().GetImportImage(3), u"data/pic.bmp");
  Do(u"\\ls,31,\"ghost\"");
  EXPECT_EQ(Keys(), std::vector<std::string>{"script_fileloaderror:ghost"});

  // Slots outside 0..31 are ignored; "@" empties a slot without a search.
  Asked.clear();
  Do(u"\\li,32,\"pic\"\\li,-1,\"pic\"\\?li,32");
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  EXPECT_EQ(S0(), "");
  Do(u"\\li,3,\"@\"");
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  EXPECT_TRUE(Asked.empty());
  EXPECT_EQ(Pic().GetImportImage(3), u"@");
}

// ============================================================ motions and layers

TEST_F(ImageCommands, Motions) {
  Do(u"\\l,\"anim\"\\e,1\\m,1\\?m");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{1});
  EXPECT_EQ(S0(), "walk");
  Do(u"\\m,\"idle\"\\?m");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{0});
  EXPECT_EQ(S0(), "idle");
  Do(u"\\midx,\"walk\"");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{1});
  Do(u"\\midx,\"run\"");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{-1});

  // With keep the playing motion goes on; without it starts over.
  Do(u"\\m,1");
  Pic().TimeMove(nullptr, 0xFFFFFFFFu, 100);
  Do(u"\\m,1,1");
  EXPECT_DOUBLE_EQ(Pic().Play.GetLayerTime(0), 100);
  Do(u"\\m,\"walk\",1");
  EXPECT_DOUBLE_EQ(Pic().Play.GetLayerTime(0), 100);
  Do(u"\\m,1");
  EXPECT_DOUBLE_EQ(Pic().Play.GetLayerTime(0), 0);
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
}

TEST_F(ImageCommands, Layers) {
  Do(u"\\l,\"anim\"\\e,1\\m,0");
  Do(u"\\lidx,\"face\"");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{1});
  Do(u"\\lidx,\"legs\"");  // a layer of another motion
  EXPECT_EQ(Ints(1), std::vector<int32_t>{-1});
  // The layer number of "?tt" is clamped to the motion's layers.
  for (const auto& [q, t] : std::vector<std::pair<std::u16string, int32_t>>{
           {u"\\?tt,0", 400}, {u"\\?tt,1", 250}, {u"\\?tt,7", 250}, {u"\\?tt,-3", 400}}) {
    Do(q);
    EXPECT_EQ(Ints(1), std::vector<int32_t>{t}) << U8(q);
  }

  Do(u"\\lsk,1,120\\?lsk,1");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{120});
  Do(u"\\lst,0,300\\?lst,0");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{300});
  Do(u"\\lsk,300,5\\?lsk,300");  // out of range: ignored, reads 0
  EXPECT_EQ(Ints(1), std::vector<int32_t>{0});

  // Hiding a layer of one picture leaves the other picture of the same
  // file alone.
  Do(u"\\scp,other\\l,\"anim\"\\m,0\\scp,im\\lv,1,0\\?lv,1");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{0});
  EXPECT_TRUE(Pic(u"0_other,0").GetLayerVisible(1));
  Do(u"\\?lv,0");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{1});
  Do(u"\\lv,1,1\\?lv,1");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{1});
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
}

TEST_F(ImageCommands, GotoKeysAndExternalValues) {
  struct Case {
    const char16_t* Script;
    std::vector<int32_t> Want;
  };
  const Case cases[] = {
      {u"\\gfs,3,1\\?gfs,3", {1}},
      {u"\\gfs,3,1\\gfs\\?gfs,3", {0}},
      {u"\\gfs,0,1\\?gfs,0", {0}},  // key 0 is no key
      {u"\\gfk,2,7\\?gfk,2", {7}},
      {u"\\gfk,2,7\\gfk\\?gfk,2", {255}},
      {u"\\gfk,32,7\\?gfk,32", {0}},
      {u"\\exv,4,12\\?exv,4", {12}},
      {u"\\exv,32,12\\?exv,32", {0}},
  };
  for (const Case& c : cases) {
    Do(u"\\i\\l,\"anim\"");
    Do(c.Script);
    EXPECT_FALSE(Run.Errors.Flag) << U8(c.Script) << "\n" << Run.Errors.Text();
    EXPECT_EQ(Ints(1), c.Want) << U8(c.Script);
  }
  // The keys set reach the animation on its next step.
  Do(u"\\e,1\\gfs,5,1\\gfk,6,9");
  Pic().TimeMove(nullptr, 0xFFFFFFFFu, 10);
  EXPECT_EQ(Pic().Play.GotoSkipFlag[5], 1);
  EXPECT_EQ(Pic().Play.GotoJumpKey[6], 9);
  // "exr" hands the values set by script to the animation again.
  Do(u"\\exv,4,12");
  Pic().Play.ExternalValue[4] = 0;
  Do(u"\\exr\\?exv,4");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{12});
}

// ============================================================ hit test

TEST_F(ImageCommands, HitTest) {
  Do(u"\\l,\"rect,0,0,100,50,$FF0000FF\"\\ss,0,0,100,50\\e,1");
  Pic().TimeMove(nullptr, 0xFFFFFFFFu, 0);
  struct Case {
    const char16_t* Query;
    int32_t Want;
  };
  M->SetClock(0, 20, 20);  // the pointer
  const Case cases[] = {
      {u"\\?hit,10,10", 1}, {u"\\?hit,200,10", 0}, {u"\\?hit", 1}, {u"\\?hit,200", 1}, {u"\\?hit,,200", 1},
  };
  for (const Case& c : cases) {
    Do(c.Query);
    EXPECT_EQ(Ints(1), std::vector<int32_t>{c.Want}) << U8(c.Query);
  }
  M->SetClock(0, 300, 20);
  Do(u"\\?hit");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{0});

  // The point goes through the camera the picture is seen through.
  M->SetCamera(60, 0, 1, 1, 0);
  Do(u"\\?hit,30,10");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{1});
  Do(u"\\?hit,50,10");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{0});
  M->SetCamera(0, 0, 1, 1, 0);

  // Only under the thread's input mask.
  Run.S->GameData.InputMask = 0x100;
  Do(u"\\?hit,10,10");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{0});
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
}

// ============================================================ objects and errors

TEST_F(ImageCommands, AnchorTakesAnObject) {
  Do(u"\\anc,other\\?anc");
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  EXPECT_EQ(Pic().AnchorName(), u"0_other,0");
  EXPECT_EQ(Run.Str(u"ResultObj[0]"), "0_other,0");

  Do(u"\\anc,5");
  EXPECT_EQ(Keys(), std::vector<std::string>{"script_unscopeobject:5"});
  Do(u"\\anc,\"0_other,0\"");  // a text is no object
  EXPECT_EQ(Keys(), std::vector<std::string>{"script_unscopeobject:0_other,0"});
  EXPECT_EQ(Pic().AnchorName(), u"0_other,0");
}

TEST_F(ImageCommands, MemoNeedsAList) {
  Do(u"\\mem,other");
  EXPECT_EQ(Keys(), std::vector<std::string>{"script_setlisterror:0_other,0"});
}

TEST_F(ImageCommands, RefusedCommands) {
  // A word the set does not have, and a kind whose picture is not there:
  // the handler refuses and the dispatcher reports it.
  Do(u"\\zzz,1");
  EXPECT_EQ(Keys(), std::vector<std::string>{"script_undefinedfunction1:\\zzz(img)"});
  Do(u"\\scp,cur\\p,1,2");
  EXPECT_EQ(Keys(), std::vector<std::string>{"script_undefinedfunction1:\\p(csr)"});
}

// Lower and upper case run the same command.
TEST_F(ImageCommands, CommandWordsIgnoreCase) {
  Do(u"\\P,4,5\\ALG2,10,20");
  EXPECT_EQ(int32_t(Pic().ImgData.x), 4);
  EXPECT_EQ(int32_t(Pic().ImgData.AlignY), 20);
}

}  // namespace
}  // namespace kel
