#include "sound/Sound.h"

#include <algorithm>

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"

namespace kel {

TSound::TSound(TDDSD& tQS, TSoundFileReader reader, int32_t Streamlen, int32_t StreamChannel) : FQS(tQS) {
  DS = std::make_unique<TDSound>(tQS, reader, FWaveCache);
  SS = std::make_unique<TSSound>(tQS, std::move(reader), Streamlen, StreamChannel);
  SS->Player().SetStreamEvent([this](int32_t* mix, int32_t frames) { SSCallBack.Render(mix, frames); });
}

TSound::~TSound() {
  // The device must not mix a stream whose owner is gone.
  SS.reset();
  DS.reset();
}

void TSound::SetMasterTemplate(int32_t n, int32_t v) {
  DS->SetMasterTemplate(n, v);
  SS->SetMasterTemplate(n, v);
}

void TSound::SoundPlayWave(int32_t ch, const std::u16string& name, std::shared_ptr<const TBytes> pcm,
                           int32_t volume, int32_t TempNo, bool loop) {
  if (ch < 0 || ch >= DS->MaxCount() || !pcm) return;
  if (!SameText(DS->GetFilename(ch), name) || DS->GetPlayState(ch) == psNONE) DS->LoadPcm(ch, name, std::move(pcm), TempNo);
  DS->SetType(ch, TempNo);
  DS->SetVolume(ch, volume);
  DS->Play(ch, loop, 0);
}

void TSound::SoundStop(int32_t ch) { DS->Stop(ch); }

double TSound::GetNowVolume(int32_t ch) { return SS->GetOutputVolume(ch, 0); }

void TSound::SaveToStream(TBinaryWriter& w) {
  DS->SaveToStream(w);
  SS->SaveToStream(w);
}

bool TSound::LoadFromStream(TBinaryReader& r) {
  // Both blocks are checked before either is applied.
  const size_t start = r.Position();
  {
    TBinaryReader probe = r;
    int32_t n = 0;
    if (!ReadSoundBlockHead(probe, kEffectBlockTag, n)) return false;
    for (int32_t i = 0; i < n; ++i) {
      TdsSaveData d;
      if (!d.Read(probe)) return false;
      LoadString(probe);
    }
    if (!ReadSoundBlockHead(probe, kStreamBlockTag, n)) return false;
    for (int32_t i = 0; i < n; ++i) {
      TssSaveData d;
      if (!d.Read(probe)) return false;
      LoadString(probe);
      LoadString(probe);
    }
    if (!probe.Ok()) return false;
  }
  r.Seek(start);
  return DS->LoadFromStream(r) && SS->LoadFromStream(r);
}

void TSound::Enable(bool e) {
  FEnable = e;
  DS->Enable(e);
  SS->Enable(e);
}

void TSound::Refresh() {
  DS->Refresh();
  SS->Refresh();
}

void TSound::Init() {
  DS->Init();
  SS->Init();
}

}  // namespace kel
