/*
 * Manages a fixed set of streamed channels, each a TOggData held by unique_ptr and registered with
 * one TOggPlayer, beside per-channel vectors of file name, filter text, actor number and saved
 * settings indexed by the same channel number. The device calls OnUpdate through the stream made
 * in the constructor, so every replacement of a channel's object happens under the player's Lock
 * and is followed by Load on the player. Settings are kept in SaveData in 1/256 units and
 * milliseconds and passed on in TOggData units and seconds. SaveToStream writes the channels, and
 * ReadBlock then ApplyBlock restore them.
 */
#include "sound/SSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"

namespace kel {

namespace {

// Smallest stream buffer in bytes; the constructor raises smaller requests to it.
constexpr int32_t kMinStreamLength = 0x4000;

// Rounds seconds to the nearest millisecond, halves away from zero (1.2345 s gives 1235), and
// clamps to the int32 range so very long times do not wrap.
int32_t Ms(double seconds) {
  return int32_t(std::clamp<int64_t>(std::llround(seconds * 1000.0), INT32_MIN, INT32_MAX));
}

}  // namespace

// The per-channel vectors are sized from MaxCount, a negative count giving zero channels; the
// buffer length is raised to 0x4000 and cut to a multiple of 8, so 20001 gives 20000 and 100 gives
// 16384, and each half is a multiple of 4 bytes.
TSSound::TSSound(TDDSD& qs, TSoundFileReader reader, int32_t StreamLength, int32_t MaxCount)
    : QS(qs),
      FReader(std::move(reader)),
      FStreamLength(std::max(StreamLength, kMinStreamLength) / 8 * 8),
      FFilename(size_t(std::max(MaxCount, 0))),
      FFilterOp(size_t(std::max(MaxCount, 0))),
      FActorNo(size_t(std::max(MaxCount, 0))),
      SaveData(size_t(std::max(MaxCount, 0))) {
  // Data is still empty here: the channel count is the argument's.
  const int32_t channels = int32_t(SaveData.size());
  // The player gets half the buffer length, matching the halves the device asks for; each channel
  // gets an empty TOggData registered with the player before the stream starts.
  FPlayer = std::make_unique<TOggPlayer>(FStreamLength / 2, channels);
  FPlayer->SetHDRArea();
  for (int32_t ch = 0; ch < channels; ++ch) {
    Data.push_back(std::make_unique<TOggData>(FStreamLength));
    FPlayer->Load(ch, Data.back().get());
  }
  // The stream is created last, once Data and the player are complete, because its callback uses
  // both.
  QS.CreateStream(FStreamLength, [this](int16_t* half, int32_t bytes, double t) { OnUpdate(half, bytes, t); });
}

// The stream is stopped before the members are destroyed, because its callback uses this object.
TSSound::~TSSound() { QS.StopStream(); }

// Runs on the device's thread; FStreamEnable is atomic so Enable from another thread is seen here,
// and while it is off the half is zeroed and the player is not asked to render.
void TSSound::OnUpdate(int16_t* half, int32_t bytes, double FixTime) {
  if (FStreamEnable)
    FPlayer->RenderingToPointer(half, bytes, FixTime);
  else
    std::memset(half, 0, size_t(bytes));
}

// Order matters: the settings are copied out, Init empties the channel and resets them, and the
// kept ones are written back with the master volume before any file is read, so a failure from
// here on leaves an empty channel still carrying its volume, pan, play mode, filter and template.
bool TSSound::Load(int32_t ch, const std::u16string& filename, int32_t Tmp, bool ReLoad, int32_t ActorNo) {
  if (!Valid(ch)) return false;
  FLastWarnings.clear();
  TOggData& o = *Data[size_t(ch)];
  // Skips the reload only while the loaded object still holds a sound; an empty name never
  // matches, so it always goes on to empty the channel.
  if (!ReLoad && !filename.empty() && SameText(filename, FFilename[size_t(ch)]) && o.Loaded()) return true;
  // The channel's settings (volume, pan, play mode, filter) stay with it
  // for the new sound.
  const std::u16string filter = FFilterOp[size_t(ch)];
  const TssSaveData kept = SaveData[size_t(ch)];
  Init(ch);
  FFilterOp[size_t(ch)] = filter;
  TssSaveData& d = SaveData[size_t(ch)];
  d.Volume = kept.Volume;
  d.Pan = kept.Pan;
  d.LoopEnable = kept.LoopEnable;
  d.AutoPause = kept.AutoPause;
  // Tmp is clamped to the template range, so a negative value uses template 0.
  d.TempNo = std::clamp(Tmp, 0, kVolumeTemplateCount - 1);
  ApplyMaster(ch);
  if (filename.empty()) return true;
  // Without a reader every named file counts as unreadable.
  std::optional<TBytes> file = FReader ? FReader(filename) : std::nullopt;
  if (!file) {
    FLastError = Utf16ToUtf8(filename) + ": the file cannot be read";
    return false;
  }
  // A fresh object: a failed load must leave the channel empty, not with
  // what it had.
  auto fresh = std::make_unique<TOggData>(FStreamLength);
  if (!fresh->LoadOgg(std::make_unique<TMemoryStream>(std::move(*file)))) {
    FLastError = Utf16ToUtf8(filename) + ": " + fresh->LastError();
    return false;
  }
  // A missing .sli file is not an error; the sound stays as LoadOgg made it.
  if (std::optional<TBytes> sli = FReader(filename + u".sli")) fresh->AttachSLILoopFile(TMemoryStream(std::move(*sli)));
  FLastWarnings = fresh->LoadWarnings();
  {
    // The mixer may be rendering the old object: swap under its lock.
    FPlayer->Lock();
    Data[size_t(ch)].swap(fresh);
    // After the swap, fresh holds the previous object, which lives until Load returns, by which
    // time the player already points at the new one.
    FPlayer->Load(ch, Data[size_t(ch)].get(), false);
    FPlayer->Unlock();
  }
  FFilename[size_t(ch)] = filename;
  FActorNo[size_t(ch)] = ActorNo;
  TOggData& n = *Data[size_t(ch)];
  // The kept settings are applied to the new object at once (time 0), because the earlier writes
  // only reached the empty object from Init.
  n.SetLoopEnable(d.LoopEnable != 0);
  n.SetAutoPause(d.AutoPause != 0);
  n.SetVolume(d.Volume / 256.0, 0, 0, true);
  n.SetPan(d.Pan / 256.0, 0, 0, true);
  if (!FFilterOp[size_t(ch)].empty()) n.SetFilterString(FFilterOp[size_t(ch)], true);
  // Applied again because the master volume set above went to the empty object that has just been
  // replaced.
  ApplyMaster(ch);
  return true;
}

void TSSound::Play(int32_t ch, bool Loop) {
  if (!Valid(ch)) return;
  Data[size_t(ch)]->Play(Loop, true);
}

void TSSound::PlayCount(int32_t ch, int32_t LoopCount) {
  if (!Valid(ch)) return;
  // Any negative count becomes -1, the endless value.
  Data[size_t(ch)]->Play(LoopCount < 0 ? -1 : LoopCount, true);
}

void TSSound::Stop(int32_t ch) {
  if (Valid(ch)) Data[size_t(ch)]->Stop(true);
}

void TSSound::Pause(int32_t ch) {
  if (Valid(ch)) Data[size_t(ch)]->Pause(true);
}

void TSSound::Stop() {
  for (int32_t ch = 0; ch < MaxCount(); ++ch) Stop(ch);
}

// Replaces the object under the player's lock instead of stopping it, so whatever was playing is
// dropped; the settings return to TssSaveData defaults and its template's master volume is
// applied.
void TSSound::Init(int32_t ch) {
  if (!Valid(ch)) return;
  auto fresh = std::make_unique<TOggData>(FStreamLength);
  FPlayer->Lock();
  Data[size_t(ch)].swap(fresh);
  FPlayer->Load(ch, Data[size_t(ch)].get(), false);
  FPlayer->Unlock();
  FFilename[size_t(ch)].clear();
  FFilterOp[size_t(ch)].clear();
  FActorNo[size_t(ch)] = 0;
  SaveData[size_t(ch)] = TssSaveData{};
  ApplyMaster(ch);
}

void TSSound::Init() {
  for (int32_t ch = 0; ch < MaxCount(); ++ch) Init(ch);
}

// v is clamped to 0..16384, which is 64.0 in TOggData units; t and d are ms, negatives taken as 0,
// and passed as seconds, so v 512 with t 1500 reaches 2.0 over 1.5 s. Only the target and its time
// are stored, not the delay.
void TSSound::SetVolume(int32_t ch, int32_t v, int32_t t, int32_t d) {
  if (!Valid(ch)) return;
  TssSaveData& s = SaveData[size_t(ch)];
  s.Volume = std::clamp(v, 0, 64 * 256);
  s.VolumeTime = std::max(t, 0);
  Data[size_t(ch)]->SetVolume(s.Volume / 256.0, s.VolumeTime / 1000.0, std::max(d, 0) / 1000.0, true);
}

void TSSound::SetPan(int32_t ch, int32_t v, int32_t t, int32_t d) {
  if (!Valid(ch)) return;
  TssSaveData& s = SaveData[size_t(ch)];
  // Pan is clamped to -256..256, which is -1.0..1.0, with the times handled as in SetVolume.
  s.Pan = std::clamp(v, -256, 256);
  s.PanTime = std::max(t, 0);
  Data[size_t(ch)]->SetPan(s.Pan / 256.0, s.PanTime / 1000.0, std::max(d, 0) / 1000.0, true);
}

int32_t TSSound::GetPan(int32_t ch) const { return Valid(ch) ? SaveData[size_t(ch)].Pan : 0; }
int32_t TSSound::GetVolume(int32_t ch) const { return Valid(ch) ? SaveData[size_t(ch)].Volume : 0; }

void TSSound::SetType(int32_t ch, int32_t t) {
  if (!Valid(ch)) return;
  SaveData[size_t(ch)].TempNo = std::clamp(t, 0, kVolumeTemplateCount - 1);
  ApplyMaster(ch);
}

int32_t TSSound::GetType(int32_t ch) const { return Valid(ch) ? SaveData[size_t(ch)].TempNo : 0; }

// Negative levels are stored as 0; only channels on template n get the new master volume.
void TSSound::SetMasterTemplate(int32_t n, int32_t v) {
  if (n < 0 || n >= kVolumeTemplateCount) return;
  MasterTemplate[size_t(n)] = std::max(v, 0);
  for (int32_t ch = 0; ch < MaxCount(); ++ch)
    if (SaveData[size_t(ch)].TempNo == n) ApplyMaster(ch);
}

int32_t TSSound::GetMasterTemplate(int32_t n) const {
  return n >= 0 && n < kVolumeTemplateCount ? MasterTemplate[size_t(n)] : 0;
}

// Has no range check of its own, so the caller must pass a valid channel.
void TSSound::ApplyMaster(int32_t ch) {
  Data[size_t(ch)]->SetMasterVolume(MasterTemplate[size_t(SaveData[size_t(ch)].TempNo)] / 256.0);
}

void TSSound::Refresh() {
  for (int32_t ch = 0; ch < MaxCount(); ++ch) ApplyMaster(ch);
}

// Stored as well as applied, so a later Load carries the mode over.
void TSSound::SetPlayMode(int32_t ch, bool LoopPlay, bool AutoPause) {
  if (!Valid(ch)) return;
  SaveData[size_t(ch)].LoopEnable = LoopPlay;
  SaveData[size_t(ch)].AutoPause = AutoPause;
  Data[size_t(ch)]->SetLoopEnable(LoopPlay);
  Data[size_t(ch)]->SetAutoPause(AutoPause);
}

void TSSound::Seek(int32_t ch, int32_t t) {
  if (Valid(ch)) Data[size_t(ch)]->TimeSeek(std::max(t, 0) / 1000.0, true);
}

int32_t TSSound::TimeTell(int32_t ch) { return Valid(ch) ? Ms(Data[size_t(ch)]->TimeTell(true)) : 0; }

void TSSound::WhiteSkip(int32_t ch, int32_t v) {
  if (Valid(ch)) Data[size_t(ch)]->WhiteSkip(double(v));
}

bool TSSound::SetFilter(int32_t ch, const std::u16string& text) {
  if (!Valid(ch)) return false;
  FFilterOp[size_t(ch)] = text;
  return Data[size_t(ch)]->SetFilterString(text, true);
}

std::u16string TSSound::GetFilter(int32_t ch) const { return Valid(ch) ? FFilterOp[size_t(ch)] : u""; }
std::u16string TSSound::GetFilename(int32_t ch) const { return Valid(ch) ? FFilename[size_t(ch)] : u""; }

TPLAYSTATE TSSound::GetPlayState(int32_t ch) { return Valid(ch) ? Data[size_t(ch)]->GetPlayState(true) : psNONE; }

// GetPlayState can already report stopped while the last stretch mixed into the buffer is still
// playing; the state at the device's current time catches that.
bool TSSound::Audible(int32_t ch) {
  if (!Valid(ch)) return false;
  const auto on = [](TPLAYSTATE s) { return s == psPLAY || s == psLOOP; };
  TOggData& o = *Data[size_t(ch)];
  return on(o.GetPlayState(true)) || on(o.GetNowPlayStateAt(QS.Now(), true));
}

int32_t TSSound::GetRemainingPasses(int32_t ch) { return Valid(ch) ? Data[size_t(ch)]->GetRemainingPasses() : 0; }

// The objects are swapped and re-registered under one lock, so the mixer sees either the old
// pairing or the new one; names, filters, actors and settings follow their sounds.
void TSSound::Swap(int32_t ch1, int32_t ch2) {
  if (!Valid(ch1) || !Valid(ch2) || ch1 == ch2) return;
  FPlayer->Lock();
  Data[size_t(ch1)].swap(Data[size_t(ch2)]);
  FPlayer->Load(ch1, Data[size_t(ch1)].get(), false);
  FPlayer->Load(ch2, Data[size_t(ch2)].get(), false);
  FPlayer->Unlock();
  std::swap(FFilename[size_t(ch1)], FFilename[size_t(ch2)]);
  std::swap(FFilterOp[size_t(ch1)], FFilterOp[size_t(ch2)]);
  std::swap(FActorNo[size_t(ch1)], FActorNo[size_t(ch2)]);
  std::swap(SaveData[size_t(ch1)], SaveData[size_t(ch2)]);
}

// opt 1 gives the level before filters, volume and pan; any other value gives the level after.
double TSSound::GetOutputVolume(int32_t ch, int32_t opt) {
  return Valid(ch) ? Data[size_t(ch)]->GetOutputSum(opt == 1) : 0.0;
}

// d must hold 256 floats; an invalid channel gets zeros.
void TSSound::GetOutputGraph(int32_t ch, float* d) {
  if (Valid(ch))
    Data[size_t(ch)]->GetOutputGraph(false, d);
  else
    std::fill(d, d + 256, 0.0f);
}

int32_t TSSound::GetOutputTime(int32_t ch) {
  return Valid(ch) ? Ms(Data[size_t(ch)]->GetOutputTimeAt(QS.Now(), true)) : 0;
}

int32_t TSSound::GetTotalTime(int32_t ch) { return Valid(ch) ? Ms(Data[size_t(ch)]->TotalTime()) : 0; }

int32_t TSSound::GetMasterOutputVolume(int32_t opt) {
  // opt 1 gives the limiter level and any other value the peak; values above INT32_MAX are capped.
  const int64_t v = opt == 1 ? FPlayer->GetMasterLevel() : FPlayer->GetMasterPeak();
  return int32_t(std::min<int64_t>(v, INT32_MAX));
}

void TSSound::Enable(bool e) { FStreamEnable = e; }

int32_t TSSound::RenderingToPointer(int16_t* dest, int32_t samplelen) {
  return FPlayer->RenderingToPointer(dest, samplelen, QS.Now());
}

// Per channel: the settings record, then the file name, then the filter text, the order ReadBlock
// reads back.
void TSSound::SaveToStream(TBinaryWriter& w) {
  WriteSoundBlockHead(w, kStreamBlockTag, MaxCount());
  for (int32_t ch = 0; ch < MaxCount(); ++ch) {
    TOggData& o = *Data[size_t(ch)];
    TssSaveData s = SaveData[size_t(ch)];
    const TPLAYSTATE state = o.GetPlayState(true);
    s.PlayState = uint8_t(state);
    // Playing: the time being heard, which is behind what is decoded by up
    // to the stream buffer.  Paused or stopped: where it will go on.
    const double at = state == psPLAY || state == psLOOP ? o.GetOutputTimeAt(QS.Now(), true) : o.TimeTell(true);
    s.SeekPosition = float(at);
    // Remaining passes are saved so that a restored loop goes on with the same count.
    s.LoopCount = o.GetRemainingPasses();
    s.LoopEnable = o.GetLoopEnable();
    s.AutoPause = o.GetAutoPause();
    const TOggDelayParam dv = o.GetDelayVolume(), dp = o.GetDelayPan();
    s.DelayVol = {float(dv.v), float(dv.t), dv.DelayHz};
    s.DelayPan = {float(dp.v), float(dp.t), dp.DelayHz};
    s.Write(w);
    SaveString(w, FFilename[size_t(ch)]);
    SaveString(w, FFilterOp[size_t(ch)]);
  }
}

// Everything is read into a local block, and out is assigned only after every channel and string
// has been read with the reader still Ok, so a failure leaves out as it was.
bool TSSound::ReadBlock(TBinaryReader& r, TStreamBlock& out) {
  int32_t count = 0;
  if (!ReadSoundBlockHead(r, kStreamBlockTag, count)) return false;
  TStreamBlock b;
  b.Data.resize(size_t(count));
  b.Names.resize(size_t(count));
  b.Filters.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!b.Data[size_t(i)].Read(r)) return false;
    b.Names[size_t(i)] = LoadString(r);
    b.Filters[size_t(i)] = LoadString(r);
    if (!r.Ok()) return false;
  }
  out = std::move(b);
  return true;
}

bool TSSound::LoadFromStream(TBinaryReader& r) {
  TStreamBlock b;
  if (!ReadBlock(r, b)) return false;
  ApplyBlock(b);
  return true;
}

// Init runs first, so channels with no entry in the block end up empty with default settings;
// entries past MaxCount are ignored.
void TSSound::ApplyBlock(const TStreamBlock& b) {
  const std::vector<TssSaveData>& data = b.Data;
  const std::vector<std::u16string>& names = b.Names;
  const std::vector<std::u16string>& filters = b.Filters;
  const int32_t count = int32_t(data.size());
  Init();
  for (int32_t ch = 0; ch < std::min(count, MaxCount()); ++ch) {
    const TssSaveData& s = data[size_t(ch)];
    // The filter text is set before Load, which keeps it across its own Init and applies it to the
    // new sound.
    FFilterOp[size_t(ch)] = filters[size_t(ch)];
    // An empty name counts as loaded and leaves the channel empty; ActorNo is not in the block and
    // comes back as 0.
    const bool loaded = names[size_t(ch)].empty() || Load(ch, names[size_t(ch)], s.TempNo, true, 0);
    // The saved play mode wins over what the channel had before.
    SetPlayMode(ch, s.LoopEnable != 0, s.AutoPause != 0);
    // A failed load keeps its message in LastError, and the rest of this channel's settings are
    // skipped.
    if (!loaded) continue;
    SetType(ch, s.TempNo);
    TOggData& o = *Data[size_t(ch)];
    // Volume and pan as they were set, reached at once; changes still
    // waiting for their delay wait the rest of it.
    SetVolume(ch, s.Volume, 0, 0);
    // SetVolume stored a time of 0; the saved fade time replaces it.
    SaveData[size_t(ch)].VolumeTime = s.VolumeTime;
    SetPan(ch, s.Pan, 0, 0);
    SaveData[size_t(ch)].PanTime = s.PanTime;
    // DelayHz / kRate is the wait in seconds, so a DelayHz of half kRate waits 0.5 s; v was saved
    // in TOggData units and goes straight to the object, not through the 1/256 scale.
    if (s.DelayVol.DelayHz > 0)
      o.SetVolume(s.DelayVol.v, s.DelayVol.t, double(s.DelayVol.DelayHz) / TDDSD::kRate, true);
    if (s.DelayPan.DelayHz > 0)
      o.SetPan(s.DelayPan.v, s.DelayPan.t, double(s.DelayPan.DelayHz) / TDDSD::kRate, true);
    // An empty channel has nothing to seek or play.
    if (!o.Loaded()) continue;
    o.TimeSeek(std::max<double>(s.SeekPosition, 0.0), true);
    // psLOOP resumes endless, and psPLAY resumes with the saved remaining passes, negatives taken
    // as 0; channels saved in any other state are not played.
    if (s.PlayState == psPLAY || s.PlayState == psLOOP) o.Play(s.PlayState == psLOOP ? -1 : std::max(s.LoopCount, 0), true);
  }
}

}  // namespace kel
