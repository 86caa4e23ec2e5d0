// THashTable: case-insensitive text IDs mapped to byte records, and the
// "HashVer1.4" file that stores them.
//
// The index of every pack, the separate ".hash" index of a pack and the read
// logs' counting tables are hash tables.  IDs are stored lower-cased (ASCII
// only) and looked up through a bucket array; records lie back to back in
// one growable data area and are never freed one by one.  A 32-slot string
// cache remembers recent lookups so that names asked for again skip the
// bucket scan.
//
// File layout (little-endian), see HashTableConstants.h for the fixed values:
//   0   16  "HashVer1.4", zero-filled (compared ignoring ASCII case)
//   16  4   bucket count            20  4  entry count
//   24  4   data-area size (u32)    28  4  stored body size (u32)
//   32  4   compression mode: 0 none, 1 byte-pair, 2 run-length
//   36  4   fixed record size (0: any)   40 4 string hash version
//   44  24  zero                    68  ... body
// The body is the index (per bucket: int32 count, then per entry a UTF-16
// string record of the ID, the int64 record offset and the int32 ID hash)
// followed by the whole data area; compressed by the mode, then scrambled
// with ScrambleBlock under hashtable::BodySeed.
//
// Loading parses into a new table and takes it over only when the whole file
// was sound; a damaged file leaves the table as it was, sets Error() and
// says why in ErrorText().
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/StringCache.h"

namespace kel {

// One index entry.
struct _THashTableData2 {
  std::u16string ID;     // lower-cased
  int64_t Offset = 0;    // byte offset of the record in the data area
  int32_t IDHash = 0;    // StringHash(ID)
  int64_t DataSize = 0;  // bytes the record may hold in place (memory only)
};

class THashTable {
 public:
  // n buckets (at least 1), any record size.
  explicit THashTable(int32_t n);
  THashTable(THashTable&&) = default;
  THashTable& operator=(THashTable&&) = default;

  // Discards all content, then n empty buckets (a count below 1 gives 1).
  void SetTableLength(int32_t n);
  // Every record must then have exactly n bytes; 0 allows any size.
  void SetDataSize(int32_t n) { FSaftyDataSize = n; }
  // Empties every bucket, the lookup cache and the data area.
  void Init();

  // Stores size bytes from src under ID.  An existing ID keeps its place and
  // gets the new bytes (moved to the end of the data area when they do not
  // fit where the record lies).  False for an empty ID, a size other than the
  // fixed record size, a negative size, a missing src or a full bucket.
  bool Add(std::u16string_view ID, const void* src, int64_t size);
  bool Add(std::u16string_view ID, std::span<const uint8_t> src) { return Add(ID, src.data(), int64_t(src.size())); }
  // Copies size bytes of the record of ID into dest (when dest is given).
  // Records carry no length, so the caller passes the size it added with.
  // False for an empty ID, a size other than the fixed record size, an
  // unknown ID, or a size that would read past the data area.
  bool Get(std::u16string_view ID, void* dest, int64_t size);
  bool Get(std::u16string_view ID, std::span<uint8_t> dest) { return Get(ID, dest.data(), int64_t(dest.size())); }
  // True when ID is stored.
  bool Exists(std::u16string_view ID);

  // All stored (lower-cased) IDs, bucket by bucket.
  std::vector<std::u16string> GetIdList() const;

  // Reads a table at ss's position; on success ss is left after it.
  bool Load(TMemoryStream* ss);
  // Reads a whole file.  False when it is missing or damaged.
  bool Load(const std::filesystem::path& filename);
  // Writes the table at ss's position.  compress: hashtable::CompressBytePair,
  // CompressRunLength, anything else none.
  bool Save(TMemoryStream* ss, int32_t compress);
  // Writes the table to a file through a temporary file and rename.
  bool Save(const std::filesystem::path& filename, int32_t compress);

  // The data area.
  const uint8_t* Memory() const { return FData.data(); }
  int64_t MemorySize() const { return int64_t(FData.size()); }

  int32_t TableSize() const { return FTableSize; }
  int32_t TableMask() const { return FTableMask; }
  int32_t Count() const { return FDataCount; }
  int32_t DataSize() const { return FSaftyDataSize; }
  int32_t StringHashVersion() const { return FStringHashVersion; }
  // The bucket ID belongs to (ignoring case).
  int32_t Bucket(std::u16string_view ID) const;
  const TStringCache& Cache() const { return FCache; }

  // Whether the last Load or Save failed, and why.
  bool Error() const { return FError; }
  const std::string& ErrorText() const { return FErrorText; }

 private:
  int32_t BucketOfHash(int32_t h) const;
  // Index into FEntries of the lower-cased ID, or -1.
  int32_t Lookup(const std::u16string& lowerID);
  bool Fail(std::string why);
  bool Succeed();

  int32_t FTableSize = 0;                      // number of buckets
  int32_t FTableMask = 0;                      // FTableSize - 1 for powers of two 2..32768, else 0
  std::vector<std::vector<int32_t>> FHashTable;  // per bucket: indices into FEntries, in insertion order
  std::vector<_THashTableData2> FEntries;      // every entry, in insertion order
  TBytes FData;                                // the data area
  int32_t FDataCount = 0;                      // total number of entries
  TStringCache FCache;                         // lower-cased ID -> index into FEntries
  int32_t FSaftyDataSize = 0;                  // fixed record size, 0 for any
  int32_t FStringHashVersion = 0;              // from the file header
  bool FError = false;
  std::string FErrorText;
};

}  // namespace kel
