// fuzz-links: kel_scene
// Saved scroll-bar state: any input either loads or is refused with the bar
// untouched; a loaded bar steps, takes a drag, and saves and loads again.
// The input damages a valid saved state (cut short, or bytes changed at
// chosen places) so that the bar's record, its names and user values and
// the three saved parts are all reached.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "SaveFuzz.h"
#include "archive/BinaryStream.h"
#include "media/CelMotion.h"
#include "scene/ImageScrollBar.h"

namespace {

constexpr auto Check = kel::fuzz::CheckSave;

kel::TBytes Picture(int32_t w, int32_t h, int32_t length) {
  kel::TCelMotion anim;
  anim.Data = std::make_shared<kel::TCMOTData10>();
  anim.Data->SizeWidth = w, anim.Data->SizeHeight = h;
  for (const char16_t* name : {u"idle", u"*OnLock", u"*OnMouse"}) {
    kel::TCMOTMotion10 m;
    m.Name = name;
    m.TotalTime = length;
    kel::TCMOTKey20 k;
    k.BlendMethod = kel::amRect;
    k.dx2 = w, k.dy2 = h, k.dz2 = 100;
    k.Alpha = 255;
    k.RepImage = {-1, -1, -1, -1};
    kel::TCMOTLayer10 l;
    l.Key.push_back(k);
    k.Time = length;
    l.Key.push_back(k);
    m.Layer.push_back(std::move(l));
    anim.Data->Motion.push_back(std::move(m));
  }
  kel::TMemoryStream ss;
  anim.Save(ss);
  return kel::TBytes(ss.View().begin(), ss.View().end());
}

std::optional<kel::TBytes> Files(std::u16string_view name) {
  static const kel::TBytes thumb = Picture(20, 20, 100), track = Picture(200, 20, 100),
                           progress = Picture(200, 20, 1000);
  if (name == u"thumb.b") return thumb;
  if (name == u"track.b") return track;
  if (name == u"progress.b") return progress;
  return std::nullopt;
}

// A saved bar with something in every part: mid-move, mid-fade, mid-ease,
// locked, with user values.
const kel::TBytes& ValidSave() {
  static const kel::TBytes bytes = [] {
    kel::TImageScrollBar bar(Files);
    bar.Load(u"thumb.b", u"track.b", u"progress.b", 0);
    bar.Show();
    bar.SetValueShiftTime(300);
    bar.SetValue(60, true);
    bar.SetPosition(50, 40, 2, 500);
    bar.SetAlpha(100, 300);
    bar.SetLock(true);
    bar.FUserInt[3] = 9;
    bar.FUserStr[1] = u"note";
    bar.SetAnchor(u"other");
    bar.TimeMove(nullptr, 0xFFFFFFFFu, 120);
    return kel::fuzz::SavedBytes(bar);
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kel::TBytes blob = ValidSave();
  kel::fuzz::DamageSave(blob, data, size);
  kel::TImageScrollBar bar(Files);
  bar.SetPosition(12, 34, 0, 0);
  bar.SetValue(7, false);
  kel::TBinaryReader r(blob);
  if (!bar.LoadFromStream(r)) {
    Check(bar.Data.x == 12 && bar.Data.y == 34 && bar.Data.pos == 7);
    return 0;
  }
  Check(bar.Data.pos >= 0 && bar.Data.pos <= bar.Data.MaxPos);
  bar.TimeMove(nullptr, 0xFFFFFFFFu, 16);
  bar.MouseMove(0xFF, 1u << 3, 150, 45);
  bar.TimeMove(nullptr, 0xFFFFFFFFu, 16);
  bar.MouseMove(0xFF, 1u << 3, -2000000000, 2000000000);
  bar.TimeSkip(50);
  Check(bar.Data.pos >= 0 && bar.Data.pos <= bar.Data.MaxPos);
  kel::TMemoryStream again;
  kel::TBinaryWriter w(again);
  Check(bar.SaveToStream(w));
  kel::TImageScrollBar bar2(Files);
  kel::TBinaryReader r2(again.View());
  Check(bar2.LoadFromStream(r2));
  return 0;
}
