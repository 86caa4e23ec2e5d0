/*
 * Implements the three delay-line filters, which share the echo's stereo ring and its read and
 * write positions. SetDefault and SetParam set the fields. Apply turns the delay into frames and
 * lays out the ring again only when the delay changed. Each Process call reads the echo at the
 * read position and writes the input plus the echo times the feedback at the write position. It
 * then mixes the echo with the dry input, and it stores the positions back so the tail runs on
 * into the next call. The reverb passes each echo through a one-pole filter; the chorus reads at a
 * fractional point swung by a sine table.
 */
#include "sound/FilterEcho.h"

#include <algorithm>
#include <array>
#include <numbers>

namespace kel {

namespace {

// Masking by kRingFrames - 1 (65,535) wraps a position only because kRingFrames is a power of two.
constexpr int32_t kRingMask = TODFilterEcho::kRingFrames - 1;

// sin(2 pi k / 4096), k = 0..4095.
const std::array<float, 4096>& ChorusSine() {
  // Filled once, on the first call, and shared by every chorus object afterwards.
  static const std::array<float, 4096> table = [] {
    std::array<float, 4096> t{};
    for (int k = 0; k < 4096; ++k) t[k] = static_cast<float>(std::sin(2.0 * std::numbers::pi * k / 4096.0));
    return t;
  }();
  return table;
}

}  // namespace

// ---- echo

TODFilterEcho::TODFilterEcho() : FDelayBuffer(2 * kRingFrames, 0) {}

void TODFilterEcho::SetDefault() {
  FWet = 50;
  FDry = 50;
  FDecay = 50;
  FDelay = 100;
  FMix = TODFilterMix::Normal;
}

void TODFilterEcho::SetParam(std::u16string_view name, std::u16string_view value) {
  if (name == u"decay") FDecay = FilterParamInt(value, 50, 0, 100);
  else if (name == u"delay") FDelay = FilterParamInt(value, 0, 5, 1000);
  else if (name == u"wet") FWet = FilterParamInt(value, 0, 0, 1000);
  else if (name == u"dry") FDry = FilterParamInt(value, 0, 0, 1000);
  else if (name == u"mix") FMix = ParseFilterMix(value);
}

void TODFilterEcho::Apply() {
  // FAppliedDelay starts at -1, so the first Apply always lays out the ring; later calls with the
  // same delay leave the tail running.
  if (FDelay == FAppliedDelay) return;
  FAppliedDelay = FDelay;
  // At most 1000 ms = 44,100 frames, well inside the ring.
  FDelaySample = static_cast<int32_t>(FDelay * double(kFilterSampleRate) / 1000.0 + 0.5);
  std::fill(FDelayBuffer.begin(), FDelayBuffer.end(), 0);
  FDelayReadPos = 0;
  // The write position leads the read position by FDelaySample, so a frame written now is read
  // back that many frames later.
  FDelayWritePos = FDelaySample & kRingMask;
}

void TODFilterEcho::Process(int32_t* frames, int32_t count) {
  // Example: decay 50 gives (100 - 50) * 256 / 100 = 128, so each repeat comes back at half level.
  const int64_t fb = Feedback88();
  const int32_t dry = PercentTo88(FDry);
  const TODWetGains wet = WetGains(FMix, PercentTo88(FWet));
  int32_t* ring = FDelayBuffer.data();
  int32_t rd = FDelayReadPos, wr = FDelayWritePos;
  for (int32_t i = 0; i < 2 * count; i += 2) {
    // The echo is read before this frame's write, so the read always sees sound written
    // FDelaySample frames earlier.
    const int32_t eL = ring[2 * rd], eR = ring[2 * rd + 1];
    // eL * fb is an int64 product, so the sum is formed in 64 bits and saturated before it is
    // stored.
    ring[2 * wr] = SaturateInt32(frames[i] + eL * fb / 256);
    ring[2 * wr + 1] = SaturateInt32(frames[i + 1] + eR * fb / 256);
    frames[i] = MixWetDry(frames[i], eL, dry, wet.Left);
    frames[i + 1] = MixWetDry(frames[i + 1], eR, dry, wet.Right);
    // Both positions advance together, which keeps their distance at FDelaySample for the life of
    // the layout.
    rd = (rd + 1) & kRingMask;
    wr = (wr + 1) & kRingMask;
  }
  FDelayReadPos = rd;
  FDelayWritePos = wr;
}

// ---- reverb

void TODFilterReverb::SetDefault() {
  // The reverb starts from the echo's starting values and adds its own room frequency.
  TODFilterEcho::SetDefault();
  FRoomFreq = 600;
}

void TODFilterReverb::SetParam(std::u16string_view name, std::u16string_view value) {
  // Any other name falls through to the echo's parameters.
  if (name == u"roomfreq") FRoomFreq = FilterParamInt(value, 600, 20, 40000);
  else TODFilterEcho::SetParam(name, value);
}

void TODFilterReverb::Apply() {
  // The base Apply runs first, so a changed delay lays out the ring before the filter coefficient
  // is set.
  TODFilterEcho::Apply();
  // 2 sin(pi f / 44100) passes 1 at f = 7350 Hz; above that the one-pole
  // "low pass" boosts high frequencies (without bound at 22050 Hz), and in
  // the feedback loop the reverb would build up to full scale.  Capped at
  // 1, a high room frequency simply passes the repeats unfiltered.
  FLowFreq = std::min(1.0, 2.0 * std::sin(std::numbers::pi * FRoomFreq / kFilterSampleRate));
}

void TODFilterReverb::Process(int32_t* frames, int32_t count) {
  const int64_t fb = Feedback88();
  const int32_t dry = PercentTo88(FDry);
  const TODWetGains wet = WetGains(FMix, PercentTo88(FWet));
  const double c = FLowFreq;
  int32_t* ring = FDelayBuffer.data();
  int32_t rd = FDelayReadPos, wr = FDelayWritePos;
  double lowL = FLowBufL, lowR = FLowBufR;
  for (int32_t i = 0; i < 2 * count; i += 2) {
    // The filter state moves toward the ring frame by the fraction c; with c = 1 the state equals
    // the ring frame, so the echo passes unfiltered.
    lowL = FlushDenormal(lowL + (ring[2 * rd] - lowL) * c);
    lowR = FlushDenormal(lowR + (ring[2 * rd + 1] - lowR) * c);
    // The filtered value is truncated and saturated before it enters the integer feedback and mix.
    const int64_t eL = TruncSaturate(lowL), eR = TruncSaturate(lowR);
    ring[2 * wr] = SaturateInt32(frames[i] + eL * fb / 256);
    ring[2 * wr + 1] = SaturateInt32(frames[i + 1] + eR * fb / 256);
    frames[i] = MixWetDry(frames[i], static_cast<int32_t>(eL), dry, wet.Left);
    frames[i + 1] = MixWetDry(frames[i + 1], static_cast<int32_t>(eR), dry, wet.Right);
    rd = (rd + 1) & kRingMask;
    wr = (wr + 1) & kRingMask;
  }
  // The filter state is stored back so the next call continues the same curve.
  FLowBufL = lowL;
  FLowBufR = lowR;
  FDelayReadPos = rd;
  FDelayWritePos = wr;
}

// ---- chorus

void TODFilterChorus::SetDefault() {
  TODFilterEcho::SetDefault();
  // The chorus replaces the echo's starting delay: 40 ms, or 1,764 frames once applied.
  FDelay = 40;
  FRate = 80;
  FDepth = 30;
}

void TODFilterChorus::SetParam(std::u16string_view name, std::u16string_view value) {
  if (name == u"rate") FRate = FilterParamInt(value, 100, 0, 2000);
  else if (name == u"depth") FDepth = FilterParamInt(value, 100, 0, 100);
  else TODFilterEcho::SetParam(name, value);
}

void TODFilterChorus::Process(int32_t* frames, int32_t count) {
  const auto& sine = ChorusSine();
  const int64_t fb = Feedback88();
  const int32_t dry = PercentTo88(FDry);
  const TODWetGains wet = WetGains(FMix, PercentTo88(FWet));
  // Example: rate 80 advances the phase 0.8 per frame, so one sweep takes 44100 / 0.8 = 55,125
  // frames, about 1.25 s.
  const double step = FRate * 0.01;
  // The swing may reach the delay, but never the write position itself:
  // that frame (and the next) still holds sound from 65,536 frames ago.
  const double swing = std::min(FDepth * 44.1 * 0.5, double(FDelaySample - 1));
  int32_t* ring = FDelayBuffer.data();
  int32_t rd = FDelayReadPos, wr = FDelayWritePos;
  double phase = FSweep;
  for (int32_t i = 0; i < 2 * count; i += 2) {
    phase += step;
    // The phase stays in 0 .. 44100, which maps onto the 4,096 table entries.
    if (phase >= kFilterSampleRate) phase -= kFilterSampleRate;
    // Rounding can reach 4096; the mask maps it back to entry 0.
    const int32_t idx = static_cast<int32_t>(4096.0 * phase / kFilterSampleRate + 0.5) & 4095;
    const double o = swing * sine[idx];
    // Read point in 1/256 frames: integer frame and 8-bit fraction.
    const int64_t p = static_cast<int64_t>(std::floor((rd + o) * 256.0));
    // Example: rd = 100 and o = -10.25 give p = 22,976, so f0 = 89 and frac = 192, reading three
    // quarters of the way from frame 89 to frame 90.
    const int32_t f0 = static_cast<int32_t>((p >> 8) & kRingMask);
    const int32_t f1 = (f0 + 1) & kRingMask;
    const int64_t frac = p & 255;
    // Linear interpolation between the two neighbouring ring frames, in 64 bits.
    const int64_t eL = ring[2 * f0] + (int64_t{ring[2 * f1]} - ring[2 * f0]) * frac / 256;
    const int64_t eR = ring[2 * f0 + 1] + (int64_t{ring[2 * f1 + 1]} - ring[2 * f0 + 1]) * frac / 256;
    const int32_t fed = SaturateInt32(frames[i] + eL * fb / 256);
    ring[2 * wr] = fed;
    ring[2 * wr + 1] = fed;
    frames[i] = MixWetDry(frames[i], static_cast<int32_t>(eL), dry, wet.Left);
    frames[i + 1] = MixWetDry(frames[i + 1], static_cast<int32_t>(eR), dry, wet.Right);
    rd = (rd + 1) & kRingMask;
    wr = (wr + 1) & kRingMask;
  }
  // The sweep phase is stored back, so the next call continues the same LFO cycle.
  FSweep = phase;
  FDelayReadPos = rd;
  FDelayWritePos = wr;
}

}  // namespace kel
