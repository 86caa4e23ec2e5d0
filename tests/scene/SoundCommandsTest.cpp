// The "snd" and "dsnd" commands, driven from scripts against a real sound
// manager over a device without output (mixed by hand): loading through the
// path resolver and its error, play states and loop counts, stop against
// pause, the channel settings and their queries, what is heard, the channel
// picked by the object's element number, channels the manager does not have
// and objects without a sound manager.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "scene/KelObjectManager.h"
#include "scene/SoundCommands.h"
#include "scene/SoundObject.h"
#include "script/ScriptRunner.h"
#include "sound/DDSD.h"
#include "sound/Sound.h"
#include "sound/SoundToolFiles.h"
#include "sound/WaveBytes.h"

namespace kel {
namespace {

using test::TScriptRunner;

constexpr int32_t kStreamChannels = 4;
constexpr int32_t kEffectChannels = 16;

using soundtest::ConstantWave;

// The game's files: "sound/<name>.ogg" (and .wav), made once for the suite.
// The resolver knows a script name when its file is there.
struct SoundFiles {
  std::map<std::u16string, TBytes> Map;
  std::string Missing;  // a tool that is not installed

  SoundFiles() {
    Missing = soundtest::MissingTool({"sox", "oggenc"});
    if (!Missing.empty()) return;
    soundtest::TTempDir dir;
    if (!soundtest::MakeSine(dir, "tone", 44100, 2, 2.0)) {
      Missing = "sox/oggenc (failed)";
      return;
    }
    Map[u"sound/tone.ogg"] = soundtest::ReadAll(dir / "tone.ogg");
    Map[u"sound/beep.wav"] = ConstantWave(4410, 1000);
    Map[u"sound/bad.ogg"] = TBytes(300, 0x5A);  // no Ogg stream at all
    // A loop that ends past the stream's end.
    if (soundtest::HaveTool("vorbiscomment") &&
        soundtest::Shell("vorbiscomment -w -t 'COMMENT=*loopsample,0,30000,900000' " +
                         soundtest::Q(dir / "tone.ogg") + " " + soundtest::Q(dir / "badloop.ogg")))
      Map[u"sound/badloop.ogg"] = soundtest::ReadAll(dir / "badloop.ogg");
  }
  static SoundFiles& Get() {
    static SoundFiles files;
    return files;
  }
  TSoundFileReader Reader() {
    return [this](std::u16string_view name) -> std::optional<TBytes> {
      auto it = Map.find(std::u16string(name));
      if (it == Map.end()) return std::nullopt;
      return it->second;
    };
  }
  TImageFileResolver Resolver() {
    return [this](std::u16string_view n) {
      for (const char16_t* ext : {u".ogg", u".wav"}) {
        const std::u16string f = u"sound/" + std::u16string(n) + ext;
        if (Map.count(f)) return f;
      }
      return std::u16string();
    };
  }
};

// A script thread whose "snd" and "dsnd" arrays reach `sound` (may be null);
// the arrays have two more elements than the manager has channels.
struct SoundScript {
  TScriptRunner Run;
  TKelObjectManager* M = nullptr;

  explicit SoundScript(TSound* sound) {
    Run.Host.StreamChannels = kStreamChannels + 2;
    Run.Host.MixerChannels = kEffectChannels + 2;
    Run.Host.MakeObjects = [this, sound] {
      auto m = std::make_unique<TKelObjectManager>();
      RegisterSoundKinds(*m, sound, SoundFiles::Get().Resolver());
      M = m.get();
      return std::unique_ptr<IScriptObjects>(std::move(m));
    };
    Run.Start("@@top\n\\scp,snd\n\\wait,100000\n");
    Run.Frame();
    EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  }
  void Do(std::u16string_view text) {
    Run.Errors.Clear();
    Run.S->DecodeText(text);
  }
  std::vector<int32_t> Ints(int n) {
    std::vector<int32_t> r;
    for (int i = 0; i < n; ++i) r.push_back(Run.Int(u"ResultInt[" + IntToU16(i) + u"]"));
    return r;
  }
  std::string Str(int i) { return Run.Str(u"ResultStr[" + IntToU16(i) + u"]"); }
};

struct SoundCommands : ::testing::Test {
  TDDSD Dev{kEffectChannels};
  std::unique_ptr<TSound> Sound;
  std::unique_ptr<SoundScript> Script;

  void SetUp() override {
    if (!SoundFiles::Get().Missing.empty()) GTEST_SKIP() << "needs " << SoundFiles::Get().Missing;
    ASSERT_TRUE(Dev.Initialize(nullptr));
    Sound = std::make_unique<TSound>(Dev, SoundFiles::Get().Reader(), 65536, kStreamChannels);
    Script = std::make_unique<SoundScript>(Sound.get());
  }
  void TearDown() override {
    Script.reset();
    Sound.reset();
  }
  void Do(std::u16string_view text) { Script->Do(text); }
  std::vector<int32_t> Ints(int n) { return Script->Ints(n); }
  std::string Str(int i) { return Script->Str(i); }
  bool Errors() const { return Script->Run.Errors.Flag; }
  std::string ErrorText() const { return Script->Run.Errors.Text(); }
  // Mixes ms of output: time passes and the stream is rendered.
  void Mix(int32_t ms) {
    std::vector<int16_t> out(size_t(44100) * ms / 1000 * 2);
    Dev.Mix(out.data(), int32_t(out.size() / 2));
  }
  TSSound& SS() { return *Sound->SS; }
  TDSound& DS() { return *Sound->DS; }
};

// ------------------------------------------------------------ element numbers

TEST(SoundChannelOfName, IsTheIntegerAfterTheFirstComma) {
  struct {
    const char16_t* name;
    int32_t ch;
  } cases[] = {
      {u"0_snd,2", 2}, {u"12_bgm,15", 15}, {u"snd", 0},  {u"", 0},
      {u"a,b,3", 0},   {u"x,-1", -1},      {u"x, 7 ", 7}, {u"x,99999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SoundChannelOfName(c.name), c.ch) << Utf16ToUtf8(c.name);
}

// ------------------------------------------------------------ loading

TEST_F(SoundCommands, LoadGoesThroughThePathAndAnswersTheFile) {
  Do(u"\\scp,snd[0]\\l,\"tone\"\\?l");
  EXPECT_FALSE(Errors()) << ErrorText();
  EXPECT_EQ(Str(0), "sound/tone.ogg");
  EXPECT_EQ(SS().GetType(0), 0) << "\"l\" puts a stream on template 0";
  for (const char16_t* q : {u"\\tt", u"\\?tt"}) {
    Do(q);
    EXPECT_NEAR(Ints(1)[0], 2000, 30) << Utf16ToUtf8(q);
    EXPECT_EQ(Str(0), "");
  }
  Do(u"\\scp,dsnd[0]\\l,\"beep\"\\?l");
  EXPECT_FALSE(Errors()) << ErrorText();
  EXPECT_EQ(Str(0), "sound/beep.wav");
  EXPECT_EQ(DS().GetType(0), 2) << "\"l\" puts an effect on template 2";
  // A blank name empties the channel without an error.
  Do(u"\\l,\"\"\\?l");
  EXPECT_FALSE(Errors()) << ErrorText();
  EXPECT_EQ(Str(0), "");
}

TEST_F(SoundCommands, FailedLoadReportsTheNameAndEmptiesTheChannel) {
  struct {
    const char16_t* scope;
    const char16_t* name;
  } cases[] = {
      {u"snd[1]", u"ghost"}, {u"snd[1]", u"bad"}, {u"dsnd[1]", u"ghost"}, {u"dsnd[1]", u"bad"},
  };
  for (const auto& c : cases) {
    const std::u16string scope = u"\\scp," + std::u16string(c.scope);
    Do(scope + u"\\l,\"" + (std::u16string(c.scope).starts_with(u"snd") ? u"tone" : u"beep") + u"\"");
    ASSERT_FALSE(Errors()) << ErrorText();
    Do(scope + u"\\l,\"" + c.name + u"\"");
    EXPECT_TRUE(Script->Run.HasError("script_fileloaderror")) << Utf16ToUtf8(scope) << ErrorText();
    EXPECT_NE(ErrorText().find(Utf16ToUtf8(c.name)), std::string::npos) << ErrorText();
    Do(u"\\?l\\?p");
    EXPECT_EQ(Str(0), "") << Utf16ToUtf8(scope);
    EXPECT_EQ(Ints(1)[0], 0);
  }
}

// A loop the file asks for that does not fit it is a warning: the sound
// loads and plays without it, and the game goes on.
TEST_F(SoundCommands, RefusedLoopIsAWarning) {
  if (!SoundFiles::Get().Map.count(u"sound/badloop.ogg")) GTEST_SKIP() << "needs vorbiscomment";
  Do(u"\\scp,snd[0]\\l,\"badloop\"\\?p");
  EXPECT_FALSE(Errors()) << ErrorText();
  EXPECT_EQ(Ints(1)[0], 0);
  EXPECT_EQ(SS().GetFilename(0), u"sound/badloop.ogg");
  ASSERT_EQ(Script->Run.Errors.Warnings.size(), 1u);
  EXPECT_NE(Utf16ToUtf8(Script->Run.Errors.Warnings[0]).find("badloop"), std::string::npos);
  // A file without loops warns of nothing.
  Do(u"\\l,\"tone\"");
  EXPECT_TRUE(Script->Run.Errors.Warnings.empty());
}

// ------------------------------------------------------------ "snd": playing

TEST_F(SoundCommands, StreamPlayStatesAndRemainingLoops) {
  Do(u"\\scp,snd[0]\\l,\"tone\"\\?p");
  EXPECT_EQ(Ints(2), (std::vector<int32_t>{0, 0}));
  struct {
    const char16_t* script;
    std::vector<int32_t> want;  // state, remaining passes
  } cases[] = {
      {u"\\p,0\\?p", {1, 0}},    {u"\\p,1\\?p", {2, -1}}, {u"\\p,2\\?p", {1, 0}},
      {u"\\p2,3\\?p", {1, 3}},   {u"\\p2,0\\?p", {1, 0}}, {u"\\p2,-5\\?p", {2, -1}},
      {u"\\p2,-1\\?p", {2, -1}}, {u"\\p\\?p", {1, 0}},    {u"\\s,0\\?p", {0, 0}},
  };
  for (const auto& c : cases) {
    Do(c.script);
    EXPECT_FALSE(Errors()) << ErrorText();
    EXPECT_EQ(Ints(2), c.want) << Utf16ToUtf8(c.script);
  }
}

TEST_F(SoundCommands, StopRewindsWhilePauseKeepsThePlace) {
  Do(u"\\scp,snd[0]\\l,\"tone\"\\sk,500\\p,0\\s,1\\?p");
  EXPECT_EQ(Ints(1)[0], 0);
  Do(u"\\?sk");
  EXPECT_EQ(Ints(1)[0], 500);
  // Playing on from a pause starts where it paused.
  Do(u"\\p,0\\?sk");
  EXPECT_EQ(Ints(1)[0], 500);
  Do(u"\\s,0\\?sk");
  EXPECT_EQ(Ints(1)[0], 0);
  Do(u"\\sk,1200\\?sk");
  EXPECT_EQ(Ints(1)[0], 1200);
  Do(u"\\s\\?sk");  // a blank mode stops
  EXPECT_EQ(Ints(1)[0], 0);
}

TEST_F(SoundCommands, PlayedToTheEndIsStopped) {
  Do(u"\\scp,snd[0]\\l,\"tone\"\\sk,1900\\p,0");
  Mix(600);
  Do(u"\\?p");
  EXPECT_EQ(Ints(1)[0], 0);
}

// ------------------------------------------------------------ "snd": settings

TEST_F(SoundCommands, StreamSettingsAndTheirQueries) {
  Do(u"\\scp,snd[0]\\l,\"tone\"");
  struct {
    const char16_t* script;
    int32_t want;
  } cases[] = {
      {u"\\v,128,0,0\\?v", 128},   {u"\\v,64,500,200\\?v", 64}, {u"\\v,-5\\?v", 0},
      {u"\\pan,-100,0,0\\?pan", -100}, {u"\\pan,999\\?pan", 256},
      {u"\\t,1\\?t", 1},           {u"\\vtn,3\\?vtn", 3},       {u"\\t,5\\?vtn", 5},
  };
  for (const auto& c : cases) {
    Do(c.script);
    EXPECT_FALSE(Errors()) << ErrorText();
    EXPECT_EQ(Ints(1)[0], c.want) << Utf16ToUtf8(c.script);
  }
  // Value, glide and delay reach the channel in that order.
  Do(u"\\v,128,1000,500\\pan,64,0,300");
  const TOggDelayParam dv = SS().Channel(0)->GetDelayVolume(), dp = SS().Channel(0)->GetDelayPan();
  EXPECT_DOUBLE_EQ(dv.v, 0.5);
  EXPECT_DOUBLE_EQ(dv.t, 1.0);
  EXPECT_EQ(dv.DelayHz, 22050);
  EXPECT_DOUBLE_EQ(dp.v, 0.25);
  EXPECT_DOUBLE_EQ(dp.t, 0.0);
  EXPECT_EQ(dp.DelayHz, 13230);

  Do(u"\\pm,0,0");
  EXPECT_FALSE(SS().Channel(0)->GetLoopEnable());
  EXPECT_FALSE(SS().Channel(0)->GetAutoPause());
  Do(u"\\pm,1,1");
  EXPECT_TRUE(SS().Channel(0)->GetLoopEnable());
  EXPECT_TRUE(SS().Channel(0)->GetAutoPause());
  Do(u"\\pm,2,1");
  EXPECT_FALSE(SS().Channel(0)->GetLoopEnable()) << "only 1 turns it on";

  Do(u"\\fo,\"agc,rate:10\"\\?fo");
  EXPECT_EQ(Str(0), "agc,rate:10");
  Do(u"\\fo,\"\"\\?fo");
  EXPECT_EQ(Str(0), "");
}

TEST_F(SoundCommands, WhatIsHeard) {
  Do(u"\\scp,snd[0]\\l,\"tone\"\\p,1");
  Mix(500);
  Do(u"\\?nv");
  const int32_t heard = Ints(1)[0];
  EXPECT_EQ(heard, int32_t(std::lround(SS().GetOutputVolume(0, 0) * 256)));
  EXPECT_GT(heard, 0);
  Do(u"\\?nv,1");
  EXPECT_EQ(Ints(1)[0], int32_t(std::lround(SS().GetOutputVolume(0, 1) * 256)));
  Do(u"\\?nt");
  EXPECT_EQ(Ints(1)[0], SS().GetOutputTime(0));
  EXPECT_GT(Ints(1)[0], 0);
  for (int opt : {0, 1}) {
    Do(u"\\?mnv," + IntToU16(opt));
    EXPECT_EQ(Ints(1)[0], SS().GetMasterOutputVolume(opt)) << opt;
  }
}

TEST_F(SoundCommands, InitEmptiesTheChannel) {
  Do(u"\\scp,snd[0]\\l,\"tone\"\\v,100\\p,1\\i\\?l");
  EXPECT_EQ(Str(0), "");
  Do(u"\\?p\\?v");
  EXPECT_EQ(Ints(1)[0], 256);
  EXPECT_EQ(SS().GetPlayState(0), psNONE);
  Do(u"\\scp,dsnd[0]\\l,\"beep\"\\i\\?l");
  EXPECT_EQ(Str(0), "");
}

// ------------------------------------------------------------ "dsnd"

TEST_F(SoundCommands, EffectCommands) {
  Do(u"\\scp,dsnd[0]\\l,\"beep\"\\?p");
  EXPECT_EQ(Ints(1)[0], 0);
  Do(u"\\p,0\\?p");
  EXPECT_EQ(Ints(1)[0], 1);
  Do(u"\\s\\?p");
  EXPECT_EQ(Ints(1)[0], 0);
  Mix(100);  // past the play lock of the last start
  Do(u"\\p,1\\?p");
  EXPECT_EQ(Ints(1)[0], 2);
  Mix(200);  // longer than the sound: looping goes on
  Do(u"\\?p");
  EXPECT_EQ(Ints(1)[0], 2);

  Do(u"\\v,128\\?v");
  EXPECT_EQ(Ints(1)[0], 128);
  EXPECT_EQ(DS().GetPlatformVolume(0), -424);
  Do(u"\\v,300\\?v");
  EXPECT_EQ(Ints(1)[0], 256);
  Do(u"\\t,5\\?t");
  EXPECT_EQ(Ints(1)[0], 5);
  Do(u"\\vtn,1\\?vtn");
  EXPECT_EQ(Ints(1)[0], 1);
  EXPECT_EQ(DS().GetType(0), 1);
  EXPECT_FALSE(Errors()) << ErrorText();
  // Commands of "snd" alone are not "dsnd" commands.
  Do(u"\\pan,10");
  EXPECT_TRUE(Errors());
}

// ------------------------------------------------------------ channels

TEST_F(SoundCommands, ElementNumberPicksTheChannel) {
  Do(u"\\scp,snd[2]\\l,\"tone\"\\p,1\\v,77");
  Do(u"\\scp,dsnd[3]\\l,\"beep\"\\p,0\\v,90");
  EXPECT_FALSE(Errors()) << ErrorText();
  for (int32_t ch = 0; ch < kStreamChannels; ++ch) {
    EXPECT_EQ(SS().GetPlayState(ch), ch == 2 ? psLOOP : psNONE) << ch;
    EXPECT_EQ(SS().GetVolume(ch), ch == 2 ? 77 : 256) << ch;
  }
  for (int32_t ch = 0; ch < kEffectChannels; ++ch) {
    EXPECT_EQ(DS().GetPlayState(ch), ch == 3 ? psPLAY : psNONE) << ch;
    EXPECT_EQ(DS().GetVolume(ch), ch == 3 ? 90 : 256) << ch;
  }
  // The debug description is that of the object's channel.
  std::u16string d;
  Script->M->SearchObj(u"0_snd,2")->GetProperty(d);
  EXPECT_EQ(Utf16ToUtf8(d), "file(sound/tone.ogg) state(2) vol(77) type(0) ");
  Script->M->SearchObj(u"0_dsnd,3")->GetProperty(d);
  EXPECT_EQ(Utf16ToUtf8(d), "file(sound/beep.wav) state(1) vol(90) type(2) ");
  Script->M->SearchObj(u"0_snd,0")->GetProperty(d);
  EXPECT_EQ(Utf16ToUtf8(d), "file() state(0) vol(256) type(0) ");
}

// "snd[4]" and "dsnd[16]" name channels the manager does not have: their
// commands are taken and do nothing, their queries answer 0 and "".
TEST_F(SoundCommands, ChannelBeyondTheManagerDoesNothing) {
  for (const char16_t* scope : {u"\\scp,snd[4]", u"\\scp,dsnd[16]"}) {
    Do(std::u16string(scope) + u"\\l,\"tone\"\\l,\"beep\"\\p,1\\v,10\\t,3\\s,0\\i");
    EXPECT_FALSE(Errors()) << Utf16ToUtf8(scope) << ErrorText();
    Do(u"\\?l");
    EXPECT_EQ(Str(0), "");
    for (const char16_t* q : {u"\\?p", u"\\?v", u"\\?t"}) {
      Do(q);
      EXPECT_EQ(Ints(2), (std::vector<int32_t>{0, 0})) << Utf16ToUtf8(scope) << Utf16ToUtf8(q);
    }
  }
  for (int32_t ch = 0; ch < kStreamChannels; ++ch) EXPECT_EQ(SS().GetFilename(ch), u"") << ch;
  for (int32_t ch = 0; ch < kEffectChannels; ++ch) EXPECT_EQ(DS().GetFilename(ch), u"") << ch;
}

TEST(SoundCommandsWithoutSound, CommandsDoNothingAndQueriesAnswerZero) {
  SoundScript script(nullptr);
  script.Do(u"\\scp,snd[0]\\l,\"tone\"\\p,1\\v,10,0,0\\fo,\"agc\"\\sk,100");
  EXPECT_FALSE(script.Run.Errors.Flag) << script.Run.Errors.Text();
  script.Do(u"\\cal,ResultInt[0]=7\\?p");
  EXPECT_EQ(script.Ints(2), (std::vector<int32_t>{0, 0}));
  script.Do(u"\\?l");
  EXPECT_EQ(script.Str(0), "");
  script.Do(u"\\scp,dsnd[0]\\l,\"beep\"\\p,0\\?v");
  EXPECT_FALSE(script.Run.Errors.Flag) << script.Run.Errors.Text();
  EXPECT_EQ(script.Ints(1), std::vector<int32_t>{0});
  std::u16string d;
  script.M->SearchObj(u"0_snd,0")->GetProperty(d);
  EXPECT_EQ(Utf16ToUtf8(d), "file() state(0) vol(0) type(0) ");
}

}  // namespace
}  // namespace kel
