// THashFilePack: a pack ("name.pack") with an optional separate index
// ("name.hash", a 512-bucket hash table of lower-cased ID -> entry number).
//
// The separate index is only a faster road to the pack's own entries: every
// number it gives is checked against the pack's directory, and a name it
// does not know correctly is looked up in the pack's own index instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/FilePack.h"
#include "archive/HashTable.h"

namespace kel {

class THashFilePack {
 public:
  // filename with its extension replaced by ".pack" and ".hash".
  // Make: starts a new pack in PackFilename (Lock on); with MakeIndex a
  // separate index is built alongside and written by Save.  The old files
  // stay until Save replaces them (a stale ".hash" is then removed).
  // Otherwise: loads the ".hash" file when it exists (a damaged one sets
  // Error and is dropped) and opens the ".pack" file when it exists (a pack
  // that fails to open sets Error).
  THashFilePack(std::span<const uint8_t> KeyData, const std::filesystem::path& filename, bool Make, bool Lock,
                bool MakeIndex = false);
  // Reading with the two files named explicitly (hashFile may be absent),
  // for callers that resolve names themselves.
  THashFilePack(std::span<const uint8_t> KeyData, const std::filesystem::path& packFile,
                const std::optional<std::filesystem::path>& hashFile, bool Lock);
  THashFilePack(const THashFilePack&) = delete;
  THashFilePack& operator=(const THashFilePack&) = delete;

  // Adds to the pack and, when a separate index exists, to it; the entry
  // number or -1.
  int32_t Add(std::u16string_view ID, std::span<const uint8_t> ss, int32_t Compress, int32_t Code);
  // True when the pack holds ID; false without a pack.
  bool Exists(std::u16string_view ID);
  // The entry's number in the pack, or -1.
  int32_t GetNo(std::u16string_view ID);
  // The restored entry or nullptr (missing, unreadable or damaged; no event
  // is called).
  std::unique_ptr<TMemoryStream> Get(std::u16string_view ID);
  // Saves the pack, then the separate index when one was made.
  bool Save();
  // The pack's IfRead; true without a pack.
  bool IfRead() const { return !Pack || Pack->IfRead(); }

  bool Error() const { return FError; }
  const std::string& ErrorText() const { return FErrorText; }

  std::unique_ptr<THashTable> Hash;  // the separate index, or none
  std::unique_ptr<TFilePack> Pack;   // the pack, or none
  std::filesystem::path HashFilename;
  std::filesystem::path PackFilename;

 private:
  void LoadHash(const std::filesystem::path& file);
  void OpenPack(std::span<const uint8_t> KeyData, bool Lock);
  bool Fail(std::string why);

  bool FError = false;
  std::string FErrorText;
  bool FMake = false;
};

}  // namespace kel
