// TDDSD: the sound device as the sound manager sees it: a fixed set of
// effect channels, each playing a whole decoded sound (16-bit stereo PCM),
// and one stream buffer refilled half by half, all mixed into one 44,100 Hz
// 16-bit stereo output.
//
// The mix is pulled: by the platform's output thread (Initialize with an
// output), or by the caller through Mix (headless runs, tests).  The stream
// buffer plays in a loop; whenever the play position enters one half, the
// update event refills the other one, told the clock time at which the half
// just entered starts being heard.
//
// The clock (Now) is the output's: the steady clock with a device, or the
// frames mixed so far without one, so that headless runs are exact.  It is
// always above zero.
//
// Locks: the stream lock is held while the update event runs (the sound
// manager then takes the player's and the channels' locks); the channel lock
// only while effect channels are changed or mixed.  Neither is held while
// taking the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/BinaryStream.h"
#include "platform/AudioOutput.h"

namespace kel {

// One effect channel.
struct TDDSDChannel {
  std::shared_ptr<const TBytes> FWaveData;  // 16-bit stereo PCM
  int64_t FPos = 0;                         // next frame to play
  bool FPlaying = false;
  bool FLoop = false;
  int32_t FVolume = 0;  // hundredths of a decibel, -10000..0
  int32_t FPan = 0;     // hundredths of a decibel, -10000 (left) .. 10000 (right)
  int32_t FGainL = 65536, FGainR = 65536;  // 1.0 = 65536
  int32_t FFadeFrames = 0;  // fading out: frames left (0: not fading)
  int32_t FFadeTotal = 0;
};

class TDDSD {
 public:
  static constexpr int32_t kRate = 44100;
  using TUpdateEvent = std::function<void(int16_t* half, int32_t bytes, double FixTime)>;

  explicit TDDSD(int32_t channels = 8);
  ~TDDSD();
  TDDSD(const TDDSD&) = delete;
  TDDSD& operator=(const TDDSD&) = delete;

  // Channels before Initialize.
  void SetChannelCount(int32_t n);
  int32_t ChannelCount() const { return int32_t(FChannels.size()); }
  // Starts pulling through out (borrowed; null: no output, Mix is called by
  // hand).  False when the output cannot start (LastError says why).
  bool Initialize(IAudioOutput* out);
  bool Initialized() const { return FInitialized; }
  // Stops the output; no mixing runs after it returns.
  void Finalize();
  std::string LastError() const { return FLastError; }
  double Now() const;

  // ---- effect channels (main thread) -------------------------------------
  // pcm: 16-bit stereo; null empties the channel.
  void SetBuffer(int32_t ch, std::shared_ptr<const TBytes> pcm);
  bool HasBuffer(int32_t ch);
  // Plays from frame `frame` (past the end: nothing), looping when asked.
  void Play(int32_t ch, bool loop, int64_t frame);
  void Stop(int32_t ch);
  // Fades out over `frames` frames, then stops.
  void FadeStop(int32_t ch, int32_t frames);
  void SetVolume(int32_t ch, int32_t hundredthsDb);
  void SetPan(int32_t ch, int32_t hundredthsDb);
  bool Playing(int32_t ch);
  void Swap(int32_t a, int32_t b);
  // Muted effect channels keep playing silently.
  void SetMute(bool m) { FMute = m; }
  // The whole output silenced (the window lost focus); everything plays on.
  void SetFocusMute(bool m) { FFocusMute = m; }

  // ---- stream ------------------------------------------------------------
  // A looping stream buffer of `bytes` bytes (a multiple of 8, at least 0x4000
  // is sensible), silent at first; e refills a half (bytes / 2).
  void CreateStream(int32_t bytes, TUpdateEvent e);
  void StopStream();

  // ---- mixing ------------------------------------------------------------
  // The next `frames` frames of output.
  void Mix(int16_t* out, int32_t frames);

 private:
  void MixStream(int16_t* out, int32_t frames, double start);
  void MixChannels(int16_t* out, int32_t frames);

  IAudioOutput* FOutput = nullptr;
  bool FInitialized = false;
  std::string FLastError;
  std::atomic<int64_t> FMixedFrames{0};
  std::atomic<bool> FMute{false};
  std::atomic<bool> FFocusMute{false};

  std::mutex FChannelLock;
  std::vector<TDDSDChannel> FChannels;

  std::mutex FStreamLock;
  std::vector<int16_t> FStream;  // the looping buffer
  int32_t FStreamFrames = 0;
  int32_t FStreamPos = 0;        // next frame to play
  bool FStreamFresh = true;      // no half entered yet
  TUpdateEvent FOnUpdate;
};

}  // namespace kel
