// fuzz-links: kel_script
// Saved value generators over arbitrary bytes.  The first byte picks the
// single generator or the text-driven list.  A refused load must leave the
// object exactly as it was and the reader where it started; an accepted one
// must step and update without fault, save again, and that save must load
// into a fresh object and save to the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "archive/BinaryStream.h"
#include "script/ValueGenerator.h"

namespace {

using namespace kel;

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

template <class T>
TBytes Saved(const T& g) {
  TMemoryStream ss;
  TBinaryWriter w(ss);
  g.SaveToStream(w);
  return ss.Release();
}

void Prepare(TValueGenerator& g) {
  g.SetGenerator(3, -2, 1, gmRandomBezier, 40, 900, gtZoom, gfInOutQuart, giInfinity, false, 5);
  g.TimeMove(77);
}

void Prepare(TStringValueGenerator& s) {
  s.SetText(u"mode:sin,cycle:300,x:10\\mode:absrandomlinear,target:rotate,z:90,time:500,fade:out", true);
  s.TimeMove(77);
}

void Exercise(TValueGenerator& g) {
  for (int32_t t : {1, 16, 5000}) {
    g.TimeMove(t);
    g.Update();
    Check(std::isfinite(g.OutX) && std::isfinite(g.OutY) && std::isfinite(g.OutZ));
  }
}

void Exercise(TStringValueGenerator& s) {
  for (int32_t t : {1, 16, 5000}) {
    s.TimeMove(t);
    s.Update();
    for (TGeneratorTarget target : {gtPosition, gtZoom, gtRotate}) {
      float x, y, z;
      s.Offsets(target, x, y, z);
      Check(std::isfinite(x) && std::isfinite(y) && std::isfinite(z));
    }
  }
}

template <class T>
void Run(const uint8_t* data, size_t size) {
  T g;
  Prepare(g);
  const TBytes before = Saved(g);
  TBinaryReader r({data, size});
  if (!g.LoadFromStream(r)) {
    Check(r.Position() == 0 && Saved(g) == before);
    return;
  }
  Check(r.Ok() && r.Position() > 0 && r.Position() <= size);

  const TBytes saved = Saved(g);
  T fresh;
  TBinaryReader again(saved);
  Check(fresh.LoadFromStream(again) && again.AtEnd());
  Check(Saved(fresh) == saved);
  Exercise(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    Run<TStringValueGenerator>(data + 1, size - 1);
  else
    Run<TValueGenerator>(data + 1, size - 1);
  return 0;
}
