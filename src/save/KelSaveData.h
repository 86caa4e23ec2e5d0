// TKelSaveData: the game save container (".svd" files and memory saves).
//
// The file is an envelope (archive/SaveEnvelope.h) around:
//   0    138  TScriptSaveDataHed, below
//   138  ...  8 save texts, plain UTF-16 string records
//   ...  i32 n, n bytes: the thumbnail as JPEG (quality 94), n = 0 for none
//   ...  i32 m, m bytes: the data, packed (byte-pair or run-length) when
//             Compress, then scrambled under the container key when Code
//
// The container key (a 32-bit number given at creation, for game saves the
// configured CodeKey) also scrambles the check text in the header; a
// container read with another key is refused at that check.
//
// Loading parses into temporaries: on failure the object is left as it was
// and LastError() says why.  Saving to a file goes through WriteSaveFile
// (save/SaveFile.h): atomic, keeping the replaced file as name + ".bak".
//
// Depends on archive (stream, envelope, packers, scrambler, string records)
// and graphics (pictures, JPEG).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "archive/BinaryStream.h"
#include "graphics/ARGB8888.h"
#include "save/SaveConstants.h"

namespace kel {

// The packing of the data: none, byte-pair ("LH"), run-length.  The values
// are the compression modes 0, 1, 2 given to Save.
enum TISDCompress : uint8_t { isdcNone = 0, isdcLH = 1, isdcRLPB = 2 };

// The 138-byte container header.
struct TScriptSaveDataHed {
  std::array<uint8_t, SaveHedMagicSize> hed{};           // "KELSAVE110", zero-filled
  std::array<uint8_t, SaveCheckFieldSize> CheckHash{};   // scrambled check text, 8 zeros
  int32_t FormatVersion = 0;                             // 11
  uint8_t Code = 0;                                      // 1: the data is scrambled
  uint8_t Compress = 0;                                  // 1: the data is packed
  double Date = 0;                                       // day count (save/SaveDate.h)
  int32_t CompressType = 0;                              // 0 byte-pair, 1 run-length
  std::array<uint8_t, 64> dammy{};                       // zero

  void Write(TBinaryWriter& w) const;
  // Reads the 138 bytes; false when they are not all there or Date is not
  // a finite number.
  bool Read(TBinaryReader& r);
};

class TKelSaveData {
 public:
  // Create(aKey).
  explicit TKelSaveData(uint32_t aKey);

  // Header zeroed, no picture, no data, no texts, Code = Compress = 1,
  // CompressType = 1, FSaveType = isdcLH.
  void Init();
  // Header zeroed, Date = now (local time), texts 0..6 = the names, text 7
  // empty.
  void SetHedder(std::u16string_view Name0 = {}, std::u16string_view Name1 = {}, std::u16string_view Name2 = {},
                 std::u16string_view Name3 = {}, std::u16string_view Name4 = {}, std::u16string_view Name5 = {},
                 std::u16string_view Name6 = {});
  // A copy of the first size bytes of src (all of it when size is 0 or
  // larger than src).
  void SetData(const TMemoryStream& src, size_t size = 0);
  void SetData(std::span<const uint8_t> src);
  // A copy of the picture; an empty picture means no thumbnail.
  void SetImage(const TARGB8888& src);

  // Writes the container with compression mode bCompress (0 none, 1
  // byte-pair, 2 run-length; other values count as 2).  False, nothing
  // written, without data or a stream, or when the file cannot be written.
  bool Save(TMemoryStream* stream, int32_t bCompress);
  bool Save(const std::filesystem::path& filename, int32_t bCompress);
  // Save again with the packing the data was loaded with (FSaveType).
  bool KeepSave(TMemoryStream* stream);
  bool KeepSave(const std::filesystem::path& filename);

  // Reads a container from the stream's position (moved past it on
  // success).  The header and the texts are always read; the thumbnail
  // only with bImg (none stored: a black picture of ThumWidth x ThumHeight;
  // not decodable: an empty picture), the data only with bDat.  Without
  // them Img and Dat are left empty.
  bool Load(TMemoryStream* stream, bool bHed, bool bImg, bool bDat);
  bool Load(const std::filesystem::path& filename, bool bHed, bool bImg, bool bDat);
  bool Load(std::span<const uint8_t> bytes, bool bHed, bool bImg, bool bDat);

  // Why the last Save or Load failed (English, for the error log).
  const std::string& LastError() const { return FLastError; }

  TISDCompress FSaveType = isdcLH;
  std::unique_ptr<TARGB8888> Img;      // the thumbnail, or none
  std::unique_ptr<TMemoryStream> Dat;  // the data (unpacked), or none
  uint32_t Key;
  std::filesystem::path FFilename;     // the file last saved or loaded
  std::array<std::u16string, SaveTextCount> FSaveText;
  TScriptSaveDataHed Hed;
  // The configured thumbnail size, for the black picture of a save
  // without one.
  int32_t ThumWidth = 160;
  int32_t ThumHeight = 120;

 private:
  bool BuildBytes(int32_t bCompress, TMemoryStream& out);
  bool Fail(std::string why);
  std::string FLastError;
};

}  // namespace kel
