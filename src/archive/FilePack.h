// TFilePack: many named files (entries) in one pack file, or in a region of a
// larger host file, each entry optionally byte-pair packed and scrambled.
//
// Layout of the pack region [BeginPos, EndPos) (little-endian):
//   BeginPos ..            entry data, back to back in the order added
//   BeginPos + DataSize .. the directory: per entry a scrambled string record
//                          of its ID (under the pack key) and its 28-byte
//                          TFileData
//   then                   the index: a hash-table file (256 buckets, record
//                          size 4, byte-pair packed): lower-cased ID -> entry
//   last 1088 bytes        the trailer: scrambled check text, index size, key
//                          data, magic "FilePackVer3.1", count, DataSize
// The fixed values are in FilePackConstants.h.
//
// Reading never loads the whole pack: opening reads the trailer, the
// directory and the index with positioned reads, and Get reads one entry.
// Everything read is checked before it is used: the region against the file,
// the trailer's counts and sizes against the region, every entry's
// Offset + Length against the data area, every index answer against the
// directory.  A damaged pack fails to open (Error, no entries); a damaged
// entry yields nothing.
//
// Making writes entry data as it is added and the directory, index and
// trailer on Save.  A new pack file is written under a temporary name and
// renamed over the target by a successful Save; a pack built in memory is
// written by Save through a temporary file and rename.  Destroying a pack
// that was not saved writes nothing and leaves any earlier file untouched.
//
// Not thread-safe: every read positions the shared file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/FilePackConstants.h"
#include "archive/HashTable.h"
#include "archive/Scramble.h"

namespace kel {

// One directory record.  On disk Length and RestoryLength are 32-bit
// (read unsigned, so entries up to 4 GiB - 1); here everything is 64-bit.
struct TFileData {
  int64_t Offset = 0;         // start of the stored bytes, relative to BeginPos
  int64_t Length = 0;         // stored size (after packing and scrambling)
  int64_t RestoryLength = 0;  // size of the file as added
  int32_t Compress = 0;       // 0 stored as is, else byte-pair packed
  int32_t Code = 0;           // <= 0 plain, 1 code function 1, >= 2 code function 2
  uint32_t CRC = 0;           // PackCRC of the stored bytes
};

// The 28-byte record form of TFileData.  Reading fails the reader (and gives
// an empty record) when fewer than 28 bytes remain.
void WriteFileData(TBinaryWriter& w, const TFileData& d);
TFileData ReadFileData(TBinaryReader& r);

// The pack key material derived from a caller's key block (which may be
// empty: no key).
std::array<uint8_t, filepack::KeyDataSize> MakeKeyData(std::span<const uint8_t> keyBlock);
int32_t PackKey(std::span<const uint8_t> keyData);
std::array<uint32_t, filepack::CodeTableWords> MakeCodeTable(std::span<const uint8_t> keyBlock);

// Code function Code (<= 0 nothing, 1, >= 2 as 2) over data in place, for
// the entry whose lower-cased ID is lowerID, under the pack key.
void CodeEntry(std::span<uint8_t> data, int32_t Code, std::u16string_view lowerID, int32_t key,
               const std::array<uint32_t, filepack::CodeTableWords>& codeTable, TScrambleDirection direction);

// What reading one entry found.
enum class TEntryStatus : uint8_t {
  esOk,
  esNoEntry,    // no such entry number
  esReadError,  // the stored bytes could not be read
  esChecksum,   // the stored bytes do not match the entry's CRC
  esRestore,    // unpacking failed, or the result is not RestoryLength bytes
};
const char* EntryStatusText(TEntryStatus s);

class TFilePack {
 public:
  using TFileBrokenEvent = std::function<void(const std::u16string& ID)>;
  using TGFileBrokenEvent = void (*)(const std::u16string& ID);

  // Opens filename for reading when it exists, otherwise starts making a new
  // pack in it.
  TFilePack(std::span<const uint8_t> KeyData, const std::filesystem::path& filename, bool Lock);
  // The full form.  Reading (MakeFile false): LoadMemMode reads the whole
  // host file into memory; otherwise the file is opened read-only, and kept
  // open between reads when Lock is set.  BeginPos == EndPos: the whole
  // file; else the region [BeginPos, EndPos).
  // Making (MakeFile true): MakeMemoryStream builds the pack in memory (in a
  // copy of the existing file when BeginPos is non-zero); else a non-zero
  // BeginPos writes the pack into the existing file from BeginPos on; else
  // a new file replaces filename on Save.
  TFilePack(std::span<const uint8_t> KeyData, const std::filesystem::path& filename, bool Lock, bool MakeFile,
            int64_t BeginPos, int64_t EndPos, bool LoadMemMode, bool MakeMemoryStream);
  // Reads a pack held in memory (the whole image, or the region
  // [BeginPos, EndPos) of it when they differ).
  TFilePack(std::span<const uint8_t> KeyData, TBytes image, int64_t BeginPos = 0, int64_t EndPos = 0);
  // Writes nothing: a pack that was not saved is discarded.
  ~TFilePack();
  TFilePack(const TFilePack&) = delete;
  TFilePack& operator=(const TFilePack&) = delete;

  // Making only: stores ss under ID (lower-cased) and returns its entry
  // number; -1 (and Error) when not making, for an empty or over-long ID, an
  // entry of 4 GiB or more, or a write error.  An entry above the byte-pair
  // packer's limit is stored unpacked (Compress 0).  Adding an ID twice
  // stores both; the index names the newer one.
  int32_t Add(std::u16string_view ID, std::span<const uint8_t> ss, int32_t Compress, int32_t Code);

  // The restored entry, positioned at 0, or nullptr: for an unknown entry,
  // a read error, a checksum mismatch (entries below 16 MiB, when CRCCheck
  // is on) or data that cannot be restored.  For a damaged entry, without
  // EventLock, OnFileBroken and then GOnFileBroken are called with its ID.
  std::unique_ptr<TMemoryStream> Get(int32_t No, bool EventLock = false);
  std::unique_ptr<TMemoryStream> Get(std::u16string_view ID, bool EventLock = false);
  // Reads and checks entry No whatever its size and the CRCCheck setting;
  // the restored bytes go to out when given.  Calls no event.
  TEntryStatus Check(int32_t No, TBytes* out = nullptr);

  // Entry number of ID (any ASCII case) or -1.
  int32_t GetNo(std::u16string_view ID);
  bool Exists(std::u16string_view ID) { return GetNo(ID) != -1; }
  // Every (lower-cased) ID in entry order.
  std::vector<std::u16string> GetFileList() const { return FID; }

  // Making only: writes the directory, the index and the trailer and
  // commits the file (rename, or flush for a pack inside a host file).
  // False, with Error and ErrorText, on any failure; the target is then left
  // as it was (except a host file, which was being written in place).
  // Making ends with Save, whatever its result.
  bool Save();

  // True when the stream stays open or the file exists.
  bool IfRead() const;

  static bool CheckCompressMode(int32_t n) { return n == 0 || n == 1; }
  static bool CheckCodeMode(int32_t n) { return n == 0 || n == 1; }

  // Making: an entry whose packed form is not smaller than the file is
  // stored as it is (Compress 0) instead.  Off by default.
  void SetPackOnlyWhenSmaller(bool on) { FPackOnlyWhenSmaller = on; }

  // Checksum verification of reads below 16 MiB (on by default).
  void SetCRCCheck(bool on) { FCRCCheck = on; }
  bool CRCCheck() const { return FCRCCheck; }

  void SetOnFileBroken(TFileBrokenEvent e) { FFileBrokenEvent = std::move(e); }
  void SetGOnFileBroken(TGFileBrokenEvent e) { FGFileBrokenEvent = e; }

  bool Error() const { return FError; }
  const std::string& ErrorText() const { return FErrorText; }
  int32_t Count() const { return FFileCount; }
  const TFileData& FileData(int32_t No) const { return FFileData[size_t(No)]; }
  const std::u16string& ID(int32_t No) const { return FID[size_t(No)]; }
  int64_t DataSize() const { return FDataSize; }
  int64_t BeginPos() const { return FBeginPos; }
  int64_t EndPos() const { return FEndPos; }
  int32_t Key() const { return FKey; }
  int32_t LoadVersion() const { return FLoadVersion; }
  bool Making() const { return FMode == 1; }
  const std::filesystem::path& FileName() const { return FFileName; }
  int64_t LastStateOrigSize() const { return FLastStateOrigSize; }
  int64_t LastStatePackSize() const { return FLastStatePackSize; }
  // What the last Get or Check found.
  TEntryStatus LastStatus() const { return FLastStatus; }

 private:
  class TSource;

  void InitKey(std::span<const uint8_t> KeyData);
  void OpenRead(bool LoadMemMode);
  void OpenMake(bool MakeMemoryStream);
  // Reads and checks trailer, directory and index; state changes only when
  // everything is sound.
  bool Parse();
  // Reads entry No: stored bytes, checksum (when verify), restore.
  TEntryStatus Fetch(int32_t No, bool verify, TBytes& out);
  void FireBroken(int32_t No);
  // Writes n bytes at absolute position pos of the making target.
  bool WriteAt(int64_t pos, const void* data, size_t n);
  bool Fail(std::string why);

  THashTable FFileHashTable{filepack::IndexTableSize};
  std::unique_ptr<TSource> FData;
  std::vector<TFileData> FFileData;
  std::vector<std::u16string> FID;
  int32_t FFileCount = 0;
  int64_t FDataSize = 0;
  bool FLock = false;
  std::filesystem::path FFileName;
  int64_t FBeginPos = 0;
  int64_t FEndPos = 0;
  int32_t FMode = 0;  // 0 reading, 1 making
  TFileBrokenEvent FFileBrokenEvent;
  TGFileBrokenEvent FGFileBrokenEvent = nullptr;
  bool FError = false;
  std::string FErrorText;
  int32_t FKey = 0;
  std::array<uint8_t, filepack::KeyDataSize> FKeyData{};
  int32_t FLoadVersion = 0;
  bool FMakeMemoryStreamMode = false;
  std::array<uint32_t, filepack::CodeTableWords> FCodeTable{};
  int64_t FLastStateOrigSize = 0;
  int64_t FLastStatePackSize = 0;
  bool FCRCCheck = true;
  bool FPackOnlyWhenSmaller = false;
  TEntryStatus FLastStatus = TEntryStatus::esOk;
  // Making: the temporary file that Save renames over FFileName (empty when
  // writing into a host file or into memory).
  std::filesystem::path FTempName;
  bool FSaved = false;
};

}  // namespace kel
