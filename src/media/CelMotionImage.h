// The image and sound slots of a layered animation.  A slot keeps the bytes
// of the file it was made from (ImageFileData / SoundFileData, written back
// unchanged by Save) and what was decoded from them.
//
// Chunk layouts (integers little-endian, strings are string records):
//   "cmimage10"   image count u8; image data chunks
//   "cmimgdat15"  int32 unused; FName; HashCode (code page 932); SaveMode u8;
//                 FOffsetX, FOffsetY, FOffsetZ f32; RenderingTextureMode u8;
//                 RenderingTextureBGColor int32; size u32; stored file
//   "cmimgdat10".."cmimgdat14"  FName (code page 932); HashCode from 11;
//                 SaveMode; FOffsetX, FOffsetY from 12; FOffsetZ from 13;
//                 64 unused bytes from 14; size u32; stored file
//   "cmsound10"   sound count u8; sound data chunks
//   "cmsnddat12"  int32 unused; Name; HashCode (code page 932); SaveMode u8;
//                 size u32; stored file
//
// Stored pictures (save modes 0, 1, 2, 3, 5) are decoded into
// FARGB8888Data; save mode 6 holds a nested animation (FAnimation).  Motion
// movies (4), Theora movies (7) and 3D models (8) are decoded by the movie
// and model units; this loader refuses them with a clear error.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/BinaryStream.h"
#include "graphics/ARGB8888.h"
#include "media/CelMotionData.h"

namespace kel {

class TCelMotion;

// One parameter parsed from an image name of the form
// "*name,p1,p2,p3,p4*name,...".
struct TCMOTImageOPParam {
  bool Enable = false;
  std::u16string name;  // lower-cased
  std::array<int32_t, 4> param{};
  std::array<std::u16string, 4> paramstr;
  bool operator==(const TCMOTImageOPParam&) const = default;
};

// Splits an image name into its parameters (at most 4).
std::array<TCMOTImageOPParam, 4> ParseImageNameParams(std::u16string_view name);

class TCMOTImageData10 : public TCMOTBaseClass {
 public:
  TCMOTImageData10();
  ~TCMOTImageData10();
  TCMOTImageData10(const TCMOTImageData10&) = delete;
  TCMOTImageData10& operator=(const TCMOTImageData10&) = delete;

  // Sets the name and parses its parameters into NameParam.
  void SetName(std::u16string_view name);
  const std::u16string& Name() const { return FName; }

  // Reads one image data chunk and decodes its stored file.  id names the
  // slot when HashCode is empty.  depth: nesting of the animation being read.
  bool Load(TBinaryReader& reader, std::u16string_view id, int depth, std::string& error);
  bool Save(TBinaryWriter& writer, std::string& error) const;
  // Replaces the stored file (bytes of the kind saveMode says) and decodes it.
  bool SetFileData(TBytes bytes, uint8_t saveMode, std::u16string_view id, int depth, std::string& error);
  // Same stored content (name, hash, modes, offsets, file bytes).
  bool SameContent(const TCMOTImageData10& b) const;

  uint8_t PreSaveMode = 0;
  std::u16string FFilterOP;  // effect commands applied after loading
  std::unique_ptr<TARGB8888> FARGB8888Data;  // the decoded picture
  std::unique_ptr<TARGB8888> FChangedImage;  // the picture after FFilterOP
  std::unique_ptr<TCelMotion> FAnimation;    // a nested animation
  float FOffsetX = 0, FOffsetY = 0, FOffsetZ = 0;
  std::array<TCMOTImageOPParam, 4> NameParam;
  uint8_t SaveMode = 0;
  TBytes ImageFileData;       // the stored file
  std::u16string HashCode;    // SHA-256 of the picture (hex)
  bool RenderingTextureMode = false;
  int32_t RenderingTextureBGColor = 0;

 private:
  bool Decode(std::u16string_view id, int depth, std::string& error);
  std::u16string FName;
};

struct TCMOTImage10 : TCMOTBaseClass {
  std::vector<std::unique_ptr<TCMOTImageData10>> Data;
  int32_t Count() const { return static_cast<int32_t>(Data.size()); }
  // The slot no, or nullptr when no is outside the table.
  TCMOTImageData10* At(int32_t no) const;
  bool Load(TBinaryReader& reader, int depth, std::string& error);
  bool Save(TBinaryWriter& writer, std::string& error) const;
};

struct TCMOTSoundData10 : TCMOTBaseClass {
  uint8_t PreSaveMode = 0;
  std::u16string Name;
  uint8_t SaveMode = uint8_t(TCMOTSoundSaveMode::ssWave);
  TBytes SoundFileData;  // the stored file (".wav" or ".ogg" by SaveMode)
  TBytes WaveData;       // decoded samples, filled by the sound unit
  std::u16string HashCode;

  bool Load(TBinaryReader& reader, std::string& error);
  bool Save(TBinaryWriter& writer, std::string& error) const;
  bool SameContent(const TCMOTSoundData10& b) const;
};

struct TCMOTSound10 : TCMOTBaseClass {
  std::vector<TCMOTSoundData10> Data;
  int32_t Count() const { return static_cast<int32_t>(Data.size()); }
  bool Load(TBinaryReader& reader, std::string& error);
  bool Save(TBinaryWriter& writer, std::string& error) const;
};

}  // namespace kel
