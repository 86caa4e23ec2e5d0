// Playback of layered animations: layer clocks, key actions and the values
// of a layer between its keys.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "media/CelMotionPlay.h"
#include "archive/RandomTable.h"

namespace kel {
namespace {

TCMOTKey20 Key(int32_t time, TCMOTFunction action = ABFNone, std::array<int32_t, 4> p = {}) {
  TCMOTKey20 k;
  k.Time = time;
  k.Action = action;
  k.ActionParam = p;
  return k;
}

TCMOTLayer10 Layer(std::vector<TCMOTKey20> keys, bool visible = true) {
  TCMOTLayer10 l;
  l.Key = std::move(keys);
  l.Visible = visible;
  return l;
}

// Makes anim hold the given motions (each a list of layers).
void SetMotions(TCelMotion& anim, std::vector<std::vector<TCMOTLayer10>> motions) {
  anim.Data = std::make_shared<TCMOTData10>();
  int n = 0;
  for (auto& layers : motions) {
    TCMOTMotion10 m;
    m.Name = u"m" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
    m.Layer = std::move(layers);
    anim.Data->Motion.push_back(std::move(m));
  }
}

template <class P>
std::string CaseName(const ::testing::TestParamInfo<P>& i) {
  return i.param.name;
}

// ------------------------------------------------------------ time stepping

struct SpeedCase {
  const char* name;
  float speed;
  double elapsed;
  double moved;  // layer time and global time afterwards
};

const SpeedCase SpeedCases[] = {
    {"Plain", 1.0f, 120, 120},
    {"DoubleSpeed", 2.0f, 120, 240},
    {"HalfSpeed", 0.5f, 100, 50},
    {"ZeroElapsed", 1.0f, 0, 0},
    {"NegativeElapsed", 1.0f, -40, 0},
    {"NaNElapsed", 1.0f, std::numeric_limits<double>::quiet_NaN(), 0},
    {"InfiniteElapsedMovesNothing", 1.0f, std::numeric_limits<double>::infinity(), 0},
    {"LongPauseIsCapped", 1.0f, 1e12, TCelMotionPlay::MaxMoveMs},
    {"HugeSpeedIsCapped", 1e30f, 100, TCelMotionPlay::MaxMoveMs},
    {"InfiniteSpeedMovesNothing", std::numeric_limits<float>::infinity(), 100, 0},
    {"NegativeSpeedMovesNothing", -2.0f, 100, 0},
    {"NaNSpeedMovesNothing", std::numeric_limits<float>::quiet_NaN(), 100, 0},
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class CelMotionPlaySpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(CelMotionPlaySpeed, LayerAndGlobalTime) {
  const SpeedCase& c = GetParam();
  TCelMotion anim;
  SetMotions(anim, {{Layer({Key(0), Key(100000)})}});
  anim.FPlaySpeed = c.speed;
  TCelMotionPlay play(anim);
  EXPECT_DOUBLE_EQ(play.TimeMove(c.elapsed), c.moved);
  EXPECT_DOUBLE_EQ(play.GetLayerTime(0), c.moved);
  EXPECT_DOUBLE_EQ(play.ExternalValue[TCelMotionPlay::GlobalTimeSlot], c.moved);
}

INSTANTIATE_TEST_SUITE_P(Table, CelMotionPlaySpeed, ::testing::ValuesIn(SpeedCases),
                         CaseName<CelMotionPlaySpeed::ParamType>);

// Keys with sounds show which key is in force after every step: a 120 ms
// move is taken as 50 + 50 + 20 ms, so the key at 10 ms (stepped over inside
// the first step) stays silent while 40, 60 and 110 sound in order; the
// layers of one step act in layer order; an invisible layer asks nothing.
TEST(CelMotionPlay, StepsOfFiftyActInKeyAndLayerOrder) {
  TCelMotion anim;
  SetMotions(anim, {{
                       Layer({Key(0), Key(10, ABFPlaySound, {1}), Key(40, ABFPlaySound, {2, 0, 1, 3}),
                              Key(60, ABFPlaySound, {3, 128}), Key(110, ABFStopSound, {4})}),
                       Layer({Key(0), Key(60, ABFPlaySound, {7})}),
                       Layer({Key(0), Key(30, ABFPlaySound, {9})}, false),
                   }});
  TCelMotionPlay play(anim);
  play.TimeMove(120);
  using R = TCelMotionSoundRequest;
  const std::vector<R> want = {
      {R::Play, 2, 3, 256, true, 0},
      {R::Play, 3, 0, 128, false, 0},
      {R::Play, 7, 0, 256, false, 1},
      {R::Stop, 4, 0, 256, false, 0},
  };
  EXPECT_EQ(play.TakeSoundRequests(), want);
  // Entry actions run once: standing on the last keys asks nothing more.
  play.TimeMove(500);
  EXPECT_TRUE(play.TakeSoundRequests().empty());

  // At double speed 120 ms are 240: steps end at 50, 100, 150, 200, 240.
  TCelMotion fast;
  SetMotions(fast, {{Layer({Key(0), Key(120, ABFPlaySound, {1}), Key(140, ABFPlaySound, {2}),
                            Key(210, ABFPlaySound, {3}), Key(230, ABFPlaySound, {4}), Key(1000)})}});
  fast.FPlaySpeed = 2.0f;
  TCelMotionPlay fastPlay(fast);
  fastPlay.TimeMove(120);
  std::vector<int32_t> sounds;
  for (const auto& r : fastPlay.TakeSoundRequests()) sounds.push_back(r.Sound);
  EXPECT_EQ(sounds, (std::vector<int32_t>{2, 4}));  // 140 in force at 150, 230 at 240
}

// ------------------------------------------------------------ key actions

struct ActionCase {
  const char* name;
  std::vector<TCMOTKey20> keys;
  double elapsed;
  double time;  // layer 0 afterwards
  std::function<void(TCelMotionPlay&)> setup = nullptr;
};

std::vector<ActionCase> ActionCases() {
  return {
      {"NoActionRunsToLastKey", {Key(0), Key(200)}, 500, 200},
      // Wait 2 s on entering the key at 100, then continue.
      {"Stop1000Waits", {Key(0), Key(100, ABFStop1000, {2}), Key(5000)}, 2100, 100},
      {"Stop1000ThenContinues", {Key(0), Key(100, ABFStop1000, {2}), Key(5000)}, 2150, 150},
      {"Stop10", {Key(0), Key(100, ABFStop10, {5}), Key(500)}, 200, 150},
      // Entered at 100 with 30 ms to wait; the next step spends 30 waiting, 20 moving.
      {"Stop1WithinAStep", {Key(0), Key(100, ABFStop1, {30}), Key(500)}, 150, 120},
      // A negative wait is no wait (it must not push the clock ahead).
      {"NegativeStopIsNoWait", {Key(0), Key(100, ABFStop1000, {-3}), Key(5000)}, 150, 150},
      // Loop: at 100 back to key 0; then 50 and 20 more.
      {"GotoLoops", {Key(0), Key(100, ABFGoto, {0})}, 170, 70},
      // Overshoot past the goto key is carried over.
      {"GotoCarriesOvershoot", {Key(0), Key(90, ABFGoto, {0}), Key(200)}, 100, 10},
      // A goto to its own key holds the layer there.
      {"GotoSelfHolds", {Key(0), Key(90, ABFGoto, {1}), Key(200)}, 500, 90},
      {"GotoInvalidTargetIsKey0", {Key(0), Key(90, ABFGoto, {99}), Key(200)}, 100, 10},
      {"GotoSkipped",
       {Key(0), Key(90, ABFGoto, {0, 3}), Key(200)},
       150,
       150,
       [](TCelMotionPlay& p) { p.GotoSkipFlag[3] = 1; }},
      {"GotoOtherSkipFlagDoesNotSkip",
       {Key(0), Key(90, ABFGoto, {0, 3}), Key(200)},
       100,
       10,
       [](TCelMotionPlay& p) { p.GotoSkipFlag[4] = 1; }},
      {"GotoSkipFlag0IsNoFlag",
       {Key(0), Key(90, ABFGoto, {0, 0}), Key(200)},
       100,
       10,
       [](TCelMotionPlay& p) { p.GotoSkipFlag[0] = 1; }},
      {"GotoJumpKeyWins",
       {Key(0), Key(90, ABFGoto, {0, 0, 5}), Key(200), Key(400)},
       100,
       210,
       [](TCelMotionPlay& p) { p.GotoJumpKey[5] = 2; }},
      {"GotoUnsetJumpKeyUsesP0", {Key(0), Key(90, ABFGoto, {2, 0, 5}), Key(200), Key(400)}, 100, 210},
      {"WaveVolJumpsAboveDefaultLevel",
       {Key(0), Key(40, ABFWaveVol, {2}), Key(100), Key(300)},
       60,
       120,  // at 50: key 2 plus 10 past key 1; then 10 more
       [](TCelMotionPlay& p) { p.WaveInputLevel = 33; }},
      {"WaveVolStaysAtLevel",
       {Key(0), Key(50, ABFWaveVol, {2}), Key(100), Key(300)},
       60,
       60,
       [](TCelMotionPlay& p) { p.WaveInputLevel = 32; }},
      {"WaveVolOwnLevel",
       {Key(0), Key(50, ABFWaveVol, {2, 100}), Key(100), Key(300)},
       60,
       60,
       [](TCelMotionPlay& p) { p.WaveInputLevel = 90; }},
      {"EndJumpsToLastKey", {Key(0), Key(50, ABFEnd), Key(900)}, 50, 900},
      {"SetTime", {Key(0), Key(40, ABFSetTime, {1}), Key(3000)}, 70, 1030},
      {"SeekPlacesDirectly", {Key(0), Key(300)}, 0, 250, [](TCelMotionPlay& p) { p.TimeMove(250, true); }},
  };
}

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class CelMotionPlayAction : public ::testing::TestWithParam<ActionCase> {};

TEST_P(CelMotionPlayAction, LayerTime) {
  const ActionCase& c = GetParam();
  TCelMotion anim;
  SetMotions(anim, {{Layer(c.keys)}});
  TCelMotionPlay play(anim);
  if (c.setup) c.setup(play);
  play.TimeMove(c.elapsed);
  EXPECT_DOUBLE_EQ(play.GetLayerTime(0), c.time);
}

INSTANTIATE_TEST_SUITE_P(Table, CelMotionPlayAction, ::testing::ValuesIn(ActionCases()),
                         CaseName<CelMotionPlayAction::ParamType>);

TEST(CelMotionPlay, ActionsOnEveryLayer) {
  // End and SetTime move every layer; later layers still take the step.
  TCelMotion anim;
  SetMotions(anim, {{Layer({Key(0), Key(50, ABFEnd), Key(60)}), Layer({Key(0), Key(1000)})},
                    {Layer({Key(0), Key(40, ABFSetTime, {1}), Key(3000)}), Layer({Key(0), Key(5000)})},
                    {Layer({Key(0), Key(5000)}), Layer({Key(0), Key(40, ABFAlignTime), Key(5000)})}});
  TCelMotionPlay play(anim);
  play.TimeMove(50);
  EXPECT_DOUBLE_EQ(play.GetLayerTime(0), 60);
  EXPECT_DOUBLE_EQ(play.GetLayerTime(1), 1000);
  EXPECT_TRUE(play.GetEndOfMotion());

  ASSERT_TRUE(play.SetMotion(1));
  play.TimeMove(50);  // layer 0 sets 1000 + 10; layer 1 then steps on from there
  EXPECT_DOUBLE_EQ(play.GetLayerTime(0), 1010);
  EXPECT_DOUBLE_EQ(play.GetLayerTime(1), 1060);
  EXPECT_FALSE(play.GetEndOfMotion());

  ASSERT_TRUE(play.SetMotion(2));
  play.SetLayerTime(0, 700);
  play.TimeMove(50);  // layer 1 enters key 40 at 50 and aligns everyone to 50
  EXPECT_DOUBLE_EQ(play.GetLayerTime(0), 50);
  EXPECT_DOUBLE_EQ(play.GetLayerTime(1), 50);
}

TEST(CelMotionPlay, MotionActionSwitchesAndCarriesOvershoot) {
  TCelMotion anim;
  SetMotions(anim, {{Layer({Key(0), Key(40, ABFMotion, {1}), Key(100)}), Layer({Key(0), Key(100)})},
                    {Layer({Key(0), Key(1000)}), Layer({Key(0), Key(1000)}), Layer({Key(0), Key(1000)})}});
  TCelMotionPlay play(anim);
  play.TimeMove(70);  // switch at 50 with 10 overshoot, then 20 more
  EXPECT_EQ(play.GetMotion(), 1);
  ASSERT_EQ(play.LayerCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(play.GetLayerTime(i), 30) << i;
  // A motion outside the table changes nothing.
  EXPECT_FALSE(play.SetMotion(5));
  EXPECT_EQ(play.GetMotion(), 1);
  EXPECT_DOUBLE_EQ(play.GetLayerTime(0), 30);
  // CompoMode keeps the clocks of the motion already playing.
  EXPECT_TRUE(play.SetMotion(u"m1", true));
  EXPECT_DOUBLE_EQ(play.GetLayerTime(0), 30);
  EXPECT_TRUE(play.SetMotion(u"m1"));
  EXPECT_DOUBLE_EQ(play.GetLayerTime(0), 0);
}

TEST(CelMotionPlay, RandomWaitReadsTheSharedTable) {
  RandomTableGenerate();
  TCelMotion anim;
  SetMotions(anim, {{Layer({Key(0), Key(50, ABFRndStop10, {7}), Key(5000)}),
                     Layer({Key(0), Key(50, ABFRndStop1, {0}), Key(5000)})}});
  TCelMotionPlay play(anim);
  play.TimeMove(50);
  EXPECT_DOUBLE_EQ(play.GetLayerStopTime(0), static_cast<double>(RandomTableEntry(1) % 70));
  EXPECT_DOUBLE_EQ(play.GetLayerStopTime(1), 0);
  EXPECT_EQ(RandomTableCursor(), 1);  // an empty range draws nothing
}

TEST(CelMotionPlay, LoopTime) {
  struct Case {
    int32_t total, loopBegin;
    double t, want;
  };
  const Case cases[] = {
      {0, 0, 1234, 1234},     {1000, 0, 2500, 500},     {1000, 200, 150, 150},
      {1000, 200, 1900, 300}, {1000, 1200, 2500, 1500}, {1000, 200, 1000, 200},
  };
  for (const Case& c : cases) {
    TCelMotion anim;
    SetMotions(anim, {{Layer({Key(0)})}});
    anim.Data->Motion[0].TotalTime = c.total;
    anim.Data->Motion[0].LoopBeginTime = c.loopBegin;
    TCelMotionPlay play(anim);
    EXPECT_DOUBLE_EQ(play.GetLoopTime(c.t), c.want) << c.total << " " << c.loopBegin << " " << c.t;
  }
}

// ------------------------------------------------------------ evaluation

constexpr int32_t AllBits = 0xFF;

// Three keys at 0, 100 and 300; Linear everywhere unless a case says otherwise.
TCMOTLayer10 EvalLayer() {
  TCMOTKey20 k0 = Key(0), k1 = Key(100), k2 = Key(300);
  for (TCMOTKey20* k : {&k0, &k1, &k2}) {
    k->ImageNoShiftMode = k->SeekShiftMode = k->SrcShiftMode = k->DestShiftMode = k->ColorShiftMode = ABSLinear;
    k->SrcShiftMask = k->DestShiftMask = k->ColorShiftMask = AllBits;
  }
  k0.dx1 = 0, k1.dx1 = 100, k2.dx1 = 300;
  k0.dx2 = 100, k1.dx2 = 300, k2.dx2 = 300;
  k0.drZ = 0, k1.drZ = 90, k2.drZ = 90;
  k0.sx2 = 10, k1.sx2 = 30, k2.sx2 = 0;
  k0.SeekTime1 = 0, k1.SeekTime1 = 1000, k2.SeekTime1 = 0;
  k0.ImageNo1 = 0, k1.ImageNo1 = 4, k2.ImageNo1 = 2;
  k0.Alpha = 0, k1.Alpha = 255, k2.Alpha = 255;
  k0.AddColor = 0, k1.AddColor = 0x00FF0064, k2.AddColor = 0;
  k0.BlendMethod = amBlend, k1.BlendMethod = amRect;
  k0.DestAlignWidth = 50;
  TCMOTLayer10 l = Layer({k0, k1, k2});
  l.RandomInt = 0x00030005;
  return l;
}

struct EvalCase {
  const char* name;
  double T;
  std::function<void(TCMOTLayer10&, TCelMotionPlay&)> change;
  std::function<double(const TCMOTOutputKey&)> get;
  double want;
};

std::vector<EvalCase> EvalCases() {
  auto none = [](TCMOTLayer10&, TCelMotionPlay&) {};
  auto square4 = [](TCMOTLayer10& l, TCelMotionPlay&) {
    l.Key[0].DestShiftMode = ABSSquare;
    l.Key[0].DestShiftOption1 = 4;
  };
  return {
      {"PositionAtKey", 100, none, [](auto& o) { return o.dx1; }, 100},
      {"PositionMidway", 50, none, [](auto& o) { return o.dx1; }, 50},
      {"PositionSecondSegment", 200, none, [](auto& o) { return o.dx1; }, 200},
      {"TimeIsTruncated", 50.9, none, [](auto& o) { return o.dx1; }, 50},
      {"AfterLastKeyHolds", 400, none, [](auto& o) { return o.dx1; }, 300},
      {"SizeIsAFraction", 50, none, [](auto& o) { return o.dx2; }, 2.0},
      {"RotationInTurns", 50, none, [](auto& o) { return o.drZ; }, 0.125},
      {"Source", 25, none, [](auto& o) { return o.sx2; }, 15},
      {"Seek", 50, none, [](auto& o) { return o.SeekTime1; }, 500},
      {"ImageRounded", 40, none, [](auto& o) { return o.ImageNo1; }, 2},  // 1.6
      {"NextImage", 40, none, [](auto& o) { return o.NextImage1; }, 4},
      {"Fraction", 200, none, [](auto& o) { return o.dtFloat; }, 0.5},
      {"AlphaRoundsHalfToEven", 50, none, [](auto& o) { return o.Alpha; }, 128},
      {"AddColorPerChannel", 50, none, [](auto& o) { return o.AddColor; }, 0x00800032},
      {"BlendMethodFromKeyA", 99, none, [](auto& o) { return o.BlendMethod; }, amBlend},
      {"AlignmentAsFraction", 10, none, [](auto& o) { return o.DestAlignWidth; }, 0.5},
      {"KeyNo", 150, none, [](auto& o) { return o.KeyNo; }, 1},
      // Mask bits switch single values to stepping.
      {"PositionMaskOff", 50, [](TCMOTLayer10& l, auto&) { l.Key[0].DestShiftMask = 0xFF & ~2; },
       [](auto& o) { return o.dx1; }, 0},
      {"SizeMaskOffKeepsPosition", 50, [](TCMOTLayer10& l, auto&) { l.Key[0].DestShiftMask = 0xFF & ~4; },
       [](auto& o) { return o.dx1 + 1000 * o.dx2; }, 50 + 1000},
      {"RotationMaskOff", 50, [](TCMOTLayer10& l, auto&) { l.Key[0].DestShiftMask = 0xFF & ~8; },
       [](auto& o) { return o.drZ; }, 0},
      {"SourceMaskOff", 25, [](TCMOTLayer10& l, auto&) { l.Key[0].SrcShiftMask = 0xFF & ~4; },
       [](auto& o) { return o.sx2; }, 10},
      {"AlphaMaskOff", 50, [](TCMOTLayer10& l, auto&) { l.Key[0].ColorShiftMask = 0xFF & ~8; },
       [](auto& o) { return o.Alpha; }, 0},
      // Curves come from the shift unit with the key's option (stored x 100).
      {"SpeedOption0IsLinear", 25,
       [](TCMOTLayer10& l, auto&) { l.Key[0].DestShiftMode = ABSSpeed, l.Key[0].DestShiftOption1 = 0; },
       [](auto& o) { return o.dx1; }, 25},
      {"SpeedOption100", 50,
       [](TCMOTLayer10& l, auto&) { l.Key[0].DestShiftMode = ABSSpeed, l.Key[0].DestShiftOption1 = 100; },
       [](auto& o) { return o.dx1; }, 100 * (1 - std::pow(0.5, 2.4))},
      // Square with option 4: next, current, next, current in four parts.
      {"SquareQuarter1", 10, square4, [](auto& o) { return o.dx1; }, 100},
      {"SquareQuarter2", 30, square4, [](auto& o) { return o.dx1; }, 0},
      {"SquareQuarter3", 60, square4, [](auto& o) { return o.dx1; }, 100},
      {"SquareQuarter4", 80, square4, [](auto& o) { return o.dx1; }, 0},
      // Spline at the first key: the key before it is the key itself
      // (clamped), so B(0) = (0 + 4 * 0 + 100) / 6.
      {"SplineClampsNeighbours", 0,
       [](TCMOTLayer10& l, auto&) { l.Key[0].DestShiftMode = ABSSpline, l.Key[0].DestShiftOption1 = 100; },
       [](auto& o) { return o.dx1; }, 100.0 / 6},
      // And at the last segment the key after key 2 is key 2: B(1) = (100 + 4 * 300 + 300) / 6.
      {"SplineClampsAfterLast", 299,
       [](TCMOTLayer10& l, auto&) { l.Key[1].DestShiftMode = ABSSpline, l.Key[1].DestShiftOption1 = 100; },
       [](auto& o) { return o.dx1; },
       [] {
         const double f = 199.0 / 200, p = 0, c = 100, n = 300, q = 300;
         return ((1 - f) * (1 - f) * (1 - f) * p + (3 * f * f * f - 6 * f * f + 4) * c +
                 (-3 * f * f * f + 3 * f * f + 3 * f + 1) * n + f * f * f * q) /
                6;
       }()},
      // Anchor pairs: key 1 is odd, so its segment is the second half of
      // the curve from key 0 through anchor key 1 to key 2 (t = 0.75);
      // option 1 puts both inner control points on the anchor.
      {"BezierAnchorOddKey", 200,
       [](TCMOTLayer10& l, auto&) { l.Key[1].DestShiftMode = ABSBezier1Anc, l.Key[1].DestShiftOption1 = 100; },
       [](auto& o) { return o.dx1; }, 3 * 0.0625 * 0.75 * 100 + 3 * 0.25 * 0.5625 * 100 + 0.421875 * 300},
      // Values that name an external slot.
      {"ParameterReference", 50,
       [](TCMOTLayer10& l, TCelMotionPlay& p) {
         l.Key[0].dx1 = 0x10000003;
         p.ExternalValue[3] = 10, p.ExternalMul[3] = 2, p.ExternalAdd[3] = 5;  // 25
         l.Key[1].dx1 = 125;
       },
       [](auto& o) { return o.dx1; }, 75},
      {"ParameterReferenceLimited", 0,
       [](TCMOTLayer10& l, TCelMotionPlay& p) {
         l.Key[0].dx1 = 0x10000105;
         p.ExternalValue[0x105] = -1e12;
       },
       [](auto& o) { return o.dx1; }, -0xFFFFFF},
      {"JustOutsideReferenceIsLiteral", 0, [](TCMOTLayer10& l, auto&) { l.Key[0].dx1 = 0x10000020; },
       [](auto& o) { return o.dx1; }, double(float(0x10000020))},
      {"RandomSeed", 0, none, [](auto& o) { return o.RandomSeed; }, 15},
      {"RandomSeedMixesObjectSeed", 0, [](auto&, TCelMotionPlay& p) { p.ObjectSeed = 0x00010000; },
       [](auto& o) { return o.RandomSeed; }, 10},
  };
}

void PrintTo(const EvalCase& c, std::ostream* os) { *os << c.name; }

class CelMotionPlayEval : public ::testing::TestWithParam<EvalCase> {};

TEST_P(CelMotionPlayEval, Value) {
  const EvalCase& c = GetParam();
  TCelMotion anim;
  TCelMotionPlay play(anim);
  TCMOTLayer10 layer = EvalLayer();
  c.change(layer, play);
  TCMOTOutputKey out;
  ASSERT_TRUE(play.KeyGetBlend(layer, c.T, out));
  EXPECT_NEAR(c.get(out), c.want, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Table, CelMotionPlayEval, ::testing::ValuesIn(EvalCases()),
                         CaseName<CelMotionPlayEval::ParamType>);

TEST(CelMotionPlay, EvaluatesPlayingLayerAtItsClock) {
  TCelMotion anim;
  TCMOTLayer10 late = EvalLayer();
  for (auto& k : late.Key) k.Time += 20;  // first key at 20
  SetMotions(anim, {{EvalLayer(), late}});
  TCelMotionPlay play(anim);
  play.TimeMove(10);
  TCMOTOutputKey out;
  ASSERT_TRUE(play.KeyGetBlend(0, out));
  EXPECT_EQ(out.LayerNo, 0);
  EXPECT_NEAR(out.dx1, 10, 1e-4);
  EXPECT_FALSE(play.KeyGetBlend(1, out));  // no key in force yet
  EXPECT_FALSE(play.KeyGetBlend(2, out));  // no such layer
  play.TimeMove(20);
  ASSERT_TRUE(play.KeyGetBlend(1, out));
  EXPECT_EQ(out.LayerNo, 1);
  EXPECT_NEAR(out.dx1, 10, 1e-4);
}

}  // namespace
}  // namespace kel
