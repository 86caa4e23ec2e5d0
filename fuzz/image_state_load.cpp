// fuzz-links: kel_scene
// Saved image state: any input either loads or is refused with the image
// untouched; a loaded image saved again loads back.  The input damages a
// valid saved state (cut short, or bytes changed at chosen places) so that
// the whole record, its strings, the embedded picture and the generators
// are reached.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "SaveFuzz.h"
#include "archive/BinaryStream.h"
#include "graphics/ARGB8888.h"
#include "scene/ImageLib.h"

namespace {

constexpr auto Check = kel::fuzz::CheckSave;

std::optional<kel::TBytes> Files(std::u16string_view name) {
  if (name != u"$$$pic.png") return std::nullopt;
  return kel::fuzz::SolidPng(3, 2, 0x80FF8000);
}

// A saved image with something in every part.
const kel::TBytes& ValidSave() {
  static const kel::TBytes bytes = [] {
    kel::TImageLib img(Files);
    img.Load(u"$$$pic.png");
    img.Show(true);
    img.Position(10, 20, 3, 150, 50, 0, 500, -1);
    img.SetColor(100, 0x808080, 0x101010, 300, 2);
    img.SetGenerator(1, kel::gmSin, -1, 300, 4, 2, 0, kel::gtPosition, kel::gfInLinear, 1, false);
    img.SetStringGenerator(u"mode:random,cycle:200,x:3", true);
    img.SetImageFilterOP(0, u"gray");
    img.FUserStr[2] = u"note";
    img.SetAnchor(u"other");
    img.TimeMove(nullptr, 0xFFFFFFFFu, 120);
    return kel::fuzz::SavedBytes(img);
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kel::TBytes blob = ValidSave();
  kel::fuzz::DamageSave(blob, data, size);
  kel::TImageLib img(Files);
  img.Position(12, 34, 0, 100, 100, 0, 0, 0);
  kel::TBinaryReader r(blob);
  if (!img.LoadFromStream(r)) {
    Check(img.ImgData.x == 12 && img.ImgData.y == 34);
    return 0;
  }
  img.TimeMove(nullptr, 0xFFFFFFFFu, 16);
  kel::TMemoryStream again;
  kel::TBinaryWriter w(again);
  Check(img.SaveToStream(w));
  kel::TImageLib img2(Files);
  kel::TBinaryReader r2(again.View());
  Check(img2.LoadFromStream(r2));
  return 0;
}
