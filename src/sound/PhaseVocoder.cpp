#include "sound/PhaseVocoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "sound/FilterBase.h"

namespace kel {

namespace {

int32_t FrameSizeFor(int32_t n) {
  n = std::clamp(n, 16, 8192);
  int32_t p = 16;
  while (p * 2 <= n) p *= 2;
  return p;
}

int32_t OversamplingFor(int32_t o, int32_t frameSize) {
  o = std::clamp(o, 1, frameSize / 2);
  int32_t p = 1;
  while (p * 2 <= o) p *= 2;
  return p;
}

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// atan2 to about 1e-5 radians (a rational fit on the first octant folded
// out to the full circle); 0 at the origin.  Written without branches so
// that the bin loops vectorise.
inline float FastAtan2(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float hi = ax > ay ? ax : ay, lo = ax > ay ? ay : ax;
  const float a = lo / (hi > 1e-30f ? hi : 1e-30f);  // 0 / 1e-30 at the origin
  const float s = a * a;
  float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
  r = ay > ax ? 1.57079637f - r : r;
  r = x < 0.0f ? 3.14159274f - r : r;
  return y < 0.0f ? -r : r;
}

// sin and cos of an angle in -pi .. pi by Taylor polynomials on
// 0 .. pi/2 (errors below 1e-7).
inline void FastSinCos(float a, float& sinA, float& cosA) {
  const float ax = std::fabs(a);
  const bool back = ax > 1.57079637f;
  const float x = back ? 3.14159274f - ax : ax;
  const float x2 = x * x;
  const float sinX =
      x * (1.0f + x2 * (-1.0f / 6 + x2 * (1.0f / 120 + x2 * (-1.0f / 5040 + x2 * (1.0f / 362880 + x2 * (-1.0f / 39916800))))));
  const float cosX =
      1.0f + x2 * (-0.5f + x2 * (1.0f / 24 + x2 * (-1.0f / 720 + x2 * (1.0f / 40320 + x2 * (-1.0f / 3628800 + x2 * (1.0f / 479001600))))));
  sinA = a < 0.0f ? -sinX : sinX;
  cosA = back ? -cosX : cosX;
}

// The angle moved into -pi .. pi by whole turns.
inline float WrapPhase(float a) {
  const float turns = a * static_cast<float>(1.0 / kTwoPi);
  const float whole = static_cast<float>(static_cast<int32_t>(turns + (turns >= 0 ? 0.5f : -0.5f)));
  return a - whole * static_cast<float>(kTwoPi);
}

}  // namespace

TPhaseVocoder::TPhaseVocoder(int32_t frameSize, int32_t oversampling, double sampleRate)
    : FFrameSize(FrameSizeFor(frameSize)),
      FOversampling(OversamplingFor(oversampling, FFrameSize)),
      FStepSize(FFrameSize / FOversampling),
      FSampleRate(sampleRate > 0 && std::isfinite(sampleRate) ? sampleRate : 44100.0),
      FFFT(FFrameSize / 2) {
  const int32_t n = FFrameSize;
  FSplit.resize(n + 2);
  for (int32_t k = 0; k <= n / 2; ++k) {
    FSplit[2 * k] = static_cast<float>(std::cos(kTwoPi * k / n));
    FSplit[2 * k + 1] = static_cast<float>(std::sin(kTwoPi * k / n));
  }
  FFrame.resize(n);
  FWindow.resize(n);
  for (int32_t k = 0; k < n; ++k) FWindow[k] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * k / n));
  FWork.InFIFO.resize(n);
  FWork.OutFIFO.resize(n);
  FWork.FFTWork.resize(2 * size_t(n) + 2);
  FWork.LastPhase.resize(n / 2 + 1);
  FWork.SumPhase.resize(n / 2 + 1);
  FWork.OutputAccum.resize(2 * size_t(n));
  FWork.AnaFreq.resize(n);
  FWork.AnaMagn.resize(n);
  FWork.SynFreq.resize(n);
  FWork.SynMagn.resize(n);
  Reset();
}

void TPhaseVocoder::Reset() {
  for (auto* v : {&FWork.InFIFO, &FWork.OutFIFO, &FWork.FFTWork, &FWork.LastPhase, &FWork.SumPhase, &FWork.OutputAccum,
                  &FWork.AnaFreq, &FWork.AnaMagn, &FWork.SynFreq, &FWork.SynMagn})
    std::fill(v->begin(), v->end(), 0.0f);
  FWork.Rover = Latency();
}

void TPhaseVocoder::Process(double shift, const float* in, float* out, int32_t count) {
  if (!(shift > 0) || !std::isfinite(shift)) shift = 1.0;
  const int32_t latency = Latency();
  for (int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    FWork.InFIFO[FWork.Rover] = std::isfinite(x) ? FlushDenormal(x) : 0.0f;
    out[i] = FWork.OutFIFO[FWork.Rover - latency];
    if (++FWork.Rover >= FFrameSize) {
      FWork.Rover = latency;
      ProcessFrame(shift);
    }
  }
}

void TPhaseVocoder::ProcessFrame(double shift) {
  const int32_t n = FFrameSize;
  const int32_t half = n / 2;
  const float freqPerBin = static_cast<float>(FSampleRate / n);
  const float binPerFreq = 1.0f / freqPerBin;
  const float osamp = static_cast<float>(FOversampling);
  const float phasePerBinStep = static_cast<float>(kTwoPi / FOversampling);  // turn / oversampling
  const float turnPerSample = static_cast<float>(kTwoPi / n);
  const int32_t mask = n - 1;  // n is a power of two
  float* packed = FWork.FFTWork.data();
  float* work = packed + n;  // bins 0 .. n/2 as (re, im)

  // Analysis: magnitude and true frequency of every bin from the phase
  // advance since the last frame, less the advance expected for the bin
  // centre (k * step / n turns, taken modulo one turn in integers).
  for (int32_t k = 0; k < n; ++k) FFrame[k] = FWork.InFIFO[k] * FWindow[k];
  RealForward(FFrame.data(), packed, work);
  for (int32_t k = 0; k <= half; ++k) {
    const float re = work[2 * k], im = work[2 * k + 1];
    const float magn = 2.0f * std::sqrt(re * re + im * im);
    const float phase = FastAtan2(im, re);
    const float expected = turnPerSample * float((k * FStepSize) & mask);
    const float d = WrapPhase(phase - FWork.LastPhase[k] - expected);
    FWork.LastPhase[k] = phase;
    // Deviation from the bin centre in bins, then the true frequency.
    FWork.AnaMagn[k] = magn;
    FWork.AnaFreq[k] = (float(k) + osamp * d * static_cast<float>(1.0 / kTwoPi)) * freqPerBin;
  }

  // Pitch shifting: bin k moves to bin k * shift with its frequency scaled.
  std::fill(FWork.SynMagn.begin(), FWork.SynMagn.end(), 0.0f);
  std::fill(FWork.SynFreq.begin(), FWork.SynFreq.end(), 0.0f);
  const float fshift = static_cast<float>(shift);
  for (int32_t k = 0; k <= half; ++k) {
    const double target = k * shift;
    if (target > half) break;
    const int32_t index = static_cast<int32_t>(target);
    FWork.SynMagn[index] += FWork.AnaMagn[k];
    FWork.SynFreq[index] = FWork.AnaFreq[k] * fshift;
  }

  // Synthesis: advance each bin's running phase by its frequency.
  for (int32_t k = 0; k <= half; ++k) {
    const float magn = FWork.SynMagn[k];
    const float deviation = FWork.SynFreq[k] * binPerFreq - float(k);
    const float expected = turnPerSample * float((k * FStepSize) & mask);
    // Kept within -pi .. pi so that float precision never erodes it.
    const float sum = WrapPhase(FWork.SumPhase[k] + phasePerBinStep * deviation + expected);
    FWork.SumPhase[k] = sum;
    float sinSum, cosSum;
    FastSinCos(sum, sinSum, cosSum);
    work[2 * k] = magn * cosSum;
    work[2 * k + 1] = magn * sinSum;
  }
  RealInverse(work, packed, FFrame.data());
  const float scale = 2.0f / float(half * FOversampling);
  for (int32_t k = 0; k < n; ++k) FWork.OutputAccum[k] += scale * FWindow[k] * FFrame[k];
  std::copy_n(FWork.OutputAccum.begin(), FStepSize, FWork.OutFIFO.begin());
  std::memmove(FWork.OutputAccum.data(), FWork.OutputAccum.data() + FStepSize, sizeof(float) * n);
  std::memmove(FWork.InFIFO.data(), FWork.InFIFO.data() + FStepSize, sizeof(float) * (n - FStepSize));
}

void TPhaseVocoder::RealForward(const float* in, float* half, float* bins) {
  // z_m = x_2m + i x_2m+1; Z = FFT(z) over n/2 points; then
  // X_k = (Z_k + conj Z_(n/2-k)) / 2 - i e^(-2 pi i k / n) (Z_k - conj Z_(n/2-k)) / 2.
  const int32_t h = FFrameSize / 2;
  std::copy_n(in, FFrameSize, half);
  FFFT.Transform(half, TFFTDirection::Forward);
  for (int32_t k = 0; k <= h; ++k) {
    const int32_t a = k == h ? 0 : k, b = k == 0 ? 0 : h - k;
    const float zr = half[2 * a], zi = half[2 * a + 1];
    const float cr = half[2 * b], ci = -half[2 * b + 1];
    const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
    // o = -i (z - c) / 2
    const float orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);
    const float wr = FSplit[2 * k], wi = -FSplit[2 * k + 1];
    bins[2 * k] = er + wr * orr - wi * oi;
    bins[2 * k + 1] = ei + wr * oi + wi * orr;
  }
}

void TPhaseVocoder::RealInverse(float* bins, float* half, float* out) {
  // Re(IFFT(Y)) for a one-sided Y is half the inverse of the Hermitian
  // H = Y + conj(Y mirrored): H_0 = 2 Re Y_0, H_(n/2) = 2 Re Y_(n/2), H_k = Y_k
  // between.  The real inverse of H runs over n/2 points:
  //   Z_k = (H_k + conj H_(n/2-k)) + i e^(2 pi i k / n) (H_k - conj H_(n/2-k)),
  // z = IFFT(Z), x_2m = Re z_m, x_2m+1 = Im z_m.
  const int32_t h = FFrameSize / 2;
  bins[0] *= 2.0f;
  bins[1] = 0.0f;
  bins[2 * h] *= 2.0f;
  bins[2 * h + 1] = 0.0f;
  for (int32_t k = 0; k < h; ++k) {
    const float hr = bins[2 * k], hi = bins[2 * k + 1];
    const float cr = bins[2 * (h - k)], ci = -bins[2 * (h - k) + 1];
    const float sr = hr + cr, si = hi + ci;
    const float dr = hr - cr, di = hi - ci;
    const float wr = FSplit[2 * k], wi = FSplit[2 * k + 1];
    // i w d
    const float tr = -(wr * di + wi * dr), ti = wr * dr - wi * di;
    half[2 * k] = sr + tr;
    half[2 * k + 1] = si + ti;
  }
  FFFT.Transform(half, TFFTDirection::Inverse);
  for (int32_t m = 0; m < FFrameSize; ++m) out[m] = 0.5f * half[m];
}

}  // namespace kel
