// Floating-point parts of the filter chain: the equaliser's frequency
// response, the FFT, the phase-vocoder pitch shifter, the automatic gain
// control, and denormal-free decaying states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "sound/AGC.h"
#include "sound/FFT.h"
#include "sound/FilterAGC.h"
#include "sound/Filter3BandEQ.h"
#include "sound/FilterChain.h"
#include "sound/FilterEcho.h"
#include "sound/PhaseVocoder.h"

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kel {
namespace {

using Frames = std::vector<int32_t>;
using cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;

Frames Sine(int32_t frames, double freq, double amplitude) {
  Frames f(2 * size_t(frames));
  for (int32_t i = 0; i < frames; ++i)
    f[2 * i] = f[2 * i + 1] = static_cast<int32_t>(std::lround(amplitude * std::sin(2 * kPi * freq * i / 44100)));
  return f;
}

void RunChain(TODFilterChain& chain, Frames& f) {
  const int32_t total = static_cast<int32_t>(f.size() / 2);
  for (int32_t at = 0; at < total; at += 2048) chain.Process(f.data() + 2 * size_t(at), std::min(2048, total - at));
}

// Amplitude of the component at freq in the left channel of frames [from, to).
double Amplitude(const Frames& f, int32_t from, int32_t to, double freq) {
  cd sum = 0;
  for (int32_t i = from; i < to; ++i) sum += double(f[2 * i]) * std::polar(1.0, -2 * kPi * freq * i / 44100);
  return 2.0 * std::abs(sum) / (to - from);
}

bool Subnormal(double v) { return std::fpclassify(v) == FP_SUBNORMAL; }

// ---- equaliser

TEST(ThreeBandEQ, UnityGainsDelayByThreeSamples) {
  TODFilterChain chain;
  ASSERT_TRUE(chain.SetFilterText(u"3bandeq,low:100,mid:100,high:100,lfreq:300,hfreq:9000"));
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> dist(-2000000000, 2000000000);
  Frames in(2 * 5000);
  for (auto& s : in) s = dist(rng);
  Frames out = in;
  RunChain(chain, out);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i < 6 ? 0 : in[i - 6]) << i;
}

TEST(ThreeBandEQ, FrequencyResponseMatchesTheAnalyticOne) {
  const double gl = 200, gm = 50, gh = 150;  // percent
  const double cl = 2 * std::sin(kPi * 880 / 44100), ch = 2 * std::sin(kPi * 6400 / 44100);
  // Four cascaded one-pole low passes y += c (x - y): (c / (1 - (1 - c) z^-1))^4.
  auto lowPass = [](double c, cd z1) { return std::pow(c / (1.0 - (1.0 - c) * z1), 4); };
  for (double freq : {100.0, 440.0, 1000.0, 2000.0, 5000.0, 8000.0, 12000.0, 16000.0}) {
    const cd z1 = std::polar(1.0, -2 * kPi * freq / 44100);
    const cd hl = lowPass(cl, z1), hh = lowPass(ch, z1), z3 = z1 * z1 * z1;
    // low band l, middle q3 - l, high s3 - q3
    const double expected = std::abs(gl * hl + gm * (hh - hl) + gh * (z3 - hh)) / 100;
    TODFilterChain chain;
    chain.SetFilterText(u"3bandeq,low:200,mid:50,high:150");
    Frames f = Sine(44100, freq, 10000);
    RunChain(chain, f);
    const double measured = Amplitude(f, 22050, 44100, freq) / 10000;
    EXPECT_NEAR(measured, expected, 0.005 * expected + 0.001) << freq << " Hz";
  }
}

// ---- FFT

TEST(FFT, MatchesADirectDFT) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(-1, 1);
  for (int32_t n : {2, 8, 256, 2048}) {
    TFFT fft(n);
    ASSERT_EQ(fft.Points(), n);
    std::vector<float> data(2 * size_t(n));
    for (auto& v : data) v = dist(rng);
    const std::vector<float> in = data;
    fft.Transform(data.data(), TFFTDirection::Forward);
    double worst = 0;
    for (int32_t k = 0; k < n; ++k) {
      cd sum = 0;
      for (int32_t j = 0; j < n; ++j) sum += cd(in[2 * j], in[2 * j + 1]) * std::polar(1.0, -2 * kPi * double(j) * k / n);
      worst = std::max(worst, std::abs(sum - cd(data[2 * k], data[2 * k + 1])));
    }
    EXPECT_LT(worst, 1e-5 * n) << n;
    // Inverse of forward is n times the input.
    fft.Transform(data.data(), TFFTDirection::Inverse);
    for (int32_t j = 0; j < 2 * n; ++j) ASSERT_NEAR(data[j] / n, in[j], 1e-5) << n;
  }
  EXPECT_EQ(TFFT(300).Points(), 256);
  EXPECT_EQ(TFFT(0).Points(), 2);
}

TEST(FFT, SpectrumGraphOfStereoFrames) {
  // Left as real part, right as imaginary part, Hamming windowed, bins i
  // and 255 - i weighted.
  std::vector<int16_t> frames(512);
  for (int32_t k = 0; k < 256; ++k) {
    frames[2 * k] = static_cast<int16_t>(12000 * std::sin(2 * kPi * 10 * k / 256));
    frames[2 * k + 1] = static_cast<int16_t>(5000 * std::cos(2 * kPi * 37 * k / 256) + (k % 7) * 100);
  }
  TFFT fft(256);
  std::vector<float> graph(256);
  fft.Graph(frames.data(), graph.data());
  for (int32_t i = 0; i < 128; ++i) {
    const double v = std::pow(0.85, i / 128.0);
    const double w = (v + (1 - v) * 0.025) / 150;
    for (int side = 0; side < 2; ++side) {
      const int32_t bin = side == 0 ? i : 255 - i;
      cd sum = 0;
      for (int32_t j = 0; j < 256; ++j) {
        const double win = 0.54 - 0.46 * std::cos(2 * kPi * j / 255);
        sum += cd(frames[2 * j], frames[2 * j + 1]) * win * std::polar(1.0, -2 * kPi * double(j) * bin / 256);
      }
      const double expected = (std::fabs(sum.real()) + std::fabs(sum.imag())) * w * 0.5;
      ASSERT_NEAR(graph[2 * i + side], expected, 1e-3 * expected + 1e-2) << i << " side " << side;
    }
  }
  // The 32-bit form gives the same graph.
  std::vector<int32_t> wide(frames.begin(), frames.end());
  std::vector<float> graph32(256);
  fft.Graph(wide.data(), graph32.data());
  EXPECT_EQ(graph, graph32);
}

// ---- pitch shift

double PeakFrequency(const Frames& f, int32_t from) {
  constexpr int32_t n = 8192;
  TFFT fft(n);
  std::vector<float> data(2 * n);
  for (int32_t i = 0; i < n; ++i) data[2 * i] = float(f[2 * (from + i)] * (0.5 - 0.5 * std::cos(2 * kPi * i / n)));
  fft.Transform(data.data(), TFFTDirection::Forward);
  int32_t best = 1;
  double bestMag = 0;
  for (int32_t k = 1; k < n / 2; ++k) {
    const double mag = std::hypot(data[2 * k], data[2 * k + 1]);
    if (mag > bestMag) bestMag = mag, best = k;
  }
  return best * 44100.0 / n;
}

TEST(PitchShift, MovesASineToThePitchRatio) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {{"pitchshift,pitch:150,wet:100", 660}, {"pitchshift,pitch:200,wet:100", 880},
               {"pitchshift,pitch:50,wet:100", 220}, {"pitchshift,pitch:100,wet:100", 440}};
  for (const auto& c : cases) {
    TODFilterChain chain;
    ASSERT_TRUE(chain.SetFilterText(std::string_view(c.text)));
    Frames f = Sine(44100, 440, 8000);
    RunChain(chain, f);
    EXPECT_NEAR(PeakFrequency(f, 44100 - 8192), c.expected, 6.0) << c.text;
    // Both channels carry the same effect; the level stays near the input's.
    EXPECT_EQ(f[2 * 30000], f[2 * 30000 + 1]);
    const double level = Amplitude(f, 44100 - 8820, 44100, c.expected);
    // (Shifting down adds neighbouring bins into one, so the level rises.)
    EXPECT_GT(level, 8000 * 0.5) << c.text;
    EXPECT_LT(level, 8000 * 2.0) << c.text;
  }
}

TEST(PitchShift, UnitShiftKeepsTheSine) {
  // Shift 1 resynthesises the same sine (its phase restarts, so compare
  // against the best-fitting sine of that frequency, not sample by sample).
  TPhaseVocoder pv(2048, 4, 44100);
  ASSERT_EQ(pv.Latency(), 1536);
  std::vector<float> in(20000), out(20000);
  const double w = 2 * kPi * 1000 / 44100;
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(0.5 * std::sin(w * double(i)));
  pv.Process(1.0, in.data(), out.data(), 7000);
  pv.Process(1.0, in.data() + 7000, out.data() + 7000, 13000);
  const int32_t from = 7644, to = from + 28 * 441;  // whole periods
  cd a = 0;
  for (int32_t i = from; i < to; ++i) a += double(out[i]) * std::polar(1.0, -w * i);
  a *= 2.0 / (to - from);
  // The overlap-added squared Hann windows sum to 1.5 at oversampling 4,
  // and the resynthesis keeps that gain (the filter's default wet of 70 %
  // brings it back to about unity).
  EXPECT_NEAR(std::abs(a), 0.75, 0.02);
  double residual = 0;
  for (int32_t i = from; i < to; ++i) {
    const double fit = (a * std::polar(1.0, w * i)).real();
    residual += (out[i] - fit) * (out[i] - fit);
  }
  EXPECT_LT(std::sqrt(residual / (to - from)), 0.01);
}

// ---- automatic gain control

TEST(AGC, GainFollowsTheLevel) {
  // A quiet-but-not-silent sine is raised toward the target.
  TAGC agc;
  agc.Setup(1.0, 10, 800, 30000);
  std::vector<int32_t> s(400000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int32_t(3000 * std::sin(2 * kPi * 440 * double(i / 2) / 44100));
  agc.Process(s.data(), int32_t(s.size()));
  EXPECT_GT(agc.Gain(), 2.0);
  int32_t peak = 0;
  for (size_t i = s.size() - 20000; i < s.size(); ++i) peak = std::max(peak, std::abs(s[i]));
  EXPECT_LT(peak, 40000);

  // A sample at the target lowers the gain at once by rate * |y| / target.
  agc.Setup(1.0, 10, 800, 30000);
  int32_t loud[1] = {30000};
  agc.Process(loud, 1);
  EXPECT_NEAR(agc.Gain(), 0.9, 1e-12);

  // A long quiet run pulls the gain back toward 1.
  agc.Setup(3.0, 10, 800, 30000);
  std::vector<int32_t> hush(300000, 100);
  agc.Process(hush.data(), int32_t(hush.size()));
  EXPECT_NEAR(agc.Gain(), 1.0, 0.05);

  // quiet >= target switches the control off.
  agc.Setup(2.0, 10, 30000, 20000);
  int32_t same[2] = {1234, -999};
  agc.Process(same, 2);
  EXPECT_EQ(same[0], 1234);
  EXPECT_EQ(same[1], -999);
}

TEST(AGC, SilenceAndHugeSamplesKeepTheGainSane) {
  // Silence that does not count as quiet (quiet 0) leaves a peak of 0:
  // the gain must not jump to infinity.
  TAGC agc;
  agc.Setup(1.5, 10, 0, 30000);
  std::vector<int32_t> zero(100000, 0);
  agc.Process(zero.data(), int32_t(zero.size()));
  EXPECT_DOUBLE_EQ(agc.Gain(), 1.5);
  int32_t one[1] = {1000};
  agc.Process(one, 1);
  EXPECT_EQ(one[0], 1500);

  // A sample far above a tiny target cannot turn the gain negative.
  agc.Setup(1.0, 10, 0, 10);
  int32_t big[3] = {1 << 30, 5000, -5000};
  agc.Process(big, 3);
  EXPECT_GE(agc.Gain(), 0.0);
  EXPECT_GE(big[1], 0);
  EXPECT_LE(big[2], 0);

  // The 16-bit form clamps to +-32760; the 32-bit form saturates.
  agc.Setup(4.0, 1000, 0, 32700);
  int16_t s16[2] = {20000, -20000};
  agc.Process(s16, 2);
  EXPECT_EQ(s16[0], 32760);
  EXPECT_EQ(s16[1], -32760);
  for (int32_t x : {2000000000, -2000000000}) {
    agc.Setup(4.0, 1000, 0, 32700);
    int32_t s32[1] = {x};
    agc.Process(s32, 1);
    EXPECT_EQ(s32[0], x > 0 ? INT32_MAX : INT32_MIN);
  }
}

TEST(AGC, NewLevelsKeepTheRunningGain) {
  TODFilterChain chain;
  chain.SetFilterText(u"agc,rate:10");
  Frames loud(2 * 100, 31000);
  RunChain(chain, loud);
  auto& agc = dynamic_cast<TODFilterAGC&>(*chain.Filter(0));
  const double lowered = agc.FAGC.Gain();
  EXPECT_LT(lowered, 0.95);
  chain.SetFilterText(u"agc,rate:20,target:20000");
  EXPECT_EQ(chain.Filter(0), &agc);
  EXPECT_DOUBLE_EQ(agc.FAGC.Gain(), lowered);
  // A new starting gain starts the control again.
  chain.SetFilterText(u"agc,rate:20,target:20000,gain:200");
  EXPECT_DOUBLE_EQ(agc.FAGC.Gain(), 2.0);
}

// ---- denormals

TEST(Denormals, DecayingStatesStayNormal) {
  // Filters called directly (without the chain's flush-to-zero scope):
  // an impulse followed by a long silence decays every state to zero
  // without passing through subnormal values.
  TODFilter3BandEQ eq;
  eq.SetDefault();
  eq.SetParam(u"lfreq", u"50");
  eq.Apply();
  TODFilterReverb reverb;
  reverb.SetDefault();
  reverb.SetParam(u"decay", u"100");
  reverb.Apply();
  Frames f(2 * 4096, 0);
  f[0] = f[1] = 30000;
  for (int block = 0; block < 100; ++block) {
    Frames a = f, b = f;
    eq.Process(a.data(), 4096);
    reverb.Process(b.data(), 4096);
    f[0] = f[1] = 0;
    for (const auto* s : {&eq.StateL(), &eq.StateR()})
      for (double v : {s->f1p0, s->f1p1, s->f1p2, s->f1p3, s->f2p0, s->f2p1, s->f2p2, s->f2p3})
        ASSERT_FALSE(Subnormal(v)) << "block " << block;
    ASSERT_FALSE(Subnormal(reverb.FLowBufL));
    ASSERT_FALSE(Subnormal(reverb.FLowBufR));
  }
  EXPECT_EQ(eq.StateL().f1p3, 0.0);
  EXPECT_EQ(reverb.FLowBufL, 0.0);
}

TEST(Denormals, SubnormalInputGivesNoSubnormalOutput) {
  TPhaseVocoder pv(2048, 4, 44100);
  std::vector<float> in(16384), out(16384);
  for (size_t i = 0; i < in.size(); ++i) in[i] = (i % 2 ? 1 : -1) * 1e-40f * float(i % 13 + 1);
  ASSERT_TRUE(std::fpclassify(in[5]) == FP_SUBNORMAL);
  pv.Process(1.5, in.data(), out.data(), int32_t(in.size()));
  for (float v : out) ASSERT_FALSE(std::fpclassify(v) == FP_SUBNORMAL);
  for (float v : pv.WorkSpace().OutputAccum) ASSERT_FALSE(std::fpclassify(v) == FP_SUBNORMAL);
}

#if defined(__x86_64__) || defined(__SSE__)
TEST(Denormals, ChainRestoresTheCallersFloatingPointMode) {
  // The chain flushes denormals while it runs, and only then.
  const unsigned before = _mm_getcsr();
  TODFilterChain chain;
  chain.SetFilterText(u"3bandeq\\reverb");
  Frames f = Sine(3000, 440, 1000);
  RunChain(chain, f);
  // The control bits (rounding, flush modes, masks) come back; the status
  // bits the arithmetic raised on the way may stay.
  constexpr unsigned kStatusBits = 0x3F;
  EXPECT_EQ(_mm_getcsr() & ~kStatusBits, before & ~kStatusBits);
}
#endif

}  // namespace
}  // namespace kel
