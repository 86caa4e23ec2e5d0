/*
 * Mixes the attached TOggData channels into 16-bit stereo under one mutex, FSemaphore, which
 * guards the channel table, the limiter state and the stream event. RenderingToPointer clears a
 * 32-bit accumulator and adds each loaded channel's rendered data to it. It then hands the sum to
 * the stream event, runs LimitBlock over it in kLimiterBlock-frame slices, applies the output
 * volume and keeps the tail for the spectrum graph. The main thread's setters take the same lock,
 * so they do not interleave with a render called with Lock true.
 */
#include "sound/OggPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kel {

namespace {

// Frames kept in FLastMix for GetOutputGraph, matching the 256 points of FOutputFFT.
constexpr int32_t kGraphFrames = 256;

// Sums and products are formed in 64 bits and clamped here, so INT32_MAX + 1 stays INT32_MAX
// instead of wrapping.
int32_t Saturate32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// Negative volume or master counts as 0, so either one at 0 gives the floor of −10000.
int32_t PlatformVolume(int32_t v, int32_t master) {
  double x = double(std::max(v, 0)) * double(std::max(master, 0)) / 65536.0;
  x = std::min(x, 1.0);
  return int32_t(std::lround(std::pow(x, 1.0 / 16.0) * 10000.0 - 10000.0));
}

// Len16 is in bytes at 4 per frame, so Len16 4096 gives 1024 accumulator frames (2048 int32
// slots); values below 8 are raised to 8 (2 frames). Every channel slot starts empty.
TOggPlayer::TOggPlayer(int32_t Len16, int32_t MaxCh)
    : FMaxChannel(std::max(MaxCh, 0)),
      FTempBufferFrames(std::max(Len16, 8) / 4),
      FTempBuffer(size_t(FTempBufferFrames) * 2),
      FLastMix(size_t(kGraphFrames) * 2),
      OggData(size_t(FMaxChannel), nullptr) {}

// Out-of-range channels are ignored. With Lock false the deferred unique_lock is never locked and
// releases nothing, so the caller's own Lock()/Unlock() pair covers the write.
void TOggPlayer::Load(int32_t ch, TOggData* o, bool Lock) {
  if (ch < 0 || ch >= FMaxChannel) return;
  std::unique_lock<std::mutex> g(FSemaphore, std::defer_lock);
  if (Lock) g.lock();
  OggData[size_t(ch)] = o;
}

// Reads the slot without taking the lock; an index out of range gives null.
TOggData* TOggPlayer::Channel(int32_t ch) const {
  return ch >= 0 && ch < FMaxChannel ? OggData[size_t(ch)] : nullptr;
}

// Both indices are checked before locking; swapping a channel with itself leaves the table
// unchanged.
void TOggPlayer::Swap(int32_t ch1, int32_t ch2) {
  if (ch1 < 0 || ch2 < 0 || ch1 >= FMaxChannel || ch2 >= FMaxChannel) return;
  std::lock_guard<std::mutex> g(FSemaphore);
  std::swap(OggData[size_t(ch1)], OggData[size_t(ch2)]);
}

void TOggPlayer::Play() {
  std::lock_guard<std::mutex> g(FSemaphore);
  for (TOggData* o : OggData)
    if (o) o->Play(false, true);
}

void TOggPlayer::Stop() {
  std::lock_guard<std::mutex> g(FSemaphore);
  for (TOggData* o : OggData)
    if (o) o->Stop(true);
}

void TOggPlayer::Pause() {
  std::lock_guard<std::mutex> g(FSemaphore);
  for (TOggData* o : OggData)
    if (o) o->Pause(true);
}

void TOggPlayer::SetHDRArea() { SetHDRArea(0x7FFF, 0xFFFE, 500, 44100, 0); }

// A vMax below vMin is raised to vMin, and a negative minimum, step or hold becomes 0. The level
// is stored ×256, so Volume 0x8000 sets FHDRVolume to 0x800000. Either way it is clamped into the
// new bounds, and the hold count restarts.
void TOggPlayer::SetHDRArea(int32_t vMin, int32_t vMax, int32_t vDown, int32_t DelaySample, int32_t Volume) {
  std::lock_guard<std::mutex> g(FSemaphore);
  FHDRMinVolume = std::max(vMin, 0);
  FHDRMaxVolume = std::max(vMax, vMin);
  FHDRDownVolume = std::max(vDown, 0);
  FHDRDelaySample = std::max(DelaySample, 0);
  if (Volume > 0) FHDRVolume = int64_t(Volume) * 256;
  FHDRVolume = std::clamp(FHDRVolume, FHDRMinVolume * 256, FHDRMaxVolume * 256);
  FHDRDelayCount = 0;
}

TOggPlayer::THDRState TOggPlayer::GetHDRArea() {
  std::lock_guard<std::mutex> g(FSemaphore);
  return {int32_t(FHDRVolume / 256), int32_t(FHDRMinVolume), int32_t(FHDRMaxVolume), int32_t(FHDRDownVolume),
          int32_t(FHDRDelaySample)};
}

void TOggPlayer::SetOutputVolume(int32_t v) {
  std::lock_guard<std::mutex> g(FSemaphore);
  FOutputVolume = std::max(v, 0);
}

void TOggPlayer::SetStreamEvent(TStreamEvent e) {
  std::lock_guard<std::mutex> g(FSemaphore);
  FStreamEvent = std::move(e);
}

// One block of the limiter: follow the block's peak, then scale.
void TOggPlayer::LimitBlock(int32_t* s, int32_t frames) {
  // p is the block's largest absolute sample over both channels; it also raises the decaying peak
  // returned by GetMasterPeak.
  int64_t p = 0;
  for (int32_t i = 0; i < frames * 2; ++i) p = std::max<int64_t>(p, std::llabs(int64_t(s[i])));
  FWaveMaxVolume = std::max(FWaveMaxVolume, p);
  const int64_t level = FHDRVolume / 256;
  if (p > level) {
    // Attack: level 0x8000 (FHDRVolume 0x800000) with p 0x10000 gives (0x800000 + 768 × 0x10000) /
    // 4 = 0xE00000, level 0xE000. Repeated louder blocks approach 256 p.
    FHDRVolume = (FHDRVolume + 768 * p) / 4;
    FHDRDelayCount = 0;
  } else if (p < level) {
    // Release: once more than FHDRDelaySample / 32 quiet blocks have passed (1378 with the default
    // 44100), the level drops by FHDRDownVolume each block. Only a louder block resets the count.
    if (FHDRDelayCount > FHDRDelaySample / kLimiterBlock)
      FHDRVolume -= FHDRDownVolume;
    else
      ++FHDRDelayCount;
  }
  // Equal bounds pin the level to them; otherwise it is clamped into [min, max] × 256.
  FHDRVolume = FHDRMinVolume == FHDRMaxVolume
                   ? FHDRMinVolume * 256
                   : std::clamp(FHDRVolume, FHDRMinVolume * 256, FHDRMaxVolume * 256);
  if (FHDRVolume == kFullScaleLevel) return;
  // The factor is full scale over the level, in 1/256 steps. The level is taken as at least 256,
  // so the divisor is never 0. Level 0xFFFE gives 0x7FFF00 / 0xFFFE = 128, halving the samples;
  // level 0x7FFF gives 256, unity.
  const int64_t factor = kFullScaleLevel / (std::max<int64_t>(FHDRVolume, 0x10000) / 256);
  for (int32_t i = 0; i < frames * 2; ++i) s[i] = Saturate32(int64_t(s[i]) * factor / 256);
}

int32_t TOggPlayer::RenderingToPointer(int16_t* d, int32_t Len16, double FixTime, bool Lock) {
  std::unique_lock<std::mutex> g(FSemaphore, std::defer_lock);
  if (Lock) g.lock();
  // The peak decays to 3/4 on each call before this call's blocks raise it again.
  FWaveMaxVolume = FWaveMaxVolume * 3 / 4;
  FLastRendTime = FixTime;
  // Requests are clamped to the accumulator, so a Len16 beyond FTempBufferFrames × 4 renders only
  // that many bytes, and a remainder below 4 bytes is dropped.
  const int32_t frames = std::clamp(Len16, 0, FTempBufferFrames * 4) / 4;
  int32_t* acc = FTempBuffer.data();
  // 8 bytes per frame: two int32 samples.
  std::memset(acc, 0, size_t(frames) * 8);

  for (TOggData* o : OggData) {
    if (!o || !o->Loaded()) continue;
    // Paused channels are rendered too: their delayed changes count down
    // and their time marks follow the clock.
    if (o->Rendering(FixTime, frames * 4) <= 0) continue;
    // Under the channel's lock: the main thread's Stop clears the ring.
    o->Lock();
    const int32_t* src = o->Memory() + o->Offset() / 4;
    // Only the channel's HalfFrames are added, so a shorter channel leaves the rest of the sum
    // untouched.
    const int32_t n = std::min(frames, o->HalfFrames());
    for (int32_t i = 0; i < n * 2; ++i) acc[i] = Saturate32(int64_t(acc[i]) + src[i]);
    o->Unlock();
  }

  // The stream event sees the raw sum, before the limiter and the output volume.
  if (FStreamEvent) FStreamEvent(acc, frames);

  // The last slice may be shorter: 1000 frames give 31 blocks of 32 and one of 8.
  for (int32_t at = 0; at < frames; at += kLimiterBlock)
    LimitBlock(acc + size_t(at) * 2, std::min(kLimiterBlock, frames - at));

  for (int32_t i = 0; i < frames * 2; ++i) {
    // Output volume 256 is unity; clamping to ±32767 means −32768 never appears.
    const int64_t v = int64_t(acc[i]) * FOutputVolume / 256;
    d[i] = int16_t(std::clamp<int64_t>(v, -32767, 32767));
  }

  // The tail of the mix for the spectrum.
  const int32_t keep = std::min(frames, kGraphFrames);
  // FLastMix slides left by keep frames and the newest keep frames of d fill its end. A call of
  // 100 frames keeps the previous newest 156 frames ahead of the new 100.
  const size_t shift = size_t(kGraphFrames - keep) * 2;
  std::memmove(FLastMix.data(), FLastMix.data() + size_t(keep) * 2, shift * sizeof(int32_t));
  for (int32_t i = 0; i < keep * 2; ++i) FLastMix[shift + size_t(i)] = d[size_t(frames - keep) * 2 + size_t(i)];
  // Bytes written, always a multiple of 4.
  return frames * 4;
}

int64_t TOggPlayer::GetMasterPeak() {
  std::lock_guard<std::mutex> g(FSemaphore);
  return FWaveMaxVolume;
}

int64_t TOggPlayer::GetMasterLevel() {
  std::lock_guard<std::mutex> g(FSemaphore);
  return FHDRVolume / 256;
}

void TOggPlayer::GetOutputGraph(float* d) {
  std::lock_guard<std::mutex> g(FSemaphore);
  // The FFT reads FLastMix under the lock, so a locked render cannot change it midway.
  FOutputFFT.Graph(FLastMix.data(), d);
}

}  // namespace kel
