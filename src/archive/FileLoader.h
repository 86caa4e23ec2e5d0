// TFileLoader: the runtime's file layer.  Every game file is resolved by
// name: a loose file under the game folder first, then the mounted packs
// "GameData\data31.pack" down to "data0.pack" (in each slot the local pack
// before the pack on a disc).
//
// Names are game names: '\' or '/' separated, any ASCII case.  They are
// normalised first (see NormalizeName); a name that would climb out of the
// game folder resolves to nothing, for loose files and packs alike.
//
// Pack reads of at most 4 MiB are offered to a read cache (TFileMemoryCache)
// and served from it while cached; its limit starts at 0 (nothing is kept)
// and is raised by SetCacheLimit.
//
// Main thread only: packs share their open files between reads.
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
#include "archive/FileMemoryCache.h"
#include "archive/HashFilePack.h"
#include "platform/GamePath.h"

namespace kel {

// Where the disc packs of a game are found.  On Linux a removable medium is
// a mounted folder; Roots lists the candidates in the order they are probed
// (for example the folders under /media/$USER and /run/media/$USER).
struct TDiscSettings {
  std::u16string Folder;     // the game's folder on the disc; empty: no disc
  std::u16string ProbeFile;  // a file that marks the disc; empty: Folder + "\Data<n>.pack"
  std::vector<std::filesystem::path> Roots;
};

// How one file is asked for.
struct TFileRequest {
  int32_t Slot = -1;       // search only this pack slot (no read cache); -1: all
  bool FromScript = false; // a name the game's scripts asked for: letter-case warnings apply
};

class TFileLoader {
 public:
  static constexpr int32_t SlotCount = 32;
  // Pack reads up to this size go through the read cache.
  static constexpr int64_t CacheableSize = 0x400000;

  // The name of the file that could not be read (normalised).
  using TFileBrokenEvent = std::function<void(const std::u16string& name)>;
  // A loose file matched a script's name only ignoring letter case:
  // the name asked for and the name on disk (both '\' separated).
  using TUnicodeCaseEvent = std::function<void(const std::u16string& requested, const std::u16string& stored)>;

  TFileLoader();
  ~TFileLoader();
  TFileLoader(const TFileLoader&) = delete;
  TFileLoader& operator=(const TFileLoader&) = delete;

  // Opens "GameData\data<n>.pack" (with its ".hash") for every n that
  // exists, else the disc's "Data<n>.pack" when a disc is configured.  True
  // when at least one pack was opened and none was damaged; otherwise false
  // with ErrorText, and the loader keeps what it had before.  game is
  // borrowed and must outlive the loader (or the next Mount).
  bool Mount(const TGamePath& game, std::span<const uint8_t> keyData, const TDiscSettings& disc = {});
  // Closes every pack and empties the read cache.
  void Unmount();

  // The whole file, or nullopt when it is not found, not allowed or broken.
  std::optional<TBytes> LoadFile(std::u16string_view name) { return LoadFile(name, TFileRequest{}); }
  std::optional<TBytes> LoadFile(std::u16string_view name, const TFileRequest& request);
  bool FileExists(std::u16string_view name) { return FileExists(name, TFileRequest{}); }
  bool FileExists(std::u16string_view name, const TFileRequest& request);

  // '/' -> '\', empty and "." elements dropped, ".." removes itself and the
  // element before it.  nullopt for a name that climbs above the game
  // folder or holds a NUL.
  static std::optional<std::u16string> NormalizeName(std::u16string_view name);

  // Checksum verification of pack reads (the CRCCheck setting; on by default).
  void SetCrcCheck(bool on);
  bool CrcCheck() const { return FCRCCheck; }
  // The read cache's byte limit (CacheSize div 4 + 0x800000 after the system refresh).
  void SetCacheLimit(int64_t bytes) { FCache.SetLimitSize(bytes); }
  TFileMemoryCache& Cache() { return FCache; }

  void SetFileBrokenEvent(TFileBrokenEvent e) { FFileBrokenEvent = std::move(e); }
  void SetUnicodeCaseEvent(TUnicodeCaseEvent e) { FUnicodeCaseEvent = std::move(e); }

  // The pack in a slot, or nullptr.
  THashFilePack* LocalPack(int32_t slot) const;
  THashFilePack* DiscPack(int32_t slot) const;
  int32_t PackCount() const;
  // The folder of the local packs, and the disc's game folder; empty until known.
  const std::filesystem::path& LocalDataFolder() const { return FLocalDataFolder; }
  const std::filesystem::path& DiscRoot() const { return FDiscRoot; }

  const std::string& ErrorText() const { return FErrorText; }

 private:
  struct TFound {
    THashFilePack* Pack = nullptr;
    std::optional<std::filesystem::path> Loose;
    bool ExactCase = true;
    std::u16string Stored;  // the loose file's name on disk
  };
  TFound Resolve(const std::u16string& name, const TFileRequest& request);

  const TGamePath* FGame = nullptr;
  std::array<std::unique_ptr<THashFilePack>, SlotCount> FLocal;
  std::array<std::unique_ptr<THashFilePack>, SlotCount> FDisc;
  std::filesystem::path FLocalDataFolder;
  std::filesystem::path FDiscRoot;
  TFileMemoryCache FCache;
  bool FCRCCheck = true;
  TFileBrokenEvent FFileBrokenEvent;
  TUnicodeCaseEvent FUnicodeCaseEvent;
  std::string FErrorText;
};

}  // namespace kel
