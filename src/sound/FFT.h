// TFFT: an in-place radix-2 complex FFT of a fixed power-of-two size with
// precomputed sine and bit-reversal tables, and the spectrum graph the
// sound meters show (GetOutputGraph).
//
// Spectrum graph of n stereo frames (n = Points()): left samples are the
// real parts, right samples the imaginary parts; the frames are Hamming
// windowed (0.54 - 0.46 cos(2 pi k / (n - 1))) and transformed; bins i and
// n - 1 - i are weighted by w_i = (v + (1 - v) * 0.025) / 150 with
// v = 0.85^(i / (n / 2)); the n / 2 value pairs are
//   out[2i]     = (|re_i| + |im_i|) / 2
//   out[2i + 1] = (|re_(n-1-i)| + |im_(n-1-i)|) / 2.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

enum class TFFTDirection { Forward, Inverse };

class TFFT {
 public:
  static constexpr int32_t kMaxPoints = 1 << 16;

  // points is a power of two, 2..65536; other values are rounded down to
  // one inside that range.
  explicit TFFT(int32_t points = 256);

  int32_t Points() const { return FPoints; }

  // Transforms Points() complex values stored as (re, im) pairs in place.
  // Forward uses e^(-2 pi i jk / n), Inverse e^(+2 pi i jk / n); neither
  // scales by 1 / n.
  void Transform(float* data, TFFTDirection direction) const;

  // The spectrum graph (see above) of Points() interleaved stereo frames
  // into out[0 .. Points() - 1].  Uses the object's work buffer: one caller
  // at a time.
  void Graph(const int16_t* frames, float* out);
  void Graph(const int32_t* frames, float* out);

 private:
  void GraphFromWork(float* out);

  int32_t FPoints;
  int32_t FLog2;
  std::vector<float> FSin;         // sin(2 pi k / n), k = 0 .. n - 1
  // Twiddles per stage, taken from the sine table: for a stage of span
  // 2h, entries h .. 2h - 1 hold (cos, sin)(2 pi j / 2h), j = 0 .. h - 1.
  std::vector<float> FTwiddle;
  std::vector<int32_t> FBitRev;    // bit-reversed index
  std::vector<float> FWindow;      // Hamming window
  std::vector<float> FWeight;      // graph weight per bin 0 .. n/2 - 1
  std::vector<float> FWork;        // 2n floats
};

}  // namespace kel
