/*
 * Maps IDs, compared ignoring ASCII case, to byte records kept in one shared data area. Each
 * bucket lists indices into the entry list, and each entry holds its lower-cased ID, its offset
 * into the data area, its hash and the room its record may fill. Lookups try a small cache before
 * scanning a bucket. Save writes the bucket lists and the data area, optionally packs them,
 * scrambles them under a fixed seed and puts a fixed-size header in front. Load reverses this,
 * checks every count against the bytes left before allocating, and builds a separate table that
 * replaces this one only on success.
 */
#include "archive/HashTable.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "archive/BytePairPack.h"
#include "archive/HashTableConstants.h"
#include "archive/RunLengthPack.h"
#include "archive/Scramble.h"
#include "archive/StringHash.h"
#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "platform/FileIO.h"

namespace kel {

namespace {

// 2^k - 1 when n is 2^k for k in 1..15, else 0 (bucket by remainder).
int32_t MaskFor(int32_t n) {
  // For example, 512 gives 511 and 300 gives 0. A table of 1 also gives 0, so it buckets by
  // remainder and everything lands in bucket 0.
  for (int k = 1; k <= 15; ++k)
    if (n == (1 << k)) return n - 1;
  return 0;
}

// Gives each loaded entry the room its record has in place: up to the next
// record (or the end of the data area).  Records that share an offset cannot
// be told apart, so they get no room and move on their next overwrite.
void SetLoadedRecordRooms(std::vector<_THashTableData2>& entries, int64_t dataSize) {
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a].Offset < entries[b].Offset; });
  // Walks the entries in offset order, grouping equal offsets. With offsets 0, 8, 8 and 20 in a
  // 30-byte area, the rooms are 8, 0, 0 and 10.
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && entries[order[j]].Offset == entries[order[i]].Offset) ++j;
    const int64_t offset = entries[order[i]].Offset;
    const int64_t next = j < order.size() ? entries[order[j]].Offset : dataSize;
    const int64_t room = (j - i == 1) ? next - offset : 0;
    for (size_t k = i; k < j; ++k) entries[order[k]].DataSize = room;
    i = j;
  }
}

}  // namespace

THashTable::THashTable(int32_t n) : FCache(hashtable::LookupCacheSlots) { SetTableLength(n); }

void THashTable::SetTableLength(int32_t n) {
  Init();
  // A count below 1 is raised to 1, so bucket arithmetic never divides by zero. Init first drops
  // all entries, so resizing empties the table.
  FTableSize = n < 1 ? 1 : n;
  FTableMask = MaskFor(FTableSize);
  FHashTable.assign(size_t(FTableSize), {});
}

void THashTable::Init() {
  for (auto& bucket : FHashTable) bucket.clear();
  FEntries.clear();
  FData.clear();
  FCache.Init();
  FDataCount = 0;
  FStringHashVersion = 0;
}

int32_t THashTable::BucketOfHash(int32_t h) const {
  const auto u = uint32_t(h);
  // Folds the hash's high, middle and low bits into one sum that cannot overflow 32 bits. For
  // 0x12345678: 0x1234 + 0x123456 + 0x5678 = 0x129D02, which gives bucket 258 under mask 511.
  const uint32_t s = (u >> 16) + (u >> 8) + (u & 0xFFFF);
  return FTableMask != 0 ? int32_t(s & uint32_t(FTableMask)) : int32_t(s % uint32_t(FTableSize));
}

int32_t THashTable::Bucket(std::u16string_view ID) const { return BucketOfHash(StringHash(LowerAscii(ID))); }

// Expects an ID that is already lower-cased. A cache hit returns the stored entry index without
// hashing. On a bucket hit the hash is compared before the string, and the match is cached for the
// next call.
int32_t THashTable::Lookup(const std::u16string& lowerID) {
  const int32_t slot = FCache.Search(lowerID);
  if (slot >= 0) return int32_t(FCache.Slot(slot).Data);
  const int32_t h = StringHash(lowerID);
  for (int32_t i : FHashTable[size_t(BucketOfHash(h))]) {
    const _THashTableData2& e = FEntries[size_t(i)];
    if (e.IDHash == h && e.ID == lowerID) {
      FCache.Add(lowerID, uint32_t(i), true);
      return i;
    }
  }
  return -1;
}

bool THashTable::Add(std::u16string_view ID, const void* src, int64_t size) {
  // A null source is allowed only for a zero-size record.
  if (ID.empty() || size < 0 || (size > 0 && !src)) return false;
  // When a fixed record size is set, any other size is refused.
  if (FSaftyDataSize > 0 && size != FSaftyDataSize) return false;
  try {
    const std::u16string lower = LowerAscii(ID);
    const auto* bytes = static_cast<const uint8_t*>(src);
    const int32_t found = Lookup(lower);
    if (found >= 0) {
      _THashTableData2& e = FEntries[size_t(found)];
      // An overwrite that fits keeps the record where it is, and any bytes past the new size keep
      // their old contents. If a 4-byte record at offset 8 is the last record of a 12-byte area,
      // writing 6 bytes grows the area to 14; otherwise the record moves to the end and its old
      // bytes stay unused.
      if (size > e.DataSize) {
        // The new bytes would run into the next record: the record moves to
        // the end of the data area (growing in place when it is the last).
        if (e.Offset + e.DataSize != int64_t(FData.size())) e.Offset = int64_t(FData.size());
        FData.resize(size_t(e.Offset + size));
        e.DataSize = size;
      }
      if (size > 0) std::memcpy(FData.data() + e.Offset, bytes, size_t(size));
      return true;
    }
    const int32_t h = StringHash(lower);
    std::vector<int32_t>& bucket = FHashTable[size_t(BucketOfHash(h))];
    // A full bucket or an exhausted int32 count refuses the new ID; nothing has been changed at
    // that point.
    if (bucket.size() >= size_t(hashtable::MaxBucketEntries) ||
        FDataCount == std::numeric_limits<int32_t>::max())
      return false;
    const auto offset = int64_t(FData.size());
    FData.insert(FData.end(), bytes, bytes + size);
    FEntries.push_back({lower, offset, h, size});
    const auto index = int32_t(FEntries.size() - 1);
    bucket.push_back(index);
    // The new entry is cached so that an immediate Get skips the bucket scan.
    FCache.Add(lower, uint32_t(index), true);
    ++FDataCount;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

bool THashTable::Get(std::u16string_view ID, void* dest, int64_t size) {
  if (ID.empty() || size < 0) return false;
  if (FSaftyDataSize >= 1 && size != FSaftyDataSize) return false;
  const int32_t found = Lookup(LowerAscii(ID));
  if (found < 0) return false;
  const _THashTableData2& e = FEntries[size_t(found)];
  // The size is checked against the bytes from the record's offset to the end of the data area,
  // not against the record's room.
  if (size > int64_t(FData.size()) - e.Offset) return false;
  // A null dest turns the call into an existence check that also applies the size rules.
  if (dest && size > 0) std::memcpy(dest, FData.data() + e.Offset, size_t(size));
  return true;
}

bool THashTable::Exists(std::u16string_view ID) { return !ID.empty() && Lookup(LowerAscii(ID)) >= 0; }

// IDs come out bucket by bucket, not in the order they were added.
std::vector<std::u16string> THashTable::GetIdList() const {
  std::vector<std::u16string> list;
  list.reserve(FEntries.size());
  for (const auto& bucket : FHashTable)
    for (int32_t i : bucket) list.push_back(FEntries[size_t(i)].ID);
  return list;
}

// Each failure replaces the previous message; Succeed clears both.
bool THashTable::Fail(std::string why) {
  FError = true;
  FErrorText = "hash table: " + why;
  return false;
}

bool THashTable::Succeed() {
  FError = false;
  FErrorText.clear();
  return true;
}

// ---------------------------------------------------------------------------
// Saving

bool THashTable::Save(TMemoryStream* ss, int32_t compress) {
  if (!ss) return Fail("no stream to save to");
  try {
    // The data-area size must fit the header's 32-bit field.
    if (FData.size() > std::numeric_limits<uint32_t>::max())
      return Fail("data area too large for the file (4 GiB at most)");

    TMemoryStream plain;
    TBinaryWriter w(plain);
    // The body holds, per bucket, its entry count and then each entry's ID, its i64 offset and its
    // i32 hash, followed by the whole data area. Rooms are not stored; Load rebuilds them.
    for (const auto& bucket : FHashTable) {
      w.I32(int32_t(bucket.size()));
      for (int32_t i : bucket) {
        const _THashTableData2& e = FEntries[size_t(i)];
        if (!SaveString(w, e.ID)) return Fail("an ID is longer than 32767 units");
        w.I64(e.Offset);
        w.I32(e.IDHash);
      }
    }
    w.Bytes(FData.data(), FData.size());

    int32_t mode = hashtable::CompressNone;
    TBytes body;
    // Any other compress value is written plain and recorded as uncompressed, so Load needs no
    // knowledge of it.
    if (compress == hashtable::CompressBytePair) {
      auto packed = BpePackBytes(plain.View());
      if (!packed) return Fail("body too large for byte-pair packing");
      body = std::move(*packed);
      mode = compress;
    } else if (compress == hashtable::CompressRunLength) {
      auto packed = RunLengthPackBytes(plain.View());
      if (!packed) return Fail("body too large for run-length packing");
      body = std::move(*packed);
      mode = compress;
    } else {
      body = plain.Release();
    }
    if (body.size() > std::numeric_limits<uint32_t>::max()) return Fail("body too large for the file (4 GiB at most)");
    // Scrambling comes after packing, so Load restores the bytes before unpacking them.
    ScrambleBlock(body, TScrambleDirection::sdScramble, hashtable::BodySeed);

    TMemoryStream header;
    TBinaryWriter h(header);
    uint8_t magic[hashtable::MagicSize] = {};
    std::memcpy(magic, hashtable::Magic, sizeof(hashtable::Magic) - 1);
    h.Bytes(magic, sizeof(magic));
    h.I32(FTableSize);
    h.I32(FDataCount);
    h.U32(uint32_t(FData.size()));
    h.U32(uint32_t(body.size()));
    h.I32(mode);
    h.I32(FSaftyDataSize);
    h.I32(FStringHashVersion);
    // The magic (16) and seven 4-byte fields make 44 bytes; zeros fill the rest of the header.
    const uint8_t zero[hashtable::HeaderSize - 44] = {};
    h.Bytes(zero, sizeof(zero));

    // Nothing reaches ss until header and body are complete, so a failure above leaves the stream
    // unchanged.
    ss->Write(header.Data().data(), header.Size());
    ss->Write(body.data(), body.size());
    return Succeed();
  } catch (const std::bad_alloc&) {
    return Fail("out of memory while saving");
  } catch (const std::length_error&) {
    return Fail("out of memory while saving");
  }
}

bool THashTable::Save(const std::filesystem::path& filename, int32_t compress) {
  TMemoryStream ms;
  if (!Save(&ms, compress)) return false;
  // Through a temporary file beside the target, so that a failed write never
  // leaves a half-written table behind.
  std::string error;
  const TBytes& bytes = ms.Data();
  if (!WriteFileAtomic(filename, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error))
    return Fail("cannot write " + filename.string() + ": " + error);
  return Succeed();
}

// ---------------------------------------------------------------------------
// Loading

bool THashTable::Load(TMemoryStream* ss) {
  if (!ss) return Fail("no stream to load from");
  // Reads from the current position. Only on success is the position moved past the header and
  // body.
  const size_t start = ss->Position();
  if (start > ss->Size()) return Fail("stream position past its end");
  try {
    TBinaryReader r(ss->View().subspan(start));

    // Magic: the ASCII text up to the first zero within 16 bytes, any case.
    auto magic = r.View(hashtable::MagicSize);
    if (!r.Ok()) return Fail("file too short for a header");
    size_t n = 0;
    while (n < magic.size() && magic[n] != 0) ++n;
    // Only the text before the first zero byte is compared, ignoring case.
    if (!SameText(std::string_view(reinterpret_cast<const char*>(magic.data()), n), hashtable::Magic))
      return Fail("not a hash-table file (magic is not HashVer1.4)");

    const int32_t tableSize = r.I32();
    const int32_t entryCount = r.I32();
    const uint32_t dataSize = r.U32();
    const uint32_t bodySize = r.U32();
    const int32_t mode = r.I32();
    const int32_t fixedSize = r.I32();
    const int32_t hashVersion = r.I32();
    r.Skip(hashtable::HeaderSize - 44);
    if (!r.Ok()) return Fail("file too short for a header");
    if (tableSize < 1) return Fail("bucket count below 1");
    if (entryCount < 0) return Fail("negative entry count");
    if (bodySize > r.Remaining()) return Fail("body cut short");

    // Restore and unpack the body.  Modes other than 1 and 2 are stored plain.
    auto stored = r.View(bodySize);
    TBytes body(stored.begin(), stored.end());
    ScrambleBlock(body, TScrambleDirection::sdRestore, hashtable::BodySeed);
    if (mode == hashtable::CompressBytePair) {
      auto unpacked = BpeUnpackBytes(body, TBpeHeader::bhAllowLegacy);
      if (!unpacked) return Fail("body cannot be unpacked (byte-pair)");
      body = std::move(*unpacked);
    } else if (mode == hashtable::CompressRunLength) {
      auto unpacked = RunLengthUnpackBytes(body);
      if (!unpacked) return Fail("body cannot be unpacked (run-length)");
      body = std::move(*unpacked);
    }

    // The index: every bucket needs at least its 4-byte count, every entry
    // at least MinIndexEntrySize bytes; counts are checked against what is
    // left before anything is allocated.
    TBinaryReader b(body);
    // Each bucket needs at least its 4-byte count, so 1000 buckets need at least 4000 body bytes.
    // The check runs before the temporary table allocates its buckets.
    if (uint64_t(tableSize) > b.Remaining() / 4) return Fail("bucket count larger than the body holds");
    // All parsing fills this temporary table; this object is untouched until every check has
    // passed.
    THashTable t(tableSize);
    t.FSaftyDataSize = fixedSize;
    t.FStringHashVersion = hashVersion;
    if (uint64_t(entryCount) > b.Remaining() / hashtable::MinIndexEntrySize)
      return Fail("entry count larger than the body holds");
    t.FEntries.reserve(size_t(entryCount));
    int64_t total = 0;
    for (int32_t bucket = 0; bucket < tableSize; ++bucket) {
      const int32_t count = b.I32();
      if (!b.Ok()) return Fail("index cut short");
      if (count < 0) return Fail("negative bucket entry count");
      total += count;
      // The running total may not pass the header's count while reading, and must equal it at the
      // end.
      if (total > entryCount) return Fail("index holds more entries than the header says");
      if (uint64_t(count) > b.Remaining() / hashtable::MinIndexEntrySize)
        return Fail("bucket entry count larger than the body holds");
      std::vector<int32_t>& list = t.FHashTable[size_t(bucket)];
      list.reserve(size_t(count));
      for (int32_t k = 0; k < count; ++k) {
        _THashTableData2 e;
        e.ID = LoadString(b);
        e.Offset = b.I64();
        // The hash is recomputed from the ID, so lookups use this build's string hash whatever the
        // file stored.
        b.I32();  // the stored hash; recomputed below
        if (!b.Ok()) return Fail("index cut short");
        // An offset equal to the data size is accepted, which holds an empty record at the end.
        if (e.Offset < 0 || e.Offset > int64_t(dataSize)) return Fail("record offset outside the data area");
        e.IDHash = StringHash(e.ID);
        list.push_back(int32_t(t.FEntries.size()));
        t.FEntries.push_back(std::move(e));
      }
    }
    if (total != entryCount) return Fail("index holds fewer entries than the header says");
    if (dataSize > b.Remaining()) return Fail("data area cut short");
    auto data = b.View(dataSize);
    t.FData.assign(data.begin(), data.end());
    t.FDataCount = entryCount;
    // Rooms are rebuilt from the offsets because Save does not write them.
    SetLoadedRecordRooms(t.FEntries, int64_t(dataSize));

    *this = std::move(t);
    ss->Seek(start + hashtable::HeaderSize + bodySize);
    return Succeed();
  } catch (const std::bad_alloc&) {
    return Fail("out of memory while loading");
  } catch (const std::length_error&) {
    return Fail("out of memory while loading");
  }
}

bool THashTable::Load(const std::filesystem::path& filename) {
  std::error_code ec;
  // The error_code forms keep these checks from throwing. The size limit is the largest a saved
  // table can be: its header plus a body of at most 4 GiB.
  if (!std::filesystem::is_regular_file(filename, ec)) return Fail("file not found: " + filename.string());
  const uintmax_t size = std::filesystem::file_size(filename, ec);
  if (ec) return Fail("cannot read " + filename.string());
  // A table never needs more than its header and a 4 GiB body.
  if (size > hashtable::HeaderSize + uintmax_t(std::numeric_limits<uint32_t>::max()))
    return Fail("file too large: " + filename.string());
  try {
    // The whole file is read into memory before parsing; a short read fails before Load sees any
    // bytes.
    TBytes bytes(static_cast<size_t>(size));
    std::ifstream in(filename, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
      return Fail("cannot read " + filename.string());
    TMemoryStream ms(std::move(bytes));
    return Load(&ms);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory while reading " + filename.string());
  }
}

}  // namespace kel
