// The filter chain: filter text parsing, slot reuse, and every filter kind
// checked against its arithmetic on small signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "sound/Filter3BandEQ.h"
#include "sound/FilterAGC.h"
#include "sound/FilterBase.h"
#include "sound/FilterChain.h"
#include "sound/FilterEcho.h"
#include "sound/FilterLevel.h"
#include "sound/FilterNoise.h"
#include "sound/FilterPitchShift.h"

namespace kel {
namespace {

// Full-scale 32-bit limits; the saturation tests feed them as constant input and expect outputs
// pinned at them, never flipped to the other sign.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Interleaved stereo frames.
using Frames = std::vector<int32_t>;

// The buffer is frames stereo frames of silence, and only the first frame carries the given left
// and right values, so a test can tell which input channel an output came from; Impulse(300, 1000,
// 1000) gives 600 ints with only indices 0 and 1 nonzero.
Frames Impulse(int32_t frames, int32_t left, int32_t right) {
  Frames f(2 * size_t(frames), 0);
  f[0] = left;
  f[1] = right;
  return f;
}

// Both channels get the same rounded value at 44,100 Hz, so the data is repeatable integers; frame
// 0 is always 0 because sin(0) is 0.
Frames Sine(int32_t frames, double freq, double amplitude) {
  Frames f(2 * size_t(frames));
  for (int32_t i = 0; i < frames; ++i)
    f[2 * i] = f[2 * i + 1] = static_cast<int32_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * freq * i / 44100)));
  return f;
}

// Runs a chain over the frames in blocks of 2,048 (as one rendering half).
void RunChain(TODFilterChain& chain, Frames& f) {
  // Frames are interleaved, so the pointer offset is 2 * at. The last block takes the remainder:
  // 5,000 frames run as 2,048, 2,048 and 904.
  const int32_t total = static_cast<int32_t>(f.size() / 2);
  for (int32_t at = 0; at < total; at += 2048) chain.Process(f.data() + 2 * size_t(at), std::min(2048, total - at));
}

// The frames are taken by value so the caller's input survives for comparison, and each call
// builds a fresh chain, so no filter state carries between calls. A parse failure is reported with
// LastError, but the frames are still run.
Frames RunText(const char* text, Frames f) {
  TODFilterChain chain;
  EXPECT_TRUE(chain.SetFilterText(std::string_view(text))) << chain.LastError();
  RunChain(chain, f);
  return f;
}

// Checks that the slot holds the requested kind and names the slot in the failure message.
template <class T>
T& FilterAt(TODFilterChain& chain, int slot) {
  auto* f = dynamic_cast<T*>(chain.Filter(slot));
  EXPECT_NE(f, nullptr) << "slot " << slot;
  return *f;
}

// ---- filter text

TEST(FilterText, BlanksAreIgnoredEverywhere) {
  TODFilterChain chain;
  // Blanks of several kinds are expected to vanish wherever they are: a tab, spaces inside the
  // name "re verb", a no-break space, and "4 0" read as 40. A backslash separates filters, a comma
  // separates items, and a colon separates a name from its value.
  EXPECT_TRUE(chain.SetFilterText(u"\t re verb , delay : 300 ,\u00A0decay:4 0 \\  mono ,amount:50"));
  auto& reverb = FilterAt<TODFilterReverb>(chain, 0);
  EXPECT_EQ(reverb.FDelay, 300);
  EXPECT_EQ(reverb.FDecay, 40);
  EXPECT_EQ(FilterAt<TODFilterMono>(chain, 1).FAmount, 50);
  // Only two filters were named, so slot 2 stays empty.
  EXPECT_EQ(chain.Filter(2), nullptr);
}

TEST(FilterText, UnknownNamesLeaveTheirSlotEmpty) {
  TODFilterChain chain;
  // Slots count text items, not known filters, so the echo lands in slot 2 behind two empty slots.
  // The call returns false, but the known filters are still set up.
  EXPECT_FALSE(chain.SetFilterText(u"Echo\\bogus,x:1\\echo,delay:20"));  // names are case-sensitive
  EXPECT_EQ(chain.Filter(0), nullptr);
  EXPECT_EQ(chain.Filter(1), nullptr);
  EXPECT_EQ(FilterAt<TODFilterEcho>(chain, 2).FDelay, 20);
  EXPECT_NE(chain.LastError().find("bogus"), std::string::npos);
  // Unknown parameter names and empty items are no error.
  EXPECT_TRUE(chain.SetFilterText(u"echo,colour:5,,delay:30\\\\mono"));
  EXPECT_TRUE(chain.LastError().empty());
  EXPECT_EQ(FilterAt<TODFilterEcho>(chain, 0).FDelay, 30);
  EXPECT_EQ(chain.Filter(1), nullptr);
  EXPECT_NE(chain.Filter(2), nullptr);
  // Empty text clears every slot.
  EXPECT_TRUE(chain.SetFilterText(u""));
  EXPECT_TRUE(chain.Empty());
}

TEST(FilterText, SeventeenthFilterIsIgnored) {
  std::u16string text = u"mono";
  // The text is "mono" plus 16 more items, 17 in all. The amount digit is i % 10, so item 15 gets
  // amount 5, which slot 15 is checked for below.
  for (int i = 1; i < 17; ++i) text += u"\\mono,amount:" + std::u16string(1, char16_t(u'0' + i % 10));
  TODFilterChain chain;
  // The overflow makes the call return false, yet the first 16 filters stay, and FilterText still
  // returns the whole text, the ignored item included.
  EXPECT_FALSE(chain.SetFilterText(text));
  for (int i = 0; i < 16; ++i) EXPECT_NE(chain.Filter(i), nullptr) << i;
  EXPECT_EQ(chain.Filter(16), nullptr);
  EXPECT_EQ(FilterAt<TODFilterMono>(chain, 15).FAmount, 5);
  EXPECT_EQ(chain.FilterText(), text);
}

// name becomes the test's suffix, text is parsed into slot 0, get reads one field from that
// filter, and expected is the value it must hold.
struct ParamCase {
  const char* name;
  const char* text;
  std::function<int32_t(TODFilterBase&)> get;
  int32_t expected;
};

// gtest uses this to name each instance, so every name must be a valid identifier and unique in
// the table.
std::string ParamName(const ::testing::TestParamInfo<ParamCase>& i) { return i.param.name; }

class FilterParams : public ::testing::TestWithParam<ParamCase> {};

TEST_P(FilterParams, ValueAfterText) {
  TODFilterChain chain;
  // The result of SetFilterText is not checked; only the value read from slot 0 matters.
  chain.SetFilterText(std::string_view(GetParam().text));
  ASSERT_NE(chain.Filter(0), nullptr);
  EXPECT_EQ(GetParam().get(*chain.Filter(0)), GetParam().expected);
}

// Turns a member pointer into a getter. The dynamic_cast to a reference throws std::bad_cast if
// slot 0 holds another kind. The cast to int32_t lets fields of other integer types compare with
// expected.
template <class T, class M>
std::function<int32_t(TODFilterBase&)> Field(M T::*field) {
  return [field](TODFilterBase& f) { return static_cast<int32_t>(dynamic_cast<T&>(f).*field); };
}

// Echo delay shows the ms-to-frames scale at 44.1 frames per ms: the default 4410 is 100 ms, and
// delay:2000 is capped at 44,100 frames, 1 s. "$FFFF" is still read as a number big enough to hit
// the 2,000 rate cap, not the fallback 100. A value past the int32 range clamps to 100 instead of
// wrapping. Fallbacks can differ from starting values: EQ mid starts at 25 but "x" gives 100. Both
// "wet:" and a bare "dry" give 0.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterParams,
    ::testing::Values(
        // starting values
        ParamCase{"EQDefaultMid", "3bandeq", [](TODFilterBase& f) { return dynamic_cast<TODFilter3BandEQ&>(f).FAmount[1]; }, 25},
        ParamCase{"EQDefaultHfreq", "3bandeq", Field(&TODFilter3BandEQ::FHighFreq), 6400},
        ParamCase{"NoiseDefaultAmount", "noise", Field(&TODFilterWhiteNoise::FAmount), 25},
        ParamCase{"EchoDefaultDelay", "echo", Field(&TODFilterEcho::FDelaySample), 4410},
        ParamCase{"ChorusDefaultDelay", "chorus", Field(&TODFilterChorus::FDelay), 40},
        ParamCase{"ChorusDefaultDepth", "chorus", Field(&TODFilterChorus::FDepth), 30},
        ParamCase{"ReverbDefaultRoom", "reverb", Field(&TODFilterReverb::FRoomFreq), 600},
        ParamCase{"VolumeDefaultRange", "volume", Field(&TODFilterVolume::FRange), 200},
        ParamCase{"DistortionDefaultVol", "distortion", Field(&TODFilterDistortion::FVolume), 140},
        ParamCase{"PitchDefault", "pitchshift", Field(&TODFilterPitchShift::FPitch), 150},
        ParamCase{"AgcDefaultTarget", "agc", Field(&TODFilterAGC::FTarget), 30000},
        // clamping
        ParamCase{"EchoDelayHigh", "echo,delay:2000", Field(&TODFilterEcho::FDelaySample), 44100},
        ParamCase{"EchoDelayLow", "echo,delay:-7", Field(&TODFilterEcho::FDelay), 5},
        ParamCase{"EQLowHigh", "3bandeq,low:5000", [](TODFilterBase& f) { return dynamic_cast<TODFilter3BandEQ&>(f).FAmount[0]; }, 1000},
        ParamCase{"EQFreqLow", "3bandeq,lfreq:1", Field(&TODFilter3BandEQ::FLowFreq), 50},
        ParamCase{"ReverbRoomHigh", "reverb,roomfreq:99999", Field(&TODFilterReverb::FRoomFreq), 40000},
        ParamCase{"ChorusRateHigh", "chorus,rate:$FFFF", Field(&TODFilterChorus::FRate), 2000},
        ParamCase{"VolumeRangeLow", "volume,range:0", Field(&TODFilterVolume::FRange), 10},
        ParamCase{"FoldbackHigh", "distortion,foldback:7", Field(&TODFilterDistortion::FFoldBack), 1},
        ParamCase{"TimeScaleHigh", "timescale,pitch:1000", Field(&TODFilterTimeScale::FPitch), 300},
        ParamCase{"AgcTargetHigh", "agc,target:99999", Field(&TODFilterAGC::FTarget), 32700},
        ParamCase{"HugeNumber", "mono,amount:99999999999", Field(&TODFilterMono::FAmount), 100},
        // values that are not numbers take the kind's fallback
        ParamCase{"EQFallback", "3bandeq,mid:x", [](TODFilterBase& f) { return dynamic_cast<TODFilter3BandEQ&>(f).FAmount[1]; }, 100},
        ParamCase{"NoiseFallback", "noise,amount:x", Field(&TODFilterWhiteNoise::FAmount), 100},
        ParamCase{"EchoDelayFallback", "echo,delay:ms", Field(&TODFilterEcho::FDelay), 5},
        ParamCase{"EchoWetFallback", "echo,wet:", Field(&TODFilterEcho::FWet), 0},
        ParamCase{"EchoDecayFallback", "echo,decay:1.5", Field(&TODFilterEcho::FDecay), 50},
        ParamCase{"ChorusRateFallback", "chorus,rate:fast", Field(&TODFilterChorus::FRate), 100},
        ParamCase{"VolumeRangeFallback", "volume,range:x", Field(&TODFilterVolume::FRange), 100},
        ParamCase{"DistortionVolFallback", "distortion,vol:x", Field(&TODFilterDistortion::FVolume), 100},
        ParamCase{"PitchFallback", "pitchshift,pitch:x", Field(&TODFilterPitchShift::FPitch), 100},
        ParamCase{"TimeScaleFallback", "timescale,pitch:x", Field(&TODFilterTimeScale::FPitch), 10},
        ParamCase{"AgcQuietFallback", "agc,quiet:x", Field(&TODFilterAGC::FQuiet), 800},
        ParamCase{"MissingColon", "echo,dry", Field(&TODFilterEcho::FDry), 0}),
    ParamName);

// With dry 0 only the echo is heard. Delay 5 ms is 220.5 frames, and the repeat is expected at
// frame 221. "stereo" negates the right channel, "left" and "right" keep one side, and the unknown
// "other" acts like "normal".
TEST(FilterText, MixModes) {
  // A right impulse answered by the echo only (dry 0) in each mix mode.
  struct Case {
    const char* mix;
    int32_t left, right;
  } cases[] = {{"normal", 1000, 1000}, {"stereo", 1000, -1000}, {"left", 1000, 0}, {"right", 0, 1000}, {"other", 1000, 1000}};
  for (const auto& c : cases) {
    const std::string text = std::string("echo,delay:5,wet:100,dry:0,mix:") + c.mix;
    const Frames out = RunText(text.c_str(), Impulse(300, 1000, 1000));
    EXPECT_EQ(out[2 * 221], c.left) << c.mix;
    EXPECT_EQ(out[2 * 221 + 1], c.right) << c.mix;
    // Dry 0 silences the impulse itself at frame 0.
    EXPECT_EQ(out[0], 0) << c.mix;
  }
}

// ---- slot reuse

TEST(FilterChain, UnchangedSlotKeepsItsState) {
  // A 10 ms echo repeats at frame 441, but only 300 frames run here, so the first repeat is still
  // pending when the same text is set again.
  TODFilterChain chain;
  ASSERT_TRUE(chain.SetFilterText(u"mono\\echo,delay:10,wet:100,dry:100"));
  TODFilterBase* mono = chain.Filter(0);
  TODFilterBase* echo = chain.Filter(1);
  Frames a = Impulse(300, 10000, 10000);
  RunChain(chain, a);  // the echo at frame 441 is still in the ring
  ASSERT_TRUE(chain.SetFilterText(u"mono\\echo,delay:10,wet:100,dry:100"));
  EXPECT_EQ(chain.Filter(1), echo);
  Frames b(2 * 300, 0);
  RunChain(chain, b);
  // The same echo object keeps its ring, so the pending repeat comes out at frame 141 of the next
  // buffer (global frame 441) at full 10,000 with wet 100.
  EXPECT_EQ(b[2 * (441 - 300)], 10000);

  // New parameters on the same kind keep the tail; a changed delay clears it.
  ASSERT_TRUE(chain.SetFilterText(u"mono\\echo,delay:10,wet:200,dry:100"));
  EXPECT_EQ(chain.Filter(1), echo);
  // Buffer c covers global frames 600 to 1040, so it holds the second repeat at frame 882.
  Frames c(2 * 441, 0);
  RunChain(chain, c);
  EXPECT_EQ(c[2 * (882 - 600)], 10000);  // second repeat: 5000 at wet 200 %
  // Changing the delay clears the ring, so all 2,000 frames are silent although repeats would
  // otherwise go on.
  ASSERT_TRUE(chain.SetFilterText(u"mono\\echo,delay:11,wet:200,dry:100"));
  Frames d(2 * 2000, 0);
  RunChain(chain, d);
  EXPECT_EQ(d, Frames(2 * 2000, 0));

  // mono\reverb keeps the mono filter and replaces the echo.
  ASSERT_TRUE(chain.SetFilterText(u"mono\\reverb"));
  EXPECT_EQ(chain.Filter(0), mono);
  EXPECT_NE(dynamic_cast<TODFilterReverb*>(chain.Filter(1)), nullptr);
}

TEST(FilterChain, ChangedTextStartsFromTheStartingValues) {
  // The text describes the whole filter: a parameter left out returns to
  // its starting value, as it would when the text is loaded again.
  TODFilterChain chain;
  chain.SetFilterText(u"echo,decay:10,wet:300");
  TODFilterBase* echo = chain.Filter(0);
  chain.SetFilterText(u"echo,wet:300");
  EXPECT_EQ(chain.Filter(0), echo);
  // The object is reused, but decay returns to its starting value 50 because the new text omits
  // it.
  EXPECT_EQ(FilterAt<TODFilterEcho>(chain, 0).FDecay, 50);
  // FPreParam holds that filter's own item text, not the whole chain text.
  EXPECT_EQ(chain.Filter(0)->FPreParam, u"echo,wet:300");
}

TEST(FilterChain, SpeedFactor) {
  TODFilterChain chain;
  // With no filters the factor is exactly 1.
  EXPECT_EQ(chain.SpeedFactor(), 1.0);
  chain.SetFilterText(u"timescale,pitch:200");
  EXPECT_DOUBLE_EQ(chain.SpeedFactor(), 2.0);
  chain.SetFilterText(u"timescale,pitch:200\\echo\\timescale,pitch:150");
  // Time-scale factors multiply across the chain: 2.0 × 1.5 = 3.0, and the echo between them adds
  // nothing.
  EXPECT_DOUBLE_EQ(chain.SpeedFactor(), 3.0);
  // Time scale leaves the samples alone: the decoder does the work.
  Frames f = Sine(500, 440, 9000);
  // A copy of the input, to show the time-scale filter leaves the samples untouched.
  const Frames before = f;
  chain.SetFilterText(u"timescale,pitch:200");
  RunChain(chain, f);
  EXPECT_EQ(f, before);
}

// ---- integer filters against their arithmetic

TEST(Filters, EchoImpulseResponse) {
  // delay 10 ms = 441 frames; feedback (100 - 50) % = 128 / 256.
  const Frames out = RunText("echo,delay:10,decay:50,wet:100,dry:100", Impulse(2000, 10000, -6000));
  for (int32_t i = 0; i < 2000; ++i) {
    // Frame 0 is the dry input, frame 441k the k-th repeat at 2^(1-k).
    const int32_t k = i % 441 == 0 ? i / 441 : -1;
    const int32_t shift = k <= 0 ? 0 : k - 1;
    const int32_t left = k < 0 ? 0 : 10000 >> shift;
    // Negating after the shift keeps the right side the exact mirror of a positive value; for 6000
    // every shift up to 3 is exact (750).
    const int32_t right = k < 0 ? 0 : -(6000 >> shift);
    ASSERT_EQ(out[2 * i], left) << i;
    ASSERT_EQ(out[2 * i + 1], right) << i;
  }
}

TEST(Filters, ReverbRepeatsAreLowPassed) {
  // The low-pass coefficient 2·sin(π·600/44100) for the default room frequency 600 is about
  // 0.0855, so the first repeat sample is expected to be 854.
  const double c = 2 * std::sin(std::numbers::pi * 600 / 44100);
  // Dry 0 leaves frames 0 to 440 silent. Decay 0 means full feedback, as "100 - decay" in the echo
  // test shows.
  const Frames out = RunText("reverb,delay:10,decay:0,wet:100,dry:0", Impulse(1400, 10000, 10000));
  for (int32_t i = 0; i < 441; ++i) ASSERT_EQ(out[2 * i], 0) << i;
  EXPECT_EQ(out[2 * 441], static_cast<int32_t>(10000 * c));
  // The low pass smears each repeat and loses energy on the way.
  int64_t first = 0, second = 0;
  // Each sum spans one delay period, so first and second measure the energy of the first and
  // second repeats.
  for (int32_t i = 441; i < 882; ++i) first += out[2 * i];
  for (int32_t i = 882; i < 1323; ++i) second += out[2 * i];
  EXPECT_GT(first, 9000);
  EXPECT_LT(first, 10001);
  EXPECT_GT(second, 0);
  EXPECT_LT(second, first);
  // Both input channels are equal, so the output channels must match.
  EXPECT_EQ(out[2 * 500], out[2 * 500 + 1]);
}

TEST(Filters, ReverbWithAHighRoomFrequencyStaysBounded) {
  // Above 7,350 Hz the coefficient would exceed 1 and the repeats would
  // grow; capped, the reverb decays like a plain echo.
  for (const char* text : {"reverb,roomfreq:12000", "reverb,roomfreq:22050,decay:0", "reverb,roomfreq:40000,decay:10"}) {
    // One second of silence whose first 200 frames alternate ±10,000, which puts the energy at the
    // highest frequency.
    Frames in(2 * 44100, 0);
    for (int32_t i = 0; i < 200; ++i) in[2 * i] = in[2 * i + 1] = (i % 2 ? -1 : 1) * 10000;
    const Frames out = RunText(text, in);
    int32_t peak = 0;
    // The peak is taken only over the second half-second, after the repeats have had time to grow.
    for (size_t i = 2 * 22050; i < out.size(); ++i) peak = std::max(peak, std::abs(out[i]));
    EXPECT_LE(peak, 10000) << text;
  }
}

TEST(Filters, ChorusWithoutSwingIsAnEchoOfTheLeftChannel) {
  // Depth 0 fixes the read point, and decay 100 removes feedback. Both output channels carry the
  // left input 8000, and the right input 2000 is not heard.
  const Frames out = RunText("chorus,delay:10,depth:0,wet:100,dry:0,decay:100", Impulse(1000, 8000, 2000));
  EXPECT_EQ(out[2 * 441], 8000);
  EXPECT_EQ(out[2 * 441 + 1], 8000);
  EXPECT_EQ(out[2 * 440], 0);
  EXPECT_EQ(out[2 * 882], 0);  // decay 100: no feedback
}

TEST(Filters, ChorusSwingMovesTheRepeat) {
  // depth 10 swings the read point by up to 220.5 frames around the delay.
  const Frames out = RunText("chorus,delay:10,depth:10,rate:2000,wet:100,dry:0,decay:100", Impulse(1000, 8000, 0));
  int64_t sum = 0;
  int32_t firstAt = -1;
  for (int32_t i = 0; i < 1000; ++i) {
    sum += out[2 * i];
    if (firstAt < 0 && out[2 * i] != 0) firstAt = i;
  }
  EXPECT_GT(sum, 0);
  // The first sound must fall within 221 frames of the 441-frame delay.
  EXPECT_GE(firstAt, 441 - 221);
  EXPECT_LE(firstAt, 441 + 221);
  // The swing has moved the repeat off frame 441, so it no longer lands there whole.
  EXPECT_NE(out[2 * 441], 8000);
}

TEST(Filters, ChorusNeverReadsStaleRingFrames) {
  // Fill the whole ring with a loud signal, then go silent: once the
  // delay and swing have passed, nothing but silence may come back, even
  // when the LFO swings the read point to its limit.
  Frames in(2 * 100000, 0);
  // 70,000 loud frames, then 30,000 silent ones.
  for (int32_t i = 0; i < 70000; ++i) in[2 * i] = in[2 * i + 1] = 20000;
  const Frames out = RunText("chorus,delay:5,depth:100,rate:2000,decay:100,wet:100,dry:0", in);
  int32_t peak = 0;
  // Only left samples are checked, starting 442 frames after the loud part ends, which is the
  // margin the test allows for delay plus swing.
  for (int32_t i = 70000 + 2 * 221; i < 100000; ++i) peak = std::max(peak, std::abs(out[2 * i]));
  EXPECT_EQ(peak, 0);
}

// The expected noise is rebuilt with a 32-bit linear congruential generator (multiplier
// 1103515245, increment 12345) from a fixed seed. Each frame draws one value: its low 16 bits are
// centered on zero and scaled by the 8.8 volume. The same n serves both channels.
TEST(Filters, WhiteNoiseFollowsTheGenerator) {
  struct Case {
    const char* text;
    std::function<int64_t(int64_t s, int64_t n)> expect;
  } cases[] = {
      {"noise,amount:100,vol:100,blend:set", [](int64_t, int64_t n) { return n; }},
      {"noise,amount:100,vol:50,blend:add", [](int64_t s, int64_t n) { return s + n; }},
      {"noise,amount:100,vol:100,blend:mul", [](int64_t s, int64_t n) { return s * (n / 16) / 2048; }},
      {"noise,amount:50,vol:100,blend:add", [](int64_t s, int64_t n) { return (128 * s + 128 * (s + n)) / 256; }},
  };
  for (const auto& c : cases) {
    Frames in = Sine(64, 1000, 12000);
    const Frames out = RunText(c.text, in);
    TODFilterChain chain;
    chain.SetFilterText(std::string_view(c.text));
    // A second chain is built only to read the filter's volume field in 8.8 units.
    const int64_t vol = PercentTo88(dynamic_cast<TODFilterWhiteNoise&>(*chain.Filter(0)).FVolume);
    uint32_t x = 0x34ABCD0Eu;
    for (int32_t i = 0; i < 64; ++i) {
      x = x * 1103515245u + 12345u;
      const int64_t n = vol * (int64_t(x & 0xFFFF) - 0x8000) / 256;
      ASSERT_EQ(out[2 * i], c.expect(in[2 * i], n)) << c.text << " frame " << i;
      ASSERT_EQ(out[2 * i + 1], c.expect(in[2 * i + 1], n)) << c.text << " frame " << i;
    }
  }
}

TEST(Filters, MonoVolumeDistortionTable) {
  struct Case {
    const char* text;
    int32_t inL, inR, outL, outR;
  } cases[] = {
      {"mono", 1000, -3000, -1000, -1000},
      {"mono,amount:50", 1000, -3000, 0, -2000},
      {"mono,amount:0", 1000, -3000, 1000, -3000},
      {"volume,range:50", 30000, -30000, 16384, -16384},
      {"volume,range:50", 100000, -5, 16384, -5},
      {"volume,pan:0", 1000, 1000, 1000, 0},
      {"volume,pan:100", 1000, 1000, 0, 1000},
      {"volume,pan:25,vol:200", 1000, 1000, 2000, 1000},
      {"distortion,range:50,foldback:1,vol:100", 20000, -20000, 14576, -14576},
      {"distortion,range:50,foldback:1,vol:100", 60000, -60000, 0, 0},
      {"distortion,range:50,vol:100", 20000, -20000, 16384, -16384},
      {"distortion,range:50,vol:200", 1000, -20000, 2000, -32768},
      {"distortion", 1000, 0, 1398, 0},  // vol 140 -> 358 / 256
  };
  for (const auto& c : cases) {
    // One frame per case; mono and volume need no history.
    const Frames out = RunText(c.text, Frames{c.inL, c.inR});
    EXPECT_EQ(out[0], c.outL) << c.text << " " << c.inL;
    EXPECT_EQ(out[1], c.outR) << c.text << " " << c.inR;
  }
}

TEST(Filters, LargeSumsSaturateInsteadOfWrapping) {
  struct Case {
    const char* text;
    int32_t in;
    int32_t out;
    // A tolerance is needed only for the noise case, where the last sample may sit up to 32,768
    // below the limit.
    int32_t tolerance = 0;
  } cases[] = {
      {"mono", kMax, kMax},
      {"mono", kMin, kMin},
      {"3bandeq,low:1000,mid:1000,high:1000", kMax / 2, kMax},
      {"3bandeq,low:-1000,mid:-1000,high:-1000", kMax / 2, kMin},
      {"distortion,range:400,vol:1000", kMin, -1310720},
      {"noise,amount:100,blend:add", kMax, kMax, 32768},
      {"echo,delay:5,decay:0,wet:1000,dry:1000", kMax, kMax},
      {"reverb,delay:5,decay:0,wet:1000,dry:1000", kMin, kMin},
      {"chorus,delay:5,decay:0,wet:1000,dry:1000", kMax, kMax},
      {"pitchshift,dry:200", kMax, kMax},
  };
  for (const auto& c : cases) {
    // A constant full-scale signal: no output sample may flip to the
    // other sign (a wrap), and the output ends at the limit.
    Frames in(2 * 6000, c.in);
    const Frames out = RunText(c.text, in);
    for (size_t i = 0; i < out.size(); ++i) {
      // Any sample of the opposite sign to the expected limit counts as a wrap.
      ASSERT_FALSE((c.out > 0 && out[i] < 0) || (c.out < 0 && out[i] > 0)) << c.text << " sample " << i << " = " << out[i];
    }
    EXPECT_LE(std::abs(int64_t{out.back()} - c.out), c.tolerance) << c.text;
  }
  // The echo ring itself saturates: full feedback of a full-scale input.
  TODFilterChain chain;
  // Decay 0 feeds back the full signal, so a full-scale input would push the ring past the int32
  // range without saturation. The last sample must sit exactly at kMax.
  chain.SetFilterText(u"echo,delay:5,decay:0,wet:100,dry:0");
  Frames f(2 * 2000, kMax);
  RunChain(chain, f);
  EXPECT_EQ(f.back(), kMax);
}

}  // namespace
}  // namespace kel
