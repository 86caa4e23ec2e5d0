// fuzz-links: kel_scene
// Saved system-key table: any input either loads or is refused with the
// table untouched; a loaded table runs a gesture frame (lock flags, motions,
// drawing) and, saved again, loads back.  The input damages a valid save
// (cut short, or bytes changed anywhere) with bindings in several scripts,
// a picture file the reader has, one it has not, and positions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "SaveFuzz.h"
#include "archive/BinaryStream.h"
#include "graphics/ARGB8888CellDraw.h"
#include "media/CelMotion.h"
#include "scene/InputState.h"
#include "scene/KelSystemKey.h"

namespace {

constexpr auto Check = kel::fuzz::CheckSave;

// Every key true, a left-button gesture in progress.
class TAllKeys final : public kel::IInputState {
 public:
  bool GetKey(int32_t) const override { return true; }
  bool MouseGestureActive() const override { return true; }
  int32_t MouseGestureEnableBits() const override { return 5; }
  int32_t HeldButtons() const override { return 1; }
};

// A one-motion animation per feedback motion, each a rectangle.
kel::TBytes Animation() {
  kel::TCelMotion anim;
  anim.Data = std::make_shared<kel::TCMOTData10>();
  anim.Data->SizeWidth = anim.Data->SizeHeight = 8;
  for (const char16_t* name : {u"*onlock", u"*onmouse", u"*offmouse", u"*enable"}) {
    kel::TCMOTMotion10 m;
    m.Name = name;
    kel::TCMOTKey20 k;
    k.BlendMethod = kel::amRect;
    k.BlendMode = kel::abAlpha;
    k.dx2 = 8, k.dy2 = 8, k.dz2 = 100;
    k.Alpha = 255;
    k.RepImage = {-1, -1, -1, -1};
    kel::TCMOTLayer10 l;
    l.Key.push_back(k);
    m.Layer.push_back(std::move(l));
    anim.Data->Motion.push_back(std::move(m));
  }
  kel::TMemoryStream ss;
  anim.Save(ss);
  return ss.Data();
}

std::optional<kel::TBytes> Files(std::u16string_view name) {
  if (name != u"g.b") return std::nullopt;
  static const kel::TBytes anim = Animation();
  return anim;
}

kel::TBytes Save(const kel::TKelSystemKey& k) {
  kel::TMemoryStream ss;
  kel::TBinaryWriter w(ss);
  k.SaveToStream(w);
  return ss.Data();
}

const kel::TBytes& ValidSave() {
  static const kel::TBytes valid = [] {
    kel::TKelSystemKey k(nullptr, nullptr, Files);
    k.Add(13, u"menu", u"メニュー", u"1", u"");
    k.Add(kel::InputKeyGestureLeft + 2, u"skip", u"\U0001F600", u"", u"sys");
    k.Add(kel::InputKeyGestureRight | kel::InputModeHeldSafe, u"click", u"", u"-5", u"");
    k.Data.Lock = 1;
    k.FDirectSoundChannel = 3;
    k.GestureLoad(2, u"g.b");
    k.GestureLoad(24, u"g.b");
    k.GestureLoad(9, u"missing.b");
    k.GesturePosition(2, 100, -20, 900);
    k.GesturePosition(26, 5, 6, 7);
    return Save(k);
  }();
  return valid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kel::TBytes blob = ValidSave();
  kel::fuzz::DamageSave(blob, data, size);

  TAllKeys input;
  kel::TKelSystemKey k(&input, nullptr, Files);
  k.Add(65, u"auto", u"a", u"2", u"");
  k.GestureLoad(0, u"g.b");
  k.GesturePosition(0, 1, 2, 3);
  const kel::TBytes before = Save(k);
  kel::TBinaryReader r(blob);
  if (!k.LoadFromStream(r)) {
    Check(Save(k) == before && k.GestureImage(0).BaseFilename() == u"g.b");
    return 0;
  }
  kel::TSystemKeyData d;
  k.Get(d);
  kel::TARGB8888CellDraw cell;
  cell.SetSize(64, 64);
  k.GestureTimeMove(&cell, 16);
  k.GestureDraw(cell);

  const kel::TBytes again = Save(k);
  kel::TKelSystemKey k2(nullptr, nullptr, Files);
  kel::TBinaryReader r2(again);
  Check(k2.LoadFromStream(r2) && Save(k2) == again);
  return 0;
}
