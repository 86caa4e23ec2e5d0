/*
 * Keeps a pack file and an optional separate index file of the same base name side by side, and
 * routes lookups, adds and saves through both. Lookups first ask the index, but accept its entry
 * number only when the pack's directory holds the same lower-cased ID at that number; otherwise
 * they fall back to the pack's own lookup. In make mode each Add writes the entry number into
 * both, and Save writes the pack before the index. Failures of either part go through Fail, which
 * keeps the first message.
 */
#include "archive/HashFilePack.h"

#include <system_error>

#include "archive/FilePackConstants.h"
#include "archive/TextUtil.h"

namespace kel {

namespace {

// Works on a copy, so the caller's path is untouched: "data/maps.dat" becomes "data/maps.hash",
// and a name without an extension just gains the suffix.
std::filesystem::path WithExtension(std::filesystem::path p, const char* ext) {
  p.replace_extension(ext);
  return p;
}

}  // namespace

THashFilePack::THashFilePack(std::span<const uint8_t> KeyData, const std::filesystem::path& filename, bool Make,
                             bool Lock, bool MakeIndex)
    : HashFilename(WithExtension(filename, ".hash")), PackFilename(WithExtension(filename, ".pack")), FMake(Make) {
  // Make mode reads no existing file. The index, when asked for, starts empty with records sized
  // to the 4-byte entry number.
  if (Make) {
    Pack = std::make_unique<TFilePack>(KeyData, PackFilename, true, true, 0, 0, false, false);
    if (Pack->Error()) Fail(Pack->ErrorText());
    if (MakeIndex) {
      Hash = std::make_unique<THashTable>(filepack::HashIndexTableSize);
      Hash->SetDataSize(filepack::IndexRecordSize);
    }
    return;
  }
  std::error_code ec;
  // The error_code keeps exists from throwing, so an unreadable path counts as absent. A missing
  // pack leaves Pack null; GetNo then returns -1, and Add and Save fail with "no pack".
  if (std::filesystem::exists(HashFilename, ec)) LoadHash(HashFilename);
  if (std::filesystem::exists(PackFilename, ec)) OpenPack(KeyData, Lock);
}

THashFilePack::THashFilePack(std::span<const uint8_t> KeyData, const std::filesystem::path& packFile,
                             const std::optional<std::filesystem::path>& hashFile, bool Lock)
    : HashFilename(hashFile ? *hashFile : WithExtension(packFile, ".hash")), PackFilename(packFile) {
  // An index named here is loaded even when it does not exist, so a missing file sets Error. The
  // pack is still opened.
  if (hashFile) LoadHash(*hashFile);
  OpenPack(KeyData, Lock);
}

// Only the first reason is kept; later failures just leave FError set. Returning false lets
// callers write "return Fail(...)".
bool THashFilePack::Fail(std::string why) {
  if (!FError) FErrorText = std::move(why);
  FError = true;
  return false;
}

void THashFilePack::LoadHash(const std::filesystem::path& file) {
  auto table = std::make_unique<THashTable>(filepack::HashIndexTableSize);
  if (!table->Load(file)) {
    Fail("index " + file.string() + ": " + table->ErrorText());
    return;
  }
  // Hash is replaced only after a successful load, so a damaged index never reaches lookups.
  Hash = std::move(table);
}

void THashFilePack::OpenPack(std::span<const uint8_t> KeyData, bool Lock) {
  Pack = std::make_unique<TFilePack>(KeyData, PackFilename, Lock, false, 0, 0, false, false);
  if (Pack->Error()) Fail(Pack->ErrorText());
}

int32_t THashFilePack::GetNo(std::u16string_view ID) {
  if (!Pack || ID.empty()) return -1;
  // In make mode the pack is always asked directly.
  if (Hash && !FMake) {
    // The separate index may be stale: its answer counts only when the
    // pack's directory agrees.
    uint8_t rec[filepack::IndexRecordSize];
    if (Hash->Get(ID, rec, filepack::IndexRecordSize)) {
      // Little-endian, as Add writes it: bytes 05 01 00 00 give 261.
      const int32_t no = int32_t(uint32_t(rec[0]) | uint32_t(rec[1]) << 8 | uint32_t(rec[2]) << 16 |
                                 uint32_t(rec[3]) << 24);
      // The stored ID must equal the lower-cased query, so a stale or colliding index answer falls
      // through to the pack's own lookup.
      if (no >= 0 && no < Pack->Count() && Pack->ID(no) == LowerAscii(ID)) return no;
    }
  }
  return Pack->GetNo(ID);
}

bool THashFilePack::Exists(std::u16string_view ID) { return GetNo(ID) >= 0; }

std::unique_ptr<TMemoryStream> THashFilePack::Get(std::u16string_view ID) {
  const int32_t no = GetNo(ID);
  if (no < 0) return nullptr;
  return Pack->Get(no, true);
}

int32_t THashFilePack::Add(std::u16string_view ID, std::span<const uint8_t> ss, int32_t Compress, int32_t Code) {
  if (!Pack) {
    Fail("no pack to add to");
    return -1;
  }
  const int32_t no = Pack->Add(ID, ss, Compress, Code);
  if (no < 0) {
    Fail(Pack->ErrorText());
    return -1;
  }
  if (Hash) {
    // Low byte first; entry 261 is stored as 05 01 00 00.
    const uint8_t rec[filepack::IndexRecordSize] = {uint8_t(no), uint8_t(no >> 8), uint8_t(no >> 16),
                                                    uint8_t(no >> 24)};
    if (!Hash->Add(ID, rec, filepack::IndexRecordSize)) {
      Fail("cannot add " + Utf16ToUtf8(ID) + " to the separate index");
      return -1;
    }
  }
  return no;
}

bool THashFilePack::Save() {
  if (!Pack) return Fail("no pack to save");
  if (!Pack->Save()) return Fail(Pack->ErrorText());
  // The index is written only after the pack saved, so a failed pack save never leaves a fresh
  // index beside an old pack.
  if (FMake && Hash) {
    if (!Hash->Save(HashFilename, filepack::IndexCompress))
      return Fail("index " + HashFilename.string() + ": " + Hash->ErrorText());
  } else if (FMake) {
    // An index left from an earlier pack of this name would mislead.
    std::error_code ec;
    std::filesystem::remove(HashFilename, ec);
    if (ec) return Fail("cannot remove the stale index " + HashFilename.string() + ": " + ec.message());
  }
  return true;
}

}  // namespace kel
