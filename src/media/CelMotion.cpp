/*
 * Loads, saves, copies and queries the layered key-frame animations held by TCelMotion.
 * Load(filename) reads the file whole and passes it to Load(stream, ID). That method picks a
 * reader by the lowercased extension: LoadFromBytes for the binary form, ImportText for the text
 * form, LoadPicture for single pictures. Each reader parses into locals and calls Init only
 * afterwards, so a failed load leaves an empty animation with FLastError set. Outside edit mode,
 * the unpacked motion tree is looked up in and added to the cache returned by
 * CelMotionDataCache(). FCachedData records the attached entry, and ReleaseCachedData gives it
 * back on Init, MakeDataPrivate and destruction.
 */
#include "media/CelMotion.h"

#include <fmt/format.h>

#include <filesystem>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "archive/TextUtil.h"
#include "platform/FileIO.h"

namespace kel {

namespace {

// A 128-bit digest and the length of a chunk: names the cached motion tree
// of its content, so a changed file never reuses the old tree.
std::u16string ContentDigest(std::span<const uint8_t> bytes) {
  // The key text is the high half and then the low half of the hash, each as 16 hex digits,
  // followed by ':' and the byte count. For example, a 10-byte chunk gives 32 hex digits and then
  // ":10".
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  const std::string s = fmt::format("{:016x}{:016x}:{}", h.high64, h.low64, bytes.size());
  // The formatted text is ASCII only, so widening each char to char16_t gives the same characters.
  return std::u16string(s.begin(), s.end());
}

// The whole-file tags this loader reads.
enum class TFileVersion : uint8_t { fv12, fv11, fv10 };

// Building the path from a std::u8string makes std::filesystem take the bytes as UTF-8 rather than
// in the native narrow encoding.
std::filesystem::path PathOf(const std::u16string& name) {
  const std::string utf8 = Utf16ToUtf8(name);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

// Data starts as an empty tree rather than null, so lookups may dereference it before any load.
// FCurrentVersion 12 matches the "cmot12" tag that Save writes.
TCelMotion::TCelMotion(bool EditMode) : Data(std::make_shared<TCMOTData10>()) {
  FEditMode = EditMode;
  FCurrentVersion = 12;
  Data->FEditMode = EditMode;
}

TCelMotion::~TCelMotion() { ReleaseCachedData(); }

// UnLoad runs only when an entry is attached, and the pointer is cleared afterwards, so calling
// this twice does nothing the second time.
void TCelMotion::ReleaseCachedData() {
  if (FCachedData) CelMotionDataCache().UnLoad(FCachedData);
  FCachedData = nullptr;
}

// Nothing happens unless the tree came from the cache. The copy is taken while Data still points
// at the shared tree, and only then is the entry released.
void TCelMotion::MakeDataPrivate() {
  if (!FCachedData || !Data) return;
  Data = std::make_shared<TCMOTData10>(*Data);
  ReleaseCachedData();
}

// Data is replaced with a fresh tree rather than cleared in place, because the old tree may be
// shared with other animations through the cache. Of the playing fields, only FPlayMotion and
// FPreMotion are reset; volume, speed and the others keep their values.
void TCelMotion::Init() {
  ReleaseCachedData();
  Data = std::make_shared<TCMOTData10>();
  Data->FEditMode = FEditMode;
  Image.Data.clear();
  Sound.Data.clear();
  FLoadVersion = 0;
  FPlayMotion = 0;
  FPreMotion = -1;
  FDroppedImageReferences = 0;
}

void TCelMotion::Assign(const TCelMotion& src) {
  // Without this guard, Init would empty src before it is copied.
  if (&src == this) return;
  Init();
  // The tree is always copied, so the result never has a cache entry even when src does: Init has
  // already cleared FCachedData.
  Data = std::make_shared<TCMOTData10>(*src.Data);
  for (const auto& s : src.Image.Data) {
    // Image slots are rebuilt field by field; pictures and nested animations get new objects, so
    // the copy owns everything it holds.
    auto d = std::make_unique<TCMOTImageData10>();
    d->FEditMode = s->FEditMode;
    d->FLoadVersion = s->FLoadVersion;
    d->SetName(s->Name());
    d->PreSaveMode = s->PreSaveMode;
    d->FFilterOP = s->FFilterOP;
    d->FOffsetX = s->FOffsetX;
    d->FOffsetY = s->FOffsetY;
    d->FOffsetZ = s->FOffsetZ;
    d->SaveMode = s->SaveMode;
    d->ImageFileData = s->ImageFileData;
    d->HashCode = s->HashCode;
    d->RenderingTextureMode = s->RenderingTextureMode;
    d->RenderingTextureBGColor = s->RenderingTextureBGColor;
    if (s->FARGB8888Data) {
      d->FARGB8888Data = std::make_unique<TARGB8888>();
      d->FARGB8888Data->Assign(*s->FARGB8888Data);
    }
    if (s->FChangedImage) {
      d->FChangedImage = std::make_unique<TARGB8888>();
      d->FChangedImage->Assign(*s->FChangedImage);
    }
    if (s->FAnimation) {
      // A nested animation keeps its own edit mode and is copied recursively through Assign.
      d->FAnimation = std::make_unique<TCelMotion>(s->FAnimation->FEditMode);
      d->FAnimation->Assign(*s->FAnimation);
    }
    Image.Data.push_back(std::move(d));
  }
  // Sound slots own nothing that needs a deep copy.
  Sound.Data = src.Sound.Data;
  // FDroppedImageReferences and FLastError are not copied; the dropped count stays 0, as Init set
  // it.
  FLoadVersion = src.FLoadVersion;
}

// ---- loading

bool TCelMotion::Load(const std::u16string& filename) {
  // The text form goes through ImportTextFormat by file name; every other extension is read whole
  // into memory.
  if (LowerExtension(filename) == u".bt") return ImportTextFormat(filename);
  std::optional<TBytes> bytes = ReadWholeFile(PathOf(filename));
  if (!bytes) {
    // An unreadable file empties the animation, as a failed parse does.
    Init();
    FLastError = fmt::format("{}: the file cannot be read", Utf16ToUtf8(filename));
    return false;
  }
  TMemoryStream ss(std::move(*bytes));
  return Load(ss, filename);
}

bool TCelMotion::Load(TMemoryStream& ss, std::u16string_view ID) {
  // Clamping the position to the size keeps subspan from starting past the end.
  const size_t start = std::min(ss.Position(), ss.Size());
  std::span<const uint8_t> bytes = ss.View().subspan(start);
  const std::u16string ext = LowerExtension(ID);
  std::string error;
  bool ok;
  if (ext == u".b") {
    ok = LoadFromBytes(bytes, ID, 0, error);
  } else if (ext == u".bt") {
    // Side files are looked for in the folder of ID.
    const size_t sep = ID.find_last_of(u"/\\");
    // For example, ID "a/b/x.bt" gives the folder "a/b", and a bare "x.bt" gives ".".
    const std::u16string folder(sep == std::u16string_view::npos ? u"." : ID.substr(0, sep));
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ok = ImportText(text, folder, error);
    if (!ok) {
      Init();
      error = fmt::format("{}: {}", Utf16ToUtf8(ID), error);
    }
  } else if (ext == u".bmp" || ext == u".jpg" || ext == u".jpeg" || ext == u".png" || ext == u".argb") {
    ok = LoadPicture(bytes, ID, error);
  } else if (ext == u".m" || ext == u".ogv") {
    Init();
    ok = false;
    error = fmt::format("{}: Movieに変換できません (movies are loaded by the movie unit)", Utf16ToUtf8(ID));
  } else {
    Init();
    ok = false;
    error = fmt::format("{}: not an animation file (unknown extension)", Utf16ToUtf8(ID));
  }
  if (ok) {
    // On success, the stream is moved to its end, because the whole rest of it was consumed.
    ss.Seek(ss.Size());
    FLastError.clear();
  } else {
    FLastError = error;
  }
  return ok;
}

bool TCelMotion::LoadFromBytes(std::span<const uint8_t> bytes, std::u16string_view ID, int depth,
                               std::string& error) {
  TBinaryReader reader(bytes);
  // A file too short for a tag gives an empty tag and lands in the last branch, where reader.Ok()
  // separates "too short" from "wrong tag".
  const std::string tag = ReadChunkTag(reader);
  TFileVersion version;
  if (tag == "cmot12") {
    version = TFileVersion::fv12;
  } else if (tag == "cmot11") {
    version = TFileVersion::fv11;
  } else if (tag == "cmot10") {
    version = TFileVersion::fv10;
  } else {
    Init();
    error = reader.Ok() ? fmt::format("{}: not a layered animation of a version this program reads", Utf16ToUtf8(ID))
                        : fmt::format("{}: file too short", Utf16ToUtf8(ID));
    return false;
  }

  std::span<const uint8_t> packed;
  // Images and sounds load into locals, so nothing of the current content changes until every
  // chunk has been read.
  TCMOTImage10 images;
  images.FEditMode = FEditMode;
  TCMOTSound10 sounds;
  sounds.FEditMode = FEditMode;
  // The chunks are read in file order: data, images, sounds. The data chunk is only located here,
  // not unpacked, so the cache can be asked before any unpacking work is done.
  if (!TCMOTData10::ReadPackedChunk(reader, packed, error) || !images.Load(reader, depth, error) ||
      !sounds.Load(reader, error)) {
    Init();
    error = fmt::format("{}: {}", Utf16ToUtf8(ID), error);
    return false;
  }

  // The motion tree: shared through the cache outside edit mode.
  const int32_t fileVersion = version == TFileVersion::fv12 ? 12 : version == TFileVersion::fv11 ? 11 : 10;
  std::u16string cacheID;
  // Edit mode and an empty ID never use the cache, so edit-mode trees are always private.
  if (!FEditMode && !ID.empty()) {
    // For example, ID "x.b", version 12, 3 images and digest D give "x.b_Data|12|3|D". The image
    // count is part of the key because the cached tree has already had its numbers checked against
    // that count.
    cacheID = std::u16string(ID) + u"_Data|" + IntToU16(fileVersion) + u"|" + IntToU16(images.Count()) + u"|" +
              ContentDigest(packed);
  }
  TCelMotionDataCache& cache = CelMotionDataCache();
  const TCMOTDataCacheEntry* entry = cacheID.empty() ? nullptr : cache.Get(cacheID, true, true);
  std::shared_ptr<TCMOTData10> data;
  int32_t dropped = 0;
  if (entry) {
    data = entry->Tree;
    // A cached tree was upgraded and cleaned when it was stored, so only its stored dropped count
    // is reused.
    dropped = entry->DroppedImageReferences;
  } else {
    data = std::make_shared<TCMOTData10>();
    data->FEditMode = FEditMode;
    if (!data->LoadPacked(packed, error)) {
      Init();
      error = fmt::format("{}: {}", Utf16ToUtf8(ID), error);
      return false;
    }
    // The upgrade runs before the dropping pass and before caching, so cached trees are always in
    // the current form.
    if (version != TFileVersion::fv12) UpgradeOldFile(*data, version == TFileVersion::fv10);
    dropped = DropDanglingImageNumbers(*data, images.Count());
    if (!cacheID.empty()) {
      auto e = std::make_unique<TCMOTDataCacheEntry>();
      e->Tree = data;
      e->DroppedImageReferences = dropped;
      // The raw pointer is taken before e is handed to Add; entry is set only when Add reports
      // success, and otherwise the tree stays private with no cache entry.
      const TCMOTDataCacheEntry* p = e.get();
      if (cache.Add(e, cacheID, ID)) entry = p;
    }
  }

  // Init runs only now, after all parsing has succeeded. It releases any earlier cache entry, and
  // then its fresh members are overwritten with the parsed ones.
  Init();
  FCachedData = entry;
  Data = std::move(data);
  Image = std::move(images);
  Sound = std::move(sounds);
  FLoadVersion = fileVersion;
  FDroppedImageReferences = dropped;
  return true;
}

bool TCelMotion::LoadPicture(std::span<const uint8_t> bytes, std::u16string_view ID, std::string& error) {
  const std::u16string ext = LowerExtension(ID);
  // Any extension other than bmp, jpg, jpeg or argb keeps the PNG save mode.
  uint8_t mode = smPng;
  if (ext == u".bmp") mode = smBmp;
  else if (ext == u".jpg" || ext == u".jpeg") mode = smJpeg;
  else if (ext == u".argb") mode = smArgb;
  auto slot = std::make_unique<TCMOTImageData10>();
  slot->FEditMode = FEditMode;
  // The slot is named after the file (without its folder).
  const size_t sep = ID.find_last_of(u"/\\");
  std::u16string_view base = sep == std::u16string_view::npos ? ID : ID.substr(sep + 1);
  // For example, "dir/cat.PNG" gives base "cat.PNG"; removing the 4 characters of ".png" leaves
  // the stem "cat".
  std::u16string stem(base.substr(0, base.size() - ext.size()));
  if (!slot->SetFileData(TBytes(bytes.begin(), bytes.end()), mode, stem, 0, error)) {
    Init();
    return false;
  }
  slot->SetName(base);
  const int32_t w = slot->FARGB8888Data->Width();
  const int32_t h = slot->FARGB8888Data->Height();

  // One motion with one layer whose single key shows the whole picture.
  auto data = std::make_shared<TCMOTData10>();
  data->FEditMode = FEditMode;
  data->SizeWidth = w;
  data->SizeHeight = h;
  // The single key takes the source rectangle up to (w, h). dx2, dy2 and dz2 are 100, the same
  // value UpgradeOldFile gives to keys whose size was all zero.
  TCMOTKey20 key;
  key.BlendMethod = amBlend;
  key.BlendMode = abAlpha;
  key.sx2 = w;
  key.sy2 = h;
  key.dx2 = key.dy2 = key.dz2 = 100;
  key.ZPers = 100;
  key.Alpha = 255;
  key.MulColor = static_cast<int32_t>(0xFFFFFFFFu);
  // All four replacement image numbers are -1, so no image is replaced.
  key.RepImage = {-1, -1, -1, -1};
  TCMOTLayer10 layer;
  layer.Key.push_back(key);
  TCMOTMotion10 motion;
  motion.Layer.push_back(std::move(layer));
  data->Motion.push_back(std::move(motion));

  // FLoadVersion stays at the 0 that Init set, since no ".b" version was read.
  Init();
  Data = std::move(data);
  Image.Data.push_back(std::move(slot));
  return true;
}

void TCelMotion::UpgradeOldFile(TCMOTData10& data, bool version10) {
  // FirstLayerVersion stays 0 when no layer was read, and then no blend modes are shifted. For
  // layers below version 13, every key's blend mode moves up by one.
  const bool oldBlendModes = data.FirstLayerVersion != 0 && data.FirstLayerVersion < 13;
  for (TCMOTMotion10& m : data.Motion) {
    // In version 10 files, the first layer of every motion becomes an additive layer.
    if (version10 && !m.Layer.empty()) m.Layer[0].LayerType = atAdd;
    for (TCMOTLayer10& l : m.Layer) {
      // Records before version 16 only had the 3 x 3 anchor codes.
      const bool anchorCodes = l.FLoadVersion < 16;
      bool allZeroSize = true;
      for (TCMOTKey20& k : l.Key) {
        if (oldBlendModes) k.BlendMode = static_cast<TCMOTBlendMode10>(static_cast<int32_t>(k.BlendMode) + 1);
        if (anchorCodes) {
          const int32_t src = k.Dammy[0];
          const int32_t dest = k.Dammy[1];
          k.SrcAlignWidth1 = (src % 3) * 50;
          k.SrcAlignHeight1 = (src / 3) * 50;
          k.DestAlignWidth = (dest % 3) * 50;
          k.DestAlignHeight = (dest / 3) * 50;
          k.Dammy[0] = 0;
          k.Dammy[1] = 0;
        }
        if (k.dx2 != 0 || k.dy2 != 0) allZeroSize = false;
      }
      // This also catches first layers just made additive above. A layer with no keys counts as
      // all zero, but there is nothing in it to change.
      if (l.LayerType == atAdd && allZeroSize) {
        for (TCMOTKey20& k : l.Key) k.dx2 = k.dy2 = 100;
      }
    }
  }
}

int32_t TCelMotion::DropDanglingImageNumbers(TCMOTData10& data, int32_t imageCount) {
  int32_t dropped = 0;
  auto check = [&](int32_t& no) {
    // Only -1 and 0 to imageCount - 1 are kept. With 3 images, a number of 3 or -2 becomes -1 and
    // counts once; ImageNo1 and ImageNo2 each count on their own.
    if (no == -1 || (no >= 0 && no < imageCount)) return;
    no = -1;
    ++dropped;
  };
  for (TCMOTMotion10& m : data.Motion) {
    for (TCMOTLayer10& l : m.Layer) {
      for (TCMOTKey20& k : l.Key) {
        check(k.ImageNo1);
        check(k.ImageNo2);
      }
    }
  }
  return dropped;
}

// ---- saving

bool TCelMotion::Save(TMemoryStream& ss) {
  // Writing into a separate buffer first means ss gets nothing when any part fails.
  TMemoryStream out;
  TBinaryWriter writer(out);
  std::string error;
  WriteChunkTag(writer, "cmot12");
  // The chunks are written in the order LoadFromBytes reads them: data, images, sounds.
  if (!Data->Save(writer, error) || !Image.Save(writer, error) || !Sound.Save(writer, error)) {
    FLastError = error;
    return false;
  }
  ss.Write(out.Data().data(), out.Size());
  FLastError.clear();
  return true;
}

bool TCelMotion::Save(const std::u16string& filename) {
  TMemoryStream ss;
  if (!Save(ss)) {
    // FLastError was set by Save(ss); on success Save(ss) has already cleared it.
    FLastError = fmt::format("{}: {}", Utf16ToUtf8(filename), FLastError);
    return false;
  }
  std::string error;
  const std::string_view bytes(reinterpret_cast<const char*>(ss.Data().data()), ss.Size());
  if (!WriteFileAtomic(PathOf(filename), bytes, &error)) {
    FLastError = fmt::format("{}: {}", Utf16ToUtf8(filename), error);
    return false;
  }
  return true;
}

// ---- lookups

int32_t TCelMotion::NameToMotion(std::u16string_view name) const { return Data->NameToMotion(name); }

std::u16string TCelMotion::MotionToName(int32_t no) const {
  // A number outside the table gives an empty name instead of indexing past the motion list.
  if (no < 0 || no >= Data->FMotionCount()) return {};
  return Data->Motion[static_cast<size_t>(no)].Name;
}

// Linear scan; when names repeat, the first matching slot wins.
int32_t TCelMotion::SerchImageData(std::u16string_view s) const {
  for (size_t i = 0; i < Image.Data.size(); ++i) {
    if (SameText(Image.Data[i]->Name(), s)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TCelMotion::SerchLayerName(std::u16string_view name, int32_t motion) const {
  if (motion < 0 || motion >= Data->FMotionCount()) return -1;
  const TCMOTMotion10& m = Data->Motion[static_cast<size_t>(motion)];
  for (size_t i = 0; i < m.Layer.size(); ++i) {
    if (SameText(m.Layer[i].FName, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Trees are compared by content, not by pointer, so two animations sharing a cached tree compare
// by content as well. Slot counts are checked before the loops index both lists.
bool TCelMotion::SameContent(const TCelMotion& b) const {
  if (!Data->SameContent(*b.Data) || Image.Data.size() != b.Image.Data.size() ||
      Sound.Data.size() != b.Sound.Data.size()) {
    return false;
  }
  for (size_t i = 0; i < Image.Data.size(); ++i) {
    if (!Image.Data[i]->SameContent(*b.Image.Data[i])) return false;
  }
  for (size_t i = 0; i < Sound.Data.size(); ++i) {
    if (!Sound.Data[i].SameContent(b.Sound.Data[i])) return false;
  }
  return true;
}

}  // namespace kel
