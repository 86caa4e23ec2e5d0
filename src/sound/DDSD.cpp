/*
 * Mixes the stream buffer and the effect channels into one 16-bit stereo output. Mix writes the
 * stream first (MixStream overwrites the output), then adds each playing channel with its
 * precomputed left and right gains, with an optional linear fade-out. The channel setters only
 * change state under the channel lock. Mixing reads that state on the output thread, or wherever
 * Mix is called.
 */
#include "sound/DDSD.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace kel {

namespace {

// Only differences between readings matter, so the steady clock's epoch is irrelevant.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// 1.0 = 65536 for an attenuation in hundredths of a decibel (-10000 and
// below is silence).
int32_t GainOf(int32_t hundredthsDb) {
  // Example: -2000 gives 10^-1 * 65536 = 6553.6, rounded to 6554.
  if (hundredthsDb <= -10000) return 0;
  if (hundredthsDb >= 0) return 65536;
  return int32_t(std::lround(std::pow(10.0, double(hundredthsDb) / 2000.0) * 65536.0));
}

// A pan to the right attenuates only the left side, and a pan to the left only the right. Example:
// volume 0 and pan 2000 give left 6554 and right 65536.
void ApplyGains(TDDSDChannel& c) {
  const int32_t g = GainOf(c.FVolume);
  c.FGainL = int32_t(int64_t(g) * GainOf(-std::max(c.FPan, 0)) / 65536);
  c.FGainR = int32_t(int64_t(g) * GainOf(std::min(c.FPan, 0)) / 65536);
}

}  // namespace

TDDSD::TDDSD(int32_t channels) { SetChannelCount(channels); }

TDDSD::~TDDSD() { Finalize(); }

void TDDSD::SetChannelCount(int32_t n) {
  std::lock_guard<std::mutex> g(FChannelLock);
  // Every channel is reset to its defaults, dropping its buffer, volume and pan.
  FChannels.assign(size_t(std::clamp(n, 1, 256)), TDDSDChannel{});
}

bool TDDSD::Initialize(IAudioOutput* out) {
  Finalize();
  FLastError.clear();
  FOutput = out;
  // The callback captures this; Finalize, also run by the destructor, stops the output before the
  // object goes.
  if (FOutput && !FOutput->Start([this](int16_t* o, int32_t frames) { Mix(o, frames); })) {
    FLastError = FOutput->LastError();
    FOutput = nullptr;
    return false;
  }
  FInitialized = true;
  return true;
}

void TDDSD::Finalize() {
  if (FOutput) FOutput->Stop();
  FOutput = nullptr;
  FInitialized = false;
}

double TDDSD::Now() const {
  if (FOutput) return SteadySeconds();
  // The 1.0 offset keeps the clock above zero before anything is mixed.
  return 1.0 + double(FMixedFrames.load()) / kRate;
}

// ---- effect channels --------------------------------------------------------

void TDDSD::SetBuffer(int32_t ch, std::shared_ptr<const TBytes> pcm) {
  std::lock_guard<std::mutex> g(FChannelLock);
  if (ch < 0 || ch >= int32_t(FChannels.size())) return;
  TDDSDChannel& c = FChannels[size_t(ch)];
  c.FWaveData = std::move(pcm);
  c.FPlaying = false;
  // Volume and pan are kept; only playback is stopped and rewound.
  c.FPos = 0;
  c.FFadeFrames = 0;
}

bool TDDSD::HasBuffer(int32_t ch) {
  std::lock_guard<std::mutex> g(FChannelLock);
  return ch >= 0 && ch < int32_t(FChannels.size()) && FChannels[size_t(ch)].FWaveData;
}

void TDDSD::Play(int32_t ch, bool loop, int64_t frame) {
  std::lock_guard<std::mutex> g(FChannelLock);
  if (ch < 0 || ch >= int32_t(FChannels.size())) return;
  TDDSDChannel& c = FChannels[size_t(ch)];
  if (!c.FWaveData) return;
  // Four bytes per frame: two 16-bit samples.
  const int64_t total = int64_t(c.FWaveData->size() / 4);
  c.FPos = std::clamp<int64_t>(frame, 0, total);
  c.FLoop = loop;
  c.FFadeFrames = 0;
  // Example: 1000 frames with frame 5000 clamps to 1000, so nothing plays.
  c.FPlaying = c.FPos < total;
}

void TDDSD::Stop(int32_t ch) {
  std::lock_guard<std::mutex> g(FChannelLock);
  if (ch < 0 || ch >= int32_t(FChannels.size())) return;
  FChannels[size_t(ch)].FPlaying = false;
  FChannels[size_t(ch)].FFadeFrames = 0;
}

void TDDSD::FadeStop(int32_t ch, int32_t frames) {
  std::lock_guard<std::mutex> g(FChannelLock);
  if (ch < 0 || ch >= int32_t(FChannels.size())) return;
  TDDSDChannel& c = FChannels[size_t(ch)];
  if (!c.FPlaying) return;
  if (frames <= 0) {
    c.FPlaying = false;
    return;
  }
  // A fade already running is neither restarted nor shortened.
  if (c.FFadeFrames == 0) c.FFadeFrames = c.FFadeTotal = frames;
}

void TDDSD::SetVolume(int32_t ch, int32_t hundredthsDb) {
  std::lock_guard<std::mutex> g(FChannelLock);
  if (ch < 0 || ch >= int32_t(FChannels.size())) return;
  TDDSDChannel& c = FChannels[size_t(ch)];
  c.FVolume = std::clamp(hundredthsDb, -10000, 0);
  ApplyGains(c);
}

void TDDSD::SetPan(int32_t ch, int32_t hundredthsDb) {
  std::lock_guard<std::mutex> g(FChannelLock);
  if (ch < 0 || ch >= int32_t(FChannels.size())) return;
  TDDSDChannel& c = FChannels[size_t(ch)];
  c.FPan = std::clamp(hundredthsDb, -10000, 10000);
  ApplyGains(c);
}

bool TDDSD::Playing(int32_t ch) {
  std::lock_guard<std::mutex> g(FChannelLock);
  return ch >= 0 && ch < int32_t(FChannels.size()) && FChannels[size_t(ch)].FPlaying;
}

void TDDSD::Swap(int32_t a, int32_t b) {
  std::lock_guard<std::mutex> g(FChannelLock);
  const int32_t n = int32_t(FChannels.size());
  if (a < 0 || b < 0 || a >= n || b >= n) return;
  // Whole channel states swap, including buffer, position and fade.
  std::swap(FChannels[size_t(a)], FChannels[size_t(b)]);
}

// ---- stream -----------------------------------------------------------------

void TDDSD::CreateStream(int32_t bytes, TUpdateEvent e) {
  std::lock_guard<std::mutex> g(FStreamLock);
  // Example: 0x4000 bytes gives 2048 * 2 = 4096 frames, halves of 2048 frames (8192 bytes).
  // Anything under 8 bytes counts as 8, giving 2 frames.
  FStreamFrames = std::max(bytes, 8) / 8 * 2;
  FStream.assign(size_t(FStreamFrames) * 2, 0);
  FStreamPos = 0;
  // The first Mix refills the second half while the zeroed first half plays.
  FStreamFresh = true;
  FOnUpdate = std::move(e);
}

void TDDSD::StopStream() {
  std::lock_guard<std::mutex> g(FStreamLock);
  FOnUpdate = nullptr;
  FStream.clear();
  FStreamFrames = 0;
}

// ---- mixing -----------------------------------------------------------------

void TDDSD::MixStream(int16_t* out, int32_t frames, double start) {
  std::lock_guard<std::mutex> g(FStreamLock);
  if (FStreamFrames == 0) {
    std::memset(out, 0, size_t(frames) * 4);
    return;
  }
  const int32_t half = FStreamFrames / 2;
  int32_t done = 0;
  while (done < frames) {
    if (FStreamFresh || FStreamPos % half == 0) {
      // Entering a half: refill the other one while this one plays.
      FStreamFresh = false;
      const int32_t other = FStreamPos < half ? half : 0;
      if (FOnUpdate)
        FOnUpdate(FStream.data() + size_t(other) * 2, half * 4, start + double(done) / kRate);
      else
        std::memset(FStream.data() + size_t(other) * 2, 0, size_t(half) * 4);
    }
    // n stops at the half boundary, so the refill check runs at every boundary.
    const int32_t n = std::min(frames - done, half - FStreamPos % half);
    std::memcpy(out + size_t(done) * 2, FStream.data() + size_t(FStreamPos) * 2, size_t(n) * 4);
    done += n;
    FStreamPos = (FStreamPos + n) % FStreamFrames;
  }
}

void TDDSD::MixChannels(int16_t* out, int32_t frames) {
  std::lock_guard<std::mutex> g(FChannelLock);
  const bool mute = FMute;
  for (TDDSDChannel& c : FChannels) {
    if (!c.FPlaying || !c.FWaveData) continue;
    const auto* src = reinterpret_cast<const int16_t*>(c.FWaveData->data());
    const int64_t total = int64_t(c.FWaveData->size() / 4);
    // Checking FPlaying lets a fade that ends stop the channel mid-buffer.
    for (int32_t i = 0; i < frames && c.FPlaying; ++i) {
      if (c.FPos >= total) {
        // Without the total > 0 check, an empty looping buffer would rewind forever without
        // playing.
        if (c.FLoop && total > 0) {
          c.FPos = 0;
        } else {
          c.FPlaying = false;
          break;
        }
      }
      int64_t gl = c.FGainL, gr = c.FGainR;
      if (c.FFadeFrames > 0) {
        // Linear fade. Example: total 100 with 50 frames left halves both gains.
        gl = gl * c.FFadeFrames / c.FFadeTotal;
        gr = gr * c.FFadeFrames / c.FFadeTotal;
        if (--c.FFadeFrames == 0) c.FPlaying = false;
      }
      // While muted, the position still advances, so the sound resumes where it would have been.
      if (!mute) {
        const int64_t l = out[2 * i] + int64_t(src[2 * c.FPos]) * gl / 65536;
        const int64_t r = out[2 * i + 1] + int64_t(src[2 * c.FPos + 1]) * gr / 65536;
        out[2 * i] = int16_t(std::clamp<int64_t>(l, -32767, 32767));
        out[2 * i + 1] = int16_t(std::clamp<int64_t>(r, -32767, 32767));
      }
      ++c.FPos;
    }
  }
}

void TDDSD::Mix(int16_t* out, int32_t frames) {
  if (frames <= 0) return;
  const double latency = FOutput ? FOutput->Latency() : 0.0;
  // The clock time at which this block will be heard, used as the stream refill times.
  const double start = Now() + latency;
  // The order matters: the stream overwrites out, and the channels then add onto it.
  MixStream(out, frames, start);
  MixChannels(out, frames);
  // Silenced after mixing, so the stream and the channel positions advance as usual.
  if (FFocusMute) std::memset(out, 0, size_t(frames) * 4);
  // Counted even when silenced, so the headless clock keeps running.
  FMixedFrames += frames;
}

}  // namespace kel
