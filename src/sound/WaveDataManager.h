// TWaveDataManager: sound effects decoded once into plain PCM and shared
// under their ID (a TCache of memory streams).
//
// Every object it hands out is raw 44,100 Hz stereo 16-bit PCM.  ".wav"
// files go through ReadWave, ".ogg" files through a full decode
// (DecodeOggEffect); an ID with neither extension is recognised by its first
// bytes.  An ID containing "$$$" is never shared: each load decodes anew.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "archive/BinaryStream.h"
#include "archive/Cache.h"

namespace kel {

// Longest effect decoded, in output bytes (about six minutes).
inline constexpr int64_t kMaxEffectBytes = int64_t(64) << 20;

// Reads a RIFF WAVE file into 44,100 Hz stereo 16-bit PCM.  Accepted: PCM
// (format 1), 1 or 2 channels, 44,100 or 22,050 Hz, 16 bits; 22,050 Hz frames
// are doubled, mono goes to both channels.  Chunks other than "fmt " and
// "data" (LIST, cue, JUNK, fact ...) are skipped.  Every chunk size is
// checked against the bytes present.  False with an error text (out
// untouched) for anything else.
bool ReadWave(std::span<const uint8_t> file, TBytes& out, std::string& error);

// Decodes a whole Ogg Vorbis stream at volume 1 with loops and auto-pause
// off, into a buffer of its total size (at least 0x8000 bytes) raised to a
// multiple of 1024 and zero-filled beyond the sound.  False with an error
// text (out untouched) when the stream is refused or longer than
// kMaxEffectBytes.
bool DecodeOggEffect(std::span<const uint8_t> file, TBytes& out, std::string& error);

class TWaveDataManager : public TCache<TMemoryStream> {
 public:
  // The PCM of an effect: size bytes of ss from its position (all of the rest
  // when size < 0).  Borrowed until UnLoad; nothing when the file is refused
  // (LastError() says why).
  TMemoryStream* Load(TMemoryStream* ss, int64_t size, std::u16string_view ID, std::u16string_view FileName);
  const std::string& LastError() const { return FLastError; }

 protected:
  std::unique_ptr<TMemoryStream> CreateFunction(TMemoryStream* ss, int64_t size, std::u16string_view ID) override;
  int64_t GetMemorySizeFunction(const TMemoryStream& o) const override { return int64_t(o.Size()); }

 private:
  std::string FLastError;
  uint32_t FUncachedCount = 0;
};

}  // namespace kel
