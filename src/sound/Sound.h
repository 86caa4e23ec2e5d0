// TSound: what scripts and animations talk to.  DS holds the effect
// channels, SS the streamed ones; SSCallBack lets other parts (movies) add
// their sound to the streamed mix.
//
// Save block order: the effect block, then the stream block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sound/DDSD.h"
#include "sound/DSound.h"
#include "sound/SSound.h"
#include "sound/SoundCallBack.h"
#include "sound/SoundTypes.h"
#include "sound/WaveDataManager.h"

namespace kel {

class TSound {
 public:
  // tQS: the device (borrowed, its channel count fixed); Streamlen and
  // StreamChannel: the stream buffer's bytes and the streamed channels.
  TSound(TDDSD& tQS, TSoundFileReader reader, int32_t Streamlen, int32_t StreamChannel);
  ~TSound();
  TSound(const TSound&) = delete;
  TSound& operator=(const TSound&) = delete;

  // Template n of both halves (256 = 1.0).
  void SetMasterTemplate(int32_t n, int32_t v);
  int32_t GetMasterTemplate(int32_t n) const { return SS->GetMasterTemplate(n); }
  // An animation's sound: decoded PCM under its name on effect channel ch.
  void SoundPlayWave(int32_t ch, const std::u16string& name, std::shared_ptr<const TBytes> pcm, int32_t volume,
                     int32_t TempNo, bool loop);
  void SoundStop(int32_t ch);
  // The level being heard on streamed channel ch (0..1).
  double GetNowVolume(int32_t ch);

  void SaveToStream(TBinaryWriter& w);
  // False on damaged data; then nothing changed.
  bool LoadFromStream(TBinaryReader& r);
  void Enable(bool e);
  bool Enabled() const { return FEnable; }
  void Refresh();
  // Stops and clears every channel.
  void Init();
  // The device's clock (seconds).
  double Now() const { return FQS.Now(); }

  std::unique_ptr<TDSound> DS;
  std::unique_ptr<TSSound> SS;
  TSSoundCallBack SSCallBack;

 private:
  TDDSD& FQS;
  TWaveDataManager FWaveCache;
  bool FEnable = true;
};

}  // namespace kel
