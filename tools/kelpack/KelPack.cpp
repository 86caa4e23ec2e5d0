/*
 * Implements kelpack's create, list, verify and extract commands over TFilePack packs. Create
 * walks a folder for regular files and turns each relative path into a '\'-separated ID. It sorts
 * the files by the lower-cased ID, refuses case collisions and oversized files, then adds each
 * file to a new pack and, on request, to a THashTable index saved beside the pack with the
 * extension ".hash". List, Verify and Extract open an existing pack with the same optional key
 * file; Verify also checks the index, and Extract writes entries under a folder without following
 * links. Every message goes to stderr prefixed "kelpack:", and each command returns kExitOk or
 * kExitFailed.
 */
#include "KelPack.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "archive/FilePack.h"
#include "archive/FilePackConstants.h"
#include "archive/HashTable.h"
#include "archive/TextUtil.h"
#include "platform/FileIO.h"
#include "platform/GamePath.h"

namespace kel::kelpack {

namespace {

namespace fs = std::filesystem;

// A key block is a file of any content; anything beyond this is a mistake.
constexpr uint64_t kMaxKeyFile = 16u << 20;

// Error and Warning only print; each caller decides whether to stop or go on.
void Error(const std::string& what) { std::fprintf(stderr, "kelpack: %s\n", what.c_str()); }
void Warning(const std::string& what) { std::fprintf(stderr, "kelpack: warning: %s\n", what.c_str()); }

std::string Show(const fs::path& p) { return p.string(); }

// With no key file, the key is empty and loading succeeds. nullopt comes back only when a named
// file is missing, unreadable or above kMaxKeyFile (16 << 20 = 16 MiB), and the error is then
// already reported.
std::optional<TBytes> LoadKey(const std::optional<fs::path>& keyFile) {
  if (!keyFile) return TBytes{};
  std::optional<TBytes> key = ReadWholeFile(*keyFile, kMaxKeyFile);
  if (!key) Error("cannot read the key file " + Show(*keyFile) + " (missing, unreadable or above 16 MiB)");
  return key;
}

// Progress lines on stderr for work that takes more than a moment.
class TProgress {
 public:
  // Step is called once per finished file. A line is printed at most once every two seconds, and
  // never in the first two seconds, because FLast starts at FStart.
  TProgress(const char* verb, size_t files, uint64_t bytes) : FVerb(verb), FFiles(files), FBytes(bytes) {}

  void Step(uint64_t bytes) {
    ++FDoneFiles;
    FDoneBytes += bytes;
    const auto now = std::chrono::steady_clock::now();
    if (now - FLast < std::chrono::seconds(2)) return;
    FLast = now;
    FShown = true;
    std::fprintf(stderr, "kelpack: %s %zu/%zu files, %.1f/%.1f MB\n", FVerb, FDoneFiles, FFiles, Mb(FDoneBytes),
                 Mb(FBytes));
  }

  // The summary appears only after a progress line was shown, so a quick run stays silent.
  void Done() const {
    if (!FShown) return;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    std::fprintf(stderr, "kelpack: %s %zu files, %.1f MB in %.1f s\n", FVerb, FDoneFiles, Mb(FDoneBytes), s);
  }

 private:
  // Decimal megabytes: 2,500,000 bytes show as 2.5.
  static double Mb(uint64_t b) { return double(b) / 1e6; }
  const char* FVerb;
  size_t FFiles;
  uint64_t FBytes;
  size_t FDoneFiles = 0;
  uint64_t FDoneBytes = 0;
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point FLast = FStart;
  bool FShown = false;
};

// ---------------------------------------------------------------- create

struct TSource {
  std::u16string ID;     // relative path, '\' separated
  std::u16string Lower;  // the ID as the pack stores it
  fs::path Path;
  // The size reported by the directory entry. It is used for the entry limit and the progress
  // total.
  uint64_t Size = 0;
};

// The same file, whether or not it exists yet.
fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  // weakly_canonical resolves the part that exists and keeps the rest. If it fails, the absolute
  // path is compared instead.
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? fs::absolute(p, ec) : c;
}

// Appends one TSource per regular file under dir, skipping the paths listed in exclude. Returns
// false on the first unreadable size, bad UTF-8 name, '\' in a name or folder-iteration error,
// with the reason already printed.
bool Collect(const fs::path& dir, const std::vector<fs::path>& exclude, std::vector<TSource>& out) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& e = *it;
    std::error_code typeEc;
    // is_directory follows links, so a link to a folder lands here. It is only warned about, since
    // directory_options::none keeps the iterator from entering it.
    if (e.is_directory(typeEc)) {
      if (e.is_symlink(typeEc)) Warning("skipping " + Show(e.path()) + ": a symbolic link to a folder is not followed");
      continue;
    }
    if (!e.is_regular_file(typeEc)) {
      Warning("skipping " + Show(e.path()) + ": not a regular file");
      continue;
    }
    // Both sides are canonical, so the output pack and its index are left out even when they lie
    // inside the folder being packed.
    if (std::find(exclude.begin(), exclude.end(), Canonical(e.path())) != exclude.end()) continue;
    TSource s;
    s.Path = e.path();
    s.Size = e.file_size(typeEc);
    if (typeEc) {
      Error("cannot read " + Show(e.path()) + ": " + typeEc.message());
      return false;
    }
    // Joins the relative path's parts with '\': "se/a.wav" becomes u"se\\a.wav".
    for (const fs::path& part : e.path().lexically_relative(dir)) {
      const std::string name = part.string();
      if (!IsValidUtf8(name)) {
        Error("cannot pack " + Show(e.path()) + ": its name is not valid UTF-8");
        return false;
      }
      if (name.find('\\') != std::string::npos) {
        Error("cannot pack " + Show(e.path()) + ": a '\\' in a name would read as a folder separator");
        return false;
      }
      if (!s.ID.empty()) s.ID += u'\\';
      s.ID += Utf8ToUtf16(name);
    }
    s.Lower = LowerAscii(s.ID);
    out.push_back(std::move(s));
  }
  if (ec) {
    Error("cannot read the folder " + Show(dir) + ": " + ec.message());
    return false;
  }
  return true;
}

}  // namespace

// Builds the pack o.Out from the files under o.Dir. It stops at the first problem, before the pack
// is saved whenever it can.
int Create(const TCreateOptions& o) {
  std::error_code ec;
  if (!fs::is_directory(o.Dir, ec)) {
    Error(Show(o.Dir) + " is not a folder");
    return kExitFailed;
  }
  const std::optional<TBytes> key = LoadKey(o.KeyFile);
  if (!key) return kExitFailed;
  // A short key block is accepted with a warning, not refused.
  if (!key->empty() && key->size() < filepack::KeyDataMinBlock)
    Warning("a key block below " + std::to_string(filepack::KeyDataMinBlock) +
            " bytes leaves the pack key as it is without one");

  // The index path is the output with its extension replaced: "data.pak" gives "data.hash".
  fs::path hashFile = o.Out;
  hashFile.replace_extension(".hash");
  std::vector<TSource> sources;
  if (!Collect(o.Dir, {Canonical(o.Out), Canonical(hashFile)}, sources)) return kExitFailed;
  // Sorted by the stored ID, so that the same folder always gives the same pack.
  std::sort(sources.begin(), sources.end(), [](const TSource& a, const TSource& b) {
    // Ties on the lower-cased ID are broken by the exact ID, so the order is total. IDs equal
    // apart from case end up adjacent, which lets the next loop find them by comparing neighbours.
    return a.Lower != b.Lower ? a.Lower < b.Lower : a.ID < b.ID;
  });
  for (size_t i = 1; i < sources.size(); ++i) {
    if (sources[i].Lower == sources[i - 1].Lower) {
      Error(Show(sources[i - 1].Path) + " and " + Show(sources[i].Path) +
            " differ only in letter case; a pack cannot hold both");
      return kExitFailed;
    }
  }
  uint64_t total = 0;
  for (const auto& s : sources) {
    // Size limits are checked for every file before the pack is opened, so an oversized file fails
    // before any entry is written.
    if (s.Size > uint64_t(filepack::MaxEntrySize)) {
      Error(Show(s.Path) + " is too large for a pack entry (4 GiB - 1 bytes at most)");
      return kExitFailed;
    }
    total += s.Size;
  }

  TFilePack pack(*key, o.Out, true, true, 0, 0, false, false);
  if (pack.Error()) {
    Error(pack.ErrorText());
    return kExitFailed;
  }
  // Entries that byte-pair packing would not make smaller are stored as they are.
  pack.SetPackOnlyWhenSmaller(true);
  // Built only on request. Each record holds the entry number as 4 little-endian bytes.
  std::unique_ptr<THashTable> index;
  if (o.Hash) {
    index = std::make_unique<THashTable>(filepack::HashIndexTableSize);
    index->SetDataSize(filepack::IndexRecordSize);
  }
  TProgress progress("packed", sources.size(), total);
  for (const auto& s : sources) {
    const std::optional<TBytes> data = ReadWholeFile(s.Path, uint64_t(filepack::MaxEntrySize));
    if (!data) {
      Error("cannot read " + Show(s.Path));
      return kExitFailed;
    }
    const int32_t no = pack.Add(s.ID, *data, o.Compress, o.Code);
    if (no < 0) {
      Error("cannot add " + Show(s.Path) + ": " + pack.ErrorText());
      return kExitFailed;
    }
    if (index) {
      // Verify reassembles the number in this same byte order.
      const uint8_t rec[4] = {uint8_t(no), uint8_t(no >> 8), uint8_t(no >> 16), uint8_t(no >> 24)};
      if (!index->Add(s.ID, rec, 4)) {
        Error("cannot index " + Show(s.Path));
        return kExitFailed;
      }
    }
    // Progress counts the source bytes read, not the bytes stored.
    progress.Step(data->size());
  }
  // The pack is saved before the index, so an index is only written for a saved pack. If the index
  // then fails, the pack stays and the run still fails.
  if (!pack.Save()) {
    Error(pack.ErrorText());
    return kExitFailed;
  }
  progress.Done();
  if (index) {
    if (!index->Save(hashFile, filepack::IndexCompress)) {
      Error("the pack was written, but its index was not: " + index->ErrorText());
      return kExitFailed;
    }
  } else if (fs::exists(hashFile, ec)) {
    // An index from an earlier pack of this name would not match this one.
    if (!fs::remove(hashFile, ec)) {
      Error("cannot remove the old index " + Show(hashFile) + ": " + ec.message());
      return kExitFailed;
    }
    Warning("removed the old index " + Show(hashFile));
  }
  std::printf("%s: %d entries, %llu bytes packed into %lld bytes\n", Show(o.Out).c_str(), pack.Count(),
              static_cast<unsigned long long>(total), static_cast<long long>(pack.EndPos()));
  return kExitOk;
}

// ---------------------------------------------------------------- reading

namespace {

// Checks for a regular file first, so a missing path gets a plain message instead of one from the
// TFilePack constructor.
std::unique_ptr<TFilePack> OpenPack(const fs::path& file, const TBytes& key) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    Error(Show(file) + ": no such file");
    return nullptr;
  }
  auto pack = std::make_unique<TFilePack>(key, file, true, false, 0, 0, false, false);
  if (pack->Error()) {
    Error(pack->ErrorText());
    return nullptr;
  }
  return pack;
}

// For example, "entry 3 (se\\a.wav)".
std::string EntryName(const TFilePack& p, int32_t i) {
  return "entry " + std::to_string(i) + " (" + Utf16ToUtf8(p.ID(i)) + ")";
}

}  // namespace

// One row per entry: the stored length, the restored size, the compression and code values, the
// CRC in hex and the ID.
int List(const fs::path& packFile, const std::optional<fs::path>& keyFile) {
  const std::optional<TBytes> key = LoadKey(keyFile);
  if (!key) return kExitFailed;
  auto pack = OpenPack(packFile, *key);
  if (!pack) return kExitFailed;
  std::printf("%6s %12s %12s %4s %4s %8s  %s\n", "no", "stored", "size", "comp", "code", "crc", "id");
  for (int32_t i = 0; i < pack->Count(); ++i) {
    const TFileData& d = pack->FileData(i);
    std::printf("%6d %12lld %12lld %4d %4d %08X  %s\n", i, static_cast<long long>(d.Length),
                static_cast<long long>(d.RestoryLength), d.Compress, d.Code, d.CRC,
                Utf16ToUtf8(pack->ID(i)).c_str());
  }
  std::printf("%d entries, %lld bytes of data\n", pack->Count(), static_cast<long long>(pack->DataSize()));
  return kExitOk;
}

// Counts problems instead of stopping, so one run reports every bad entry and index record. The
// index is checked only when the ".hash" file exists.
int Verify(const fs::path& packFile, const std::optional<fs::path>& keyFile) {
  const std::optional<TBytes> key = LoadKey(keyFile);
  if (!key) return kExitFailed;
  auto pack = OpenPack(packFile, *key);
  if (!pack) return kExitFailed;
  int bad = 0;
  TProgress progress("verified", size_t(pack->Count()), uint64_t(pack->DataSize()));
  for (int32_t i = 0; i < pack->Count(); ++i) {
    const TEntryStatus s = pack->Check(i);
    if (s != TEntryStatus::esOk) {
      Error(Show(packFile) + ": " + EntryName(*pack, i) + ": " + EntryStatusText(s));
      ++bad;
    }
    progress.Step(uint64_t(pack->FileData(i).Length));
  }
  progress.Done();

  // The separate index, when there is one, must name the pack's entries.
  fs::path hashFile = packFile;
  hashFile.replace_extension(".hash");
  std::error_code ec;
  if (fs::exists(hashFile, ec)) {
    THashTable index(filepack::HashIndexTableSize);
    if (!index.Load(hashFile)) {
      Error(Show(hashFile) + ": " + index.ErrorText());
      ++bad;
    } else {
      for (const std::u16string& id : index.GetIdList()) {
        uint8_t rec[4];
        const bool got = index.Get(id, rec, 4);
        const int32_t no = int32_t(uint32_t(rec[0]) | uint32_t(rec[1]) << 8 | uint32_t(rec[2]) << 16 |
                                   uint32_t(rec[3]) << 24);
        // An index record is good only when its number is inside the table and that entry's ID
        // matches exactly, letter case included.
        if (!got || no < 0 || no >= pack->Count() || pack->ID(no) != id) {
          Error(Show(hashFile) + ": " + Utf16ToUtf8(id) + " does not name its entry in the pack");
          ++bad;
        }
      }
    }
  }
  if (bad > 0) {
    Error(Show(packFile) + ": " + std::to_string(bad) + " problem(s) found");
    return kExitFailed;
  }
  std::printf("%s: %d entries, all good\n", Show(packFile).c_str(), pack->Count());
  return kExitOk;
}

// Goes on after each refused or failed entry and fails at the end if any entry was not written.
int Extract(const fs::path& packFile, const fs::path& dir, const std::optional<fs::path>& keyFile) {
  const std::optional<TBytes> key = LoadKey(keyFile);
  if (!key) return kExitFailed;
  auto pack = OpenPack(packFile, *key);
  if (!pack) return kExitFailed;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    Error("cannot create the folder " + Show(dir));
    return kExitFailed;
  }
  int failed = 0, written = 0;
  TProgress progress("extracted", size_t(pack->Count()), uint64_t(pack->DataSize()));
  for (int32_t i = 0; i < pack->Count(); ++i) {
    const std::string name = EntryName(*pack, i);
    // A missing or empty split of the ID is refused as leaving dir.
    const auto parts = TGamePath::Split(pack->ID(i));
    if (!parts || parts->empty()) {
      Error("refusing " + name + ": it would leave " + Show(dir));
      ++failed;
      continue;
    }
    // Never write through a symbolic link that is already in the folder.
    fs::path target = dir;
    bool refused = false;
    // Checks every part but the last with symlink_status, so no link is followed. A link, or an
    // existing non-folder, refuses the entry.
    for (size_t k = 0; k + 1 < parts->size() && !refused; ++k) {
      target /= (*parts)[k];
      const fs::file_status st = fs::symlink_status(target, ec);
      refused = fs::is_symlink(st) || (fs::exists(st) && !fs::is_directory(st));
    }
    if (refused) {
      Error("refusing " + name + ": " + Show(target) + " is not a plain folder");
      ++failed;
      continue;
    }
    // An error here is not checked; it shows up when the file is written.
    fs::create_directories(target, ec);
    target /= parts->back();
    if (fs::is_directory(fs::symlink_status(target, ec))) {
      Error("cannot extract " + name + ": " + Show(target) + " is a folder");
      ++failed;
      continue;
    }
    TBytes data;
    // Check with a buffer both verifies the entry and hands back its restored bytes.
    const TEntryStatus s = pack->Check(i, &data);
    if (s != TEntryStatus::esOk) {
      Error("cannot extract " + name + ": " + EntryStatusText(s));
      ++failed;
      continue;
    }
    std::string error;
    if (!WriteFileAtomic(target, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), &error)) {
      Error("cannot extract " + name + ": " + error);
      ++failed;
      continue;
    }
    ++written;
    // Only written entries step the progress, so a run with failures shows fewer files than the
    // total.
    progress.Step(data.size());
  }
  progress.Done();
  if (failed > 0) {
    Error(Show(packFile) + ": " + std::to_string(failed) + " of " + std::to_string(pack->Count()) +
          " entries not extracted");
    return kExitFailed;
  }
  std::printf("%s: %d entries extracted into %s\n", Show(packFile).c_str(), written, Show(dir).c_str());
  return kExitOk;
}

}  // namespace kel::kelpack
