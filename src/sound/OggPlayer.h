// TOggPlayer: the software mixer of the streamed channels.  Every call of
// RenderingToPointer renders the next stretch of each loaded channel (a
// TOggData, borrowed), sums them in 32 bits, lets the stream event add other
// sound (movies), pulls loud passages back with a peak limiter and writes
// 16-bit stereo.
//
// The limiter works on blocks of 32 frames.  Its level FHDRVolume (256 per
// 16-bit unit) follows a louder block peak p at once, (level + 768 p) / 4,
// holds for FHDRDelaySample frames after the peaks stop, then falls by
// FHDRDownVolume per block; it stays within [FHDRMinVolume, FHDRMaxVolume]
// × 256.  Samples are scaled by full scale / level unless the level is full
// scale exactly.
//
// Threads: the feeding side calls RenderingToPointer; the main thread
// loads, swaps and changes the limiter.  Lock order: the player's lock, then
// the callback list (the stream event), then each channel's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "sound/FFT.h"
#include "sound/OggData.h"

namespace kel {

class TOggPlayer {
 public:
  // The mix of one call before limiting, 2 × frames samples; may add to it.
  using TStreamEvent = std::function<void(int32_t* mix, int32_t frames)>;

  static constexpr int32_t kLimiterBlock = 32;
  // The limiter level that means "no scaling": 16-bit full scale × 256.
  static constexpr int64_t kFullScaleLevel = 0x7FFF00;

  // Len16: bytes of 16-bit stereo the largest call renders (at least 8);
  // MaxCh: channels.
  TOggPlayer(int32_t Len16, int32_t MaxCh);
  TOggPlayer(const TOggPlayer&) = delete;
  TOggPlayer& operator=(const TOggPlayer&) = delete;

  int32_t MaxChannel() const { return FMaxChannel; }
  // Attaches o (borrowed; null detaches) to channel ch; Lock false only while
  // holding the player's lock through Lock()/Unlock().
  void Load(int32_t ch, TOggData* o, bool Lock = true);
  void UnLoad(int32_t ch, bool Lock = true) { Load(ch, nullptr, Lock); }
  TOggData* Channel(int32_t ch) const;
  void Swap(int32_t ch1, int32_t ch2);
  // Every attached channel at once.
  void Play();
  void Stop();
  void Pause();

  // Limiter bounds: defaults (minimum 0x7FFF, maximum 0xFFFE, 500 down per
  // block, hold 44,100 frames; level unchanged), or given values.  A
  // Volume of 0 or less keeps the current level.
  void SetHDRArea();
  void SetHDRArea(int32_t vMin, int32_t vMax, int32_t vDown, int32_t DelaySample, int32_t Volume);
  struct THDRState {
    int32_t Volume, MinVolume, MaxVolume, DownVolume, DelaySample;
  };
  THDRState GetHDRArea();
  // 256 = 1.0, at least 0.
  void SetOutputVolume(int32_t v);
  int32_t GetOutputVolume() const { return FOutputVolume; }
  void SetStreamEvent(TStreamEvent e);

  // Renders min(Len16, the largest call) bytes into d (16-bit stereo).
  // FixTime: the clock (seconds) at which the stretch rendered by the
  // previous call starts being heard; the channels' time marks follow it.
  // Returns the bytes written.
  int32_t RenderingToPointer(int16_t* d, int32_t Len16, double FixTime, bool Lock = true);

  // The decaying peak of the mix (32-bit units, before limiting) and the
  // limiter level in 16-bit units.
  int64_t GetMasterPeak();
  int64_t GetMasterLevel();
  // The spectrum of the last 256 frames mixed: 256 values.
  void GetOutputGraph(float* d);
  double LastRendTime() const { return FLastRendTime; }

  void Lock() { FSemaphore.lock(); }
  void Unlock() { FSemaphore.unlock(); }

 private:
  void LimitBlock(int32_t* s, int32_t frames);

  int32_t FMaxChannel;
  std::mutex FSemaphore;
  int32_t FOutputVolume = 256;
  double FLastRendTime = 0;
  int32_t FTempBufferFrames;
  std::vector<int32_t> FTempBuffer;  // 32-bit stereo accumulator
  std::vector<int32_t> FLastMix;     // the last 256 frames after limiting
  int64_t FHDRMaxVolume = 0xFFFE;
  int64_t FHDRMinVolume = 0x7FFF;
  int64_t FHDRVolume = kFullScaleLevel;
  int64_t FHDRDownVolume = 500;
  int64_t FHDRDelaySample = 44100;
  int64_t FHDRDelayCount = 0;
  int64_t FWaveMaxVolume = 0;
  TFFT FOutputFFT{256};
  TStreamEvent FStreamEvent;
  std::vector<TOggData*> OggData;
};

// DirectSound-style volume in hundredths of a decibel for a 0..256 volume
// and a 0..256 master: x^(1/16) × 10000 − 10000 with x = v × m / 65536
// capped at 1 (1 → 0, 0.5 → −424, 0 → −10000).
int32_t PlatformVolume(int32_t v, int32_t master);

}  // namespace kel
