// TPhaseVocoder: a phase-vocoder pitch shifter after Stephan M. Bernsee's
// smbPitchShift.  The signal is cut into Hann-windowed frames of
// `frameSize` samples overlapping `oversampling` times; each frame's bins
// are analysed into magnitude and true frequency, moved to bin k * shift
// with their frequency scaled by shift, resynthesised and overlap-added.
// Output lags input by frameSize - frameSize / oversampling samples.
//
// The frames are real, so each transform runs as a complex FFT of half the
// frame size (even samples as real parts, odd samples as imaginary parts)
// with the usual split step before or after it.
//
// Each pitch shifter owns its work space (TsmbWorkSpace), allocated once
// when it is made; Process never allocates.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/FFT.h"

namespace kel {

// The pitch shifter's running state.
struct TsmbWorkSpace {
  std::vector<float> InFIFO;       // frameSize
  std::vector<float> OutFIFO;      // frameSize
  std::vector<float> FFTWork;      // frameSize / 2 complex values, then frameSize / 2 + 1 bins
  std::vector<float> LastPhase;    // frameSize / 2 + 1
  std::vector<float> SumPhase;     // frameSize / 2 + 1, kept in -pi .. pi
  std::vector<float> OutputAccum;  // 2 * frameSize
  std::vector<float> AnaFreq;      // frameSize
  std::vector<float> AnaMagn;      // frameSize
  std::vector<float> SynFreq;      // frameSize
  std::vector<float> SynMagn;      // frameSize
  int32_t Rover = 0;               // fill position in InFIFO
};

class TPhaseVocoder {
 public:
  // frameSize: power of two 16..8192 (others are rounded down into that
  // range); oversampling: 1..frameSize / 2, a power of two.
  explicit TPhaseVocoder(int32_t frameSize = 2048, int32_t oversampling = 4, double sampleRate = 44100.0);

  // Forgets all running state (silence in, silence out).
  void Reset();

  // Shifts the pitch of `count` samples by `shift` (2 = one octave up);
  // in and out may be the same buffer.  Inputs smaller than 1e-20 in
  // magnitude, infinities and NaNs are taken as 0.
  void Process(double shift, const float* in, float* out, int32_t count);

  int32_t FrameSize() const { return FFrameSize; }
  int32_t Latency() const { return FFrameSize - FStepSize; }
  const TsmbWorkSpace& WorkSpace() const { return FWork; }

 private:
  void ProcessFrame(double shift);
  // Bins 0 .. n/2 of the frame's real samples (in) into bins.
  void RealForward(const float* in, float* half, float* bins);
  // Re(inverse transform) of the one-sided spectrum bins 0 .. n/2 (other
  // bins zero), unscaled, into out[0 .. n - 1]; bins is overwritten.
  void RealInverse(float* bins, float* half, float* out);

  int32_t FFrameSize;
  int32_t FOversampling;
  int32_t FStepSize;
  double FSampleRate;
  TFFT FFFT;                   // frameSize / 2 points
  std::vector<float> FSplit;   // (cos, sin)(2 pi k / frameSize), k = 0 .. frameSize / 2
  std::vector<float> FFrame;   // frameSize real samples
  std::vector<float> FWindow;  // Hann window, frameSize
  TsmbWorkSpace FWork;
};

}  // namespace kel
