// The motion tree of a layered animation: TCMOTData10 holds named motions
// (TCMOTMotion10), a motion holds layers (TCMOTLayer10), a layer holds keys
// (TCMOTKey20).  Also the chunk framing every part of a ".b" file shares.
//
// Chunk layouts (integers little-endian, strings are string records):
//   "cmdata15"   int32 n; n bytes packed with byte-pair packing, holding:
//                name; int32 unused; SizeWidth int32; SizeHeight int32;
//                Memo (lines joined by CR LF); motion count u8; motions
//   "cmmotion12" int32 unused; Name; LoopBeginTime, TotalTime, CycleTime
//                int32; layer count u8; layers
//   "cmmotion10" Name (code page 932); layer count u8; layers
//   "cmlayer23"  FName; Visible u8; key count u8; LayerType u8; keys of
//                440 bytes.  "cmlayer10".."cmlayer22" (no 19) have the same
//                header with older key records: 10..13 the 57-byte record,
//                14..15 the 92-byte, 16 the 145-byte, 17..18 the 162-byte,
//                20..22 the current one.
//
// Readers parse into the object they are called on only when the whole
// chunk was read; on failure they return false with a reason in error and
// leave the reader failed or positioned at the chunk start.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"
#include "media/CelMotionKey.h"
#include "media/CelMotionTypes.h"

namespace kel {

// ---- chunk tags
// Reads a 16-byte tag; empty (and the reader failed) when fewer remain.
// Bytes after the first zero must be zero, else the tag is returned as it
// is so that it matches no known tag.
std::string ReadChunkTag(TBinaryReader& reader);
void WriteChunkTag(TBinaryWriter& writer, std::string_view tag);
// The version number of tag when it is prefix followed by decimal digits
// (at most 3), else -1.
int32_t ChunkTagVersion(std::string_view tag, std::string_view prefix);

// Versions every object remembers: the one it was read from and the one it
// writes.
struct TCMOTBaseClass {
  bool FEditMode = false;
  int32_t FLoadVersion = 0;
  int32_t FCurrentVersion = 0;
};

struct TCMOTLayer10 : TCMOTBaseClass {
  TCMOTLayer10() { FCurrentVersion = 23; }
  std::u16string FName;
  TCMOTNameOpState NameOpState = nsDisable;
  bool Visible = true;
  std::vector<TCMOTKey20> Key;
  TCMOTLayerType LayerType = atNormal;
  int32_t RandomInt = 0;

  int32_t KeyCount() const { return static_cast<int32_t>(Key.size()); }
  bool Load(TBinaryReader& reader, std::string& error);
  bool Save(TBinaryWriter& writer, std::string& error) const;
  // Same stored content (names, flags, keys).
  bool SameContent(const TCMOTLayer10& b) const;
};

struct TCMOTMotion10 : TCMOTBaseClass {
  TCMOTMotion10() { FCurrentVersion = 12; }
  std::u16string Name;
  std::vector<TCMOTLayer10> Layer;
  int32_t RandomInt = 0;
  int32_t TotalTime = 0;      // milliseconds
  int32_t LoopBeginTime = 0;  // milliseconds
  int32_t CycleTime = 0;      // milliseconds

  int32_t FLayerCount() const { return static_cast<int32_t>(Layer.size()); }
  bool Load(TBinaryReader& reader, std::string& error);
  bool Save(TBinaryWriter& writer, std::string& error) const;
  bool SameContent(const TCMOTMotion10& b) const;
};

struct TCMOTData10 : TCMOTBaseClass {
  TCMOTData10() { FCurrentVersion = 15; }
  std::u16string name;
  std::vector<TCMOTMotion10> Motion;
  int32_t RandomInt = 0;
  int32_t SizeWidth = 0;   // nominal size of the animation
  int32_t SizeHeight = 0;
  std::vector<std::u16string> Memo;  // lines of text
  // The version of the layer chunk the first layer of the first motion was
  // read from (0 when there is none); old-file upgrades depend on it.
  int32_t FirstLayerVersion = 0;

  int32_t FMotionCount() const { return static_cast<int32_t>(Motion.size()); }
  bool Load(TBinaryReader& reader, std::string& error);
  // The two halves of Load: the chunk's packed bytes (the stored size
  // checked against what is left), and the tree they unpack to.
  static bool ReadPackedChunk(TBinaryReader& reader, std::span<const uint8_t>& packed, std::string& error);
  bool LoadPacked(std::span<const uint8_t> packed, std::string& error);
  bool Save(TBinaryWriter& writer, std::string& error) const;
  bool SameContent(const TCMOTData10& b) const;
  // The index of the motion named name (ignoring ASCII case), or -1.
  int32_t NameToMotion(std::u16string_view motionName) const;
};

}  // namespace kel
