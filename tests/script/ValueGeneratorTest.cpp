/*
 * Checks TValueGenerator, which maps a running time to three weighted axis values through a
 * waveform, an optional fade envelope, a delay and a finite or infinite time. It also checks
 * TStringValueGenerator, which parses backslash-separated key:value text into up to MaxGenerators
 * generators and sums their outputs by target. Outputs are computed on SetGenerator and Update,
 * and TimeMove alone does not change them. Both classes save to a binary block and load it back. A
 * refused load leaves the object and the stream position as they were.
 */
#include "script/ValueGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "archive/RandomTable.h"
#include "archive/StringRecord.h"

namespace kel {
namespace {

// Entry i of the shared table as a fraction in [0, 1) (low 24 bits).
double Rnd(int64_t i) { return double(RandomTableEntry(int32_t(i & 1023)) & 0xFFFFFF) / 16777216.0; }

// A generator that runs for ever at full weight on every axis.
TValueGenerator Endless(TGeneratorMode mode, int32_t cycle, float wx, float wy = 0, float wz = 0) {
  TValueGenerator g;
  // A time of -1 makes the generator infinite, so its output never ends or fades.
  g.SetGenerator(wx, wy, wz, mode, cycle, -1, gtPosition, gfNone, giNone, false, 0);
  return g;
}

float XAt(const TValueGenerator& g, int32_t t) {
  float x, y, z;
  g.GetValueFromTime(x, y, z, t);
  return x;
}

std::string Name(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// ---------------------------------------------------------------- waveforms

TEST(ValueGenerator, PeriodicWaveformsOverOnePeriod) {
  // With cycle 1000 the half period is 500 ms, so the square wave is +w for t in 0..499 and -w for
  // 500..999. Its abs form is 0 on the negative half.
  constexpr float w = 10.0f;
  constexpr int32_t c = 1000;
  // sin from the 1024-entry table: the entry at trunc(1024 q).
  const auto tableSin = [](double q) { return std::sin(std::floor(1024.0 * q) * std::numbers::pi / 512.0); };
  // For sin the phase goes through the table index, for example t = 100 gives q = 0.1 and index
  // floor(102.4) = 102. t = 1600 wraps to q = 0.6.
  struct {
    TGeneratorMode Mode;
    int32_t T;
    double X;
  } cases[] = {
      {gmSquare, 0, w},          {gmSquare, 499, w},        {gmSquare, 500, -w},        {gmSquare, 999, -w},
      {gmSquare, 1000, w},       {gmAbsSquare, 250, w},     {gmAbsSquare, 500, 0},      {gmAbsSquare, 1999, 0},
      {gmTriangle, 0, 0},        {gmTriangle, 125, w / 2},  {gmTriangle, 250, w},       {gmTriangle, 500, 0},
      {gmTriangle, 750, -w},     {gmTriangle, 875, -w / 2}, {gmTriangle, 1250, w},      {gmAbsTriangle, 750, w},
      {gmAbsTriangle, 875, w / 2}, {gmAbsTriangle, 500, 0}, {gmSin, 0, 0},              {gmSin, 250, w},
      {gmSin, 750, -w},          {gmSin, 100, w * tableSin(0.1)}, {gmSin, 1600, w * tableSin(0.6)},
      {gmAbsSin, 600, w * std::fabs(tableSin(0.6))},        {gmAbsSin, 750, w},         {gmNone, 300, 0},
  };
  for (const auto& k : cases) {
    const TValueGenerator g = Endless(k.Mode, c, w);
    EXPECT_NEAR(XAt(g, k.T), k.X, 1e-4) << "mode " << int(k.Mode) << " t " << k.T;
  }
}

TEST(ValueGenerator, RandomModesReadTheSharedTablePerAxis) {
  // Weights 10, -4 and 2.5; axis offsets 0, 345 and 568 on top of 273.
  const double w[3] = {10.0, -4.0, 2.5};
  const int64_t axis[3] = {273, 273 + 345, 273 + 568};
  // The value index is t / cycle, for example 350 / 100 = 3 and 1234 / 100 = 12. Signed modes map
  // a fraction u to 2wu - w, and abs modes map it to wu.
  const auto signedAt = [&](int a, int64_t n) { return 2.0 * w[a] * Rnd(n + axis[a]) - w[a]; };
  const auto absAt = [&](int a, int64_t n) { return w[a] * Rnd(n + axis[a]); };
  struct {
    TGeneratorMode Mode;
    int32_t Cycle, T;
    std::function<double(int)> Expect;  // by axis
  } cases[] = {
      {gmRandom, 100, 0, [&](int a) { return signedAt(a, 0); }},
      {gmRandom, 100, 99, [&](int a) { return signedAt(a, 0); }},
      {gmRandom, 100, 350, [&](int a) { return signedAt(a, 3); }},
      {gmAbsRandom, 100, 1234, [&](int a) { return absAt(a, 12); }},
      // Cycle 0 draws a new value every millisecond, the table wrapping.
      {gmRandom, 0, 7, [&](int a) { return signedAt(a, 7); }},
      {gmAbsRandom, 0, 1024 + 5, [&](int a) { return absAt(a, 5); }},
      {gmRandomLinear, 100, 300, [&](int a) { return signedAt(a, 3); }},
      {gmRandomLinear, 100, 325, [&](int a) { return 0.75 * signedAt(a, 3) + 0.25 * signedAt(a, 4); }},
      {gmRandomLinear, 100, 350, [&](int a) { return (signedAt(a, 3) + signedAt(a, 4)) / 2; }},
      {gmAbsRandomLinear, 100, 390, [&](int a) { return 0.1 * absAt(a, 3) + 0.9 * absAt(a, 4); }},
  };
  // Each axis reads the table at its own offset, so the three outputs differ even at the same
  // index.
  for (const auto& k : cases) {
    const TValueGenerator g = Endless(k.Mode, k.Cycle, float(w[0]), float(w[1]), float(w[2]));
    float out[3];
    g.GetValueFromTime(out[0], out[1], out[2], k.T);
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(out[a], k.Expect(a), 1e-4) << "mode " << int(k.Mode) << " t " << k.T << " axis " << a;
  }
}

TEST(ValueGenerator, RandomBezierIsASmoothCurveThroughTheTableValues) {
  constexpr double w = 8.0;
  constexpr int32_t c = 200;
  // The Bezier modes read the same table as the random modes, at the x-axis offset of 273.
  const auto v = [&](int64_t n) { return 2.0 * w * Rnd(n + 273) - w; };
  const TValueGenerator g = Endless(gmRandomBezier, c, float(w));
  // n = 1021 reads up to index 1024, which wraps to entry 0 through the 1023 mask in Rnd.
  for (int64_t n : {0, 1, 5, 1021}) {
    const int32_t t0 = int32_t(n * c);
    // Period n runs from value n + 1 to value n + 2 ...
    EXPECT_NEAR(XAt(g, t0), v(n + 1), 1e-4) << n;
    // ... and halfway lies where a Bezier with handles of a quarter of the
    // neighbouring differences puts it.
    const double mid = (v(n + 1) + v(n + 2)) / 2 + 3.0 / 32.0 * ((v(n + 2) - v(n)) - (v(n + 3) - v(n + 1)));
    // A cubic Bezier at its midpoint is (P0 + 3P1 + 3P2 + P3) / 8. With P1 = P0 + (v(n+2) - v(n))
    // / 4 and P2 = P3 - (v(n+3) - v(n+1)) / 4, this becomes the mean plus 3/32 times the
    // difference of the two spans.
    EXPECT_NEAR(XAt(g, t0 + c / 2), mid, 1e-4) << n;
    // Periods join without a kink: the slopes on both sides of a joint agree.
    const double before = XAt(g, t0 + c) - XAt(g, t0 + c - 1), after = XAt(g, t0 + c + 1) - XAt(g, t0 + c);
    EXPECT_NEAR(before, after, 0.01) << n;
  }
  // The abs form never leaves the side of its weight, whichever sign it has.
  for (float weight : {5.0f, -5.0f}) {
    const TValueGenerator a = Endless(gmAbsRandomBezier, 10, weight);
    // Stepping by 3 ms over 10240 ms covers 1024 periods of 10 ms, every table entry.
    for (int32_t t = 0; t < 10240; t += 3) ASSERT_GE(XAt(a, t) * weight, 0.0f) << t;
  }
}

// ---------------------------------------------------------------- envelope

TEST(ValueGenerator, FadesOverTheirTime) {
  // A square wave with a long period outputs exactly fade * weight.
  const auto e = [](double u) { return 1 - std::pow(1 - u, 2.4); };
  // The cycle of 1000000 keeps the square wave at +w for the whole 1000 ms time. So t = 250 * i
  // samples the fade at p = i / 4, and the expected output is 2 times that fade.
  struct {
    TGeneratorFade Fade;
    double At[4];  // p = 0, 0.25, 0.5, 0.75
  } cases[] = {
      {gfNone, {1, 1, 1, 1}},
      {gfInLinear, {0, 0.25, 0.5, 0.75}},
      {gfOutLinear, {1, 0.75, 0.5, 0.25}},
      {gfInOutLinear, {0, 0.5, 1, 0.5}},
      {gfInQuart, {0, e(0.25), e(0.5), e(0.75)}},
      {gfOutQuart, {1, 1 - e(0.25), 1 - e(0.5), 1 - e(0.75)}},
      {gfInOutQuart, {0, e(0.5), 1, 1 - std::pow(0.5, 2.4)}},
      {gfOutInLinear, {1, 0.5, 0, 0.5}},
      {gfOutInQuart, {1, std::pow(0.5, 2.4), 0, std::pow(0.5, 2.4)}},
  };
  // The fade shape must not depend on infinity; only the behaviour after the time ends does.
  for (const auto& k : cases) {
    for (TGeneratorInfinity inf : {giNone, giInfinity}) {
      TValueGenerator g;
      g.SetGenerator(2.0f, 0, 0, gmSquare, 1000000, 1000, gtPosition, k.Fade, inf, false, 0);
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(XAt(g, i * 250), 2.0 * k.At[i], 1e-5) << "fade " << int(k.Fade) << " p " << i * 0.25;
      // At the end of its time a finite generator stops, an infinite one
      // runs on at full weight.
      const double end = inf == giInfinity ? 2.0 : 0.0;
      EXPECT_EQ(XAt(g, 1000), end) << int(k.Fade);
      EXPECT_EQ(XAt(g, 50000), end) << int(k.Fade);
    }
  }
}

TEST(ValueGenerator, SettingTimesDelayAndKeep) {
  TValueGenerator g;
  // Time 0: a 1 ms envelope that is already over.
  g.SetGenerator(5, 5, 5, gmSquare, 100, 0, gtZoom, gfNone, giNone, false, 0);
  // A time of 0 is stored as 1, and the running time starts at 1, so the envelope is already over
  // and OutX is 0 right after SetGenerator.
  EXPECT_EQ(g.SetTime(), 1);
  EXPECT_EQ(g.ProgTime(), 1);
  EXPECT_EQ(g.OutX, 0.0f);
  EXPECT_EQ(g.Target(), gtZoom);
  // ... unless it is infinite.
  g.SetGenerator(5, 5, 5, gmSquare, 100, 0, gtZoom, gfNone, giInfinity, false, 0);
  EXPECT_EQ(g.OutX, 5.0f);
  // A negative time makes the generator infinite.
  g.SetGenerator(5, 0, 0, gmSquare, 100, -20, gtPosition, gfInLinear, giNone, false, 0);
  EXPECT_EQ(g.Infinity(), giInfinity);
  EXPECT_EQ(g.SetTime(), 1);

  // Keep continues from the running time; otherwise the time restarts.
  g.SetGenerator(5, 0, 0, gmSquare, 100, 1000, gtPosition, gfNone, giNone, false, 0);
  // This generator starts at time 0, so the move puts it at 560.
  g.TimeMove(560);
  // With keep set, the running time stays at 560, and 560 mod 100 = 60 falls in the negative half,
  // so OutX is -3 at once.
  g.SetGenerator(3, 0, 0, gmSquare, 100, 1000, gtPosition, gfNone, giNone, true, 0);
  EXPECT_EQ(g.ProgTime(), 560);
  EXPECT_EQ(g.OutX, -3.0f);
  g.SetGenerator(3, 0, 0, gmSquare, 100, 1000, gtPosition, gfNone, giNone, false, 0);
  EXPECT_EQ(g.ProgTime(), 0);
  EXPECT_EQ(g.OutX, 3.0f);

  // A delay shifts the whole generator, envelope included.
  TValueGenerator plain, late;
  plain.SetGenerator(4, 4, 4, gmRandomLinear, 70, 500, gtPosition, gfInOutLinear, giNone, false, 0);
  late.SetGenerator(4, 4, 4, gmRandomLinear, 70, 500, gtPosition, gfInOutLinear, giNone, false, 300);
  // Up to the delay the output is 0. After it, late at t + 300 equals plain at t, envelope
  // included.
  for (int32_t t : {0, 150, 299}) EXPECT_EQ(XAt(late, t), 0.0f) << t;
  for (int32_t t : {0, 130, 250, 499, 500}) EXPECT_EQ(XAt(late, t + 300), XAt(plain, t)) << t;
}

TEST(ValueGenerator, StepsAndWrapsTheRunningTime) {
  TValueGenerator g = Endless(gmSquare, 100, 1);
  EXPECT_EQ(g.ProgTime(), 1);  // a generator without envelope starts 1 ms in
  g.TimeMove(39);
  g.Update();
  // The time is now 1 + 39 = 40, below the half period of 50.
  EXPECT_EQ(g.OutX, 1.0f);
  g.TimeMove(20);
  EXPECT_EQ(g.OutX, 1.0f);  // not before Update
  g.Update();
  EXPECT_EQ(g.OutX, -1.0f);
  // Running times wrap modulo TimeWrap: 60 + TimeWrap - 70 gives TimeWrap - 10, and a further 25
  // gives 15.
  g.TimeMove(TValueGenerator::TimeWrap - 70);  // from 60
  EXPECT_EQ(g.ProgTime(), TValueGenerator::TimeWrap - 10);
  g.TimeMove(25);
  EXPECT_EQ(g.ProgTime(), 15);
  // Init clears mode, time and outputs alike.
  g.Init();
  EXPECT_EQ(g.Mode(), gmNone);
  EXPECT_EQ(g.ProgTime(), 0);
  EXPECT_EQ(g.OutX, 0.0f);
}

// ---------------------------------------------------------------- text form

TEST(StringValueGenerator, ParsesKeysWithDefaults) {
  struct {
    std::u16string Text;
    TGeneratorMode Mode;
    TGeneratorFade Fade;
    TGeneratorTarget Target;
    TGeneratorInfinity Inf;
    int32_t Cycle, Time, Delay;
    float X, Y, Z;
  } cases[] = {
      {u"", gmNone, gfNone, gtPosition, giInfinity, 100, 1, 0, 0, 0, 0},
      {u"mode:sin,cycle:1000,x:10", gmSin, gfNone, gtPosition, giInfinity, 1000, 1, 0, 10, 0, 0},
      {u" MODE : AbsRandomBezier , Y:-7 ", gmAbsRandomBezier, gfNone, gtPosition, giInfinity, 100, 1, 0, 0, -7, 0},
      {u"mode:abssquare,time:2000,fade:in,delay:50,z:3", gmAbsSquare, gfInLinear, gtPosition, giNone, 100, 2000, 50,
       0, 0, 3},
      {u"fade:outinquart,time:10,infinity:true", gmNone, gfOutInQuart, gtPosition, giInfinity, 100, 10, 0, 0, 0, 0},
      {u"fade:inout,time:10,infinity:yes", gmNone, gfInOutLinear, gtPosition, giNone, 100, 10, 0, 0, 0, 0},
      {u"time:0", gmNone, gfNone, gtPosition, giNone, 100, 1, 0, 0, 0, 0},
      // Weights take the unit factor of the target, wherever it is given.
      {u"x:50,target:zoom", gmNone, gfNone, gtZoom, giInfinity, 100, 1, 0, 0.5f, 0, 0},
      {u"target:size,y:200", gmNone, gfNone, gtZoom, giInfinity, 100, 1, 0, 0, 2, 0},
      {u"target:rotate,z:720", gmNone, gfNone, gtRotate, giInfinity, 100, 1, 0, 0, 0, 2},
      // Unknown words fall back to the defaults; unknown keys and stray
      // words are ignored.
      {u"mode:wobble,fade:sideways,target:moon,cycle:fast,x:1.5,colour:red,loud,y:4", gmNone, gfNone, gtPosition,
       giInfinity, 100, 1, 0, 0, 4, 0},
      {u"mode:random,mode:square", gmSquare, gfNone, gtPosition, giInfinity, 100, 1, 0, 0, 0, 0},
  };
  // Defaults seen here: cycle 100, time 1, infinite unless a time is given. "time:0" becomes time
  // 1 but stays finite. Only "infinity:true" turns infinity back on, and "yes" does not. Keys are
  // case-insensitive and trimmed, and a later key overrides an earlier one. Zoom and size weights
  // are divided by 100, and rotate weights by 360.
  for (const auto& k : cases) {
    TStringValueGenerator s;
    // SetText keeps the text exactly as given, spaces and case included.
    ASSERT_TRUE(s.SetText(k.Text, true)) << Name(k.Text);
    EXPECT_EQ(s.Text(), k.Text);
    if (k.Text.empty()) {
      EXPECT_EQ(s.Count(), 0u);
      continue;
    }
    ASSERT_EQ(s.Count(), 1u) << Name(k.Text);
    const TValueGenerator& g = s.Generator(0);
    EXPECT_EQ(g.Mode(), k.Mode) << Name(k.Text);
    EXPECT_EQ(g.Fade(), k.Fade) << Name(k.Text);
    EXPECT_EQ(g.Target(), k.Target) << Name(k.Text);
    EXPECT_EQ(g.Infinity(), k.Inf) << Name(k.Text);
    EXPECT_EQ(g.CycleTime(), k.Cycle) << Name(k.Text);
    EXPECT_EQ(g.SetTime(), k.Time) << Name(k.Text);
    EXPECT_EQ(g.DelayTime(), k.Delay) << Name(k.Text);
    EXPECT_FLOAT_EQ(g.WeightX(), k.X) << Name(k.Text);
    EXPECT_FLOAT_EQ(g.WeightY(), k.Y) << Name(k.Text);
    EXPECT_FLOAT_EQ(g.WeightZ(), k.Z) << Name(k.Text);
  }
}

TEST(StringValueGenerator, PiecesRunAndSumByTarget) {
  TStringValueGenerator s;
  // The escaped literal holds two backslashes in a row and a piece of one space. Both the empty
  // and the blank piece are dropped, as is the trailing empty piece.
  ASSERT_TRUE(s.SetText(u"mode:sin,cycle:1000,x:10\\\\ \\mode:square,cycle:1000,x:2,y:1\\target:zoom,mode:abssquare,"
                        u"x:300,cycle:1000\\",
                        true));
  ASSERT_EQ(s.Count(), 3u);  // empty pieces left out
  // A quarter period on (the generators start 1 ms in): the sway is at its
  // peak.
  s.TimeMove(249);
  s.Update();
  float x, y, z;
  // At running time 250, sin gives 10 and the square gives 2 on x, summed to 12. The zoom piece's
  // 300 becomes 3.
  s.Offsets(gtPosition, x, y, z);
  EXPECT_NEAR(x, 12.0f, 1e-4);
  EXPECT_NEAR(y, 1.0f, 1e-4);
  EXPECT_EQ(z, 0.0f);
  s.Offsets(gtZoom, x, y, z);
  EXPECT_NEAR(x, 3.0f, 1e-5);
  s.Offsets(gtRotate, x, y, z);
  EXPECT_EQ(x, 0.0f);
  // Three quarters on, the sway has swung to the other side.
  s.TimeMove(500);
  s.Update();
  s.Offsets(gtPosition, x, y, z);
  EXPECT_NEAR(x, -12.0f, 1e-4);
}

TEST(StringValueGenerator, ReloadAndLimits) {
  TStringValueGenerator s;
  const std::u16string text = u"mode:square,cycle:100,x:1";
  ASSERT_TRUE(s.SetText(text, true));
  const int32_t start = s.Generator(0).ProgTime();
  s.TimeMove(70);
  // The same text with reload false leaves the generators untouched, so the time keeps running.
  ASSERT_TRUE(s.SetText(text, false));  // same text, no reload: keeps running
  EXPECT_EQ(s.Generator(0).ProgTime(), start + 70);
  ASSERT_TRUE(s.SetText(text, true));  // reload restarts
  EXPECT_EQ(s.Generator(0).ProgTime(), start);
  s.TimeMove(70);
  ASSERT_TRUE(s.SetText(u"mode:square,cycle:100,x:2", false));  // another text restarts
  EXPECT_EQ(s.Generator(0).ProgTime(), start);

  std::u16string many;
  // Exactly MaxGenerators pieces are accepted, and one more is refused below.
  for (size_t i = 0; i < TStringValueGenerator::MaxGenerators; ++i) many += u"x:1\\";
  ASSERT_TRUE(s.SetText(many, true));
  EXPECT_EQ(s.Count(), TStringValueGenerator::MaxGenerators);
  ASSERT_TRUE(s.SetText(text, true));
  // Refused texts change nothing.
  EXPECT_FALSE(s.SetText(many + u"x:1", true));
  // A text longer than MaxTextLength is refused even though all its pieces are empty.
  EXPECT_FALSE(s.SetText(std::u16string(TStringValueGenerator::MaxTextLength + 1, u'\\'), true));
  EXPECT_EQ(s.Text(), text);
  EXPECT_EQ(s.Count(), 1u);
  s.Init();
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_EQ(s.Text(), u"");
}

// ---------------------------------------------------------------- saving

TBytes Saved(const TValueGenerator& g) {
  // Each Saved helper captures the full serialized state, so equal bytes mean equal objects.
  TMemoryStream ss;
  TBinaryWriter w(ss);
  g.SaveToStream(w);
  return ss.Release();
}

TBytes Saved(const TStringValueGenerator& s) {
  TMemoryStream ss;
  TBinaryWriter w(ss);
  s.SaveToStream(w);
  return ss.Release();
}

// A saved block written field by field.
struct TBlock {
  const char* Marker = "vgene";
  int32_t Version = 3;
  uint8_t Mode = gmSquare, Target = gtRotate, Fade = gfOutLinear;
  int32_t Prog = 120, Set = 400, Cycle = 80;
  float W[3] = {1.5f, -2.0f, 3.0f}, Out[3] = {0.25f, 0.5f, 0.75f};
  uint8_t Inf = giInfinity;
  int32_t Delay = 30;

  // The marker is zero-padded to 8 bytes and followed by the version. Version 1 adds mode, target,
  // fade, times, weights and outputs, version 2 adds infinity and version 3 adds the delay.
  TBytes Bytes() const {
    TMemoryStream ss;
    TBinaryWriter w(ss);
    char m[8] = {};
    std::memcpy(m, Marker, std::strlen(Marker));
    w.Bytes(m, 8);
    w.I32(Version);
    if (Version >= 1) {
      for (uint8_t b : {Mode, Target, Fade}) w.U8(b);
      for (int32_t v : {Prog, Set, Cycle}) w.I32(v);
      for (float v : W) w.F32(v);
      for (float v : Out) w.F32(v);
    }
    if (Version >= 2) w.U8(Inf);
    if (Version >= 3) w.I32(Delay);
    return ss.Release();
  }
};

TEST(ValueGeneratorSave, BlockLayout) {
  TValueGenerator g;
  const TBlock b;
  const TBytes data = b.Bytes();
  TBinaryReader r(data);
  ASSERT_TRUE(g.LoadFromStream(r));
  // A version 3 block is read exactly to its end, so SavedSize equals its length.
  EXPECT_EQ(r.Position(), TValueGenerator::SavedSize);
  EXPECT_EQ(g.Mode(), gmSquare);
  EXPECT_EQ(g.Target(), gtRotate);
  EXPECT_EQ(g.Fade(), gfOutLinear);
  EXPECT_EQ(g.ProgTime(), 120);
  EXPECT_EQ(g.SetTime(), 400);
  EXPECT_EQ(g.CycleTime(), 80);
  EXPECT_EQ(g.WeightY(), -2.0f);
  EXPECT_EQ(g.OutZ, 0.75f);
  EXPECT_EQ(g.Infinity(), giInfinity);
  EXPECT_EQ(g.DelayTime(), 30);
  // Saving writes the same bytes back.
  EXPECT_EQ(Saved(g), b.Bytes());
}

TEST(ValueGeneratorSave, OlderVersionsAndNegativeTime) {
  struct {
    int32_t Version;
    TGeneratorMode Mode;
    TGeneratorInfinity Inf;
    int32_t Delay;
  } cases[] = {{0, gmNone, giNone, 0}, {1, gmSquare, giNone, 0}, {2, gmSquare, giInfinity, 0}};
  for (const auto& k : cases) {
    TBlock b;
    b.Version = k.Version;
    TValueGenerator g;
    // This set state is overwritten by the load. Fields that an older version lacks take defaults,
    // not the earlier values, and a version 0 block gives mode gmNone.
    g.SetGenerator(1, 1, 1, gmSin, 10, 10, gtZoom, gfInQuart, giNone, false, 99);
    const TBytes data = b.Bytes();
    TBinaryReader r(data);
    ASSERT_TRUE(g.LoadFromStream(r)) << k.Version;
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(g.Mode(), k.Mode) << k.Version;
    EXPECT_EQ(g.Infinity(), k.Inf) << k.Version;
    EXPECT_EQ(g.DelayTime(), k.Delay) << k.Version;
  }
  TBlock b;
  b.Set = -5;
  b.Inf = giNone;
  TValueGenerator g;
  const TBytes data = b.Bytes();
  TBinaryReader r(data);
  ASSERT_TRUE(g.LoadFromStream(r));
  // A negative saved time loads like one set through SetGenerator: time 1 and infinite, even with
  // infinity stored as none.
  EXPECT_EQ(g.SetTime(), 1);
  EXPECT_EQ(g.Infinity(), giInfinity);
}

TEST(ValueGeneratorSave, RefusesBadBlocksUnchanged) {
  const auto nan = std::numeric_limits<float>::quiet_NaN();
  // Each bad block differs from a good one in a single field: the marker, versions above 3 or
  // below 0, out-of-range enum bytes, or a NaN weight.
  std::vector<TBlock> bad(8);
  bad[0].Marker = "vgenf";
  bad[1].Version = 4;
  bad[2].Version = -1;
  bad[3].Mode = 13;
  bad[4].Target = 3;
  bad[5].Fade = 9;
  bad[6].Inf = 2;
  bad[7].W[1] = nan;
  std::vector<TBytes> inputs;
  for (const auto& b : bad) inputs.push_back(b.Bytes());
  // Every cut of a good block.
  const TBytes good = TBlock{}.Bytes();
  for (size_t n = 0; n < good.size(); ++n) inputs.emplace_back(good.begin(), good.begin() + ptrdiff_t(n));

  TValueGenerator g;
  g.SetGenerator(1, 2, 3, gmTriangle, 50, -1, gtZoom, gfNone, giNone, false, 7);
  g.TimeMove(33);
  const TBytes before = Saved(g);
  for (size_t i = 0; i < inputs.size(); ++i) {
    // The leading byte makes the start position 1, so the check proves a refused load rewinds to
    // where the block began, not to 0.
    TBytes data = {0xEE};  // something before the block
    data.insert(data.end(), inputs[i].begin(), inputs[i].end());
    TBinaryReader r(data);
    r.Skip(1);
    EXPECT_FALSE(g.LoadFromStream(r)) << i;
    EXPECT_EQ(r.Position(), 1u) << i;
    EXPECT_EQ(Saved(g), before) << i;
  }
}

TEST(StringValueGeneratorSave, RoundTripAndRefusals) {
  TStringValueGenerator s;
  ASSERT_TRUE(s.SetText(u"mode:randombezier,cycle:90,x:4,y:-3\\target:rotate,mode:sin,z:90,time:800,fade:out", true));
  s.TimeMove(437);
  s.Update();
  const TBytes saved = Saved(s);
  {
    TBinaryReader r(saved);
    EXPECT_EQ(LoadString(r), s.Text());
    // The save is the text followed by one generator block per piece.
    EXPECT_EQ(r.Remaining(), 2 * TValueGenerator::SavedSize);
  }

  TStringValueGenerator t;
  TBinaryReader r(saved);
  ASSERT_TRUE(t.LoadFromStream(r));
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(t.Text(), s.Text());
  ASSERT_EQ(t.Count(), 2u);
  t.TimeMove(100);
  t.Update();
  s.TimeMove(100);
  s.Update();
  for (size_t i = 0; i < 2; ++i) {
    // The loaded object keeps the saved running times, so after the same steps both give identical
    // outputs.
    EXPECT_EQ(t.Generator(i).OutX, s.Generator(i).OutX);
    EXPECT_EQ(t.Generator(i).OutZ, s.Generator(i).OutZ);
  }
  EXPECT_EQ(Saved(t), Saved(s));

  // Cut anywhere, or with a text of too many generators, the load is
  // refused and the object keeps what it had.
  std::vector<TBytes> inputs;
  for (size_t n = 0; n < saved.size(); ++n) inputs.emplace_back(saved.begin(), saved.begin() + ptrdiff_t(n));
  {
    TMemoryStream ss;
    TBinaryWriter w(ss);
    std::u16string many;
    // This count is one over MaxGenerators, so the load must refuse it even with a block present
    // for every piece.
    for (size_t i = 0; i <= TStringValueGenerator::MaxGenerators; ++i) many += u"x:1\\";
    SaveString(w, many);
    TValueGenerator g;
    for (size_t i = 0; i <= TStringValueGenerator::MaxGenerators; ++i) g.SaveToStream(w);
    inputs.push_back(ss.Release());
  }
  TStringValueGenerator u;
  ASSERT_TRUE(u.SetText(u"mode:abssin,x:5", true));
  u.TimeMove(12);
  const TBytes before = Saved(u);
  for (size_t i = 0; i < inputs.size(); ++i) {
    TBinaryReader in(inputs[i]);
    EXPECT_FALSE(u.LoadFromStream(in)) << i;
    // Every refused load leaves the reader at its start and the object's saved bytes unchanged.
    EXPECT_EQ(in.Position(), 0u) << i;
    EXPECT_EQ(Saved(u), before) << i;
  }
}

}  // namespace
}  // namespace kel
