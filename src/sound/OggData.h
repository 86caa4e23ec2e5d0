// TOggData: one playable piece of sound, an Ogg Vorbis stream held in memory
// and decoded on demand into 44,100 Hz stereo PCM.
//
// Index
//   - types: TPLAYSTATE, TOggVolume/TOggPan, TOggDelayParam, TOggTimeMap
//   - loading: LoadOgg, LoadOgg2, AttachSLILoopFile
//   - playing: Play, Pause, Stop, TimeSeek, WhiteSkip
//   - volume and pan glides: SetVolume, SetPan, master and channel volume
//   - rendering: RenderingToPointer, Rendering (the mixer drives these)
//   - what is heard: GetOutputTime, GetOutputSum, GetOutputGraph
//
// Sources: Vorbis streams of 1 or 2 channels at 11,025, 22,050, 44,100 or
// 48,000 Hz.  11,025 and 22,050 Hz frames are repeated (4 and 2 times), mono
// is doubled to both channels, 48,000 Hz goes through Resample48k; any other
// rate or channel count is refused at load with an error text.
//
// Output ring: Len16 bytes of 16-bit stereo, split into two halves.  Each
// streaming rendering fills the other half (in the 32-bit form, plus a
// 16-bit copy of the frames before filters, volume and pan) and records up to
// four time marks for it.  The half rendered by the previous call is the one
// being heard since the last call; GetOutputTime and the meters read it.
//
// Threads: every object has its own lock.  The mixer thread renders while
// the main thread changes volume, pan, loops and state; a method with a Lock
// argument takes the lock when it is set (pass false only while holding it
// through Lock()/Unlock()); the other mutators always take it.  Under its
// lock an object calls only the decoder and its filter chain, never the
// player or the mixer's callback list, so the audio lock order (player, then
// callback list, then each source) holds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"
#include "sound/FFT.h"
#include "sound/FilterChain.h"
#include "sound/SoundLoop.h"

struct OggVorbis_File;

namespace kel {

enum TPLAYSTATE { psNONE, psSTOP, psPLAY, psLOOP };

// Fixed point with 40 fraction bits: 1.0 is 2^40.
inline constexpr int64_t kOggFixedOne = int64_t(1) << 40;

// A value that glides: iNow moves by iAdd per output frame until it reaches
// iSet (iAdd 0 when not gliding).
struct TOggVolume {
  int64_t iNow = kOggFixedOne;
  int64_t iSet = kOggFixedOne;
  int64_t iAdd = 0;
};
struct TOggPan {
  int64_t iNow = 0;
  int64_t iSet = 0;
  int64_t iAdd = 0;
};

// A change that starts later: DelayHz frames still to wait (0: none pending).
struct TOggDelayParam {
  double v = 0;
  double t = 0;
  int32_t DelayHz = 0;
};

// Kinds of time mark.
inline constexpr int32_t kTimeMarkRun = 1;    // the stream runs on from Time
inline constexpr int32_t kTimeMarkStill = 2;  // the stream stands still at Time

struct TOggTimeMark {
  int32_t Kind = 0;
  int32_t Pos = 0;    // frame within the half
  double Time = 0;    // stream seconds at that frame
};

// The time marks of one half of the ring.
struct TOggTimeMap {
  static constexpr int32_t kMaxMarks = 4;
  std::array<TOggTimeMark, kMaxMarks> Marks;
  int32_t Count = 0;
  int32_t Frames = 0;  // frames the half holds
  TPLAYSTATE State = psNONE;  // play state while the half was rendered
};

class TOggData {
 public:
  static constexpr int32_t kRate = 44100;
  // 16-bit samples in each work buffer.
  static constexpr int32_t kWorkSamples = 0x4400;
  // Output frames per decoding step.
  static constexpr int32_t kStepFrames = 1024;

  // Len16: ring size in bytes of 16-bit stereo (cut down to a multiple of 8,
  // at least 8).
  explicit TOggData(int32_t Len16);
  ~TOggData();
  TOggData(const TOggData&) = delete;
  TOggData& operator=(const TOggData&) = delete;

  // ---- loading -----------------------------------------------------------
  // Loads a stream; the object keeps ss.  On failure (a stream the decoder
  // rejects, an unsupported rate or channel count) returns false, LastError()
  // says why and the object keeps what it had.  Loop comments that are
  // malformed or do not fit the stream are refused and listed in
  // LoadWarnings().
  bool LoadOgg(std::unique_ptr<TMemoryStream> ss);
  bool LoadOgg(const std::string& Filename);
  // Copies the bytes of ss first (all of them, whatever its position).
  bool LoadOgg2(const TMemoryStream& ss);
  // Replaces the loop slots by the loops of a loop description file.
  // False (loops unchanged) when nothing is loaded or the file cannot be
  // read; refused lines are listed in LoadWarnings().
  bool AttachSLILoopFile(const TMemoryStream& ss);
  bool AttachSLILoopFile(const std::string& filename);

  // ---- playing -----------------------------------------------------------
  // Plays endlessly when Loop is set, else once.
  void Play(bool Loop, bool Lock);
  // LoopCount: passes to play after the current one (-1 endless); -2 resumes
  // keeping the remaining passes.
  void Play(int32_t LoopCount, bool Lock);
  void Pause(bool Lock);
  // Pauses, rewinds, clears the loop counters, the time marks and the ring.
  void Stop(bool Lock);
  void TimeSeek(double t, bool Lock);
  double TimeTell(bool Lock);
  bool SeekAble();
  TPLAYSTATE GetPlayState(bool Lock);
  // The state of the frames being heard: while paused, the state during the
  // half that is playing out.
  TPLAYSTATE GetNowPlayState(bool Lock);
  TPLAYSTATE GetNowPlayStateAt(double now, bool Lock);
  // Skips leading quiet: from the current time, steps 0.2 s at a time and
  // stops at the first block of 256 frames whose mean absolute sample
  // (16-bit units) exceeds v, then goes back 0.2 s (not below 0).  Looks at
  // most once through the stream; when nothing there is loud enough the
  // position stays where it was.
  void WhiteSkip(double v);

  // ---- volume and pan ----------------------------------------------------
  // v clamped to 0..64 (pan -1..1); glides over t seconds; with delay above
  // 0.001 s the change starts after delay seconds of rendering (a delayed
  // volume change also resumes playing).  Non-finite values are ignored.
  void SetVolume(double v, double t, double delay, bool Lock);
  void SetPan(double v, double t, double delay, bool Lock);
  double GetNowVolume();
  double GetSetVolume();
  double GetNowPan();
  double GetSetPan();
  // 1.0 = full; clamped to 0..64.
  void SetMasterVolume(double v);
  void SetChannelVolume(double v);
  double GetMasterVolume();
  double GetChannelVolume();

  // ---- loops and options -------------------------------------------------
  int32_t GetLoopCount(int32_t n);
  // Passes still to play after the current one (-1: endless).
  int32_t GetRemainingPasses();
  // Volume and pan changes still waiting for their delay (DelayHz 0: none).
  TOggDelayParam GetDelayVolume();
  TOggDelayParam GetDelayPan();
  bool GetLoopEnable();
  bool GetAutoPause();
  void SetLoopCount(int32_t n, int32_t l);
  TOggLoop GetLoop(int32_t n);
  void SetLoopEnable(bool v);
  void SetAutoPause(bool v);
  // The filter text of the chain run on the 32-bit form; false when an item
  // named no known filter.
  bool SetFilterString(std::u16string_view text, bool Lock);

  // ---- rendering ---------------------------------------------------------
  // Renders Len bytes into d (16-bit stereo frames, or 32-bit with
  // Format32Bit; the filter chain runs on the 32-bit form only).
  // StreamRendering: loops apply, and the frames go to the next ring half
  // with their time marks.  FixTime (seconds) when positive stands for the
  // clock.  Returns the bytes of sound produced (the rest of d is zeroed),
  // or -1 when the stream cannot be decoded (d silent, object paused).
  int32_t RenderingToPointer(void* d, int32_t Len, double FixTime, bool Format32Bit, bool Lock,
                             bool StreamRendering);
  // Renders len 16-bit bytes (at most half the ring) into the next half of
  // the ring, in the 32-bit form.  Takes the lock.
  int32_t Rendering(double FixTime, int32_t len);

  // ---- what is heard -----------------------------------------------------
  // The stream time of the frame being heard at the clock (or at `now`
  // seconds), capped at the total time; never runs back by less than a half.
  double GetOutputTime(bool Lock = true);
  double GetOutputTimeAt(double now, bool Lock = true);
  // Frame index in the ring of the frame being heard.
  int32_t GetOutputWavePos();
  // The ring in its 32-bit form (2 samples per frame).
  const int32_t* Memory() const { return FWaveBuffer.data(); }
  // Byte offsets (32-bit form) of the half last rendered and of the one before.
  int32_t Offset() const { return FWaveBufferPos * FHalfFrames * 8; }
  int32_t PreOffset() const { return FPreWaveBufferPos * FHalfFrames * 8; }
  // Offset of the last rendered half for frames of samplelen bytes.
  int32_t GetOffset(int32_t samplelen) const { return FWaveBufferPos * FHalfFrames * samplelen; }
  int32_t HalfFrames() const { return FHalfFrames; }
  // Mean absolute amplitude / 32767 of the 256 frames being heard; c = 0
  // left, 1 right, 2 both channels (the mean of the two, so 1.0 stays full
  // scale).  OriginalWave reads them before filters, volume
  // and pan.
  double GetOutputSum(bool OriginalWave, int32_t c = 2);
  // The spectrum of those frames: 256 values (TFFT::Graph) into d.
  void GetOutputGraph(bool OriginalWave, float* d);

  // ---- facts -------------------------------------------------------------
  // What the loaded stream is.  These read without the lock: ask them on the
  // thread that loads.
  bool Loaded() const { return FLoaded; }
  double TotalTime() const { return FTotalTime; }
  int64_t TotalSize() const { return FTotalSize; }
  int32_t OggChannels() const { return FOggChannels; }
  int32_t OggRate() const { return FOggRate; }
  const std::string& OggVendor() const { return FOggVendor; }
  // name=value lines.
  const std::vector<std::string>& OggUserComment() const { return FOggUserComment; }
  // Values of the comments named `name` (ASCII case ignored).
  std::vector<std::string> GetComment(std::string_view name) const;
  int64_t GetUseMemorySize() const;
  // The last failure (load, decoding, seeking) and the loops a load refused.
  std::string LastError();
  std::string LoadWarnings();

  void Lock() { FSemaphore.lock(); }
  void Unlock() { FSemaphore.unlock(); }

 private:
  std::unique_lock<std::mutex> Guard(bool lock);
  bool LoadFailed(const std::string& why);
  void PlayLocked(int32_t LoopCount);
  void StopLocked();
  void ApplyVolume(double v, double t);
  void ApplyPan(double v, double t);
  double CurrentTimeLocked() const;
  void SeekTime(double t);
  // Decoded source bytes into dst, in reads of at most 1024 bytes; stops
  // short at the end of the stream or on an error.
  int32_t ReadRaw(int16_t* dst, int32_t bytes);
  // `frames` 44,100 Hz stereo frames into dst; eof when the stream ended.
  int32_t ReadConverted(int16_t* dst, int32_t frames, bool& eof);
  // Decodes `frames` frames with loops and the end of the stream handled.
  int32_t DecodeStream(int16_t* dst, int32_t frames, bool stream, int32_t basePos, int32_t outFrames);
  void AddMark(int32_t kind, int32_t pos, double time);
  int32_t RenderLocked(void* d, int32_t frames, double FixTime, bool Format32Bit, bool StreamRendering);
  int32_t HeardFrame(double now) const;

  std::mutex FSemaphore;
  bool FLoaded = false;
  std::unique_ptr<TMemoryStream> FOggStream;
  std::unique_ptr<OggVorbis_File> FOggVorbisFile;
  bool FPlayFlag = false;
  int32_t FHalfFrames = 0;        // frames per ring half
  int32_t FWaveBufferPos = 0;     // half last rendered
  int32_t FPreWaveBufferPos = 0;  // half rendered before it
  double FLastRendTime = 0;
  double FLastRendOggTime = 0;
  double FPreOutputTime = 0;
  std::array<int32_t, kOggLoopSlots> FLoopCount{};
  std::vector<int16_t> FTempFormatBuf;  // source-format samples
  std::vector<int16_t> FTempRend16Buf;  // decoded 44,100 Hz stereo
  std::vector<int16_t> FStepBuf;        // one step after time scaling
  std::vector<int32_t> FStep32Buf;      // one step in the 32-bit form
  std::vector<int32_t> FWaveBuffer;     // ring, 32-bit form
  std::vector<int16_t> FOriginalBuffer; // ring, frames before filters, volume and pan
  TOggTimeMap FTimeMapFront;
  TOggTimeMap FTimeMapBack;
  TPLAYSTATE FPrePlayState = psNONE;
  double FTotalTime = 0;
  int64_t FTotalSize = 0;
  int64_t FPcmTotal = 0;  // source frames
  int32_t FOggChannels = 0;
  int32_t FOggRate = 0;
  std::string FOggVendor;
  std::vector<std::string> FOggUserComment;
  int64_t FOggTotalSize = 0;
  TOggVolume FVolume;
  TOggPan FPan;
  int32_t FMasterVolume = 256;
  int32_t FChannelVolume = 256;
  bool FLoopEnable = true;
  bool FAutoPause = true;
  int32_t FMLoopCount = 0;
  TOggDelayParam FDelayVol;
  TOggDelayParam FDelayPan;
  int Fcurrent_section = 0;
  TFFT FOutputFFT{256};
  TODFilterChain FFilterChain;
  TOggLoopSlots LoopData;
  // A repeated source frame (11,025 and 22,050 Hz) still owed to the output.
  std::array<int16_t, 2> FCarryFrame{};
  int32_t FCarryCount = 0;
  std::string FLastError;
  std::string FLoadWarnings;
};

}  // namespace kel
