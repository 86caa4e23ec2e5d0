/*
 * Reads and writes packs laid out as a data area of entries, a directory, a hash index and a
 * fixed-size trailer at the end of a region of a file or memory image. Opening sets up a TSource,
 * then Parse reads the trailer from the region's end, derives the key from its key data, checks
 * the scrambled check text, bounds every size and loads directory and index, committing state only
 * when all of it holds. Reading runs GetNo, Get and then Fetch, which reads the stored bytes,
 * optionally checks the CRC, undoes CodeEntry, unpacks and checks the size. Making writes each
 * entry's data at once in Add; Save appends directory, index and trailer and commits by atomic
 * write, fsync or temporary-file rename.
 */
#include "archive/FilePack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "archive/BytePairPack.h"
#include "archive/PackCRC.h"
#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "platform/FileIO.h"

namespace kel {

// Parse and Save copy and compare exactly CheckTextSize bytes, so the text must have that length
// and no more.
static_assert(std::char_traits<char>::length(filepack::CheckText) == filepack::CheckTextSize,
              "the check text has exactly 32 characters");
// Save copies the magic without its terminating zero into a zeroed field of MagicSize bytes, so
// the text must fit that field.
static_assert(sizeof(filepack::Magic) - 1 <= filepack::MagicSize);

namespace {

// Assembles the value byte by byte, so the result does not depend on host byte order: bytes 01 02
// 03 04 give 0x04030201.
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Inverse of LoadLE32: the least significant byte is written first.
inline void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

std::string Errno(int err) { return std::strerror(err); }

// The error_code overload turns a missing or unreadable path into false instead of an exception;
// the short constructor then chooses making over reading.
bool IsRegularFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// The magic field: the ASCII text up to the first zero, compared ignoring case.
bool IsPackMagic(std::span<const uint8_t> field) {
  size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  return SameText(std::string_view(reinterpret_cast<const char*>(field.data()), n), filepack::Magic);
}

// Two lanes run over the UTF-16 code units, seeded and multiplied by the constants of the chosen
// code function, so functions 1 and 2 hash the same ID differently. An empty ID gives HashA ^
// rotl(HashB, 16).
uint32_t IDHash(std::u16string_view id, const filepack::TCodeConstants& c) {
  uint32_t a = c.HashA, b = c.HashB;
  for (char16_t u : id) {
    a = (a ^ u) * c.HashMulA;
    b = std::rotl(b, 5) ^ (uint32_t(u) * c.HashMulB);
  }
  return a ^ std::rotl(b, 16);
}

}  // namespace

// ---------------------------------------------------------------------------
// Records and keys

void WriteFileData(TBinaryWriter& w, const TFileData& d) {
  // The field order and widths are the 28-byte on-disk record that ReadFileData reads back (8 + 4
  // × 5). Both lengths are cut to 32 bits; Add keeps them within MaxEntrySize.
  w.I64(d.Offset);
  w.U32(uint32_t(d.Length));
  w.U32(uint32_t(d.RestoryLength));
  w.I32(d.Compress);
  w.I32(d.Code);
  w.U32(d.CRC);
}

TFileData ReadFileData(TBinaryReader& r) {
  // The size is checked before any field is read, so a short record yields a failed reader and an
  // empty record, never half-filled fields.
  if (r.Remaining() < filepack::FileDataSize) {
    r.Fail();
    return {};
  }
  TFileData d;
  d.Offset = r.I64();
  // Read as unsigned into 64 bits, so a length up to 4 GiB − 1 stays non-negative.
  d.Length = r.U32();
  d.RestoryLength = r.U32();
  d.Compress = r.I32();
  d.Code = r.I32();
  d.CRC = r.U32();
  return d;
}

// A key block shorter than KeyDataMinBlock, empty included, is ignored entirely and the base key
// data is returned unchanged; a long enough block has its first KeyDataSize bytes XORed in.
std::array<uint8_t, filepack::KeyDataSize> MakeKeyData(std::span<const uint8_t> keyBlock) {
  std::array<uint8_t, filepack::KeyDataSize> k = filepack::KeyDataBase;
  if (keyBlock.size() >= filepack::KeyDataMinBlock)
    for (size_t i = 0; i < k.size(); ++i) k[i] ^= keyBlock[i];
  return k;
}

// Parse derives the key in the same way from the key data stored in the trailer, so reading uses
// the pack's key whatever block the caller passes.
int32_t PackKey(std::span<const uint8_t> keyData) {
  return int32_t(PackCRC(keyData.data(), keyData.size()) & filepack::KeyMask);
}

// Blocks below CodeTableMinBlock leave the base table. Otherwise a 16-bit value from two block
// bytes sets a stride in [1, n−1], and each of CodeTableSize steps XORs one block byte into byte
// lane i % 4 of word i / 4. Example: n = 10 and a value of 300 give 300 % 9 = 3, stride 4,
// positions 0, 4, 8, 2, 6, 0, …
std::array<uint32_t, filepack::CodeTableWords> MakeCodeTable(std::span<const uint8_t> keyBlock) {
  std::array<uint32_t, filepack::CodeTableWords> t = filepack::CodeTableBase;
  const size_t n = keyBlock.size();
  if (n < filepack::CodeTableMinBlock) return t;
  const size_t step =
      1 + ((size_t(keyBlock[filepack::CodeTableStepLow]) | size_t(keyBlock[filepack::CodeTableStepHigh]) << 8) %
           (n - 1));
  size_t p = 0;
  for (size_t i = 0; i < filepack::CodeTableSize; ++i) {
    t[i / 4] ^= uint32_t(keyBlock[p]) << (8 * (i % 4));
    p = (p + step) % n;
  }
  return t;
}

void CodeEntry(std::span<uint8_t> data, int32_t Code, std::u16string_view lowerID, int32_t key,
               const std::array<uint32_t, filepack::CodeTableWords>& codeTable, TScrambleDirection direction) {
  // Code ≤ 0 or data under 8 bytes is left unchanged. Only whole 8-byte blocks are coded, so for
  // 13 bytes the last 5 stay as they are.
  if (Code <= 0 || data.size() < 8) return;
  const bool withTable = Code >= 2;
  const filepack::TCodeConstants& c = withTable ? filepack::Code2 : filepack::Code1;

  // The seed mixes the ID hash (high half), the key (low half) and the data length, so the same
  // bytes under another ID, key or stored length code differently. Both directions see the same
  // length, because Fetch passes the fd.Length stored bytes.
  uint64_t x = ((uint64_t(IDHash(lowerID, c)) << 32) | uint32_t(key)) ^ (uint64_t(data.size()) * c.LengthMul) ^
               c.SeedMix;
  uint32_t ks[filepack::CodeKeystreamWords];
  // A linear congruential step fills the keystream; each word folds the high and low halves of the
  // state.
  for (uint32_t& w : ks) {
    x = x * c.GenMul + c.GenAdd;
    w = uint32_t(x >> 32) ^ uint32_t(x);
  }

  // The keystream's last words choose the starting pair, the table offset and the first feedback
  // values.
  const uint32_t start = ks[63];
  const uint32_t tableStart = ks[60];
  uint32_t fLo = ks[62], fHi = ks[61];
  const size_t blocks = data.size() / 8;
  uint8_t* p = data.data();
  for (size_t i = 0; i < blocks; ++i, p += 8) {
    // Masking wraps the block index within the keystream pairs, so entries longer than that reuse
    // pairs, changed by the feedback.
    const size_t j = (start + i) & (filepack::CodeKeystreamPairs - 1);
    uint32_t kLo = ks[2 * j] ^ fLo, kHi = ks[2 * j + 1] ^ fHi;
    // Code ≥ 2 also mixes in the code table, which comes from the caller's key block, not from the
    // trailer; such entries restore only under the block the pack was made with.
    if (withTable) {
      const size_t t = (tableStart + i) & (filepack::CodeTablePairs - 1);
      kLo ^= codeTable[2 * t];
      kHi ^= codeTable[2 * t + 1];
    }
    const uint32_t inLo = LoadLE32(p), inHi = LoadLE32(p + 4);
    const uint32_t outLo = inLo ^ kLo, outHi = inHi ^ kHi;
    StoreLE32(p, outLo);
    StoreLE32(p + 4, outHi);
    // The feedback always comes from the plain block: the input when scrambling and the output
    // when restoring. Both directions therefore derive the same next key, and one damaged stored
    // block changes the keys of every later block.
    const bool scrambling = direction == TScrambleDirection::sdScramble;
    const uint32_t plainLo = scrambling ? inLo : outLo, plainHi = scrambling ? inHi : outHi;
    fLo = std::rotl(plainLo ^ ks[32 + j], 7) * c.FeedMulLow;
    fHi = std::rotl(plainHi ^ ks[48 + j], 13) * c.FeedMulHigh;
  }
}

// Used in messages; a value outside the enum gives "?".
const char* EntryStatusText(TEntryStatus s) {
  switch (s) {
    case TEntryStatus::esOk: return "ok";
    case TEntryStatus::esNoEntry: return "no such entry";
    case TEntryStatus::esReadError: return "cannot be read";
    case TEntryStatus::esChecksum: return "checksum mismatch";
    case TEntryStatus::esRestore: return "cannot be restored (damaged, or scrambled under another key)";
  }
  return "?";
}

// ---------------------------------------------------------------------------
// Where the pack's bytes live: a file (kept open, or opened per access) or
// memory.

class TFilePack::TSource {
 public:
  ~TSource() { Close(); }

  // Memory.
  bool IsMemory = false;
  // The image being read, or the pack being built in memory, which WriteAt grows.
  TBytes Memory;

  // File.
  std::filesystem::path Path;
  // -1 while closed; Reopen uses this to tell a file closed between reads.
  int Fd = -1;
  // Kept so Reopen opens the file with the same access as before.
  bool Writable = false;
  // The file size seen when the pack was opened; a file that shrank since
  // cannot be read.
  int64_t Size = 0;
  // Last failure text; TFilePack::Fail copies it into the pack's error.
  std::string ErrorText;

  bool OpenFile(const std::filesystem::path& path, bool writable) {
    // Any earlier descriptor is closed first, and Path and Writable are recorded even when opening
    // fails, so Reopen can retry later.
    Close();
    Path = path;
    Writable = writable;
    Fd = open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (Fd < 0) return SetError("cannot open", errno);
    struct stat st {};
    if (fstat(Fd, &st) != 0) return SetError("cannot examine", errno);
    if (!S_ISREG(st.st_mode)) {
      Close();
      ErrorText = "not a regular file";
      return false;
    }
    // Set only once the file is known to be a regular file.
    Size = int64_t(st.st_size);
    return true;
  }

  // Reopens a file that is closed between reads.
  bool Reopen() {
    // Memory and a still-open file need nothing; only a file closed between reads is opened again.
    if (IsMemory || Fd >= 0) return true;
    // OpenFile overwrites Size with the current size. The opening-time size is restored so the
    // bounds Parse checked still apply. A grown file is accepted; a shrunk one is refused, since
    // entries could lie past its end.
    const int64_t expected = Size;
    const bool opened = OpenFile(Path, Writable);
    const int64_t now = Size;
    Size = expected;
    if (!opened) return false;
    if (now < expected) {
      Close();
      ErrorText = "the file has shrunk since it was opened";
      return false;
    }
    return true;
  }

  void Close() {
    // Safe to repeat: the descriptor is reset to -1 after closing.
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }

  bool ReadAt(int64_t pos, void* dst, size_t n) {
    if (n == 0) return true;
    if (pos < 0) return false;
    if (IsMemory) {
      // Written so nothing can overflow: the position is compared with the size first, then n with
      // what remains. Size 100, pos 90, n 20: 20 > 10, refused.
      if (uint64_t(pos) > Memory.size() || n > Memory.size() - size_t(pos)) {
        ErrorText = "read beyond the end of the data";
        return false;
      }
      std::memcpy(dst, Memory.data() + pos, n);
      return true;
    }
    if (Fd < 0) return false;
    auto* p = static_cast<uint8_t*>(dst);
    // pread reads at the given offset. Short reads continue from the advanced offset, EINTR is
    // retried, and 0 before n bytes means the file ended early.
    while (n > 0) {
      const ssize_t got = pread(Fd, p, n, off_t(pos));
      if (got < 0) {
        if (errno == EINTR) continue;
        return SetError("cannot read", errno);
      }
      if (got == 0) {
        ErrorText = "unexpected end of file";
        return false;
      }
      p += got;
      pos += got;
      n -= size_t(got);
    }
    return true;
  }

  bool WriteAt(int64_t pos, const void* src, size_t n) {
    if (n == 0) return true;
    if (pos < 0) return false;
    if (IsMemory) {
      try {
        // Growing by resize zero-fills any gap between the old end and pos, such as the bytes
        // before BeginPos of a memory pack with no host file.
        const size_t end = size_t(pos) + n;
        if (Memory.size() < end) Memory.resize(end);
        std::memcpy(Memory.data() + pos, src, n);
        return true;
      } catch (const std::bad_alloc&) {
        ErrorText = "out of memory";
        return false;
      } catch (const std::length_error&) {
        ErrorText = "out of memory";
        return false;
      }
    }
    if (Fd < 0) return false;
    const auto* p = static_cast<const uint8_t*>(src);
    while (n > 0) {
      const ssize_t put = pwrite(Fd, p, n, off_t(pos));
      if (put < 0) {
        if (errno == EINTR) continue;
        return SetError("cannot write", errno);
      }
      // A zero result with bytes still to write is reported as EIO, so the loop cannot spin
      // forever.
      if (put == 0) return SetError("cannot write", EIO);
      p += put;
      pos += put;
      n -= size_t(put);
    }
    return true;
  }

 private:
  // Formats "what: system message" and returns false, so callers can write return SetError(...).
  bool SetError(const char* what, int err) {
    ErrorText = std::string(what) + ": " + Errno(err);
    return false;
  }
};

// ---------------------------------------------------------------------------
// Construction

TFilePack::TFilePack(std::span<const uint8_t> KeyData, const std::filesystem::path& filename, bool Lock)
    : TFilePack(KeyData, filename, Lock, !IsRegularFile(filename), 0, 0, false, false) {}

TFilePack::TFilePack(std::span<const uint8_t> KeyData, const std::filesystem::path& filename, bool Lock,
                     bool MakeFile, int64_t BeginPos, int64_t EndPos, bool LoadMemMode, bool MakeMemoryStream)
    : FLock(Lock), FFileName(filename), FBeginPos(BeginPos), FEndPos(EndPos) {
  // The key and code table are set up before either path, because Parse and Add both need them.
  InitKey(KeyData);
  if (MakeFile) {
    FMakeMemoryStreamMode = MakeMemoryStream;
    OpenMake(MakeMemoryStream);
  } else {
    OpenRead(LoadMemMode);
  }
}

// FLock is set, so Fetch never closes the source. With the defaults 0, 0 the region is the whole
// image: a 5000-byte image gives [0, 5000).
TFilePack::TFilePack(std::span<const uint8_t> KeyData, TBytes image, int64_t BeginPos, int64_t EndPos)
    : FLock(true), FBeginPos(BeginPos), FEndPos(EndPos) {
  InitKey(KeyData);
  FData = std::make_unique<TSource>();
  FData->IsMemory = true;
  FData->Memory = std::move(image);
  FData->Size = int64_t(FData->Memory.size());
  if (FBeginPos == FEndPos) {
    FBeginPos = 0;
    FEndPos = FData->Size;
  }
  // The region is checked against the data before Parse reads backward from FEndPos.
  if (FBeginPos < 0 || FBeginPos > FEndPos || FEndPos > FData->Size) {
    Fail("the pack region lies outside the data");
    return;
  }
  Parse();
}

TFilePack::~TFilePack() {
  if (FData) FData->Close();
  // Save clears FTempName once it passes the file to the commit, so only a temporary file that was
  // never committed is removed here.
  if (!FTempName.empty()) {
    std::error_code ec;
    std::filesystem::remove(FTempName, ec);
  }
}

void TFilePack::InitKey(std::span<const uint8_t> KeyData) {
  // Parse later replaces FKeyData and FKey with the trailer's values but keeps this code table.
  FCodeTable = MakeCodeTable(KeyData);
  FKeyData = MakeKeyData(KeyData);
  FKey = PackKey(FKeyData);
}

bool TFilePack::Fail(std::string why) {
  // The flag is never reset, so one failure marks the pack for good; the file name prefixes the
  // text when known.
  FError = true;
  FErrorText = FFileName.empty() ? "pack: " + why : "pack " + FFileName.string() + ": " + why;
  return false;
}

void TFilePack::OpenRead(bool LoadMemMode) {
  FMode = 0;
  auto source = std::make_unique<TSource>();
  if (LoadMemMode) {
    // The whole host file is read with no size limit; FLock is set because a memory source is
    // never closed.
    std::optional<TBytes> image = ReadWholeFile(FFileName, std::numeric_limits<uint64_t>::max());
    if (!image) {
      Fail("cannot read the file");
      return;
    }
    source->IsMemory = true;
    source->Memory = std::move(*image);
    source->Size = int64_t(source->Memory.size());
    FLock = true;
  } else if (!source->OpenFile(FFileName, false)) {
    Fail(source->ErrorText);
    return;
  }
  // Equal positions mean the whole file, so the default 0, 0 covers it.
  if (FBeginPos == FEndPos) {
    FBeginPos = 0;
    FEndPos = source->Size;
  }
  if (FBeginPos < 0 || FBeginPos > FEndPos || FEndPos > source->Size) {
    Fail("the pack region lies outside the file");
    return;
  }
  // FData is set only after the region check. After a failed open it stays null, so Fetch returns
  // esNoEntry and IfRead falls back to whether the file exists.
  FData = std::move(source);
  // An unlocked file is closed once parsed; Fetch reopens it for each read.
  if (Parse() && !FLock) FData->Close();
}

void TFilePack::OpenMake(bool MakeMemoryStream) {
  FMode = 1;
  // Sets the index to the layout Parse expects when the pack is opened again.
  FFileHashTable.SetTableLength(filepack::IndexTableSize);
  FFileHashTable.SetDataSize(filepack::IndexRecordSize);
  if (FBeginPos < 0) {
    Fail("negative start position");
    return;
  }
  auto source = std::make_unique<TSource>();
  source->Path = FFileName;
  if (MakeMemoryStream) {
    source->IsMemory = true;
    std::error_code ec;
    // With a non-zero BeginPos the existing file is copied in, so its bytes before BeginPos
    // survive the atomic write in Save. A missing file starts empty and is zero-filled up to
    // BeginPos by WriteAt.
    if (FBeginPos > 0 && std::filesystem::exists(FFileName, ec)) {
      std::optional<TBytes> image = ReadWholeFile(FFileName, std::numeric_limits<uint64_t>::max());
      if (!image) {
        Fail("cannot read the file the pack is to be added to");
        return;
      }
      source->Memory = std::move(*image);
    }
  } else if (FBeginPos > 0) {
    // Writing in place needs the host file to exist; it is opened read-write.
    if (!source->OpenFile(FFileName, true)) {
      Fail(source->ErrorText);
      return;
    }
  } else {
    // A new file: written under a temporary name, renamed by Save.
    const std::filesystem::path folder = FFileName.has_parent_path() ? FFileName.parent_path() : ".";
    // The temporary file is made in the target's folder, so Save's rename stays on one filesystem;
    // mkostemp replaces the X's in temp's buffer.
    std::string temp = (folder / (FFileName.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      Fail("cannot create a temporary file in " + folder.string() + ": " + Errno(errno));
      return;
    }
    FTempName = temp;
    source->Fd = fd;
    source->Writable = true;
  }
  FData = std::move(source);
  // The region starts empty and grows as Add appends data.
  FEndPos = FBeginPos;
}

// ---------------------------------------------------------------------------
// Opening

bool TFilePack::Parse() {
  using namespace filepack;
  try {
    const int64_t region = FEndPos - FBeginPos;
    // Anything shorter than the trailer cannot hold one, and the reads below would start before
    // the region.
    if (region < int64_t(TrailerSize)) return Fail("too small to be a pack");

    uint8_t tail[MagicTailSize];
    if (!FData->ReadAt(FEndPos - int64_t(MagicTailSize), tail, sizeof tail)) return Fail(FData->ErrorText);
    // The magic field is the first MagicSize bytes of the last MagicTailSize bytes of the region.
    if (!IsPackMagic({tail, MagicSize})) return Fail("not a pack (no FilePackVer3.1 magic)");

    TBytes trailer(TrailerSize);
    const int64_t trailerPos = FEndPos - int64_t(TrailerSize);
    if (!FData->ReadAt(trailerPos, trailer.data(), trailer.size())) return Fail(FData->ErrorText);
    std::array<uint8_t, KeyDataSize> keyData;
    std::memcpy(keyData.data(), trailer.data() + TrailerKeyData, KeyDataSize);
    // The key comes from the pack's own key data, so this check does not depend on the caller's
    // key block.
    const int32_t key = PackKey(keyData);
    uint8_t check[CheckTextSize];
    std::memcpy(check, trailer.data() + TrailerCheckText, CheckTextSize);
    ScrambleBlock(check, CheckTextSize, TScrambleDirection::sdRestore, uint32_t(key));
    if (std::memcmp(check, CheckText, CheckTextSize) != 0) return Fail("the trailer's check text does not match");

    TBinaryReader t(trailer);
    t.Seek(TrailerIndexSize);
    const uint32_t indexSize = t.U32();
    t.Seek(TrailerCount);
    const int32_t count = t.I32();
    const int64_t dataSize = t.I64();
    // The fields sit at fixed trailer offsets; Ok is false if any read ran past the trailer.
    if (!t.Ok()) return Fail("trailer cut short");

    // Every part must lie inside the region, in order.
    const int64_t trailerStart = region - int64_t(TrailerSize);
    // Regions from the region start: data [0, dataSize), directory up to indexStart, index up to
    // trailerStart. Region 10000 with a 1088-byte trailer gives trailerStart 8912; indexSize 912
    // gives indexStart 8000; dataSize 7000 leaves 1000 directory bytes. Each part is checked
    // before it is subtracted, so none goes negative.
    if (count < 0) return Fail("negative entry count");
    if (dataSize < 0) return Fail("negative data size");
    if (int64_t(indexSize) > trailerStart) return Fail("index larger than the pack");
    const int64_t indexStart = trailerStart - int64_t(indexSize);
    if (dataSize > indexStart) return Fail("data size larger than the pack");
    const int64_t dirSize = indexStart - dataSize;
    // Each entry needs at least MinDirectoryRecord bytes and at most that plus two maximal string
    // records, so a count of 0 demands an empty directory.
    if (uint64_t(count) > uint64_t(dirSize) / MinDirectoryRecord)
      return Fail("entry count larger than the directory holds");
    const uint64_t maxRecord = MinDirectoryRecord + 2 * MaxStringRecordLength;
    if (uint64_t(dirSize) > uint64_t(count) * maxRecord) return Fail("directory larger than its entries");

    // Directory.
    TBytes dir(static_cast<size_t>(dirSize));
    if (!FData->ReadAt(FBeginPos + dataSize, dir.data(), dir.size())) return Fail(FData->ErrorText);
    std::vector<TFileData> fileData;
    std::vector<std::u16string> ids;
    fileData.reserve(size_t(count));
    ids.reserve(size_t(count));
    TBinaryReader d(dir);
    for (int32_t i = 0; i < count; ++i) {
      // The ID is unscrambled with the pack key; a failed string or record read shows in d.Ok.
      std::u16string id = LoadStringCode(d, uint32_t(key));
      const TFileData fd = ReadFileData(d);
      if (!d.Ok()) return Fail("directory cut short");
      if (id.empty()) return Fail("directory entry " + std::to_string(i) + " has no name");
      // Length is compared with what remains after Offset instead of adding them, so huge values
      // cannot overflow.
      if (fd.Offset < 0 || fd.Offset > dataSize || fd.Length > dataSize - fd.Offset)
        return Fail("entry " + std::to_string(i) + " lies outside the data area");
      // IDs are kept lower-cased, as GetNo looks them up; the same ID may appear twice here.
      ids.push_back(LowerAscii(id));
      fileData.push_back(fd);
    }
    // Bytes left over mean the count and directory size disagree.
    if (!d.AtEnd()) return Fail("directory longer than its entries");

    // Index: every ID it names must be that entry's, and every entry must be
    // found through it.
    TBytes indexBytes(indexSize);
    if (!FData->ReadAt(FBeginPos + indexStart, indexBytes.data(), indexBytes.size())) return Fail(FData->ErrorText);
    TMemoryStream ms(std::move(indexBytes));
    THashTable index(IndexTableSize);
    if (!index.Load(&ms)) return Fail("damaged index (" + index.ErrorText() + ")");
    // The index must use its whole block; leftover bytes are refused.
    if (ms.Position() != ms.Size()) return Fail("index shorter than its block");
    // Each index record holds a little-endian entry number, which must point at an entry with
    // exactly that lower-cased ID.
    for (const std::u16string& id : index.GetIdList()) {
      uint8_t rec[IndexRecordSize];
      if (!index.Get(id, rec, IndexRecordSize)) return Fail("index records are not entry numbers");
      const auto no = int32_t(LoadLE32(rec));
      if (no < 0 || no >= count || ids[size_t(no)] != id) return Fail("index does not match the directory");
    }
    // An ID listed twice in the directory passes as long as the index names one of its entries.
    for (const std::u16string& id : ids)
      if (!index.Exists(id)) return Fail("index does not name every entry");

    // State changes only here, once everything has passed; reads then use the trailer's key data
    // and key.
    FFileHashTable = std::move(index);
    FFileData = std::move(fileData);
    FID = std::move(ids);
    FFileCount = count;
    FDataSize = dataSize;
    FKeyData = keyData;
    FKey = key;
    FLoadVersion = filepack::LoadVersion;
    return true;
  } catch (const std::bad_alloc&) {
    return Fail("out of memory while opening");
  } catch (const std::length_error&) {
    return Fail("out of memory while opening");
  }
}

bool TFilePack::IfRead() const {
  // A closed file between reads, or a failed open, falls back to whether the file exists.
  if (FData && (FData->IsMemory || FData->Fd >= 0)) return true;
  std::error_code ec;
  return !FFileName.empty() && std::filesystem::exists(FFileName, ec);
}

// ---------------------------------------------------------------------------
// Reading

int32_t TFilePack::GetNo(std::u16string_view ID) {
  if (ID.empty()) return -1;
  const std::u16string lower = LowerAscii(ID);
  uint8_t rec[filepack::IndexRecordSize];
  if (!FFileHashTable.Get(lower, rec, filepack::IndexRecordSize)) return -1;
  const auto no = int32_t(LoadLE32(rec));
  // An index answer outside the entries or naming another ID gives -1, not a wrong entry.
  return no >= 0 && no < FFileCount && FID[size_t(no)] == lower ? no : -1;
}

TEntryStatus TFilePack::Fetch(int32_t No, bool verify, TBytes& out) {
  if (No < 0 || No >= FFileCount || !FData) return TEntryStatus::esNoEntry;
  const TFileData& fd = FFileData[size_t(No)];
  // Set before reading, so it holds the stored size even when the read fails.
  FLastStatePackSize = fd.Length;
  try {
    // Allocated first; an allocation failure is caught below as a read error.
    TBytes stored(static_cast<size_t>(fd.Length));
    if (!FData->Reopen()) return TEntryStatus::esReadError;
    const bool read = FData->ReadAt(FBeginPos + fd.Offset, stored.data(), stored.size());
    // In reading mode an unlocked file is closed even after a failed read; while making, the
    // descriptor stays open for writing.
    if (!FLock && FMode == 0) FData->Close();
    if (!read) return TEntryStatus::esReadError;
    // The CRC covers the stored, still-coded bytes, as Add computed it after coding.
    if (verify && PackCRC(stored.data(), stored.size()) != fd.CRC) return TEntryStatus::esChecksum;
    // Decoding comes before unpacking because Add packed first and coded after.
    CodeEntry(stored, fd.Code, FID[size_t(No)], FKey, FCodeTable, TScrambleDirection::sdRestore);
    if (fd.Compress != 0) {
      std::optional<TBytes> unpacked = BpeUnpackBytes(stored, TBpeHeader::bhRequireMagic);
      if (!unpacked) return TEntryStatus::esRestore;
      stored = std::move(*unpacked);
    }
    // Catches a wrong result: an entry added as 1000 bytes that restores to 999 gives esRestore.
    if (int64_t(stored.size()) != fd.RestoryLength) return TEntryStatus::esRestore;
    FLastStateOrigSize = int64_t(stored.size());
    out = std::move(stored);
    return TEntryStatus::esOk;
  } catch (const std::bad_alloc&) {
    return TEntryStatus::esReadError;
  } catch (const std::length_error&) {
    return TEntryStatus::esReadError;
  }
}

void TFilePack::FireBroken(int32_t No) {
  // Callers pass only valid numbers. When both are set, the std::function handler runs before the
  // plain function pointer.
  const std::u16string& id = FID[size_t(No)];
  if (FFileBrokenEvent) FFileBrokenEvent(id);
  if (FGFileBrokenEvent) FGFileBrokenEvent(id);
}

std::unique_ptr<TMemoryStream> TFilePack::Get(int32_t No, bool EventLock) {
  if (No < 0 || No >= FFileCount) {
    FLastStatus = TEntryStatus::esNoEntry;
    return nullptr;
  }
  TBytes out;
  // Entries of CRCCheckLimit bytes or more skip the checksum but still fail on restore errors.
  const bool verify = FCRCCheck && FFileData[size_t(No)].Length < filepack::CRCCheckLimit;
  FLastStatus = Fetch(No, verify, out);
  if (FLastStatus != TEntryStatus::esOk) {
    // Only checksum and restore failures count as damage; read errors and unknown entries raise no
    // event.
    const bool damaged = FLastStatus == TEntryStatus::esChecksum || FLastStatus == TEntryStatus::esRestore;
    if (damaged && !EventLock) FireBroken(No);
    return nullptr;
  }
  try {
    return std::make_unique<TMemoryStream>(std::move(out));
  } catch (const std::bad_alloc&) {
    FLastStatus = TEntryStatus::esReadError;
    return nullptr;
  }
}

std::unique_ptr<TMemoryStream> TFilePack::Get(std::u16string_view ID, bool EventLock) {
  const int32_t no = GetNo(ID);
  // An unknown ID gives esNoEntry and raises no event.
  if (no < 0) {
    FLastStatus = TEntryStatus::esNoEntry;
    return nullptr;
  }
  return Get(no, EventLock);
}

TEntryStatus TFilePack::Check(int32_t No, TBytes* out) {
  TBytes bytes;
  FLastStatus = Fetch(No, true, bytes);
  // out is left untouched unless the entry restored fully.
  if (FLastStatus == TEntryStatus::esOk && out) *out = std::move(bytes);
  return FLastStatus;
}

// ---------------------------------------------------------------------------
// Making

bool TFilePack::WriteAt(int64_t pos, const void* data, size_t n) {
  // On failure the source's text becomes the pack's error.
  if (FData->WriteAt(pos, data, n)) return true;
  return Fail(FData->ErrorText);
}

int32_t TFilePack::Add(std::u16string_view ID, std::span<const uint8_t> ss, int32_t Compress, int32_t Code) {
  if (FMode != 1 || !FData) {
    Fail("entries can only be added while making a pack");
    return -1;
  }
  if (FSaved) {
    Fail("the pack was already saved");
    return -1;
  }
  if (ID.empty()) {
    Fail("an entry needs a name");
    return -1;
  }
  if (ID.size() > MaxStringRecordLength) {
    Fail("entry name longer than 32767 characters");
    return -1;
  }
  if (int64_t(ss.size()) > filepack::MaxEntrySize) {
    Fail("entry larger than a pack entry can be (4 GiB - 1 bytes)");
    return -1;
  }
  // Entry numbers stay non-negative int32 values, since the count becomes the next number.
  if (FFileCount == std::numeric_limits<int32_t>::max()) {
    Fail("too many entries");
    return -1;
  }
  try {
    const std::u16string lower = LowerAscii(ID);
    FLastStateOrigSize = int64_t(ss.size());
    TBytes work;
    // Packing runs only when asked and within the packer's size limit.
    if (Compress != 0 && ss.size() <= BpeMaxUnpackedSize) {
      std::optional<TBytes> packed = BpePackBytes(ss);
      if (!packed) {
        Fail("cannot pack entry");
        return -1;
      }
      // With the option on, 100 bytes that pack to 104 are stored raw as 100 with Compress 0, so
      // Fetch will not unpack them.
      if (FPackOnlyWhenSmaller && packed->size() >= ss.size()) {
        Compress = 0;
        work.assign(ss.begin(), ss.end());
      } else {
        work = std::move(*packed);
      }
    } else {
      // Above the packer's limit an entry is stored as it is.
      Compress = 0;
      work.assign(ss.begin(), ss.end());
    }
    // Packed output can exceed the limit even when the input did not.
    if (int64_t(work.size()) > filepack::MaxEntrySize) {
      Fail("packed entry larger than a pack entry can be");
      return -1;
    }
    // Coded under the lower-cased ID that Fetch later passes from FID, after packing; the CRC is
    // then taken over the coded bytes.
    CodeEntry(work, Code, lower, FKey, FCodeTable, TScrambleDirection::sdScramble);

    TFileData fd;
    fd.Offset = FDataSize;
    fd.Length = int64_t(work.size());
    fd.RestoryLength = int64_t(ss.size());
    fd.Compress = Compress;
    fd.Code = Code;
    fd.CRC = PackCRC(work.data(), work.size());
    // If writing or indexing fails, FDataSize is unchanged, so the next Add writes over these
    // bytes.
    if (!WriteAt(FBeginPos + FDataSize, work.data(), work.size())) return -1;

    const int32_t no = FFileCount;
    uint8_t rec[filepack::IndexRecordSize];
    StoreLE32(rec, uint32_t(no));
    if (!FFileHashTable.Add(lower, rec, filepack::IndexRecordSize)) {
      Fail("cannot index entry");
      return -1;
    }
    FFileData.push_back(fd);
    FID.push_back(lower);
    ++FFileCount;
    FDataSize += fd.Length;
    // Until Save the region ends right after the data.
    FEndPos = FBeginPos + FDataSize;
    FLastStatePackSize = fd.Length;
    return no;
  } catch (const std::bad_alloc&) {
    Fail("out of memory while adding an entry");
    return -1;
  } catch (const std::length_error&) {
    Fail("out of memory while adding an entry");
    return -1;
  }
}

bool TFilePack::Save() {
  using namespace filepack;
  if (FMode != 1 || !FData) return Fail("nothing to save: not making a pack");
  if (FSaved) return Fail("the pack was already saved");
  // Set before any work, so a failed Save cannot be retried, and Add refuses afterwards.
  FSaved = true;
  try {
    TMemoryStream tail;
    TBinaryWriter w(tail);
    // Entry order with the scrambled ID under FKey, as Parse reads it.
    for (int32_t i = 0; i < FFileCount; ++i) {
      SaveStringCode(w, FID[size_t(i)], uint32_t(FKey));
      WriteFileData(w, FFileData[size_t(i)]);
    }
    // The index follows the directory in the same stream; its size is measured from the stream's
    // growth.
    const size_t indexStart = tail.Size();
    tail.Seek(indexStart);
    if (!FFileHashTable.Save(&tail, IndexCompress)) return Fail("cannot write the index: " + FFileHashTable.ErrorText());
    const size_t indexSize = tail.Size() - indexStart;
    if (indexSize > std::numeric_limits<uint32_t>::max()) return Fail("index too large");
    tail.Seek(tail.Size());

    // Parse reads these fields at fixed trailer offsets, so their order and widths must match
    // those offsets.
    uint8_t check[CheckTextSize];
    std::memcpy(check, CheckText, CheckTextSize);
    ScrambleBlock(check, CheckTextSize, TScrambleDirection::sdScramble, uint32_t(FKey));
    w.Bytes(check, CheckTextSize);
    w.U32(uint32_t(indexSize));
    w.Bytes(FKeyData.data(), FKeyData.size());
    w.U32(0);  // reserved
    const uint8_t zero[TrailerMagic - TrailerReserved - 4] = {};
    w.Bytes(zero, sizeof zero);
    uint8_t magic[MagicSize] = {};
    std::memcpy(magic, Magic, sizeof(Magic) - 1);
    w.Bytes(magic, MagicSize);
    w.I32(FFileCount);
    w.I64(FDataSize);

    // The tail starts right after the data, at the offset the trailer records as DataSize.
    const int64_t tailPos = FBeginPos + FDataSize;
    if (!WriteAt(tailPos, tail.Data().data(), tail.Size())) return false;
    FEndPos = tailPos + int64_t(tail.Size());

    // The whole image goes out in one atomic write, including host bytes copied before BeginPos.
    if (FData->IsMemory) {
      std::string error;
      const std::string_view image(reinterpret_cast<const char*>(FData->Memory.data()), FData->Memory.size());
      if (!WriteFileAtomic(FFileName, image, &error)) return Fail(error);
      return true;
    }
    if (FTempName.empty()) {
      // Written in place into a host file.
      if (fsync(FData->Fd) != 0) return Fail("cannot flush: " + Errno(errno));
      return true;
    }
    const int fd = FData->Fd;
    // Fd is cleared so the source does not close the descriptor passed to CommitTemporaryFile.
    FData->Fd = -1;
    std::string error;
    if (!CommitTemporaryFile(fd, FTempName, FFileName, &error)) {
      // Cleared on failure too, so the destructor does not remove the file after the commit has
      // handled it.
      FTempName.clear();
      return Fail(error);
    }
    FTempName.clear();
    return true;
  } catch (const std::bad_alloc&) {
    return Fail("out of memory while saving");
  } catch (const std::length_error&) {
    return Fail("out of memory while saving");
  }
}

}  // namespace kel
