/*
 * Supplies the picture cache's overrides and its two entry points. Load sends names containing
 * "$$$" to the private Decode, which bypasses the cache, and everything else to TCache::Load; on a
 * miss that calls CreateFunction, which also ends in Decode. Decode takes the requested byte range
 * from the stream, decodes it with TARGB8888::LoadFromStream on the shared pool, and moves the
 * stream past the range. FErrorText is shared by all paths and cleared at the start of each Load.
 * Release undoes either kind of result.
 */
#include "graphics/ARGB8888Manager.h"

#include <algorithm>

namespace kel {

namespace {

// The extension of an ID as given (no case folding), with its dot.
std::u16string_view ExtensionOf(std::u16string_view id) {
  // The last dot counts only when it follows the last slash or backslash: "dir.v2/file" has no
  // extension. Case is kept, so "a/b.PNG" gives ".PNG", which CreateFunction then rejects.
  const size_t slash = id.find_last_of(u"\\/");
  const size_t dot = id.rfind(u'.');
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
  return id.substr(dot);
}

}  // namespace

TARGB8888Manager& TARGB8888Manager::Instance() {
  static TARGB8888Manager manager;
  return manager;
}

TLoadedPicture TARGB8888Manager::Load(TMemoryStream* ss, int64_t size, std::u16string_view ID,
                                      std::u16string_view FileName) {
  FErrorText.clear();
  TLoadedPicture result;
  // The test is on FileName, not ID, so the same ID can be cached or not depending on the name
  // given.
  if (FileName.find(u"$$$") != std::u16string_view::npos) {
    result.Owned = Decode(ss, size, FileName);
    result.Picture = result.Owned.get();
    return result;
  }
  result.Picture = TCache<TARGB8888>::Load(ss, size, ID, FileName);
  return result;
}

void TARGB8888Manager::Release(TLoadedPicture& p) {
  if (p.Owned) {
    // The owned picture is freed here; Picture pointed into it and is nulled below on every path.
    p.Owned.reset();
  } else if (p.Picture) {
    UnLoad(p.Picture);
  }
  p.Picture = nullptr;
}

std::unique_ptr<TARGB8888> TARGB8888Manager::CreateFunction(TMemoryStream* ss, int64_t size,
                                                            std::u16string_view ID) {
  const std::u16string_view ext = ExtensionOf(ID);
  if (ext != u".bmp" && ext != u".jpg" && ext != u".png" && ext != u".argb") {
    // A rejected ID still moves the stream past its data, so the next read starts where Decode
    // would have left it. A size of 0 leaves the stream in place.
    if (ss && size > 0) ss->Seek(ss->Position() + size_t(size));
    FErrorText = "no picture decoder for the ID \"" + Utf16ToUtf8(ID) + "\"";
    return nullptr;
  }
  return Decode(ss, size, ID);
}

int64_t TARGB8888Manager::GetMemorySizeFunction(const TARGB8888& o) const {
  const TALSGBitmap* b = o.BMP();
  // The product is formed in int64: 40000 x 20000 x 4 is 3.2e9 bytes, beyond int32.
  return b ? int64_t(b->Width()) * b->Height() * 4 : 0;
}

std::unique_ptr<TARGB8888> TARGB8888Manager::Decode(TMemoryStream* ss, int64_t size, std::u16string_view filename) {
  if (!ss) {
    FErrorText = Utf16ToUtf8(filename) + ": no data";
    return nullptr;
  }
  const size_t pos = ss->Position();
  const size_t avail = pos < ss->Size() ? ss->Size() - pos : 0;
  // A positive size is clamped to what is left. For example, pos 10, Size 100 and size 200 give n
  // 90. A size of 0 or less takes the rest.
  const size_t n = size > 0 ? size_t(std::min<uint64_t>(uint64_t(size), avail)) : avail;
  const uint8_t* data = ss->Data().data() + (n ? pos : 0);
  auto picture = std::make_unique<TARGB8888>();
  const bool ok = picture->LoadFromStream(data, n, filename, FErrorText, FPool);
  if (size > 0) ss->Seek(pos + size_t(size));
  if (!ok) return nullptr;
  return picture;
}

}  // namespace kel
