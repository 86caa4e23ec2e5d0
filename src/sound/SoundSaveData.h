// The per-channel records of the sound manager's save blocks.
//
//   effect block  "dsnd" + 4 zero bytes, int32 channel count, then per
//                 channel TdsSaveData (86 bytes) and the file name
//   stream block  "ssnd" + 4 zero bytes, int32 channel count, then per
//                 channel TssSaveData (131 bytes), the file name and the
//                 filter text
//
// Names are UTF-16 string records.  Little-endian, packed.
#pragma once

#include <array>
#include <cstdint>

#include "archive/BinaryStream.h"

namespace kel {

inline constexpr int32_t kSoundSaveVersion = 10;
inline constexpr std::array<uint8_t, 8> kEffectBlockTag = {'d', 's', 'n', 'd', 0, 0, 0, 0};
inline constexpr std::array<uint8_t, 8> kStreamBlockTag = {'s', 's', 'n', 'd', 0, 0, 0, 0};
// More channels than any configuration asks for: a count above it is damage.
inline constexpr int32_t kMaxSavedSoundChannels = 4096;

struct TdsSaveData {
  static constexpr size_t kSize = 86;
  int32_t FormatVersion = kSoundSaveVersion;
  int32_t Volume = 256;
  uint8_t PlayState = 0;  // TPLAYSTATE
  int32_t TempNo = 2;
  int32_t ActorNo = 0;
  uint8_t Attach = 0;
  // DataPointer (4 bytes) and 64 reserved bytes are written as zeros.

  void Write(TBinaryWriter& w) const;
  // False (r failed) on short data.
  bool Read(TBinaryReader& r);
};

struct TssDelayParam {
  float v = 0, t = 0;
  int32_t DelayHz = 0;
};

struct TssSaveData {
  static constexpr size_t kSize = 131;
  int32_t FormatVersion = kSoundSaveVersion;
  int32_t Volume = 256;
  int32_t VolumeTime = 0;
  int32_t NoUse_SkipVolume = 0;
  uint8_t PlayState = 0;
  int32_t TempNo = 0;
  float SeekPosition = 0;  // seconds
  int32_t SkipSeek = 0;
  int32_t Pan = 0;
  int32_t PanTime = 0;
  uint8_t LoopEnable = 1;
  uint8_t AutoPause = 1;
  int32_t LoopCount = 0;
  TssDelayParam DelayVol, DelayPan;

  void Write(TBinaryWriter& w) const;
  // False on short data or non-finite numbers.
  bool Read(TBinaryReader& r);
};

// Reads a block tag and its channel count (0..kMaxSavedSoundChannels).
bool ReadSoundBlockHead(TBinaryReader& r, const std::array<uint8_t, 8>& tag, int32_t& count);
void WriteSoundBlockHead(TBinaryWriter& w, const std::array<uint8_t, 8>& tag, int32_t count);

}  // namespace kel
