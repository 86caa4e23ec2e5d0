// fuzz-links: kel_scene
// Saved message window state: any input either loads or is refused with
// the window untouched; a loaded window saved again loads back.  The input
// damages a valid saved state (cut short, or bytes changed anywhere or
// within the window's own part after the image part) so that the record,
// the page text, the line-breaking sets and the glyph map are reached.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "SaveFuzz.h"
#include "archive/BinaryStream.h"
#include "graphics/ARGB8888.h"
#include "scene/MessageLib.h"

namespace {

constexpr auto Check = kel::fuzz::CheckSave;

std::optional<kel::TBytes> Files(std::u16string_view name) {
  if (name != u"$$$glyph.png") return std::nullopt;
  return kel::fuzz::SolidPng(16, 8, 0xFFFF8000);
}

struct TValid {
  kel::TBytes Bytes;
  size_t ImagePart = 0;  // where the window's own part begins
};

// A saved window part way through a page with codes, ruby and a glyph map.
const TValid& ValidSave() {
  static const TValid valid = [] {
    TValid v;
    kel::TMessageLib m(Files);
    m.FSpeed = 20;
    m.SetTextAreaSize(0, 0, 120, 60, false);
    m.SetTextAreaMargin(4, 6);
    m.AddGlyphImage(0, u"$$$glyph.png");
    m.AddGlyphMap(u"A", 0, 0, 0, 8, 8, 8, 8, 2);
    m.AddText(u"「AB[c,$ff00ff00]CD[rb,EF,gh][n]G[w,50]H[pc,IJ]KLMNOPQRSTU[pi,2,2]VWXYZ");
    m.TimeMove(nullptr, 0xFFFFFFFFu, 150);
    kel::TMemoryStream ss;
    kel::TBinaryWriter w(ss);
    m.TImageLib::SaveToStream(w);
    v.ImagePart = ss.Size();
    kel::TMemoryStream all;
    kel::TBinaryWriter w2(all);
    m.SaveToStream(w2);
    v.Bytes = kel::TBytes(all.View().begin(), all.View().end());
    return v;
  }();
  return valid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TValid& valid = ValidSave();
  kel::TBytes blob = valid.Bytes;
  // Odd first bytes change the window's own part only.
  kel::fuzz::DamageSave(blob, data, size, 3, size > 0 && (data[0] & 1) ? valid.ImagePart : 0);
  kel::TMessageLib m(Files);
  m.SetTextAreaSize(0, 0, 50, 40, false);
  m.AddText(u"keep");
  kel::TBinaryReader r(blob);
  if (!m.LoadFromStream(r)) {
    Check(m.Mes.ends_with(u"keep") && m.LineExtent() == 50 && m.PageExtent() == 40);
    return 0;
  }
  m.TimeMove(nullptr, 0xFFFFFFFFu, 16);
  m.MessageClick(0xFFFFFFFFu, true);
  m.TimeMove(nullptr, 0xFFFFFFFFu, 1000);
  kel::TMemoryStream again;
  kel::TBinaryWriter w(again);
  Check(m.SaveToStream(w));
  kel::TMessageLib m2(Files);
  kel::TBinaryReader r2(again.View());
  Check(m2.LoadFromStream(r2));
  return 0;
}
