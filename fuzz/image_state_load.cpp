// fuzz-links: kel_scene
// Saved image state: any input either loads or is refused with the image
// untouched; a loaded image saved again loads back.  The first bytes of
// the input are served as the game file "a.b" (an animation, a picture or
// junk), so restoring also exercises reloading what the save names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "archive/BinaryStream.h"
#include "scene/ImageLib.h"

namespace {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t split = size > 0 ? data[0] % (size + 1) : 0;
  const kel::TBytes file(data + (size > 0 ? 1 : 0), data + std::max<size_t>(split, size > 0 ? 1 : 0));
  auto reader = [&file](std::u16string_view name) -> std::optional<kel::TBytes> {
    if (name == u"a.b") return file;
    return std::nullopt;
  };
  kel::TImageLib img(reader);
  img.Position(12, 34, 0, 100, 100, 0, 0, 0);
  kel::TBinaryReader r(std::span<const uint8_t>(data, size).subspan(std::max<size_t>(split, size > 0 ? 1 : 0)));
  if (!img.LoadFromStream(r)) {
    Check(img.ImgData.x == 12 && img.ImgData.y == 34);
    return 0;
  }
  img.TimeMove(nullptr, 0xFFFFFFFFu, 16);
  kel::TMemoryStream again;
  kel::TBinaryWriter w(again);
  Check(img.SaveToStream(w));
  kel::TImageLib img2(reader);
  kel::TBinaryReader r2(again.View());
  Check(img2.LoadFromStream(r2));
  return 0;
}
