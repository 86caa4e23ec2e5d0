/*
 * Builds the sine, twiddle, bit-reversal, window and weight tables once per size, so each
 * Transform only permutes the data and runs butterflies. Graph windows the stereo frames into the
 * work buffer as complex values, transforms them forward and folds the spectrum into weighted
 * magnitude pairs.
 */
#include "sound/FFT.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace kel {

TFFT::TFFT(int32_t points) {
  if (points < 2) points = 2;
  if (points > kMaxPoints) points = kMaxPoints;
  FLog2 = 0;
  while ((2 << FLog2) <= points) ++FLog2;
  FPoints = 1 << FLog2;
  const int32_t n = FPoints;
  FSin.resize(n);
  for (int32_t k = 0; k < n; ++k) FSin[k] = static_cast<float>(std::sin(2.0 * std::numbers::pi * k / n));
  FTwiddle.assign(2 * size_t(n), 0.0f);
  for (int32_t h = 1; h < n; h <<= 1)
    for (int32_t j = 0; j < h; ++j) {
      const int32_t t = j * (n / (2 * h));  // angle 2 pi t / n
      // The cosine is read as the sine a quarter turn later, at index t + n/4 wrapped by the mask,
      // which works because n is a power of two.
      FTwiddle[2 * (h + j)] = FSin[(t + n / 4) & (n - 1)];
      FTwiddle[2 * (h + j) + 1] = FSin[t];
    }
  if (n == 2) FTwiddle[2] = 1.0f;  // cos 0 (the table has no quarter turn)
  FBitRev.resize(n);
  for (int32_t k = 0; k < n; ++k) {
    int32_t r = 0;
    for (int32_t b = 0; b < FLog2; ++b)
      if (k & (1 << b)) r |= 1 << (FLog2 - 1 - b);
    FBitRev[k] = r;
  }
  FWindow.resize(n);
  for (int32_t k = 0; k < n; ++k)
    FWindow[k] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * k / (n - 1)));
  FWeight.resize(n / 2);
  for (int32_t i = 0; i < n / 2; ++i) {
    const double v = std::pow(0.85, double(i) / (n / 2));
    FWeight[i] = static_cast<float>((v + (1.0 - v) * 0.025) / 150.0);
  }
  FWork.resize(2 * size_t(n));
}

void TFFT::Transform(float* data, TFFTDirection direction) const {
  const int32_t n = FPoints;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t r = FBitRev[k];
    // Swapping only when r > k exchanges each pair once; swapping from both sides would undo the
    // permutation.
    if (r > k) {
      std::swap(data[2 * k], data[2 * r]);
      std::swap(data[2 * k + 1], data[2 * r + 1]);
    }
  }
  // First stage: spans of 2, twiddle 1.
  for (int32_t k = 0; k < n; k += 2) {
    float* a = data + 2 * k;
    const float br = a[2], bi = a[3];
    a[2] = a[0] - br;
    a[3] = a[1] - bi;
    a[0] += br;
    a[1] += bi;
  }
  // The table holds positive sines, so the forward direction negates them to get e^(-i angle).
  const float sign = direction == TFFTDirection::Forward ? -1.0f : 1.0f;
  for (int32_t half = 2; half < n; half <<= 1) {
    // The stage with half-span h reads its twiddles from table entries h .. 2h - 1.
    const float* tw = FTwiddle.data() + 2 * half;
    for (int32_t k = 0; k < n; k += 2 * half) {
      float* a = data + 2 * k;
      float* b = a + 2 * half;
      for (int32_t j = 0; j < half; ++j) {
        // w = cos + sign * i sin
        const float wr = tw[2 * j], wi = sign * tw[2 * j + 1];
        const float tr = b[2 * j] * wr - b[2 * j + 1] * wi;
        const float ti = b[2 * j] * wi + b[2 * j + 1] * wr;
        b[2 * j] = a[2 * j] - tr;
        b[2 * j + 1] = a[2 * j + 1] - ti;
        a[2 * j] += tr;
        a[2 * j + 1] += ti;
      }
    }
  }
}

void TFFT::Graph(const int16_t* frames, float* out) {
  for (int32_t k = 0; k < FPoints; ++k) {
    FWork[2 * k] = frames[2 * k] * FWindow[k];
    FWork[2 * k + 1] = frames[2 * k + 1] * FWindow[k];
  }
  GraphFromWork(out);
}

void TFFT::Graph(const int32_t* frames, float* out) {
  for (int32_t k = 0; k < FPoints; ++k) {
    FWork[2 * k] = static_cast<float>(frames[2 * k]) * FWindow[k];
    FWork[2 * k + 1] = static_cast<float>(frames[2 * k + 1]) * FWindow[k];
  }
  GraphFromWork(out);
}

void TFFT::GraphFromWork(float* out) {
  Transform(FWork.data(), TFFTDirection::Forward);
  const int32_t n = FPoints;
  for (int32_t i = 0; i < n / 2; ++i) {
    // Bin n - 1 - i is the mirror of bin i, so the second value of each pair comes from the top of
    // the spectrum.
    const int32_t m = n - 1 - i;
    const float w = FWeight[i];
    out[2 * i] = (std::fabs(FWork[2 * i]) + std::fabs(FWork[2 * i + 1])) * w * 0.5f;
    out[2 * i + 1] = (std::fabs(FWork[2 * m]) + std::fabs(FWork[2 * m + 1])) * w * 0.5f;
  }
}

}  // namespace kel
