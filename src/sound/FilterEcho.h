// Delay-line filters: TODFilterEcho ("echo"), TODFilterReverb ("reverb",
// an echo whose repeats pass a one-pole low pass) and TODFilterChorus
// ("chorus", an echo read at a point swung by a sine LFO).
//
// Each holds a ring of 65,536 stereo 32-bit frames allocated with the
// filter, so playing never allocates.  The write position runs `delay`
// frames ahead of the read position; a frame written is the input plus the
// echo scaled by the feedback (100 - decay) %.  Changing "delay" clears the
// ring; other parameter changes keep the echo tail running.  Sums are
// formed in 64 bits and saturated, so full feedback cannot wrap around.
#pragma once

#include <vector>

#include "sound/FilterBase.h"

namespace kel {

class TODFilterEcho : public TODFilterBase {
 public:
  static constexpr int32_t kRingFrames = 65536;

  TODFilterEcho();
  void SetDefault() override;
  void Apply() override;
  std::u16string_view Name() const override { return u"echo"; }
  void SetParam(std::u16string_view name, std::u16string_view value) override;
  void Process(int32_t* frames, int32_t count) override;

  int32_t FWet = 50;     // percent
  int32_t FDry = 50;     // percent
  int32_t FDecay = 50;   // percent lost per repeat
  int32_t FDelay = 100;  // ms
  TODFilterMix FMix = TODFilterMix::Normal;
  int32_t FDelaySample = 0;           // delay in frames (as applied)
  std::vector<int32_t> FDelayBuffer;  // kRingFrames interleaved stereo frames
  int32_t FDelayReadPos = 0;
  int32_t FDelayWritePos = 0;

 protected:
  // Feedback gain in 8.8.
  int32_t Feedback88() const { return (100 - FDecay) * 256 / 100; }

 private:
  int32_t FAppliedDelay = -1;  // FDelay the ring was last laid out for
};

class TODFilterReverb final : public TODFilterEcho {
 public:
  void SetDefault() override;
  void Apply() override;
  std::u16string_view Name() const override { return u"reverb"; }
  void SetParam(std::u16string_view name, std::u16string_view value) override;
  void Process(int32_t* frames, int32_t count) override;

  int32_t FRoomFreq = 600;  // low-pass corner, Hz
  double FLowFreq = 0;      // low-pass coefficient 2 sin(pi roomfreq / 44100), at most 1
  double FLowBufL = 0;      // low-pass state per channel
  double FLowBufR = 0;
};

class TODFilterChorus final : public TODFilterEcho {
 public:
  void SetDefault() override;
  std::u16string_view Name() const override { return u"chorus"; }
  void SetParam(std::u16string_view name, std::u16string_view value) override;
  void Process(int32_t* frames, int32_t count) override;

  int32_t FRate = 80;   // LFO speed: the phase advances rate / 100 per frame
  int32_t FDepth = 30;  // swing, in units of 0.5 ms (less than the delay)
  double FSweep = 0;    // LFO phase, 0 .. 44100
};

}  // namespace kel
