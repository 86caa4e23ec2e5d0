/*
 * Keeps a fixed-capacity stack of transform entries, each stored already merged with the level
 * beneath it, so Apply only ever reads the top. Push adds translations and turns and multiplies
 * scales. Apply moves an entry's corners by the top's translation, then turns and scales them
 * about the centre given by SetSize, then merges the top's look into the entry.
 */
#include "graphics/CellDrawTransformStack.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphics/ARGB8888.h"

namespace kel {

namespace {

uint32_t MulPerChannel(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  // Each channel is multiplied and divided by 255, e.g. 0x80 times 0xFF gives 0x80; only the three
  // low bytes are looped over, so the result's top byte is 0.
  for (int sh = 0; sh < 24; sh += 8) r |= (((a >> sh) & 0xFF) * ((b >> sh) & 0xFF) / 255) << sh;
  return r;
}

}  // namespace

void TCellDrawTransformStack::CombineLook(TDrawLogCmpData& a, const TDrawLogCmpData& b) {
  // Both alphas are capped at 255 before multiplying, e.g. 128 and 128 give 16384 / 255 = 64.
  a.Alpha = std::min<uint32_t>(a.Alpha, 255) * std::min<uint32_t>(b.Alpha, 255) / 255;
  a.AddColor = AddColorChannels(a.AddColor, b.AddColor);
  a.MulColor = MulPerChannel(a.MulColor, b.MulColor);
  // An alPass blend or an alTexPass filter in b leaves a's value as it was.
  if (b.BlendMode != alPass) a.BlendMode = b.BlendMode;
  if (b.TexFilter1 != alTexPass) a.TexFilter1 = b.TexFilter1;
}

void TCellDrawTransformStack::Push(const TDrawLogCmpData& t) {
  if (FCount >= Capacity) return;
  TDrawLogCmpData next = t;
  if (FCount > 0) {
    const TDrawLogCmpData& top = FLog[size_t(FCount - 1)];
    next.poly.x[0] += top.poly.x[0];
    next.poly.y[0] += top.poly.y[0];
    next.poly.z[0] += top.poly.z[0];
    next.poly.x[1] *= top.poly.x[1];
    next.poly.y[1] *= top.poly.y[1];
    next.poly.z[1] *= top.poly.z[1];
    next.poly.x[2] += top.poly.x[2];
    // The new level's look goes over the one below it.
    TDrawLogCmpData look = top;
    CombineLook(look, t);
    next.Alpha = look.Alpha;
    next.AddColor = look.AddColor;
    next.MulColor = look.MulColor;
    next.BlendMode = look.BlendMode;
    next.TexFilter1 = look.TexFilter1;
  }
  FLog[size_t(FCount++)] = next;
}

void TCellDrawTransformStack::Apply(TDrawLogCmpData& e) const {
  if (FCount == 0) return;
  const TDrawLogCmpData& t = FLog[size_t(FCount - 1)];
  const double cx = Width / 2.0, cy = Height / 2.0;
  const double r = t.poly.x[2], sx = t.poly.x[1], sy = t.poly.y[1];
  const double s = std::sin(2 * std::numbers::pi * r), c = std::cos(2 * std::numbers::pi * r);
  for (int i = 0; i < 4; ++i) {
    double x = double(e.poly.x[i]) + t.poly.x[0], y = double(e.poly.y[i]) + t.poly.y[0];
    e.poly.z[i] += t.poly.z[0];
    if (r != 0) {
      const double dx = x - cx, dy = y - cy;
      x = cx + c * dx + s * dy;
      y = cy - s * dx + c * dy;
    }
    if (sx != 1) x = cx + sx * (x - cx);
    if (sy != 1) y = cy + sy * (y - cy);
    e.poly.x[i] = float(x);
    e.poly.y[i] = float(y);
  }
  CombineLook(e, t);
}

}  // namespace kel
