/*
 * Keeps each effect channel's state in three parallel vectors sized to the device's channel count
 * (file name, last start time, saved data) and passes buffer, volume and playback commands on to
 * the borrowed device. Load reads a file through the reader, decodes it through the wave cache and
 * hands the PCM to LoadPcm, which installs it and resets the channel's play state. Every volume
 * change ends in ApplyVolume, which combines the channel's volume with its master template.
 * Restoring a save reads the whole block first, then resets every channel and reloads and restarts
 * the saved ones.
 */
#include "sound/DSound.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "sound/OggPlayer.h"

namespace kel {

namespace {

// A fade-out stop lasts this long.
constexpr int32_t kFadeStopFrames = TDDSD::kRate / 10;

// Names starting with "$$$" skip the same-name shortcut in Load and are not reloaded when a save
// is restored.
bool Uncached(std::u16string_view name) { return name.starts_with(u"$$$"); }

}  // namespace

// MaxCount reads FFilename's size, so all three vectors must keep one entry per device channel.
// Attack times start at minus infinity, so the first Play on a channel is never held back by the
// lock time.
TDSound::TDSound(TDDSD& qs, TSoundFileReader reader, TWaveDataManager& cache)
    : QS(qs),
      FReader(std::move(reader)),
      FCache(cache),
      FFilename(size_t(qs.ChannelCount())),
      FAttackTime(size_t(qs.ChannelCount()), -std::numeric_limits<double>::infinity()),
      SaveData(size_t(qs.ChannelCount())) {}

bool TDSound::Load(int32_t ch, const std::u16string& filename, int32_t Tmp, bool Reload, int32_t ActorNo) {
  if (!Valid(ch)) return false;
  // The shortcut also needs the device to still hold a buffer; if the name matches but the buffer
  // is gone, the file is loaded again.
  if (!Reload && !Uncached(filename) && SameText(filename, FFilename[size_t(ch)]) && QS.HasBuffer(ch)) return true;
  // The channel is emptied before anything is read, so a failed load below leaves it with no
  // buffer and no name.
  Init(ch);
  // An empty name only clears the channel and counts as success.
  if (filename.empty()) return true;
  std::optional<TBytes> file = FReader ? FReader(filename) : std::nullopt;
  if (!file) {
    FLastError = Utf16ToUtf8(filename) + ": the file cannot be read";
    return false;
  }
  TMemoryStream ss(std::move(*file));
  TMemoryStream* pcm = FCache.Load(&ss, -1, filename, filename);
  if (!pcm) {
    FLastError = Utf16ToUtf8(filename) + ": " + FCache.LastError();
    return false;
  }
  // The PCM goes into a new shared buffer before the cache entry is released, so the channel keeps
  // its data after UnLoad.
  auto copy = std::make_shared<const TBytes>(pcm->Data());
  FCache.UnLoad(pcm);
  // LoadPcm resets ActorNo to 0, so the caller's ActorNo has to be stored after it returns.
  if (!LoadPcm(ch, filename, std::move(copy), Tmp)) return false;
  SaveData[size_t(ch)].ActorNo = ActorNo;
  return true;
}

bool TDSound::LoadPcm(int32_t ch, const std::u16string& name, std::shared_ptr<const TBytes> pcm, int32_t Tmp) {
  if (!Valid(ch) || !pcm) return false;
  QS.SetBuffer(ch, std::move(pcm));
  FFilename[size_t(ch)] = name;
  TdsSaveData& s = SaveData[size_t(ch)];
  s.PlayState = psSTOP;
  s.TempNo = std::clamp(Tmp, 0, kVolumeTemplateCount - 1);
  s.ActorNo = 0;
  // Clearing the attack time lets a newly loaded sound start at once, even if the previous sound
  // started within the lock time.
  FAttackTime[size_t(ch)] = -std::numeric_limits<double>::infinity();
  ApplyVolume(ch);
  return true;
}

void TDSound::Play(int32_t ch, bool Loop, int32_t SeekTime) {
  if (!Valid(ch) || !QS.HasBuffer(ch)) return;
  const double now = QS.Now();
  // Example: with PlayLockTime 40, a second Play 0.03 s after the first gives 30 < 40 and is
  // dropped. The first start's time is kept, so repeats are dropped until 40 ms after that first
  // start.
  if ((now - FAttackTime[size_t(ch)]) * 1000.0 < PlayLockTime) return;
  FAttackTime[size_t(ch)] = now;
  ApplyVolume(ch);
  // Each start centres the pan and stops the current playback, so a repeated Play restarts from
  // the seek point.
  QS.SetPan(ch, 0);
  QS.Stop(ch);
  // Negative seek times start at frame 0. For example, 500 ms becomes 0.5 × kRate frames, rounded
  // to the nearest frame.
  const int64_t frame = std::llround(double(std::max(SeekTime, 0)) / 1000.0 * TDDSD::kRate);
  QS.Play(ch, Loop, frame);
  SaveData[size_t(ch)].PlayState = uint8_t(Loop ? psLOOP : psPLAY);
}

void TDSound::Stop(int32_t ch) {
  if (!Valid(ch)) return;
  QS.Stop(ch);
  if (SaveData[size_t(ch)].PlayState != psNONE) SaveData[size_t(ch)].PlayState = psSTOP;
}

void TDSound::FadeStop(int32_t ch) {
  if (!Valid(ch)) return;
  // Fades over kRate / 10 frames, a tenth of a second at the device rate, instead of cutting off
  // at once.
  QS.FadeStop(ch, kFadeStopFrames);
  if (SaveData[size_t(ch)].PlayState != psNONE) SaveData[size_t(ch)].PlayState = psSTOP;
}

void TDSound::Stop() {
  for (int32_t ch = 0; ch < MaxCount(); ++ch) Stop(ch);
}

void TDSound::Init(int32_t ch) {
  if (!Valid(ch)) return;
  QS.SetBuffer(ch, nullptr);
  FFilename[size_t(ch)].clear();
  // Volume and template survive when a single channel is emptied; only the whole-device Init below
  // resets them.
  const int32_t volume = SaveData[size_t(ch)].Volume, temp = SaveData[size_t(ch)].TempNo;
  SaveData[size_t(ch)] = TdsSaveData{};
  SaveData[size_t(ch)].Volume = volume;
  SaveData[size_t(ch)].TempNo = temp;
  FAttackTime[size_t(ch)] = -std::numeric_limits<double>::infinity();
}

void TDSound::Init() {
  for (int32_t ch = 0; ch < MaxCount(); ++ch) {
    Init(ch);
    // Init(ch) kept the volume and template, so this second reset clears them too before the
    // default volume is sent to the device.
    SaveData[size_t(ch)] = TdsSaveData{};
    ApplyVolume(ch);
  }
}

void TDSound::SetVolume(int32_t ch, int32_t v) {
  if (!Valid(ch)) return;
  SaveData[size_t(ch)].Volume = std::clamp(v, 0, 256);
  ApplyVolume(ch);
}

void TDSound::SetType(int32_t ch, int32_t t) {
  if (!Valid(ch)) return;
  SaveData[size_t(ch)].TempNo = std::clamp(t, 0, kVolumeTemplateCount - 1);
  ApplyVolume(ch);
}

void TDSound::SetMasterTemplate(int32_t n, int32_t v) {
  if (n < 0 || n >= kVolumeTemplateCount) return;
  // Negative master values become 0, and only channels that use template n are re-sent.
  MasterTemplate[size_t(n)] = std::max(v, 0);
  for (int32_t ch = 0; ch < MaxCount(); ++ch)
    if (SaveData[size_t(ch)].TempNo == n) ApplyVolume(ch);
}

int32_t TDSound::GetMasterTemplate(int32_t n) const {
  return n >= 0 && n < kVolumeTemplateCount ? MasterTemplate[size_t(n)] : 0;
}

void TDSound::Swap(int32_t ch1, int32_t ch2) {
  if (!Valid(ch1) || !Valid(ch2)) return;
  // Buffers, names, attack times and saved data all move together, so each channel's settings
  // follow its sound.
  QS.Swap(ch1, ch2);
  std::swap(FFilename[size_t(ch1)], FFilename[size_t(ch2)]);
  std::swap(FAttackTime[size_t(ch1)], FAttackTime[size_t(ch2)]);
  std::swap(SaveData[size_t(ch1)], SaveData[size_t(ch2)]);
  ApplyVolume(ch1);
  ApplyVolume(ch2);
}

TPLAYSTATE TDSound::GetPlayState(int32_t ch) {
  // The device decides between stopped and playing, and the saved state only tells looping from
  // single play. A sound that ended by itself therefore reads psSTOP even though SaveData still
  // says psPLAY.
  if (!Valid(ch) || !QS.HasBuffer(ch)) return psNONE;
  if (!QS.Playing(ch)) return psSTOP;
  return SaveData[size_t(ch)].PlayState == psLOOP ? psLOOP : psPLAY;
}

int32_t TDSound::GetVolume(int32_t ch) const { return Valid(ch) ? SaveData[size_t(ch)].Volume : 0; }
int32_t TDSound::GetType(int32_t ch) const { return Valid(ch) ? SaveData[size_t(ch)].TempNo : 0; }
std::u16string TDSound::GetFilename(int32_t ch) const { return Valid(ch) ? FFilename[size_t(ch)] : u""; }

int32_t TDSound::GetPlatformVolume(int32_t ch) const {
  // -10000 is what PlatformVolume yields for zero volume.
  if (!Valid(ch)) return -10000;
  const TdsSaveData& s = SaveData[size_t(ch)];
  // The template index is clamped again, so an out-of-range TempNo in SaveData cannot index past
  // the table.
  return PlatformVolume(s.Volume, MasterTemplate[size_t(std::clamp(s.TempNo, 0, kVolumeTemplateCount - 1))]);
}

void TDSound::ApplyVolume(int32_t ch) { QS.SetVolume(ch, GetPlatformVolume(ch)); }

void TDSound::Refresh() {
  for (int32_t ch = 0; ch < MaxCount(); ++ch) ApplyVolume(ch);
}

void TDSound::Enable(bool f) { QS.SetMute(!f); }

void TDSound::SaveToStream(TBinaryWriter& w) {
  WriteSoundBlockHead(w, kEffectBlockTag, MaxCount());
  for (int32_t ch = 0; ch < MaxCount(); ++ch) {
    TdsSaveData s = SaveData[size_t(ch)];
    // The live state is written instead of the stored one, so a sound that has ended is saved as
    // stopped.
    s.PlayState = uint8_t(GetPlayState(ch));
    s.Write(w);
    SaveString(w, FFilename[size_t(ch)]);
  }
}

bool TDSound::ReadBlock(TBinaryReader& r, TEffectBlock& out) {
  int32_t count = 0;
  if (!ReadSoundBlockHead(r, kEffectBlockTag, count)) return false;
  TEffectBlock b;
  b.Data.resize(size_t(count));
  b.Names.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!b.Data[size_t(i)].Read(r)) return false;
    b.Names[size_t(i)] = LoadString(r);
    // Any failed read returns with out untouched, because the block is moved into out only after
    // every channel has been read.
    if (!r.Ok()) return false;
  }
  out = std::move(b);
  return true;
}

bool TDSound::LoadFromStream(TBinaryReader& r) {
  TEffectBlock b;
  if (!ReadBlock(r, b)) return false;
  ApplyBlock(b);
  return true;
}

void TDSound::ApplyBlock(const TEffectBlock& b) {
  const std::vector<TdsSaveData>& data = b.Data;
  const std::vector<std::u16string>& names = b.Names;
  const int32_t count = int32_t(data.size());
  // Every channel is reset, including any beyond the saved count, before the saved values are
  // applied.
  Init();
  // Saved channels beyond the device's channel count are ignored.
  for (int32_t ch = 0; ch < std::min(count, MaxCount()); ++ch) {
    const TdsSaveData& s = data[size_t(ch)];
    SaveData[size_t(ch)].Volume = std::clamp(s.Volume, 0, 256);
    SaveData[size_t(ch)].TempNo = std::clamp(s.TempNo, 0, kVolumeTemplateCount - 1);
    ApplyVolume(ch);
    // Sounds that came from no file (the animations' own) are theirs to
    // start again.
    if (names[size_t(ch)].empty() || Uncached(names[size_t(ch)])) continue;
    // Reload forces the file to be read again. A failed load leaves the channel empty but keeps
    // the volume and template set above.
    if (!Load(ch, names[size_t(ch)], SaveData[size_t(ch)].TempNo, true, s.ActorNo)) continue;
    // Restarted sounds begin at 0 ms, not where they were saved. The lock time cannot block this,
    // because Load has just cleared the attack time.
    if (s.PlayState == psPLAY || s.PlayState == psLOOP) Play(ch, s.PlayState == psLOOP, 0);
  }
}

}  // namespace kel
