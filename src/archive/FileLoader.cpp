/*
 * Resolves normalised game names to a loose file under the game folder or to a mounted pack, and
 * reads or tests them. Mount probes every slot, preferring the local pack and falling back to a
 * disc pack, and installs the new packs only after every slot was probed without a pack error.
 * LoadFile and FileExists both normalise the name and then call Resolve; loose files are read
 * straight from disk, while pack reads of any slot go through the read cache. Mount and Unmount
 * both reset the cache, and SetCrcCheck reaches every open pack.
 */
#include "archive/FileLoader.h"

#include <limits>
#include <system_error>

#include "archive/TextUtil.h"
#include "platform/FileIO.h"

namespace kel {

namespace {

const std::u16string kPackFolder = u"GameData";

bool IsRegularFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

bool IsFolder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// The existing regular file name denotes under paths, or nullopt.
std::optional<std::filesystem::path> FindFile(const TGamePath& paths, std::u16string_view name) {
  auto m = paths.Find(name);
  if (!m || !IsRegularFile(m->Path)) return std::nullopt;
  return m->Path;
}

// Opens a pack and its optional ".hash" sibling, both found ignoring case.
std::unique_ptr<THashFilePack> OpenSlot(const TGamePath& paths, const std::u16string& base,
                                        std::span<const uint8_t> keyData, bool lock, std::string& error) {
  const auto pack = FindFile(paths, base + u".pack");
  if (!pack) return nullptr;
  const auto hash = FindFile(paths, base + u".hash");
  auto p = std::make_unique<THashFilePack>(keyData, *pack, hash, lock);
  if (p->Error()) error = p->ErrorText();
  return p;
}

}  // namespace

TFileLoader::TFileLoader() = default;
TFileLoader::~TFileLoader() = default;

std::optional<std::u16string> TFileLoader::NormalizeName(std::u16string_view name) {
  if (name.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  std::vector<std::u16string_view> elements;
  size_t start = 0;
  // The "<=" bound also handles the text after the last separator. For example, "a/./b/../c"
  // pushes a, skips ".", pushes b, pops it for "..", then pushes c, giving "a\c". A trailing
  // separator yields an empty element, which is dropped.
  while (start <= name.size()) {
    size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = name.size();
    const std::u16string_view e = name.substr(start, end - start);
    if (e == u"..") {
      // Never above the game folder.
      if (elements.empty()) return std::nullopt;
      elements.pop_back();
    } else if (!e.empty() && e != u".") {
      elements.push_back(e);
    }
    start = end + 1;
  }
  std::u16string out;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i) out += u'\\';
    out += elements[i];
  }
  return out;
}

bool TFileLoader::Mount(const TGamePath& game, std::span<const uint8_t> keyData, const TDiscSettings& disc) {
  // Packs may have been installed since the folder was last looked at.
  game.Invalidate();
  // Packs are collected in locals so that a failure part-way through leaves the previously mounted
  // packs, folders and cache untouched.
  std::array<std::unique_ptr<THashFilePack>, SlotCount> local, onDisc;
  std::filesystem::path localFolder, discRoot;
  int opened = 0;
  for (int32_t n = 0; n < SlotCount; ++n) {
    std::string error;
    const std::u16string number = IntToU16(n);
    // A local pack claims its slot, and continue skips the disc for that slot.
    if (auto p = OpenSlot(game, kPackFolder + u"\\data" + number, keyData, true, error)) {
      if (!error.empty()) {
        FErrorText = error;
        return false;
      }
      localFolder = p->PackFilename.parent_path();
      local[size_t(n)] = std::move(p);
      ++opened;
      continue;
    }
    if (disc.Folder.empty()) continue;
    // The disc root is searched until it is found and then reused. The default probe names the
    // current slot's pack, so the disc is recognised only while probing a slot whose pack it
    // holds.
    if (discRoot.empty()) {
      const std::u16string probe = disc.ProbeFile.empty() ? disc.Folder + u"\\Data" + number + u".pack" : disc.ProbeFile;
      for (const auto& root : disc.Roots) {
        const TGamePath medium(root);
        if (!FindFile(medium, probe)) continue;
        const auto folder = medium.Find(disc.Folder);
        if (folder && IsFolder(folder->Path)) {
          discRoot = folder->Path;
          break;
        }
      }
    }
    if (discRoot.empty()) continue;
    if (auto p = OpenSlot(TGamePath(discRoot), u"Data" + number, keyData, false, error)) {
      if (!error.empty()) {
        FErrorText = error;
        return false;
      }
      onDisc[size_t(n)] = std::move(p);
      ++opened;
    }
  }
  if (opened == 0) {
    FErrorText = "no pack found (" + Utf16ToUtf8(kPackFolder) + "\\data0.pack .. data31.pack)";
    return false;
  }
  // The CRC setting is applied once every slot has opened cleanly, so packs from a failed Mount
  // are never touched.
  for (auto* slots : {&local, &onDisc})
    for (auto& p : *slots)
      if (p && p->Pack) p->Pack->SetCRCCheck(FCRCCheck);
  FGame = &game;
  FLocal = std::move(local);
  FDisc = std::move(onDisc);
  FLocalDataFolder = localFolder;
  FDiscRoot = discRoot;
  // Cached entries are keyed by name only and may come from the previous packs, so the cache is
  // reset.
  FCache.Init();
  FErrorText.clear();
  return true;
}

void TFileLoader::Unmount() {
  for (auto& p : FLocal) p.reset();
  for (auto& p : FDisc) p.reset();
  FLocalDataFolder.clear();
  FDiscRoot.clear();
  FCache.Init();
  FGame = nullptr;
}

void TFileLoader::SetCrcCheck(bool on) {
  FCRCCheck = on;
  for (auto* slots : {&FLocal, &FDisc})
    for (auto& p : *slots)
      if (p && p->Pack) p->Pack->SetCRCCheck(on);
}

THashFilePack* TFileLoader::LocalPack(int32_t slot) const {
  return slot >= 0 && slot < SlotCount ? FLocal[size_t(slot)].get() : nullptr;
}

THashFilePack* TFileLoader::DiscPack(int32_t slot) const {
  return slot >= 0 && slot < SlotCount ? FDisc[size_t(slot)].get() : nullptr;
}

int32_t TFileLoader::PackCount() const {
  int32_t n = 0;
  for (int32_t s = 0; s < SlotCount; ++s) n += (FLocal[size_t(s)] ? 1 : 0) + (FDisc[size_t(s)] ? 1 : 0);
  return n;
}

TFileLoader::TFound TFileLoader::Resolve(const std::u16string& name, const TFileRequest& request) {
  TFound found;
  if (FGame) {
    // Loose files win over packs even when the request names a slot.
    if (auto m = FGame->Find(name); m && IsRegularFile(m->Path)) {
      found.Loose = m->Path;
      found.ExactCase = m->ExactCase;
      if (!m->ExactCase) {
        std::u16string stored;
        // Rebuilds the on-disk name relative to the game root, joined with '\', for the
        // letter-case event.
        for (const auto& e : m->Path.lexically_relative(FGame->Root())) {
          if (!stored.empty()) stored += u'\\';
          stored += Utf8ToUtf16(e.string());
        }
        found.Stored = std::move(stored);
      }
      return found;
    }
  }
  // Slot -1 (or any negative slot) scans from 31 down to 0, a given slot scans only itself, and a
  // slot of 32 or more finds nothing. Within each slot the local pack is tried before the disc
  // pack.
  const int32_t first = request.Slot >= 0 ? request.Slot : SlotCount - 1;
  const int32_t last = request.Slot >= 0 ? request.Slot : 0;
  if (first >= SlotCount) return found;
  for (int32_t s = first; s >= last; --s) {
    for (auto* slots : {&FLocal, &FDisc}) {
      THashFilePack* p = (*slots)[size_t(s)].get();
      if (p && p->Exists(name)) {
        found.Pack = p;
        return found;
      }
    }
  }
  return found;
}

bool TFileLoader::FileExists(std::u16string_view name, const TFileRequest& request) {
  const auto norm = NormalizeName(name);
  // A name that normalises to nothing, such as "." or "/", never names a file.
  if (!norm || norm->empty()) return false;
  const TFound found = Resolve(*norm, request);
  if (found.Loose && request.FromScript && !found.ExactCase && FUnicodeCaseEvent)
    FUnicodeCaseEvent(*norm, found.Stored);
  return found.Loose || found.Pack;
}

std::optional<TBytes> TFileLoader::LoadFile(std::u16string_view name, const TFileRequest& request) {
  const auto norm = NormalizeName(name);
  if (!norm || norm->empty()) return std::nullopt;
  const TFound found = Resolve(*norm, request);
  if (found.Loose) {
    if (request.FromScript && !found.ExactCase && FUnicodeCaseEvent) FUnicodeCaseEvent(*norm, found.Stored);
    return ReadWholeFile(*found.Loose, std::numeric_limits<uint64_t>::max());
  }
  if (!found.Pack) return std::nullopt;

  // The cache key is the name alone, so a slot-specific read bypasses it and is never served a
  // copy that came from another slot.
  const bool cached = request.Slot < 0;
  if (cached) {
    if (TMemoryStream* hit = FCache.Get(*norm, false, true)) return hit->Data();
  }
  std::unique_ptr<TMemoryStream> stream = found.Pack->Get(*norm);
  if (!stream) {
    // The broken event fires only for pack reads, not for loose files that fail to read.
    if (FFileBrokenEvent) FFileBrokenEvent(*norm);
    return std::nullopt;
  }
  // With limit 0 a released entry would be dropped at once: no copy then.
  if (cached && int64_t(stream->Size()) <= CacheableSize && FCache.GetLimitSize() > 0) {
    auto copy = std::make_unique<TMemoryStream>(stream->Data());
    TMemoryStream* entry = copy.get();
    // The cache receives a separate copy, and the caller's bytes come from the original stream.
    if (FCache.Add(copy, *norm, found.Pack->PackFilename.u16string())) FCache.UnLoad(entry);
  }
  return stream->Release();
}

}  // namespace kel
