// Effect decoding: the WAV reader, the full Ogg decode and the effect cache.
#include "sound/WaveDataManager.h"

#include <algorithm>
#include <cstring>

#include "archive/TextUtil.h"
#include "sound/OggData.h"

namespace kel {
namespace {

// Takes the bytes lowest first, the order FourCC packs them, so ChunkName(FourCC("fmt ")) is "fmt
// "; bytes outside printable ASCII show as '?'.
std::string ChunkName(uint32_t id) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = char((id >> (8 * i)) & 0xFF);
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Smallest buffer an Ogg effect gets.
constexpr int64_t kMinEffectBytes = 0x8000;
// Ring size of the decoding object.
constexpr int32_t kEffectRingBytes = 8192;

}  // namespace

bool ReadWave(std::span<const uint8_t> file, TBytes& out, std::string& error) {
  TBinaryReader r(file);
  const uint32_t riff = r.U32();
  r.U32();  // RIFF size: often wrong in the wild; the chunk sizes are checked instead
  const uint32_t wave = r.U32();
  if (!r.Ok() || riff != FourCC("RIFF") || wave != FourCC("WAVE")) {
    error = "WAV: not a RIFF WAVE file";
    return false;
  }
  bool haveFormat = false;
  uint16_t channels = 0;
  uint32_t rate = 0;
  // The loop stops when fewer than 8 bytes remain, too few for another chunk header.
  while (r.Remaining() >= 8) {
    const uint32_t id = r.U32();
    const uint32_t size = r.U32();
    // Checking the claimed size against the bytes left first keeps every later View and Skip
    // inside the file.
    if (size > r.Remaining()) {
      error = "WAV: chunk \"" + ChunkName(id) + "\" claims " + std::to_string(size) + " bytes, " +
              std::to_string(r.Remaining()) + " present";
      return false;
    }
    if (id == FourCC("fmt ")) {
      if (size < 16) {
        error = "WAV: format chunk too short";
        return false;
      }
      // The sub-reader covers exactly this chunk, so longer format chunks with extra fields are
      // accepted and their extra bytes ignored; size >= 16 guarantees the six fields below fit.
      TBinaryReader f(r.View(size));
      const uint16_t format = f.U16();
      channels = f.U16();
      rate = f.U32();
      f.U32();  // bytes per second
      f.U16();  // block align
      const uint16_t bits = f.U16();
      if (format != 1 || (channels != 1 && channels != 2) || (rate != 44100 && rate != 22050) || bits != 16) {
        error = "WAV: unsupported format (format " + std::to_string(format) + ", " + std::to_string(channels) +
                " channels, " + std::to_string(rate) + " Hz, " + std::to_string(bits) +
                " bits); 16-bit PCM, 1 or 2 channels, 44100 or 22050 Hz play";
        return false;
      }
      haveFormat = true;
    } else if (id == FourCC("data")) {
      if (!haveFormat) {
        error = "WAV: data chunk before the format chunk";
        return false;
      }
      // A trailing partial frame is dropped by the division: a mono 22,050 Hz chunk of 1001 bytes
      // gives 500 frames, each written twice as a 4-byte stereo frame, so 4000 bytes.
      const uint32_t frameBytes = 2u * channels;
      const size_t frames = size / frameBytes;
      const size_t rep = rate == 22050 ? 2 : 1;
      TBinaryReader dr(r.View(size_t(frames) * frameBytes));
      TBytes pcm(frames * rep * 4);
      uint8_t* o = pcm.data();
      for (size_t i = 0; i < frames; ++i) {
        const uint16_t left = dr.U16();
        const uint16_t right = channels == 2 ? dr.U16() : left;
        for (size_t k = 0; k < rep; ++k) {
          o[0] = uint8_t(left);
          o[1] = uint8_t(left >> 8);
          o[2] = uint8_t(right);
          o[3] = uint8_t(right >> 8);
          o += 4;
        }
      }
      if (!dr.Ok() || !r.Ok()) {
        error = "WAV: damaged data chunk";
        return false;
      }
      out = std::move(pcm);
      return true;
    } else {
      r.Skip(size);  // fact, LIST, cue, JUNK and anything else
    }
    // A missing pad byte after the last chunk is tolerated rather than reported as damage.
    if ((size & 1) && r.Remaining() > 0) r.Skip(1);  // chunks are padded to even sizes
    if (!r.Ok()) {
      error = "WAV: damaged chunk list";
      return false;
    }
  }
  error = haveFormat ? "WAV: no data chunk" : "WAV: no format chunk";
  return false;
}

bool DecodeOggEffect(std::span<const uint8_t> file, TBytes& out, std::string& error) {
  TOggData ogg(kEffectRingBytes);
  if (!ogg.LoadOgg(std::make_unique<TMemoryStream>(TBytes(file.begin(), file.end())))) {
    error = ogg.LastError();
    return false;
  }
  ogg.SetVolume(1, 0, 0, true);
  ogg.SetLoopEnable(false);
  ogg.SetAutoPause(false);
  ogg.Play(int32_t(0), true);

  constexpr int32_t kChunk = 4096;
  TBytes pcm;
  // Reserves from the stated total size, clamped to the effect limit, plus one chunk of headroom
  // for the first render.
  ReserveBytes(pcm, size_t(std::clamp<int64_t>(ogg.TotalSize(), 0, kMaxEffectBytes)) + kChunk);
  for (;;) {
    const size_t at = pcm.size();
    // The limit is checked before each chunk is requested, so decoding stops soon after the output
    // reaches kMaxEffectBytes.
    if (int64_t(at) >= kMaxEffectBytes) {
      error = "Ogg effect longer than " + std::to_string(kMaxEffectBytes) + " bytes of sound";
      return false;
    }
    pcm.resize(at + kChunk);
    const int32_t r = ogg.RenderingToPointer(pcm.data() + at, kChunk, 0, false, true, false);
    if (r < 0) {
      error = "Ogg effect cannot be decoded";
      return false;
    }
    // The buffer is trimmed to the bytes actually rendered; a render shorter than the chunk ends
    // the loop.
    pcm.resize(at + size_t(r));
    if (r < kChunk) break;
  }
  // The total size the stream states, but never more than a little past what
  // it really holds.
  const int64_t decoded = int64_t(pcm.size());
  // With 10000 bytes decoded and a stated size of 200000: min(200000, 75536) = 75536, the maximum
  // with 10000 and 0x8000 is 75536, and rounding up gives 75776.
  int64_t size = std::max({decoded, std::min<int64_t>(ogg.TotalSize(), decoded + 65536), kMinEffectBytes});
  size = (size + 1023) / 1024 * 1024;
  pcm.resize(size_t(size), 0);
  out = std::move(pcm);
  return true;
}

TMemoryStream* TWaveDataManager::Load(TMemoryStream* ss, int64_t size, std::u16string_view ID,
                                      std::u16string_view FileName) {
  // IDs without "$$$" go through the base cache's Load unchanged.
  if (ID.find(u"$$$") == std::u16string_view::npos) return TCache<TMemoryStream>::Load(ss, size, ID, FileName);
  std::unique_ptr<TMemoryStream> o = CreateFunction(ss, size, ID);
  if (!o) return nullptr;
  TMemoryStream* p = o.get();
  // The ID plus '\x01' and a running counter gives each uncached load its own key, so no later
  // load finds it.
  const std::u16string unique = std::u16string(ID) + u'\x01' + IntToU16(++FUncachedCount);
  return Add(o, unique, FileName) ? p : nullptr;
}

std::unique_ptr<TMemoryStream> TWaveDataManager::CreateFunction(TMemoryStream* ss, int64_t size,
                                                                std::u16string_view ID) {
  if (!ss) {
    FLastError = "no data for " + Utf16ToUtf8(ID);
    return nullptr;
  }
  // Clamping the position to the size keeps avail from wrapping below zero.
  const size_t pos = std::min(ss->Position(), ss->Size());
  const size_t avail = ss->Size() - pos;
  if (size > int64_t(avail)) {
    FLastError = Utf16ToUtf8(ID) + ": " + std::to_string(size) + " bytes asked, " + std::to_string(avail) + " present";
    return nullptr;
  }
  // A negative size takes every byte from the position to the end.
  const size_t n = size < 0 ? avail : size_t(size);
  const std::span<const uint8_t> file(ss->Data().data() + pos, n);
  // The stream is moved past the file's bytes before decoding, so it has advanced even when
  // decoding fails.
  ss->Seek(pos + n);

  std::u16string ext = LowerExtension(ID);
  if (ext != u".wav" && ext != u".ogg") {
    // The first bytes are checked only when the extension is neither ".wav" nor ".ogg"; a named
    // extension is trusted as given.
    if (n >= 4 && std::memcmp(file.data(), "RIFF", 4) == 0) ext = u".wav";
    else if (n >= 4 && std::memcmp(file.data(), "OggS", 4) == 0) ext = u".ogg";
  }
  TBytes pcm;
  std::string error;
  bool ok = false;
  if (ext == u".wav") ok = ReadWave(file, pcm, error);
  else if (ext == u".ogg") ok = DecodeOggEffect(file, pcm, error);
  else error = "not a WAV or Ogg file";
  if (!ok) {
    FLastError = Utf16ToUtf8(ID) + ": " + error;
    return nullptr;
  }
  // A successful decode clears the text left by an earlier failure.
  FLastError.clear();
  return std::make_unique<TMemoryStream>(std::move(pcm));
}

}  // namespace kel
