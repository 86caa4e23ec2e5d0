// The system-key table against a fake input device: bindings and the key of
// the frame with its lock rules, picture names, gesture feedback (lock
// flags, motions, what is drawn), the saved table and damaged saves, and
// the "skey" script commands.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "graphics/ARGB8888CellDraw.h"
#include "media/CelMotion.h"
#include "scene/KelObjectManager.h"
#include "scene/KelSystemKey.h"
#include "scene/SystemKeyCommands.h"
#include "script/ScriptRunner.h"
#include "script/ScriptSyntax.h"

namespace kel {
namespace {

using test::TScriptRunner;

// Converts UTF-16 text to UTF-8 so that names and scripts can be streamed into gtest failure
// messages.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// The input device: the codes listed are true this frame.
class TFakeInput final : public IInputState {
 public:
  // Codes that GetKey reports as pressed; tests assign whole sets per frame, sometimes with mode
  // bits such as InputModeClicked or InputModeHeld OR'd into the code.
  std::set<int32_t> True;
  bool Gesture = false;
  // All three low bits are set by default; the gesture tests set 1 to switch off the right
  // button's gestures while the left one stays on.
  int32_t EnableBits = 7;
  // Bit mask of held mouse buttons; the gesture tests use 1 for the left, 2 for the right and 4
  // for the middle button.
  int32_t Held = 0;
  bool GetKey(int32_t code) const override { return True.count(code) > 0; }
  bool MouseGestureActive() const override { return Gesture; }
  int32_t MouseGestureEnableBits() const override { return EnableBits; }
  int32_t HeldButtons() const override { return Held; }
};

// An animation whose motions each show one rectangle, so that every drawn
// picture leaves one draw request.
TBytes FeedbackAnimation() {
  TCelMotion anim;
  anim.Data = std::make_shared<TCMOTData10>();
  anim.Data->SizeWidth = 20, anim.Data->SizeHeight = 20;
  // The motion names are the ones the table switches pictures to, and
  // PicturesPlayTheMotionOfTheirState checks them; idle is listed first and is the motion an
  // unbound picture keeps.
  for (const char16_t* name : {u"idle", u"*OnLock", u"*OnMouse", u"*OffMouse", u"*Enable"}) {
    TCMOTMotion10 m;
    m.Name = name;
    TCMOTKey20 k;
    // A rectangle key needs no image, so a picture can be drawn without any other file.
    k.BlendMethod = amRect;
    k.BlendMode = abAlpha;
    k.dx2 = 20, k.dy2 = 20, k.dz2 = 100;
    k.AddColor = 0x808080;
    k.Alpha = 255;
    k.RepImage = {-1, -1, -1, -1};
    TCMOTLayer10 l;
    l.Key.push_back(k);
    m.Layer.push_back(std::move(l));
    anim.Data->Motion.push_back(std::move(m));
  }
  TMemoryStream ss;
  // A failed save is reported here, but the bytes are still returned so that the calling test goes
  // on and fails on its own checks.
  EXPECT_TRUE(anim.Save(ss)) << anim.LastError();
  return TBytes(ss.View().begin(), ss.View().end());
}

// An in-memory file store holding only "ges/arrow.b"; tests clear Map to make every picture file
// missing.
struct TFiles {
  std::map<std::u16string, TBytes> Map;
  TFiles() { Map[u"ges/arrow.b"] = FeedbackAnimation(); }
  TImageFileReader Reader() {
    // The reader captures this, so a TFiles must outlive every table given its reader. In the
    // fixtures, Files is declared before Keys, so it is built first and destroyed last. An unknown
    // name yields nullopt, and a found file is returned by value.
    return [this](std::u16string_view name) -> std::optional<TBytes> {
      auto it = Map.find(std::u16string(name));
      if (it == Map.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Serializes the whole table into memory; the tests compare these bytes to check full state
// equality and patch them to build damaged saves.
TBytes Save(const TKelSystemKey& k) {
  TMemoryStream ss;
  TBinaryWriter w(ss);
  k.SaveToStream(w);
  return ss.Data();
}

struct SystemKey : ::testing::Test {
  TFakeInput Input;
  TFiles Files;
  // Declared after Input and Files because the table is given pointers and a reader into both
  // during construction.
  TKelSystemKey Keys{&Input, nullptr, Files.Reader()};

  // Returns the binding chosen for this frame, or nullopt when Get finds none.
  std::optional<TSystemKeyData> Frame() const {
    TSystemKeyData d;
    if (!Keys.Get(d)) return std::nullopt;
    return d;
  }
  std::u16string KindOfFrame() const {
    const auto d = Frame();
    return d ? d->str[TSystemKeyData::Kind] : u"(none)";
  }
};

// ============================================================ bindings

TEST_F(SystemKey, FirstActiveBindingInInsertionOrderWins) {
  Keys.Add(13, u"menu", u"m", u"1", u"");
  Keys.Add(27, u"save", u"s", u"2", u"");
  Keys.Add(32, u"skip", u"k", u"3", u"sys");
  // A code that is already bound keeps its first binding, so the table still holds three entries
  // and "save" stays at index 1.
  Keys.Add(27, u"load", u"l", u"9", u"");  // bound already: ignored
  ASSERT_EQ(Keys.Keys().size(), 3u);
  EXPECT_EQ(Keys.Keys()[1].str[TSystemKeyData::Kind], u"save");

  EXPECT_EQ(KindOfFrame(), u"(none)");
  // Both 32 and 27 are pressed, and "save" wins because it was added before "skip": the order of
  // insertion decides, not the size of the code.
  Input.True = {32, 27};
  EXPECT_EQ(KindOfFrame(), u"save");
  const auto d = Frame();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->keycode, 27);
  EXPECT_EQ(d->str[TSystemKeyData::Parameter], u"2");

  // Serch returns the insertion index, or -1 for an unbound code; after 27 is deleted, "skip"
  // moves from index 2 to 1. Deleting the unbound 99 changes nothing.
  EXPECT_EQ(Keys.Serch(32), 2);
  EXPECT_EQ(Keys.Serch(99), -1);
  Keys.Delete(27);
  Keys.Delete(99);
  EXPECT_EQ(Keys.Serch(27), -1);
  EXPECT_EQ(Keys.Serch(32), 1);
  EXPECT_EQ(KindOfFrame(), u"skip");

  // Built without an input device, the table never yields a key, even with a binding.
  TKelSystemKey blind(nullptr, nullptr);
  blind.Add(32, u"skip", u"", u"", u"");
  TSystemKeyData out;
  EXPECT_FALSE(blind.Get(out)) << "no input device, no key";
}

TEST_F(SystemKey, LockRefusesKeysByKindAndGestureKeysByBit) {
  // LeftUpRight is the gesture code of picture 5 (l_upright). Bit 1 of the lock refuses codes
  // below 256 unless their kind is click, KeyClick or skipclick; bit 2 refuses gesture codes
  // whatever their kind; lock 3 applies both rules.
  constexpr int32_t Left = 1, Return = 13, LeftUpRight = InputKeyGestureLeft + 5;
  struct Case {
    uint8_t lock;
    int32_t code;
    const char16_t* kind;
    bool fires;
  } cases[] = {
      {0, Return, u"menu", true},
      {1, Left | InputModeClicked, u"click", true},
      {1, Left | InputModeClicked, u"menu", false},
      {1, Return, u"KeyClick", true},
      {1, Return, u"skipclick", true},
      {1, Return, u"skip", false},
      {1, LeftUpRight, u"menu", true},  // bit 1 only concerns keys below 256
      {2, LeftUpRight | InputModeHeldSafe, u"click", false},
      {2, Return, u"menu", true},
      {3, Left, u"click", true},
      {3, InputKeyGestureLeft, u"click", false},
  };
  for (const Case& c : cases) {
    // Init clears the bindings and the lock, so each case tests one binding alone; the lock is set
    // afterwards.
    Keys.Init();
    Keys.Data.Lock = c.lock;
    Keys.Add(c.code, c.kind, u"", u"", u"");
    Input.True = {c.code};
    EXPECT_EQ(Frame().has_value(), c.fires) << "lock " << int(c.lock) << " code " << c.code << " " << U8(c.kind);
  }

  // A refused candidate means no key this frame, even with a later
  // binding that the lock lets through.
  Keys.Init();
  // Return is the first pressed binding and the lock refuses it, so Get gives nothing rather than
  // falling through to the allowed Left click.
  Keys.Data.Lock = 1;
  Keys.Add(Return, u"menu", u"", u"", u"");
  Keys.Add(Left, u"click", u"", u"", u"");
  Input.True = {Return, Left};
  EXPECT_EQ(KindOfFrame(), u"(none)");
}

// ============================================================ pictures

TEST(SystemKeyNames, PictureNumbers) {
  // The prefix l_, r_ or m_ picks a block of eight (0, 8 or 16), and the direction adds 0 to 7 in
  // the order up, down, left, right, upleft, upright, downleft, downright; for example m_DownLeft
  // is 16 + 6 = 22. The back pictures are 24 to 26. Case is ignored, but the whole name must
  // match, so a trailing space or extra letters give -1.
  struct {
    const char16_t* name;
    int32_t no;
  } cases[] = {{u"l_up", 0},        {u"l_down", 1},       {u"l_left", 2},     {u"l_right", 3},
               {u"l_upleft", 4},    {u"l_upright", 5},    {u"l_downleft", 6}, {u"l_downright", 7},
               {u"r_up", 8},        {u"r_downright", 15}, {u"M_UP", 16},      {u"m_DownLeft", 22},
               {u"l_back", 24},     {u"R_Back", 25},      {u"m_back", 26},    {u"", -1},
               {u"l_", -1},         {u"x_up", -1},        {u"l_up ", -1},     {u"up", -1},
               {u"l_backx", -1},    {u"lup", -1}};
  for (const auto& c : cases) EXPECT_EQ(TKelSystemKey::NameToNo(c.name), c.no) << U8(c.name);
}

// 27 is refused, one past m_back's number 26, for both loading and positioning.
TEST_F(SystemKey, GestureLoadKeepsTheNameAndRefusesBadNumbers) {
  EXPECT_FALSE(Keys.GestureLoad(-1, u"ges/arrow.b"));
  EXPECT_FALSE(Keys.GestureLoad(27, u"ges/arrow.b"));
  EXPECT_FALSE(Keys.GesturePosition(27, 1, 2, 3));

  EXPECT_TRUE(Keys.GestureLoad(3, u"ges/arrow.b"));
  EXPECT_EQ(Keys.GestureImage(3).BaseFilename(), u"ges/arrow.b");
  // A failed load still records the file name in the gesture data and sets LastError; loading an
  // empty name clears the picture and succeeds.
  EXPECT_FALSE(Keys.GestureLoad(4, u"ges/none.b"));
  EXPECT_EQ(Keys.Gesture(4).filename, u"ges/none.b");
  EXPECT_FALSE(Keys.LastError().empty());
  EXPECT_TRUE(Keys.GestureLoad(3, u""));
  EXPECT_EQ(Keys.GestureImage(3).BaseFilename(), u"");
}

// Every picture loaded; left button bindings on up (free), down (locked
// by the callback) and right (not bound); the right button's up bound.
struct SystemKeyGesture : SystemKey {
  // The lock callback reads this set at call time, so tests can change it after the bindings
  // exist.
  std::set<int32_t> LockedCodes;
  void SetUp() override {
    // Every picture is loaded, and the pictures are placed 10 pixels apart in x.
    for (int32_t i = 0; i < TKelSystemKey::GestureCount; ++i) {
      ASSERT_TRUE(Keys.GestureLoad(i, u"ges/arrow.b")) << Keys.LastError();
      Keys.GesturePosition(i, 10 * i, 5, 900);
    }
    Keys.FSystemKeyGetLockEvent = [this](const TSystemKeyData& b) { return LockedCodes.count(b.keycode) > 0; };
    // Left up (picture 0) is free and left down (picture 1, clicked mode) is locked through
    // LockedCodes; right up (picture 8) is free. Left right (picture 3) and right down (picture 9)
    // stay unbound.
    Keys.Add(InputKeyGestureLeft + 0, u"menu", u"", u"", u"");
    Keys.Add(InputKeyGestureLeft + 1 + InputModeClicked, u"skip", u"", u"", u"");
    Keys.Add(InputKeyGestureRight + 0, u"save", u"", u"", u"");
    LockedCodes = {InputKeyGestureLeft + 1 + InputModeClicked};
    Input.Gesture = true;
    Input.Held = 1;
  }
  std::vector<int> Flags(int first, int n) const {
    std::vector<int> r;
    for (int i = first; i < first + n; ++i) r.push_back(Keys.FLockFlag[size_t(i)]);
    return r;
  }
  // Each motion draws one rectangle, so the number of logged draw requests equals the number of
  // pictures drawn.
  size_t Drawn() {
    TARGB8888CellDraw cell;
    cell.SetSize(400, 100);
    Keys.GestureDraw(cell);
    return size_t(cell.Log().Count());
  }
};

TEST_F(SystemKeyGesture, LockFlagsFollowBindingsLocksAndEnabledButtons) {
  // The flag is 1 for a free binding, 2 for a locked one and 0 for an unbound picture; for
  // example, picture 0 gives 1, picture 1 gives 2 and picture 2 gives 0.
  Keys.GestureTimeMove(nullptr, 16);
  EXPECT_EQ(Flags(0, 4), (std::vector<int>{1, 2, 0, 0}));
  EXPECT_EQ(Flags(8, 2), (std::vector<int>{1, 0}));

  // A button whose enable bit is off marks its bound pictures as locked (picture 8 becomes 2),
  // while the left button's flags are unchanged.
  Input.EnableBits = 1;  // the right button's gestures are off
  Keys.GestureTimeMove(nullptr, 16);
  EXPECT_EQ(Flags(0, 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(Keys.FLockFlag[8], 2);

  // The gesture lock turns every bound picture into 2, but unbound ones stay 0.
  Keys.Data.Lock = TKelSystemKey::LockGestures;
  Input.EnableBits = 7;
  Keys.GestureTimeMove(nullptr, 16);
  EXPECT_EQ(Flags(0, 3), (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(Keys.FLockFlag[8], 2);

  // Outside a gesture nothing is refreshed.
  Keys.Data.Lock = 0;
  Input.Gesture = false;
  // With no gesture in progress, GestureTimeMove leaves the flags from the last refresh, so the
  // lock's 2s remain.
  Keys.GestureTimeMove(nullptr, 16);
  EXPECT_EQ(Flags(0, 2), (std::vector<int>{2, 2}));
}

TEST_F(SystemKeyGesture, PicturesPlayTheMotionOfTheirState) {
  // The pressed-and-held left up binding plays *OnMouse, a locked one plays *OnLock, and a free
  // one that is not held plays *OffMouse.
  Input.True = {(InputKeyGestureLeft + 0) | InputModeHeld};
  Keys.GestureTimeMove(nullptr, 16);
  EXPECT_EQ(Keys.GestureImage(0).GetMotionName(), u"*OnMouse");
  EXPECT_EQ(Keys.GestureImage(1).GetMotionName(), u"*OnLock");
  EXPECT_EQ(Keys.GestureImage(2).GetMotionName(), u"idle") << "unbound pictures keep their motion";
  EXPECT_EQ(Keys.GestureImage(8).GetMotionName(), u"*OffMouse");
  for (int32_t back : {24, 25, 26}) EXPECT_EQ(Keys.GestureImage(back).GetMotionName(), u"*Enable");

  Input.True.clear();
  Keys.GestureTimeMove(nullptr, 16);
  EXPECT_EQ(Keys.GestureImage(0).GetMotionName(), u"*OffMouse");
}

TEST_F(SystemKeyGesture, DrawsTheHeldButtonsPicturesWhenOneIsFree) {
  Keys.GestureTimeMove(nullptr, 16);
  // Drawn reads Held directly, without another GestureTimeMove; nine pictures are drawn for the
  // held button.
  EXPECT_EQ(Drawn(), 9u) << "eight directions and the back picture";
  // With the left and middle buttons held, the middle button's pictures are chosen; none of its
  // keys is bound, so nothing is drawn even though the left button has a free binding.
  Input.Held = 1 | 4;  // the middle button first: none of its keys bound
  EXPECT_EQ(Drawn(), 0u);
  Input.Held = 1 | 2;  // then the right one
  EXPECT_EQ(Drawn(), 9u);
  Input.Held = 0;
  EXPECT_EQ(Drawn(), 0u);
  Input.Held = 1;
  Input.Gesture = false;
  EXPECT_EQ(Drawn(), 0u) << "no gesture in progress";

  // Every left binding locked: nothing to offer.
  Input.Gesture = true;
  // With both left bindings locked and the flags refreshed, no left picture is free, so the button
  // draws nothing.
  LockedCodes.insert(InputKeyGestureLeft + 0);
  Keys.GestureTimeMove(nullptr, 16);
  EXPECT_EQ(Drawn(), 0u);
}

// ============================================================ saved state

// A table with bindings in several scripts, a lock, a channel and two
// pictures (one at a position only).
void Fill(TKelSystemKey& k) {
  // Japanese text and an emoji, which needs a UTF-16 surrogate pair, check that strings keep every
  // code unit through a save.
  k.Add(13, u"menu", u"メニュー", u"42", u"システム");
  k.Add(InputKeyGestureLeft + 5 + InputModeClicked, u"skip", u"\U0001F600", u"", u"");
  k.Add(1 | InputModeClicked | InputModCtrl, u"click", u"", u"-7", u"GameThread");
  k.Data.Lock = 3;
  k.FDirectSoundChannel = 5;
  // Picture 5 gets both a file and a position; m_back (26) gets only a position, so its entry has
  // no file name.
  EXPECT_TRUE(k.GestureLoad(TKelSystemKey::NameToNo(u"l_upright"), u"ges/arrow.b"));
  k.GesturePosition(TKelSystemKey::NameToNo(u"l_upright"), -30, 40, 950);
  k.GesturePosition(TKelSystemKey::NameToNo(u"m_back"), 7, 8, 9);
}

TEST_F(SystemKey, SaveRoundTrip) {
  Fill(Keys);
  const TBytes saved = Save(Keys);
  // The save begins with a TSystemKeySaveData record whose first 32-bit value is
  // SaveFormatVersion.
  ASSERT_GE(saved.size(), sizeof(TSystemKeySaveData));
  TBinaryReader head(saved);
  EXPECT_EQ(head.I32(), TKelSystemKey::SaveFormatVersion);

  TFakeInput otherInput;
  TKelSystemKey back(&otherInput, nullptr, Files.Reader());
  // This binding must be replaced by the load, since the bindings are compared for equality
  // afterwards.
  back.Add(99, u"old", u"", u"", u"");
  TBinaryReader r(saved);
  ASSERT_TRUE(back.LoadFromStream(r));
  // The load must consume the stream exactly, with nothing left over.
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(back.Keys(), Keys.Keys());
  EXPECT_EQ(back.Data.Lock, 3);
  EXPECT_EQ(back.FDirectSoundChannel, 5);
  for (int32_t i = 0; i < TKelSystemKey::GestureCount; ++i) EXPECT_EQ(back.Gesture(i), Keys.Gesture(i)) << i;
  TImageLib& pic = back.GestureImage(5);
  EXPECT_EQ(pic.BaseFilename(), u"ges/arrow.b");
  EXPECT_TRUE(pic.GetEnable());
  EXPECT_EQ(pic.GetPositionX(false), -30);
  EXPECT_EQ(pic.GetPositionPri(), 950);
  // Saving the loaded table again gives the same bytes.
  EXPECT_EQ(Save(back), saved);
}

TEST_F(SystemKey, MissingPictureFileStillLoadsTheTable) {
  Fill(Keys);
  TBytes saved = Save(Keys);
  // With every file missing, the load still succeeds and restores the bindings, but it sets
  // LastError.
  TFiles none;
  none.Map.clear();
  TKelSystemKey back(&Input, nullptr, none.Reader());
  TBinaryReader r(saved);
  ASSERT_TRUE(back.LoadFromStream(r));
  EXPECT_EQ(back.Keys(), Keys.Keys());
  EXPECT_EQ(back.Gesture(5).filename, u"ges/arrow.b") << "the name is kept for the next save";
  EXPECT_FALSE(back.LastError().empty());
  EXPECT_EQ(Save(back), saved);
}

TEST_F(SystemKey, DamagedSavesLeaveTheTableAsItWas) {
  TKelSystemKey source(nullptr, nullptr, Files.Reader());
  Fill(source);
  const TBytes valid = Save(source);

  // The target has its own bindings, lock and picture, which every refused load must leave as they
  // were.
  Keys.Add(65, u"auto", u"a", u"1", u"");
  Keys.Data.Lock = 1;
  ASSERT_TRUE(Keys.GestureLoad(0, u"ges/arrow.b"));
  const TBytes before = Save(Keys);
  // Each blob must be refused and must leave the saved bytes and the loaded picture unchanged, so
  // a load that fails partway writes nothing.
  auto unchanged = [&](const TBytes& blob, const std::string& what) {
    TBinaryReader r(blob);
    EXPECT_FALSE(Keys.LoadFromStream(r)) << what;
    EXPECT_EQ(Save(Keys), before) << what;
    EXPECT_EQ(Keys.GestureImage(0).BaseFilename(), u"ges/arrow.b") << what;
  };

  // Every truncation from 0 bytes up to one byte short of the full save is tried.
  for (size_t n = 0; n < valid.size(); ++n)
    unchanged(TBytes(valid.begin(), valid.begin() + ptrdiff_t(n)), "cut to " + std::to_string(n));

  // Byte offsets: the record 0, the binding count 69, the first key code
  // 73, its kind record 77.
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    TBytes b = valid;
    for (size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
    return b;
  };
  unchanged(patched(0, {11, 0, 0, 0}), "a newer format");
  unchanged(patched(0, {0xFF, 0xFF, 0xFF, 0xFF}), "a negative format");
  unchanged(patched(69, {0xFF, 0xFF, 0xFF, 0x7F}), "a huge binding count");
  unchanged(patched(69, {0x00, 0x00, 0x00, 0x10}), "a count past the data");
  unchanged(patched(69, {0xFF, 0xFF, 0xFF, 0xFF}), "a negative binding count");
  unchanged(patched(77, {0xFF, 0xFF}), "a negative string length");
  unchanged(patched(77, {0xFF, 0x7F}), "a string past the data");

  // The channel follows the three bindings.
  TBinaryReader probe(valid);
  // Walks past each binding's code and its four strings to find where the channel value starts.
  probe.Skip(69);
  const int32_t count = probe.I32();
  for (int32_t i = 0; i < count; ++i) {
    probe.I32();
    for (int s = 0; s < 4; ++s) LoadString(probe);
  }
  const size_t channelAt = probe.Position();
  ASSERT_EQ(probe.I32(), 5);
  unchanged(patched(channelAt, {0xFF, 0xFF, 0xFF, 0xFF}), "a negative channel");
  unchanged(patched(channelAt, {0x00, 0x00, 0x00, 0x40}), "a huge channel");
}

// ============================================================ script commands

// A game thread with an "skey" object "keys" in scope whose commands act on
// one table; "mgl" names n resolve to "ges/n.b" when that file exists.
struct SystemKeyCommands : ::testing::Test {
  // The handler is given 16 effect channels, so \dc keeps the channel between 0 and 15.
  static constexpr int32_t EffectChannels = 16;
  TScriptRunner Run;
  TFakeInput Input;
  TFiles Files;
  TKelSystemKey Keys{&Input, nullptr, Files.Reader()};

  SystemKeyCommands() {
    Run.Host.MakeObjects = [this] {
      auto m = std::make_unique<TKelObjectManager>();
      // Every interpreter declares its sound channels; plain ones do here.
      for (TKelObjectDataType t : {dtSnd, dtDSnd})
        m->RegisterKind(t, [t](const std::u16string& name) { return std::make_unique<TKelObjectDataHandle>(name, t); });
      // The skey commands act on Keys. An mgl name n resolves to "ges/n.b" when that file exists,
      // and to an empty string otherwise, which shows up as script_filenotfound.
      m->SetKindCommands(dtSKey, MakeSystemKeyCommandHandler(
                                     Keys,
                                     [this](std::u16string_view n) {
                                       const std::u16string f = u"ges/" + std::u16string(n) + u".b";
                                       return Files.Map.count(f) ? f : std::u16string();
                                     },
                                     EffectChannels));
      return std::unique_ptr<IScriptObjects>(std::move(m));
    };
    // The script declares the global skey object "keys", selects it with scp and then waits, so
    // the thread stays alive for later Do calls.
    Run.Start("@@top\n\\gvar,skey,keys\n\\scp,keys\n\\wait,100000\n");
    Run.Frame();
    EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  }
  void Do(std::u16string_view text) {
    Run.Errors.Clear();
    // Text is decoded directly on the running script after clearing earlier errors, so Errors
    // reflects only this call.
    Run.S->DecodeText(text);
  }
  // Drops lines that start with "script:" or "param:", so tests compare only the remaining error
  // lines.
  std::vector<std::string> Errors() const {
    std::vector<std::string> r;
    for (const auto& l : Run.Errors.Lines) {
      const std::string s = U8(l);
      if (s.rfind("script:", 0) != 0 && s.rfind("param:", 0) != 0) r.push_back(s);
    }
    return r;
  }
};

TEST_F(SystemKeyCommands, BindingsAndLock) {
  // The parameter 3+4 is evaluated and stored as "7", an empty parameter is stored as "0", and the
  // third \a is ignored because 13 is already bound.
  Do(u"\\a,13,\"menu\",\"メニュー\",3+4,\"sys\"\\a,27,\"save\",\"\",,\"\"\\a,13,\"load\",\"\",1,\"\"");
  EXPECT_TRUE(Errors().empty()) << Run.Errors.Text();
  ASSERT_EQ(Keys.Keys().size(), 2u);
  EXPECT_EQ(Keys.Keys()[0], (TSystemKeyData{13, {u"menu", u"メニュー", u"7", u"sys"}}));
  EXPECT_EQ(Keys.Keys()[1].str[TSystemKeyData::Parameter], u"0");

  Do(u"\\d,13");
  ASSERT_EQ(Keys.Keys().size(), 1u);
  EXPECT_EQ(Keys.Keys()[0].keycode, 27);

  // 510 is 0x1FE, and only the low byte 0xFE is kept as the lock; \?lk returns the lock in
  // ResultInt[0].
  Do(u"\\lk,510\\?lk");
  EXPECT_EQ(Keys.Data.Lock, 0xFE);
  EXPECT_EQ(Run.Int(u"ResultInt[0]"), 0xFE);

  // \i clears the bindings and the lock, and also resets gesture data such as this position.
  Keys.GesturePosition(0, 1, 2, 3);
  Do(u"\\i");
  EXPECT_TRUE(Keys.Keys().empty());
  EXPECT_EQ(Keys.Data.Lock, 0);
  EXPECT_EQ(Keys.Gesture(0), TSystemKeyGestureData{});
}

TEST_F(SystemKeyCommands, GesturePictures) {
  // Picture names ignore case, so "L_UpRight" and "l_upright" both address picture 5; mgp sets x,
  // y and priority.
  Do(u"\\mgl,\"L_UpRight\",\"arrow\"\\mgp,\"l_upright\",30,40,500\\mgl,\"m_back\",\"arrow\"");
  EXPECT_TRUE(Errors().empty()) << Run.Errors.Text();
  EXPECT_EQ(Keys.Gesture(5), (TSystemKeyGestureData{u"ges/arrow.b", 30, 40, 500}));
  EXPECT_EQ(Keys.GestureImage(5).BaseFilename(), u"ges/arrow.b");
  EXPECT_EQ(Keys.Gesture(26).filename, u"ges/arrow.b");

  // An unknown picture name is reported with the file argument as script_filenotfound.
  Do(u"\\mgl,\"l_sideways\",\"arrow\"");
  EXPECT_EQ(Errors(), std::vector<std::string>{"script_filenotfound:arrow"});
  Do(u"\\mgl,\"l_up\",\"ghost\"");
  EXPECT_EQ(Errors(), std::vector<std::string>{"script_filenotfound:ghost"});
  // mgp and mgi on an unknown name are silently ignored.
  Do(u"\\mgp,\"nowhere\",1,1,1\\mgi,\"nowhere\"");
  EXPECT_TRUE(Errors().empty()) << Run.Errors.Text();

  // mgi with a name clears only that picture, while mgi without arguments clears every picture and
  // unloads its image.
  Do(u"\\mgi,\"m_back\"");
  EXPECT_EQ(Keys.Gesture(26), TSystemKeyGestureData{});
  EXPECT_EQ(Keys.Gesture(5).filename, u"ges/arrow.b");
  Do(u"\\mgi");
  EXPECT_EQ(Keys.Gesture(5), TSystemKeyGestureData{});
  EXPECT_EQ(Keys.GestureImage(5).BaseFilename(), u"");
}

TEST_F(SystemKeyCommands, ChannelStaysWithinTheEffectChannels) {
  struct {
    const char16_t* script;
    int32_t channel;
  } cases[] = {{u"\\dc,3", 3}, {u"\\dc,-2", 0}, {u"\\dc,15", 15}, {u"\\dc,16", 15}, {u"\\dc,100000", 15}};
  for (const auto& c : cases) {
    Do(c.script);
    EXPECT_EQ(Keys.FDirectSoundChannel, c.channel) << U8(c.script);
  }
  // With no effect channels at all the channel is 0.
  TKelSystemKey other(nullptr, nullptr);
  // The handler is called directly, with no name resolver and no effect channels, so any channel
  // is clamped to 0.
  auto handler = MakeSystemKeyCommandHandler(other, {}, 0);
  TKelObjectDataHandle obj(u"k", dtSKey);
  const std::vector<std::u16string> args = {u"dc", u"5"};
  EXPECT_TRUE(handler(*Run.S, CommandCodeOf("dc"), args, obj));
  EXPECT_EQ(other.FDirectSoundChannel, 0);
  TKelObjectDataHandle img(u"i", dtImg);
  // The handler returns false for an object that is not of kind dtSKey and leaves it alone.
  EXPECT_FALSE(handler(*Run.S, CommandCodeOf("dc"), args, img)) << "other kinds are refused";
}

}  // namespace
}  // namespace kel
