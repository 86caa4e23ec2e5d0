// TDSound: the effect channels.  Each holds one whole decoded sound in a
// device channel (TDDSD) and plays it once or looping; a channel started
// again within PlayLockTime ms of its last start ignores the request, so a
// burst of one effect plays once.
//
// Volumes are 0..256; a channel's master volume is the value of its volume
// template.  The device gets x^(1/16) × 10000 − 10000 hundredths of a
// decibel with x = volume × master / 65536 (PlatformVolume).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/DDSD.h"
#include "sound/OggData.h"
#include "sound/SoundSaveData.h"
#include "sound/SoundTypes.h"
#include "sound/WaveDataManager.h"

namespace kel {

class TDSound {
 public:
  // qs and cache are borrowed; MaxCount is the device's channel count.
  TDSound(TDDSD& qs, TSoundFileReader reader, TWaveDataManager& cache);

  int32_t MaxCount() const { return int32_t(FFilename.size()); }
  void SetPlayLockTime(int32_t ms) { PlayLockTime = std::max(ms, 0); }

  // Loads a file (".wav", ".ogg") into channel ch with volume template Tmp.
  // Unless Reload, the same name (ASCII case ignored) not starting "$$$" is
  // kept as it is.  False, with the channel emptied and LastError set, when
  // the file cannot be read or decoded.
  bool Load(int32_t ch, const std::u16string& filename, int32_t Tmp, bool Reload, int32_t ActorNo);
  // Decoded 16-bit stereo PCM under a name (the animations' sound slots).
  bool LoadPcm(int32_t ch, const std::u16string& name, std::shared_ptr<const TBytes> pcm, int32_t Tmp);
  // SeekTime in ms.
  void Play(int32_t ch, bool Loop, int32_t SeekTime);
  void Stop(int32_t ch);
  void FadeStop(int32_t ch);
  void Stop();
  // Stops and empties channel ch.
  void Init(int32_t ch);
  void Init();
  // v: 0..256.
  void SetVolume(int32_t ch, int32_t v);
  void SetType(int32_t ch, int32_t t);
  void SetMasterTemplate(int32_t n, int32_t v);
  int32_t GetMasterTemplate(int32_t n) const;
  void Swap(int32_t ch1, int32_t ch2);
  TPLAYSTATE GetPlayState(int32_t ch);
  int32_t GetVolume(int32_t ch) const;
  int32_t GetType(int32_t ch) const;
  std::u16string GetFilename(int32_t ch) const;
  // The platform volume channel ch plays at (hundredths of a decibel).
  int32_t GetPlatformVolume(int32_t ch) const;
  // Re-applies every channel's volume (after a template change).
  void Refresh();
  // False: output silenced (channels keep their state).
  void Enable(bool f);

  // The effect block as read from a save.
  struct TEffectBlock {
    std::vector<TdsSaveData> Data;
    std::vector<std::u16string> Names;
  };

  void SaveToStream(TBinaryWriter& w);
  // Reads the effect block and restores it: files are loaded again and
  // channels saved playing start again.  On damaged data nothing changes.
  bool LoadFromStream(TBinaryReader& r);
  // The two halves of LoadFromStream: ReadBlock checks and reads (out
  // untouched on damaged data), ApplyBlock restores.
  static bool ReadBlock(TBinaryReader& r, TEffectBlock& out);
  void ApplyBlock(const TEffectBlock& b);
  std::string LastError() const { return FLastError; }

 private:
  bool Valid(int32_t ch) const { return ch >= 0 && ch < MaxCount(); }
  void ApplyVolume(int32_t ch);

  TDDSD& QS;
  TSoundFileReader FReader;
  TWaveDataManager& FCache;
  std::vector<std::u16string> FFilename;
  std::vector<double> FAttackTime;  // clock of the last start, seconds
  std::vector<TdsSaveData> SaveData;
  TVolumeTemplates MasterTemplate = DefaultVolumeTemplates();
  int32_t PlayLockTime = 40;
  std::string FLastError;
};

}  // namespace kel
