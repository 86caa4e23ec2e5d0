/*
 * Joins the effect channels (DS, which shares FWaveCache) and the streamed channels (SS) on one
 * device, forwards templates, enable, refresh, init and saving to both, and hooks SSCallBack into
 * the stream player's mix.
 */
#include "sound/Sound.h"

#include <algorithm>

#include "archive/TextUtil.h"

namespace kel {

TSound::TSound(TDDSD& tQS, TSoundFileReader reader, int32_t Streamlen, int32_t StreamChannel) : FQS(tQS) {
  DS = std::make_unique<TDSound>(tQS, reader, FWaveCache);
  SS = std::make_unique<TSSound>(tQS, std::move(reader), Streamlen, StreamChannel);
  // At each mix step the player hands its 32-bit buffer to SSCallBack, so that the registered
  // callbacks add to it.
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
  // The PCM is loaded again only when the channel holds another name or nothing; type, volume and
  // play are applied every time.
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
  // Both blocks are read before either is applied.
  TDSound::TEffectBlock effects;
  TSSound::TStreamBlock streams;
  // A damaged effect block ends the read before the stream block, and nothing is applied unless
  // both blocks read.
  if (!TDSound::ReadBlock(r, effects) || !TSSound::ReadBlock(r, streams)) return false;
  DS->ApplyBlock(effects);
  SS->ApplyBlock(streams);
  return true;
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
