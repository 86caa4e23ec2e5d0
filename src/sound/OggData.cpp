// TOggData: decoding, loops, glides, the output ring and its time marks.
#include "sound/OggData.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sound/Resampler.h"

namespace kel {
namespace {

// ---- memory stream callbacks for the decoder ------------------------------

size_t MemRead(void* ptr, size_t size, size_t nmemb, void* source) {
  // Zero sizes and a null source read nothing; the return value counts whole items, not bytes.
  if (size == 0 || nmemb == 0 || !source) return 0;
  auto* s = static_cast<TMemoryStream*>(source);
  // Caps nmemb so that size * nmemb cannot overflow size_t.
  nmemb = std::min(nmemb, SIZE_MAX / size);
  return s->Read(ptr, size * nmemb) / size;
}

// Returns 0 on success and -1 for an unknown whence or a target outside 0 .. Size(), leaving the
// position unchanged on failure.
int MemSeek(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<TMemoryStream*>(source);
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = int64_t(s->Position()); break;
    case SEEK_END: base = int64_t(s->Size()); break;
    default: return -1;
  }
  // Guards base + offset against signed overflow before the sum is formed.
  if ((offset > 0 && base > INT64_MAX - offset)) return -1;
  const int64_t to = base + offset;
  if (to < 0 || to > int64_t(s->Size())) return -1;
  s->Seek(size_t(to));
  return 0;
}

// The object owns the stream and frees it itself.
int MemClose(void*) { return 0; }

long MemTell(void* source) { return long(static_cast<TMemoryStream*>(source)->Position()); }

// The callback table handed to ov_open_callbacks, which makes the decoder read from a memory
// stream instead of a file.
const ov_callbacks kMemoryCallbacks = {MemRead, MemSeek, MemClose, MemTell};

std::string OvErrorText(int code) {
  switch (code) {
    case OV_EREAD: return "read error";
    case OV_ENOTVORBIS: return "not Vorbis data";
    case OV_EVERSION: return "Vorbis version mismatch";
    case OV_EBADHEADER: return "damaged Vorbis header";
    case OV_EFAULT: return "decoder fault";
    case OV_EINVAL: return "invalid stream";
    case OV_EBADLINK: return "damaged stream link";
    case OV_ENOSEEK: return "stream not seekable";
    default: return "error " + std::to_string(code);
  }
}

// ov_clear only runs on a live object, and the pointer is reset afterwards, so calling this twice
// does nothing the second time.
void FreeDecoder(std::unique_ptr<OggVorbis_File>& vf) {
  if (vf) ov_clear(vf.get());
  vf.reset();
}

// Steady-clock seconds; all "now" values that HeardFrame compares with FLastRendTime come from
// this clock.
double PerformanceSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Each accepted rate has its own branch in ReadConverted; any other rate is refused on load.
bool RateSupported(int64_t rate) { return rate == 11025 || rate == 22050 || rate == 44100 || rate == 48000; }

// Moves a gliding value one frame on; it stops exactly at its target.
inline void Glide(int64_t& now, int64_t set, int64_t& add) {
  // A zero step means the value is not gliding.
  if (add == 0) return;
  now += add;
  const int64_t rest = set - now;
  // Example: now 0, set 10, add 4 goes 4, 8, then 10 and stops, rather than overshooting to 12.
  if (add > 0 ? rest < add : rest > add) {
    now = set;
    add = 0;
  }
}

inline int32_t Saturate32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// Symmetric clamp at ±32767, so -32768 is never written.
inline int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32767, 32767)); }

// Volume below which an auto-pausing object pauses (0.001).
constexpr int64_t kQuietVolume = kOggFixedOne / 1000;
// Loop ends this close behind the stream time still count as ahead (the
// rounding of rate conversion).
constexpr double kLoopSlack = 2.0 / TOggData::kRate;
// Longest glide or delay, seconds.
constexpr double kMaxGlideSeconds = 24.0 * 3600.0;

}  // namespace

// ---- life ---------------------------------------------------------------

TOggData::TOggData(int32_t Len16) {
  // Rounded down to a multiple of 8, minimum 8. Example: 100 gives 96, so each half of the ring
  // holds 12 frames.
  Len16 = std::max(Len16, 8) & ~7;
  FHalfFrames = Len16 / 8;
  // Two halves of FHalfFrames stereo frames each.
  FWaveBuffer.assign(size_t(FHalfFrames) * 4, 0);
  FOriginalBuffer.assign(size_t(FHalfFrames) * 4, 0);
  FTempFormatBuf.assign(kWorkSamples + 8, 0);
  FTempRend16Buf.assign(kWorkSamples, 0);
  FStepBuf.assign(size_t(kStepFrames) * 2, 0);
  FStep32Buf.assign(size_t(kStepFrames) * 2, 0);
}

TOggData::~TOggData() { FreeDecoder(FOggVorbisFile); }

std::unique_lock<std::mutex> TOggData::Guard(bool lock) {
  // With lock false the returned lock holds nothing, so the caller must already hold FSemaphore.
  return lock ? std::unique_lock<std::mutex>(FSemaphore) : std::unique_lock<std::mutex>();
}

// ---- loading --------------------------------------------------------------

bool TOggData::LoadFailed(const std::string& why) {
  // Takes the lock itself, so it must not be called while the lock is held; LoadOgg only calls it
  // before taking the lock.
  std::lock_guard<std::mutex> hold(FSemaphore);
  FLastError = "ファイルの読み込みに失敗: " + why;
  return false;
}

std::string TOggData::LastError() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return FLastError;
}

std::string TOggData::LoadWarnings() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return FLoadWarnings;
}

// Opens and checks the new stream on local objects without the lock. Only when every check passes
// does it swap them in under the lock. A failed load therefore leaves the current sound in place
// and only sets FLastError.
bool TOggData::LoadOgg(std::unique_ptr<TMemoryStream> ss) {
  if (!ss) return LoadFailed("no data");
  ss->Seek(0);
  auto vf = std::make_unique<OggVorbis_File>();
  // The decoder structure starts zeroed before ov_open_callbacks fills it.
  std::memset(vf.get(), 0, sizeof(OggVorbis_File));
  // The stream is passed by raw pointer, so it has to live as long as the decoder; both are moved
  // into the members together below.
  const int r = ov_open_callbacks(ss.get(), vf.get(), nullptr, 0, kMemoryCallbacks);
  if (r < 0) {
    vf.reset();  // the decoder already released what it had
    return LoadFailed(OvErrorText(r));
  }
  auto fail = [&](const std::string& why) {
    FreeDecoder(vf);
    return LoadFailed(why);
  };
  vorbis_info* vi = ov_info(vf.get(), -1);
  if (!vi) return fail("no stream information");
  const int32_t channels = vi->channels;
  const int64_t rate = vi->rate;
  if (channels != 1 && channels != 2)
    return fail("unsupported channel count " + std::to_string(channels) + " (1 or 2 play)");
  if (!RateSupported(rate))
    return fail("unsupported sample rate " + std::to_string(rate) + " Hz (11025, 22050, 44100 and 48000 play)");
  // Every link of a chained stream must match the first link's channels and rate, since the
  // conversion is chosen once per sound.
  for (long i = 0, n = ov_streams(vf.get()); i < n; ++i) {
    vorbis_info* li = ov_info(vf.get(), int(i));
    if (!li || li->channels != channels || li->rate != rate) return fail("chained stream changes its format");
  }
  const ogg_int64_t pcm = ov_pcm_total(vf.get(), -1);
  if (pcm < 0) return fail("stream length unknown");

  std::string vendor;
  std::vector<std::string> comments;
  if (vorbis_comment* vc = ov_comment(vf.get(), -1)) {
    if (vc->vendor) vendor = vc->vendor;
    for (int i = 0; i < vc->comments; ++i)
      if (vc->user_comments && vc->user_comments[i])
        comments.emplace_back(vc->user_comments[i], size_t(std::max(vc->comment_lengths[i], 0)));
  }

  const TLoopStreamInfo info{rate, pcm};
  TOggLoopSlots loops{};
  std::string warnings;
  // Only comments whose tag is COMMENT, compared without case, are offered to the loop parser.
  for (const std::string& c : comments) {
    const size_t eq = c.find('=');
    if (eq == std::string::npos) continue;
    std::string name = c.substr(0, eq);
    for (char& ch : name) ch = char(std::toupper(uint8_t(ch)));
    if (name != "COMMENT") continue;
    int32_t slot = 0;
    TOggLoop loop;
    std::string why;
    switch (ParseLoopComment(std::string_view(c).substr(eq + 1), info, slot, loop, why)) {
      // A later comment for the same slot replaces an earlier one.
      case TLoopCommentResult::Loop: loops[size_t(slot)] = loop; break;
      case TLoopCommentResult::Refused: warnings += (warnings.empty() ? "" : "\n") + why; break;
      case TLoopCommentResult::NotALoop: break;
    }
  }

  // Output length in 44,100 Hz frames (a 48,000 Hz source gives 0.91875 of its frames).
  const double outFrames = rate == 48000 ? std::floor(double(pcm) * 0.91875) : double(pcm) * double(44100 / rate);
  // Four bytes per 16-bit stereo frame; the frame count is capped first so the multiplication
  // cannot overflow.
  const int64_t totalSize = int64_t(std::min(outFrames, double(INT64_MAX / 8))) * 4;
  double totalTime = ov_time_total(vf.get(), -1);
  // When the decoder reports no usable length in seconds, it is worked out from the frame count.
  if (!std::isfinite(totalTime) || totalTime < 0) totalTime = double(pcm) / double(rate);

  // From here on the members change, so the lock is held until the end.
  std::lock_guard<std::mutex> hold(FSemaphore);
  FreeDecoder(FOggVorbisFile);
  FOggStream = std::move(ss);
  FOggVorbisFile = std::move(vf);
  FLoaded = true;
  FOggChannels = channels;
  FOggRate = int32_t(rate);
  FOggVendor = std::move(vendor);
  FOggUserComment = std::move(comments);
  FOggTotalSize = ov_raw_total(FOggVorbisFile.get(), -1);
  FTotalTime = totalTime;
  FPcmTotal = pcm;
  FTotalSize = totalSize;
  LoopData = loops;
  FLoadWarnings = std::move(warnings);
  FLastError.clear();
  // A new sound starts paused, at full volume and centre pan, with no filters and loops enabled;
  // StopLocked then rewinds and clears the rings.
  FPlayFlag = false;
  FVolume = TOggVolume{};
  FPan = TOggPan{};
  FFilterChain.Clear();
  FLoopEnable = true;
  FAutoPause = true;
  FMLoopCount = 0;
  Fcurrent_section = 0;
  StopLocked();
  return true;
}

bool TOggData::LoadOgg(const std::string& Filename) {
  std::ifstream in(Filename, std::ios::binary);
  if (!in) return LoadFailed("cannot open " + Filename);
  // The whole file is read into memory, because the decoder reads through the memory stream
  // callbacks.
  TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return LoadFailed("cannot read " + Filename);
  return LoadOgg(std::make_unique<TMemoryStream>(std::move(bytes)));
}

// The data is copied into a stream the object owns, since the decoder keeps reading from it after
// the call.
bool TOggData::LoadOgg2(const TMemoryStream& ss) { return LoadOgg(std::make_unique<TMemoryStream>(ss.Data())); }

bool TOggData::AttachSLILoopFile(const TMemoryStream& ss) {
  std::lock_guard<std::mutex> hold(FSemaphore);
  if (!FLoaded) {
    FLastError = "loop file attached before a sound was loaded";
    return false;
  }
  TOggLoopSlots slots;
  std::string warnings;
  // Loops are checked against the loaded sound's rate and length; every slot is replaced and all
  // counters restart at 0.
  ParseSliLoopFile(ss.View(), TLoopStreamInfo{FOggRate, FPcmTotal}, slots, warnings);
  LoopData = slots;
  FLoopCount.fill(0);
  FLoadWarnings = std::move(warnings);
  return true;
}

bool TOggData::AttachSLILoopFile(const std::string& filename) {
  std::ifstream in(filename, std::ios::binary);
  if (!in) {
    std::lock_guard<std::mutex> hold(FSemaphore);
    FLastError = "cannot open loop file " + filename;
    return false;
  }
  TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return AttachSLILoopFile(TMemoryStream(std::move(bytes)));
}

// ---- playing --------------------------------------------------------------

void TOggData::PlayLocked(int32_t LoopCount) {
  if (!FLoaded) return;
  // -2 keeps the current pass count, which a delayed volume uses to resume. Any other value below
  // -1 becomes -1, so -5 plays endlessly.
  if (LoopCount != -2) FMLoopCount = std::max(LoopCount, -1);
  FPlayFlag = true;
}

// true maps to -1, endless; false maps to 0, one pass with no rewind at the end.
void TOggData::Play(bool Loop, bool Lock) { Play(int32_t(Loop ? -1 : 0), Lock); }

void TOggData::Play(int32_t LoopCount, bool Lock) {
  auto g = Guard(Lock);
  PlayLocked(LoopCount);
}

void TOggData::Pause(bool Lock) {
  auto g = Guard(Lock);
  FPlayFlag = false;
}

void TOggData::StopLocked() {
  FPlayFlag = false;
  // Without a decoder there is nothing to rewind; the state below is cleared either way.
  if (FOggVorbisFile) SeekTime(0);
  FLoopCount.fill(0);
  FTimeMapFront = TOggTimeMap{};
  FTimeMapBack = TOggTimeMap{};
  std::fill(FWaveBuffer.begin(), FWaveBuffer.end(), 0);
  std::fill(FOriginalBuffer.begin(), FOriginalBuffer.end(), 0);
  FPreOutputTime = 0;
  FDelayVol = TOggDelayParam{};
  FDelayPan = TOggDelayParam{};
  FCarryCount = 0;
}

void TOggData::Stop(bool Lock) {
  auto g = Guard(Lock);
  StopLocked();
}

double TOggData::CurrentTimeLocked() const {
  if (!FOggVorbisFile || FOggRate <= 0) return 0;
  const ogg_int64_t pcm = ov_pcm_tell(FOggVorbisFile.get());
  if (pcm < 0) return 0;
  // Carried frames were decoded but not yet handed out, so they are subtracted. Example: at 11,025
  // Hz with 3 frames carried, 3 / 44100 s is taken off.
  return std::max(0.0, double(pcm) / FOggRate - double(FCarryCount) / kRate);
}

void TOggData::SeekTime(double t) {
  // Carried frames belong to the old position, so they are dropped on every seek.
  FCarryCount = 0;
  if (!FOggVorbisFile) return;
  // Example: t = 1.5 s at 22,050 Hz seeks to frame 33,075; times past the end stop at FPcmTotal.
  const int64_t frame = std::clamp<int64_t>(std::llround(std::max(t, 0.0) * FOggRate), 0, FPcmTotal);
  const int r = ov_pcm_seek(FOggVorbisFile.get(), frame);
  if (r != 0) FLastError = "seek failed: " + OvErrorText(r);
}

void TOggData::TimeSeek(double t, bool Lock) {
  auto g = Guard(Lock);
  if (!FLoaded || std::isnan(t)) return;
  t = std::clamp(t, 0.0, FTotalTime);
  // The seek is skipped when the stream already stands at t or cannot seek.
  if (t != CurrentTimeLocked() && ov_seekable(FOggVorbisFile.get())) SeekTime(t);
  // Reported by GetOutputTimeAt until new marks arrive, so the new position shows at once.
  FPreOutputTime = t;
}

double TOggData::TimeTell(bool Lock) {
  auto g = Guard(Lock);
  return CurrentTimeLocked();
}

bool TOggData::SeekAble() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return FOggVorbisFile && ov_seekable(FOggVorbisFile.get());
}

TPLAYSTATE TOggData::GetPlayState(bool Lock) {
  auto g = Guard(Lock);
  if (!FLoaded) return psNONE;
  if (!FPlayFlag) return psSTOP;
  return FMLoopCount == -1 ? psLOOP : psPLAY;
}

TPLAYSTATE TOggData::GetNowPlayState(bool Lock) { return GetNowPlayStateAt(PerformanceSeconds(), Lock); }

TPLAYSTATE TOggData::GetNowPlayStateAt(double now, bool Lock) {
  auto g = Guard(Lock);
  if (!FLoaded) return psNONE;
  if (FPlayFlag) return FMLoopCount == -1 ? psLOOP : psPLAY;
  // Paused: the state of the frame being heard in the half playing out.
  const TOggTimeMap& m = FTimeMapFront;
  // With no marks there is no rendered half to look at, so a paused sound counts as stopped.
  if (m.Count == 0) return psSTOP;
  const int32_t off = HeardFrame(now);
  const TOggTimeMark* mark = &m.Marks[0];
  for (int32_t i = 1; i < m.Count; ++i)
    if (m.Marks[size_t(i)].Pos <= off) mark = &m.Marks[size_t(i)];
  // A still mark at the heard frame means playback had already stopped there; otherwise the state
  // recorded for that half is reported.
  return mark->Kind == kTimeMarkStill ? psSTOP : FPrePlayState;
}

void TOggData::WhiteSkip(double v) {
  std::lock_guard<std::mutex> hold(FSemaphore);
  if (!FLoaded || std::isnan(v)) return;
  const double start = CurrentTimeLocked();
  // Enough 0.2 s probes to reach the end, plus two, bound the loop.
  const int64_t steps = int64_t((FTotalTime - start) / 0.2) + 2;
  double t = start;
  bool found = false;
  for (int64_t i = 0; i < steps && t < FTotalTime; ++i, t += 0.2) {
    SeekTime(t);
    bool eof = false;
    // Each probe decodes 256 frames at the probe time into the work buffer.
    const int32_t r = ReadConverted(FTempRend16Buf.data(), 256, eof);
    if (r <= 0) break;
    int64_t sum = 0;
    for (int32_t k = 0; k < r * 2; ++k) sum += std::abs(int32_t(FTempRend16Buf[size_t(k)]));
    // The mean absolute sample of the probe is compared with v, which is on the 16-bit sample
    // scale.
    if (double(sum) / (r * 2) > v) {
      found = true;
      break;
    }
  }
  // Seeks 0.2 s before the first loud probe so the onset is not cut off; with no loud probe it
  // returns to where it started.
  SeekTime(found ? std::max(0.0, t - 0.2) : start);
}

// ---- volume and pan -------------------------------------------------------

void TOggData::ApplyVolume(double v, double t) {
  // Volume is clamped to 0 .. 64 and held in fixed point scaled by kOggFixedOne.
  const int64_t fixed = int64_t(std::clamp(v, 0.0, 64.0) * double(kOggFixedOne));
  FVolume.iSet = fixed;
  // The negated test also catches NaN, so a NaN or sub-millisecond time sets the value at once.
  if (!(t >= 0.001)) {
    FVolume.iNow = fixed;
    FVolume.iAdd = 0;
    return;
  }
  const int64_t frames = std::max<int64_t>(int64_t(std::min(t, kMaxGlideSeconds) * kRate), 1);
  // Example: 0.5 s gives 22,050 frames, and iAdd is the difference divided by 22,050.
  FVolume.iAdd = (FVolume.iSet - FVolume.iNow) / frames;
  // A difference smaller than the frame count gives a zero step, so the value jumps instead of
  // never arriving.
  if (FVolume.iAdd == 0) FVolume.iNow = FVolume.iSet;
}

void TOggData::ApplyPan(double v, double t) {
  const int64_t fixed = int64_t(std::clamp(v, -1.0, 1.0) * double(kOggFixedOne));
  FPan.iSet = fixed;
  if (!(t >= 0.001)) {
    FPan.iNow = fixed;
    FPan.iAdd = 0;
    return;
  }
  const int64_t frames = std::max<int64_t>(int64_t(std::min(t, kMaxGlideSeconds) * kRate), 1);
  FPan.iAdd = (FPan.iSet - FPan.iNow) / frames;
  if (FPan.iAdd == 0) FPan.iNow = FPan.iSet;
}

void TOggData::SetVolume(double v, double t, double delay, bool Lock) {
  if (!std::isfinite(v)) return;
  if (!std::isfinite(t)) t = 0;
  auto g = Guard(Lock);
  // A delay is stored in output frames and counted down by RenderLocked, which then applies the
  // value and resumes playing.
  if (delay > 0.001) {
    // Example: a 0.5 s delay stores 22,050 frames; at least 1 frame is stored, so a stored delay
    // is never taken as "none".
    FDelayVol = {v, t, int32_t(std::clamp(std::min(delay, kMaxGlideSeconds) * kRate, 1.0, double(INT32_MAX)))};
    return;
  }
  ApplyVolume(v, t);
}

void TOggData::SetPan(double v, double t, double delay, bool Lock) {
  if (!std::isfinite(v)) return;
  if (!std::isfinite(t)) t = 0;
  auto g = Guard(Lock);
  if (delay > 0.001) {
    FDelayPan = {v, t, int32_t(std::clamp(std::min(delay, kMaxGlideSeconds) * kRate, 1.0, double(INT32_MAX)))};
    return;
  }
  ApplyPan(v, t);
}

double TOggData::GetNowVolume() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return double(FVolume.iNow) / double(kOggFixedOne);
}
double TOggData::GetSetVolume() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return double(FVolume.iSet) / double(kOggFixedOne);
}
double TOggData::GetNowPan() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return double(FPan.iNow) / double(kOggFixedOne);
}
double TOggData::GetSetPan() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return double(FPan.iSet) / double(kOggFixedOne);
}

void TOggData::SetMasterVolume(double v) {
  if (!std::isfinite(v)) return;
  std::lock_guard<std::mutex> hold(FSemaphore);
  // Kept in 8.8 fixed point: 1.0 is stored as 256, 64.0 as 16,384.
  FMasterVolume = int32_t(std::clamp(v, 0.0, 64.0) * 256);
}
void TOggData::SetChannelVolume(double v) {
  if (!std::isfinite(v)) return;
  std::lock_guard<std::mutex> hold(FSemaphore);
  FChannelVolume = int32_t(std::clamp(v, 0.0, 64.0) * 256);
}
double TOggData::GetMasterVolume() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return FMasterVolume / 256.0;
}
double TOggData::GetChannelVolume() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return FChannelVolume / 256.0;
}

// ---- loops and options ----------------------------------------------------

int32_t TOggData::GetLoopCount(int32_t n) {
  std::lock_guard<std::mutex> hold(FSemaphore);
  // An out-of-range slot reads as 0 rather than failing.
  return n >= 0 && n < kOggLoopSlots ? FLoopCount[size_t(n)] : 0;
}
int32_t TOggData::GetRemainingPasses() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return FMLoopCount;
}
TOggDelayParam TOggData::GetDelayVolume() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return FDelayVol;
}
TOggDelayParam TOggData::GetDelayPan() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return FDelayPan;
}
bool TOggData::GetLoopEnable() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return FLoopEnable;
}
bool TOggData::GetAutoPause() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return FAutoPause;
}
void TOggData::SetLoopCount(int32_t n, int32_t l) {
  std::lock_guard<std::mutex> hold(FSemaphore);
  if (n >= 0 && n < kOggLoopSlots) FLoopCount[size_t(n)] = l;
}
TOggLoop TOggData::GetLoop(int32_t n) {
  std::lock_guard<std::mutex> hold(FSemaphore);
  return n >= 0 && n < kOggLoopSlots ? LoopData[size_t(n)] : TOggLoop{};
}
void TOggData::SetLoopEnable(bool v) {
  std::lock_guard<std::mutex> hold(FSemaphore);
  FLoopEnable = v;
}
void TOggData::SetAutoPause(bool v) {
  std::lock_guard<std::mutex> hold(FSemaphore);
  FAutoPause = v;
}
bool TOggData::SetFilterString(std::u16string_view text, bool Lock) {
  auto g = Guard(Lock);
  return FFilterChain.SetFilterText(text);
}

// ---- decoding -------------------------------------------------------------

int32_t TOggData::ReadRaw(int16_t* dst, int32_t bytes) {
  // Requests little-endian, signed 16-bit samples, at most 1,024 bytes per decoder call, and
  // returns the bytes actually read.
  char* p = reinterpret_cast<char*>(dst);
  int32_t got = 0;
  int32_t holes = 0;
  while (got < bytes) {
    const long r = ov_read(FOggVorbisFile.get(), p + got, std::min(1024, bytes - got), 0, 2, 1, &Fcurrent_section);
    if (r > 0) {
      got += int32_t(r);
    } else if (r == OV_HOLE && ++holes < 64) {
      continue;  // a gap in the data; decoding goes on after it
    } else {
      // A return of 0 is the end of the stream and leaves FLastError alone; only negative codes
      // are recorded.
      if (r < 0) FLastError = "decoding stopped: " + OvErrorText(int(r));
      break;
    }
  }
  return got;
}

// Produces interleaved 16-bit stereo frames at 44,100 Hz from any accepted source rate. It returns
// the frames written, and eof is set when the source ran short.
int32_t TOggData::ReadConverted(int16_t* dst, int32_t frames, bool& eof) {
  eof = false;
  int32_t out = 0;
  // Frames left over from the last source frame of the previous call come first, in order.
  while (FCarryCount > 0 && out < frames) {
    dst[2 * out] = FCarryFrame[0];
    dst[2 * out + 1] = FCarryFrame[1];
    ++out;
    --FCarryCount;
  }
  if (!FOggVorbisFile) {
    // Without a decoder only the carried frames can be given; a short result counts as the end.
    eof = out < frames;
    return out;
  }
  const int32_t ch = FOggChannels;
  int16_t* buf = FTempFormatBuf.data();
  while (out < frames && !eof) {
    const int32_t need = frames - out;
    switch (FOggRate) {
      case 44100: {
        if (ch == 2) {
          // Stereo at 44,100 Hz needs no conversion, so it is decoded straight into dst at 4 bytes
          // per frame.
          const int32_t want = need * 4;
          const int32_t r = ReadRaw(dst + 2 * out, want);
          out += r / 4;
          eof = r < want;
        } else {
          // Mono passes through the work buffer, at most kWorkSamples samples per pass, and each
          // sample fills both channels.
          const int32_t n = std::min(need, kWorkSamples);
          const int32_t r = ReadRaw(buf, n * 2) / 2;
          for (int32_t i = 0; i < r; ++i) dst[2 * (out + i)] = dst[2 * (out + i) + 1] = buf[i];
          out += r;
          eof = r < n;
        }
        break;
      }
      case 22050:
      case 11025: {
        const int32_t rep = FOggRate == 22050 ? 2 : 4;
        // Source frames are rounded up. Example: 5 frames wanted at 11,025 Hz read 2 source
        // frames, which give 8 output frames; 5 are written and 3 are carried.
        const int32_t n = std::min((need + rep - 1) / rep, kWorkSamples / ch);
        const int32_t r = ReadRaw(buf, n * 2 * ch) / (2 * ch);
        for (int32_t i = 0; i < r; ++i) {
          // For mono, ch - 1 is 0, so both channels take the same sample.
          const int16_t l = buf[i * ch], rr = buf[i * ch + ch - 1];
          int32_t k = 0;
          for (; k < rep && out < frames; ++k, ++out) {
            dst[2 * out] = l;
            dst[2 * out + 1] = rr;
          }
          if (k < rep) {  // the rest of this source frame opens the next read
            FCarryFrame = {l, rr};
            FCarryCount = rep - k;
          }
        }
        eof = r < n;
        break;
      }
      case 48000: {
        const int32_t n = std::min(need, 4 * kStepFrames);
        const int32_t fb = 2 * ch;
        // The resampler helpers give the source frames to request for n output frames and, from
        // what was actually read, how many output frames can be made.
        const int32_t d = Resample48kRequestFrames(n, fb);
        const int32_t e = ReadRaw(buf, d * fb) / fb;
        const int32_t m = Resample48kOutputFrames(n, d, e, fb);
        if (m > 0) Resample48k(buf, e, ch, dst + 2 * out, m);
        out += m;
        eof = e < d;
        break;
      }
      default:
        // A rate with no branch ends the read at once.
        eof = true;
        break;
    }
  }
  return out;
}

void TOggData::AddMark(int32_t kind, int32_t pos, double time) {
  TOggTimeMap& m = FTimeMapBack;
  TOggTimeMark mark{kind, pos, time};
  // Marks stay in increasing frame order: a mark at or before the last one's frame replaces it.
  if (m.Count > 0 && m.Marks[size_t(m.Count - 1)].Pos >= pos) {
    m.Marks[size_t(m.Count - 1)] = mark;  // the same frame: the newer fact wins
  } else if (m.Count < TOggTimeMap::kMaxMarks) {
    m.Marks[size_t(m.Count++)] = mark;
  } else {
    // No room for another jump in this half: the last mark takes it, so the
    // time is only approximate between the last two jumps.
    m.Marks[size_t(m.Count - 1)] = mark;
  }
}

// Decodes up to `frames` frames into dst while following loops and the end of the stream, and
// returns the frames written. Decoded frames map onto output positions through posOf, because the
// speed factor makes `frames` differ from outFrames. Example: frames 2048, outFrames 1024 and got
// 1000 put a mark at basePos + 500.
int32_t TOggData::DecodeStream(int16_t* dst, int32_t frames, bool stream, int32_t basePos, int32_t outFrames) {
  int32_t got = 0;
  bool loopsOn = stream && FLoopEnable;
  bool rewound = false;  // the end was passed and nothing decoded since
  bool jumped = false;   // a loop jumped and nothing decoded since
  auto posOf = [&](int32_t g) { return basePos + int32_t(int64_t(g) * outFrames / frames); };
  auto mark = [&](int32_t kind, double time) {
    if (stream) AddMark(kind, posOf(got), time);
  };
  // The rewound flag allows one rewind with nothing decoded since, so a stream that yields nothing
  // from its start stops instead of spinning.
  auto atEnd = [&]() {
    if ((FMLoopCount == -1 || FMLoopCount > 0) && !rewound) {
      if (FMLoopCount > 0) --FMLoopCount;
      SeekTime(0);
      mark(kTimeMarkRun, 0.0);
      rewound = true;
      return;
    }
    // Played out (or a stream that gives nothing even from its start).
    FPlayFlag = false;
    SeekTime(0);
    mark(kTimeMarkStill, FTotalTime);
  };

  while (got < frames && FPlayFlag) {
    const int32_t rem = frames - got;
    int32_t best = -1;
    double g = 0;
    if (loopsOn) {
      g = CurrentTimeLocked();
      const double until = g + double(rem) / kRate;
      for (int32_t s = 0; s < kOggLoopSlots; ++s) {
        const TOggLoop& l = LoopData[size_t(s)];
        if (!l.Used) continue;
        // A loop whose end lies behind the stream time has its counter reset, so it counts afresh
        // when playback reaches it again.
        if (l.EndTime < g - kLoopSlack) {
          FLoopCount[size_t(s)] = 0;
          continue;
        }
        // -1 means no limit; a limited loop that has run its count is passed over.
        if (l.RepeatLimit != -1 && FLoopCount[size_t(s)] >= l.RepeatLimit) continue;
        // Only loop ends reached within this call's remaining frames are taken.
        if (l.EndTime > until) continue;
        // Of several candidates, the one ending first is taken, since it is reached first.
        if (best < 0 || l.EndTime < LoopData[size_t(best)].EndTime) best = s;
      }
    }
    if (best >= 0) {
      const TOggLoop& l = LoopData[size_t(best)];
      // Whole frames up to the loop end (the small allowance absorbs float error).
      const int32_t k = int32_t(std::clamp<double>(std::floor((l.EndTime - g) * kRate + 1e-6), 0.0, double(rem)));
      bool eof = false;
      const int32_t r = k > 0 ? ReadConverted(dst + 2 * got, k, eof) : 0;
      got += r;
      if (r > 0) rewound = jumped = false;
      // A stream that runs out first ends where the loop does (loops may end
      // a little past the last frame): the loop is taken all the same.
      if (jumped) {  // two jumps with nothing between: take no more loops in this call
        loopsOn = false;
        continue;
      }
      // Only limited loops are counted; endless loops leave their counter alone.
      if (l.RepeatLimit != -1) ++FLoopCount[size_t(best)];
      SeekTime(l.StartTime);
      mark(kTimeMarkRun, l.StartTime);
      jumped = true;
      continue;
    }
    bool eof = false;
    const int32_t r = ReadConverted(dst + 2 * got, rem, eof);
    got += r;
    if (r > 0) rewound = jumped = false;
    if (eof) atEnd();
  }
  return got;
}

// ---- rendering ------------------------------------------------------------

int32_t TOggData::RenderLocked(void* d, int32_t frames, double FixTime, bool Format32Bit, bool StreamRendering) {
  // A FixTime above zero replaces the clock, so callers can render against a given time.
  const double now = FixTime > 0 ? FixTime : PerformanceSeconds();
  if (StreamRendering) {
    FPreWaveBufferPos = FWaveBufferPos;
    // The half written last time becomes the one being heard; its marks move to the front map and
    // the back map starts empty for this call.
    FWaveBufferPos ^= 1;
    FTimeMapFront = FTimeMapBack;
    FTimeMapBack = TOggTimeMap{};
    FPrePlayState = FTimeMapFront.Count > 0 ? FTimeMapFront.State : psSTOP;
    FLastRendTime = now;
    FLastRendOggTime = CurrentTimeLocked();
  }

  if (FDelayVol.DelayHz > 0) {
    // Counts down by this call's frames. Example: 3,000 frames with 1,024-frame calls go 1,976,
    // 952, then 0, which applies the value.
    FDelayVol.DelayHz = frames >= FDelayVol.DelayHz ? 0 : FDelayVol.DelayHz - frames;
    if (FDelayVol.DelayHz == 0) {
      ApplyVolume(FDelayVol.v, FDelayVol.t);
      // -2 resumes playing and keeps the remaining pass count.
      PlayLocked(-2);
    }
  }
  if (FDelayPan.DelayHz > 0) {
    FDelayPan.DelayHz = frames >= FDelayPan.DelayHz ? 0 : FDelayPan.DelayHz - frames;
    if (FDelayPan.DelayHz == 0) ApplyPan(FDelayPan.v, FDelayPan.t);
  }
  // Both the current and the target volume must be quiet, so a fade-out pauses when it arrives,
  // while a fade-in from silence keeps playing.
  if (FAutoPause && FPlayFlag && FVolume.iNow < kQuietVolume && FVolume.iSet < kQuietVolume) FPlayFlag = false;

  bool failed = false;
  // An unsupported rate stops playback; the buffers are still cleared below and the call returns
  // -1.
  if (FLoaded && !RateSupported(FOggRate)) {
    FPlayFlag = false;
    failed = true;
  }
  const int32_t ringBase = FWaveBufferPos * FHalfFrames;
  if (StreamRendering) {
    FTimeMapBack.State = !FLoaded ? psNONE : !FPlayFlag ? psSTOP : FMLoopCount == -1 ? psLOOP : psPLAY;
    FTimeMapBack.Frames = std::min(frames, FHalfFrames);
    // Every stream call opens its half with a mark at frame 0, so the back map is never empty at
    // the end of the call.
    AddMark(FPlayFlag ? kTimeMarkRun : kTimeMarkStill, 0, CurrentTimeLocked());
  }

  auto* d16 = static_cast<int16_t*>(d);
  auto* d32 = static_cast<int32_t*>(d);
  int32_t produced = 0;
  // Works in steps of at most kStepFrames output frames, so the work buffers never need to grow.
  while (FLoaded && FPlayFlag && produced < frames) {
    const int32_t n = std::min(kStepFrames, frames - produced);
    double speed = FFilterChain.SpeedFactor();
    if (!(speed > 0) || !std::isfinite(speed)) speed = 1.0;
    // Decode frames are the output frames times the speed, held to 1 .. 4 * kStepFrames. Example:
    // 1,024 frames at speed 1.5 decode 1,536.
    const int32_t want = std::clamp(int32_t(std::min(n * speed, 4.0 * kStepFrames)), 1, 4 * kStepFrames);
    const int32_t got = DecodeStream(FTempRend16Buf.data(), want, StreamRendering, produced, n);
    if (got <= 0) break;
    // A short decode shrinks the output in proportion. Example: want 1,536, got 768 and n 1,024
    // give 512.
    const int32_t nOut = got == want ? n : std::clamp(int32_t(int64_t(got) * n / want), 1, n);
    const int16_t* src = FTempRend16Buf.data();
    // When decode and output counts differ, linear resampling stretches or squeezes the step to
    // nOut frames.
    if (got != nOut) {
      ResampleLinear(src, got, FStepBuf.data(), nOut);
      src = FStepBuf.data();
    }
    // Widened to 32 bits so the filters have headroom above the 16-bit range.
    for (int32_t i = 0; i < nOut * 2; ++i) FStep32Buf[size_t(i)] = src[i];
    if (StreamRendering) {
      // Keeps the decoded sound before filters and gain for the original-wave readouts; frames
      // past the half are not kept.
      for (int32_t i = 0; i < nOut && produced + i < FHalfFrames; ++i) {
        const size_t at = size_t(ringBase + produced + i) * 2;
        FOriginalBuffer[at] = src[2 * i];
        FOriginalBuffer[at + 1] = src[2 * i + 1];
      }
    }
    // Filters run only when 32-bit output is asked for.
    if (Format32Bit && !FFilterChain.Empty()) FFilterChain.Process(FStep32Buf.data(), nOut);

    // Master times channel volume, both 8.8: 1.0 and 1.0 give 256.
    const int64_t a = int64_t(FMasterVolume) * FChannelVolume / 256;
    int64_t gl = 0, gr = 0;
    const auto gains = [&] {
      const int64_t v = FVolume.iNow >> 32;
      const int64_t p = FPan.iNow / (int64_t(1) << 32);
      gl = a * v * (256 - std::max<int64_t>(p, 0)) / 65536;
      // A positive pan lowers only the left gain and a negative pan only the right; at centre both
      // gains are equal.
      gr = a * v * (256 + std::min<int64_t>(p, 0)) / 65536;
    };
    // Without a glide the gains hold for the whole step.
    const bool steady = FVolume.iAdd == 0 && FPan.iAdd == 0;
    // The gains are worked out once here for a steady step; a gliding step works them out per
    // frame below.
    if (steady) gains();
    if (steady && !d && StreamRendering) {
      // The mixer's case: steady gains straight into the ring.
      const int32_t n = std::min(nOut, FHalfFrames - produced);
      const int32_t* in = FStep32Buf.data();
      int32_t* ring = FWaveBuffer.data() + size_t(ringBase + produced) * 2;
      for (int32_t i = 0; i < n; ++i) {
        ring[2 * i] = Saturate32(gl * in[2 * i] / 256);
        ring[2 * i + 1] = Saturate32(gr * in[2 * i + 1] / 256);
      }
      // The full nOut is counted even when frames past the half were not stored, so the step loop
      // still ends at `frames`.
      produced += nOut;
      continue;
    }
    for (int32_t i = 0; i < nOut; ++i) {
      if (!steady) {
        // Each frame moves volume and pan one step along their glides before its gains are taken.
        Glide(FVolume.iNow, FVolume.iSet, FVolume.iAdd);
        Glide(FPan.iNow, FPan.iSet, FPan.iAdd);
        gains();
      }
      const int64_t l = gl * FStep32Buf[size_t(2 * i)] / 256;
      const int64_t r = gr * FStep32Buf[size_t(2 * i + 1)] / 256;
      const int32_t at = produced + i;
      // The caller's buffer is optional; with none, only the ring is written.
      if (d) {
        if (Format32Bit) {
          d32[2 * at] = Saturate32(l);
          d32[2 * at + 1] = Saturate32(r);
        } else {
          d16[2 * at] = Clamp16(l);
          d16[2 * at + 1] = Clamp16(r);
        }
      }
      if (StreamRendering && at < FHalfFrames) {
        FWaveBuffer[size_t(ringBase + at) * 2] = Saturate32(l);
        FWaveBuffer[size_t(ringBase + at) * 2 + 1] = Saturate32(r);
      }
    }
    produced += nOut;
  }

  if (d) {
    const size_t fb = Format32Bit ? 8 : 4;
    // The rest of the caller's buffer is filled with silence, so a stopped sound still returns a
    // full buffer.
    std::memset(static_cast<uint8_t*>(d) + size_t(produced) * fb, 0, size_t(frames - produced) * fb);
  }
  if (StreamRendering) {
    // The unused rest of the half is cleared, so stale sound is neither heard nor measured.
    for (int32_t i = produced; i < FHalfFrames; ++i) {
      const size_t at = size_t(ringBase + i) * 2;
      FWaveBuffer[at] = FWaveBuffer[at + 1] = 0;
      FOriginalBuffer[at] = FOriginalBuffer[at + 1] = 0;
    }
    // The mark at frame 0 added above makes Count at least 1 here.
    const TOggTimeMark& last = FTimeMapBack.Marks[size_t(FTimeMapBack.Count - 1)];
    // A half that ended early gets a still mark where output stopped, unless it already ends on
    // one.
    if (produced < frames && last.Kind != kTimeMarkStill) AddMark(kTimeMarkStill, produced, CurrentTimeLocked());
  }
  return failed ? -1 : produced;
}

int32_t TOggData::RenderingToPointer(void* d, int32_t Len, double FixTime, bool Format32Bit, bool Lock,
                                     bool StreamRendering) {
  const int32_t fb = Format32Bit ? 8 : 4;
  // Len is in bytes: 8 per frame in 32-bit format and 4 in 16-bit; the result is converted back to
  // bytes.
  const int32_t frames = std::max(Len, 0) / fb;
  auto g = Guard(Lock);
  const int32_t r = RenderLocked(d, frames, FixTime, Format32Bit, StreamRendering);
  return r < 0 ? -1 : r * fb;
}

int32_t TOggData::Rendering(double FixTime, int32_t len) {
  std::lock_guard<std::mutex> hold(FSemaphore);
  // Renders into the ring only, at most one half, in 32-bit format, counting 4 bytes per frame.
  const int32_t frames = std::clamp(len / 4, 0, FHalfFrames);
  const int32_t r = RenderLocked(nullptr, frames, FixTime, true, true);
  return r < 0 ? -1 : r * 4;
}

// ---- what is heard --------------------------------------------------------

int32_t TOggData::HeardFrame(double now) const {
  const int32_t frames = FTimeMapFront.Frames;
  if (frames <= 0) return 0;
  // Frames since the last stream render. Example: 0.01 s later gives frame 441.
  const double off = (now - FLastRendTime) * kRate + 1e-6;
  if (!(off > 0)) return 0;
  // Held to the last frame of the half, so a late call never points past it.
  return int32_t(std::min(off, double(frames - 1)));
}

double TOggData::GetOutputTime(bool Lock) { return GetOutputTimeAt(PerformanceSeconds(), Lock); }

double TOggData::GetOutputTimeAt(double now, bool Lock) {
  auto g = Guard(Lock);
  if (!FLoaded) return 0;
  const TOggTimeMap& m = FTimeMapFront;
  if (m.Count == 0) return FPreOutputTime;
  const int32_t off = HeardFrame(now);
  const TOggTimeMark* mark = &m.Marks[0];
  for (int32_t i = 1; i < m.Count; ++i)
    if (m.Marks[size_t(i)].Pos <= off) mark = &m.Marks[size_t(i)];
  // A run mark moves on in real time from its frame; a still mark holds its time.
  double t = mark->Kind == kTimeMarkRun ? mark->Time + double(off - mark->Pos) / kRate : mark->Time;
  t = std::min(t, FTotalTime);
  const double halfTime = double(m.Frames) / kRate;
  // Small backward steps less than one half long are held at the previous time, so the reported
  // time does not jitter; larger jumps, as from loops, go through.
  if (t < FPreOutputTime && FPreOutputTime - t < halfTime) t = FPreOutputTime;
  FPreOutputTime = t;
  return t;
}

int32_t TOggData::GetOutputWavePos() {
  std::lock_guard<std::mutex> hold(FSemaphore);
  // The half heard now is the one written by the previous stream render, plus the frames played
  // since.
  return FPreWaveBufferPos * FHalfFrames + HeardFrame(PerformanceSeconds());
}

double TOggData::GetOutputSum(bool OriginalWave, int32_t c) {
  const int32_t start = GetOutputWavePos();
  std::lock_guard<std::mutex> hold(FSemaphore);
  const int32_t ring = FHalfFrames * 2;
  int64_t sum = 0;
  for (int32_t i = 0; i < 256; ++i) {
    // The 256 frames wrap around the ring and may run into the other half.
    const size_t at = size_t((start + i) % ring) * 2;
    // Filtered values are clamped to the 16-bit range so one loud frame cannot outweigh the rest;
    // original values are already 16-bit.
    const int64_t l = OriginalWave ? FOriginalBuffer[at] : std::clamp<int32_t>(FWaveBuffer[at], -32767, 32767);
    const int64_t r =
        OriginalWave ? FOriginalBuffer[at + 1] : std::clamp<int32_t>(FWaveBuffer[at + 1], -32767, 32767);
    if (c == 0) sum += std::abs(l);
    else if (c == 1) sum += std::abs(r);
    else sum += (std::abs(l) + std::abs(r)) / 2;
  }
  // Mean absolute level scaled so that full-scale 16-bit sound gives 1.0.
  return double(sum) / 256.0 / 32767.0;
}

void TOggData::GetOutputGraph(bool OriginalWave, float* d) {
  const int32_t start = GetOutputWavePos();
  std::lock_guard<std::mutex> hold(FSemaphore);
  const int32_t ring = FHalfFrames * 2;
  std::array<int32_t, 512> frames;
  for (int32_t i = 0; i < 256; ++i) {
    const size_t at = size_t((start + i) % ring) * 2;
    frames[size_t(2 * i)] = OriginalWave ? FOriginalBuffer[at] : FWaveBuffer[at];
    frames[size_t(2 * i + 1)] = OriginalWave ? FOriginalBuffer[at + 1] : FWaveBuffer[at + 1];
  }
  // Hands 256 interleaved frames, read from the ring as in GetOutputSum, to the graph routine,
  // which writes into d.
  FOutputFFT.Graph(frames.data(), d);
}

// ---- facts ----------------------------------------------------------------

std::vector<std::string> TOggData::GetComment(std::string_view name) const {
  std::vector<std::string> values;
  for (const std::string& c : FOggUserComment) {
    const size_t eq = c.find('=');
    // A name matches only with the same length before '=', compared without case; every matching
    // value is returned.
    if (eq == std::string::npos || eq != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < eq && same; ++i) same = std::toupper(uint8_t(c[i])) == std::toupper(uint8_t(name[i]));
    if (same) values.push_back(c.substr(eq + 1));
  }
  return values;
}

int64_t TOggData::GetUseMemorySize() const {
  // Counts the compressed stream and both rings; the other work buffers are not included.
  return int64_t(FOggStream ? FOggStream->Size() : 0) + int64_t(FWaveBuffer.size() * sizeof(int32_t)) +
         int64_t(FOriginalBuffer.size() * sizeof(int16_t));
}

}  // namespace kel
