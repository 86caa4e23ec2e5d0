// TSSound: the streamed channels (music, voices, long sounds).  Each channel
// owns a TOggData; the mixer TOggPlayer mixes them all into the device's
// stream buffer, half by half, on the device's thread.
//
// Units at this level: volumes and pans in 1/256 of the TOggData unit
// (256 = 1.0; pan −256 left .. 256 right), times in ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/DDSD.h"
#include "sound/OggData.h"
#include "sound/OggPlayer.h"
#include "sound/SoundSaveData.h"
#include "sound/SoundTypes.h"

namespace kel {

class TSSound {
 public:
  // StreamLength: bytes of the stream buffer (at least 0x4000); MaxCount:
  // channels.  Creates the device's stream.
  TSSound(TDDSD& qs, TSoundFileReader reader, int32_t StreamLength, int32_t MaxCount);
  ~TSSound();
  TSSound(const TSSound&) = delete;
  TSSound& operator=(const TSSound&) = delete;

  int32_t MaxCount() const { return int32_t(Data.size()); }
  int32_t StreamLength() const { return FStreamLength; }

  // An empty name empties the channel.  Unless ReLoad, the same name (ASCII
  // case ignored) keeps what is loaded.  The loop file of the same name +
  // ".sli" is attached when present; the channel's volume, pan, play mode
  // and filter text carry over to the new sound.  False (channel emptied, LastError set) when the file cannot be
  // read or is refused.
  bool Load(int32_t ch, const std::u16string& filename, int32_t Tmp, bool ReLoad, int32_t ActorNo);
  void Play(int32_t ch, bool Loop);
  // LoopCount: passes after this one (negative: endless).
  void PlayCount(int32_t ch, int32_t LoopCount);
  void Stop(int32_t ch);
  void Pause(int32_t ch);
  void Stop();
  // Stops and empties channel ch, back to the default settings.
  void Init(int32_t ch);
  void Init();
  void SetVolume(int32_t ch, int32_t v, int32_t t, int32_t d);
  void SetPan(int32_t ch, int32_t v, int32_t t, int32_t d);
  int32_t GetPan(int32_t ch) const;
  int32_t GetVolume(int32_t ch) const;
  void SetType(int32_t ch, int32_t t);
  int32_t GetType(int32_t ch) const;
  void SetMasterTemplate(int32_t n, int32_t v);
  int32_t GetMasterTemplate(int32_t n) const;
  void SetPlayMode(int32_t ch, bool LoopPlay, bool AutoPause);
  void Seek(int32_t ch, int32_t t);
  int32_t TimeTell(int32_t ch);
  void WhiteSkip(int32_t ch, int32_t v);
  bool SetFilter(int32_t ch, const std::u16string& text);
  std::u16string GetFilter(int32_t ch) const;
  std::u16string GetFilename(int32_t ch) const;
  int32_t GetActorNo(int32_t ch) const { return Valid(ch) ? FActorNo[size_t(ch)] : 0; }
  TPLAYSTATE GetPlayState(int32_t ch);
  // Playing, or its last stretch still being heard from the stream buffer.
  bool Audible(int32_t ch);
  int32_t GetRemainingPasses(int32_t ch);
  void Swap(int32_t ch1, int32_t ch2);

  // What is heard: the channel's level (opt 0 after, 1 before its filters,
  // volume and pan; 0..1), its spectrum (256 values), the stream time of
  // the frame being heard and the total time (ms).
  double GetOutputVolume(int32_t ch, int32_t opt);
  void GetOutputGraph(int32_t ch, float* d);
  int32_t GetOutputTime(int32_t ch);
  int32_t GetTotalTime(int32_t ch);
  // The whole mix: opt 0 the decaying peak, 1 the limiter level (16-bit
  // units).
  int32_t GetMasterOutputVolume(int32_t opt);

  // False: the stream is fed silence (the channels keep their state).
  void Enable(bool e);
  bool Enabled() const { return FStreamEnable; }
  // Re-applies every channel's master volume (after a template change).
  void Refresh();
  // Mixes samplelen bytes into dest without the device (tests, tools).
  int32_t RenderingToPointer(int16_t* dest, int32_t samplelen);

  // The stream block as read from a save.
  struct TStreamBlock {
    std::vector<TssSaveData> Data;
    std::vector<std::u16string> Names, Filters;
  };

  void SaveToStream(TBinaryWriter& w);
  // Reads the stream block and restores it (files, volume, pan, loops,
  // filters, position; channels saved playing play on).  On damaged data
  // nothing changes.
  bool LoadFromStream(TBinaryReader& r);
  // The two halves of LoadFromStream: ReadBlock checks and reads (out
  // untouched on damaged data), ApplyBlock restores.
  static bool ReadBlock(TBinaryReader& r, TStreamBlock& out);
  void ApplyBlock(const TStreamBlock& b);

  TOggPlayer& Player() { return *FPlayer; }
  TOggData* Channel(int32_t ch) { return Valid(ch) ? Data[size_t(ch)].get() : nullptr; }
  std::string LastError() const { return FLastError; }
  // What the last successful Load refused in the file (loops that do not
  // fit it ...); empty when nothing.
  std::string LastWarnings() const { return FLastWarnings; }

 private:
  bool Valid(int32_t ch) const { return ch >= 0 && ch < MaxCount(); }
  void ApplyMaster(int32_t ch);
  // The device's request for the next half of the stream.
  void OnUpdate(int16_t* half, int32_t bytes, double FixTime);

  TDDSD& QS;
  TSoundFileReader FReader;
  int32_t FStreamLength;
  std::atomic<bool> FStreamEnable{true};
  std::vector<std::u16string> FFilename;
  std::vector<std::u16string> FFilterOp;
  std::vector<int32_t> FActorNo;  // the voice actor of each channel
  std::vector<std::unique_ptr<TOggData>> Data;
  std::vector<TssSaveData> SaveData;
  std::unique_ptr<TOggPlayer> FPlayer;
  TVolumeTemplates MasterTemplate = DefaultVolumeTemplates();
  std::string FLastError;
  std::string FLastWarnings;
};

}  // namespace kel
