/*
 * Evaluates the layers of a playing motion and passes each through a TKeyStack, so that grouped
 * layers inherit the state of the group layers above them. KeyStackEvaluate gets a layer's blended
 * key and then calls TKeyStack::Apply. Apply composes that output with the top level, and pushes
 * or pops levels as the layer type says. The stack's levels and FCount carry over from one call to
 * the next, so layers must be fed in layer order through one stack. Composite levels are flattened
 * into a 4x4 matrix built by the helpers here.
 */
#include "media/KeyStack.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

using TMat = std::array<float, 16>;

constexpr TMat Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

TMat Scale(float x, float y, float z) {
  TMat m = Identity();
  m[0] = x, m[5] = y, m[10] = z;
  return m;
}

// Translation sits in the last row because points are row vectors multiplied from the left.
TMat Translate(float x, float y, float z) {
  TMat m = Identity();
  m[12] = x, m[13] = y, m[14] = z;
  return m;
}

// Rotation by t turns in the plane of axes i and j: rows (cos, sin), (-sin, cos).
TMat Rotate(double turns, int i, int j) {
  // Turns become radians: 0.25 turns gives pi/2, so c is about 0 and s is 1.
  const double a = turns * 2.0 * 3.14159265358979323846;
  const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  TMat m = Identity();
  m[i * 4 + i] = c, m[i * 4 + j] = s;
  m[j * 4 + i] = -s, m[j * 4 + j] = c;
  return m;
}

TMat RotateX(double t) { return Rotate(t, 1, 2); }
// The plane is passed as (2, 0) rather than (0, 2), keeping the cyclic order X, Y, Z of the other
// two axes.
TMat RotateY(double t) { return Rotate(t, 2, 0); }
TMat RotateZ(double t) { return Rotate(t, 0, 1); }

bool IsSizedRectMethod(TCMOTBlendMethod12 m) {
  return m == amRect || m == amStrBlend || m == amCollusionRect || m == amScreenMaskRect || m == amParticleBox ||
         m == amParticleSphere;
}

// Each byte is summed on its own and capped, so no carry reaches the next channel: 0xC8 + 0x64 =
// 300 gives 0xFF.
uint32_t AddChannels(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int sh = 0; sh < 32; sh += 8) r |= std::min<uint32_t>(((a >> sh) & 0xFF) + ((b >> sh) & 0xFF), 255) << sh;
  return r;
}

// Each product is at most 255 * 255 = 65025, so it fits before the division: 128 * 128 / 255 = 64.
uint32_t MulChannels(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int sh = 0; sh < 32; sh += 8) r |= (((a >> sh) & 0xFF) * ((b >> sh) & 0xFF) / 255) << sh;
  return r;
}

// Whole-number values of a group wrap rather than overflow.
int32_t WrapAdd(int32_t a, int32_t b) {
  // Unsigned addition wraps modulo 2^32, which avoids signed overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The product is widened to 64 bits so large values do not overflow: 200 * 128 / 255 = 100.
int32_t MulAlpha(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<int64_t>(a) * b / 255); }

}  // namespace

// Row-major product. With row vectors, a acts on a point before b does.
TMat MatrixMultiply(const TMat& a, const TMat& b) {
  TMat r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = s;
    }
  return r;
}

TMat RotationMatrix(double drX, double drY, double drZ, int32_t RotateCalc) {
  const TMat rx = RotateX(drX), ry = RotateY(drY), rz = RotateZ(drZ);
  // The leftmost factor acts first, so case 1 rotates about X, then Z, then Y.
  switch (RotateCalc) {
    case 1:
      return MatrixMultiply(MatrixMultiply(rx, rz), ry);
    case 2:
      return MatrixMultiply(MatrixMultiply(ry, rx), rz);
    case 3:
      return MatrixMultiply(MatrixMultiply(ry, rz), rx);
    case 4:
      return MatrixMultiply(MatrixMultiply(rz, rx), ry);
    case 5:
      return MatrixMultiply(MatrixMultiply(rz, ry), rx);
    default:
      return MatrixMultiply(MatrixMultiply(rx, ry), rz);
  }
}

TMat CompositeMatrix(const TCMOTOutputKey& o) {
  const TMat r = RotationMatrix(o.drX, o.drY, o.drZ, o.RotateCalc);
  TMat m = MatrixMultiply(Scale(o.dx2, o.dy2, o.dz2), r);
  m = MatrixMultiply(m, Scale(1, 1, o.ZPers));
  return MatrixMultiply(m, Translate(o.dx1, o.dy1, o.dz1));
}

void TKeyStack::Compose(TCMOTOutputKey& o, const TCMOTOutputKey& l, int32_t loadVersion) {
  o.dx1 += l.dx1, o.dy1 += l.dy1, o.dz1 += l.dz1;
  o.dx2 *= l.dx2, o.dy2 *= l.dy2, o.dz2 *= l.dz2;
  o.pri1 += l.pri1, o.drZ += l.drZ, o.drX += l.drX, o.drY += l.drY;
  o.ZPers *= l.ZPers;
  o.sx1 += l.sx1, o.sy1 += l.sy1;
  o.SeekTime1 = WrapAdd(o.SeekTime1, l.SeekTime1), o.SeekTime2 = WrapAdd(o.SeekTime2, l.SeekTime2);
  o.AddColor = AddChannels(o.AddColor, l.AddColor);
  o.MulColor = MulChannels(o.MulColor, l.MulColor);
  o.Alpha = MulAlpha(o.Alpha, l.Alpha);
  // Layers stored with version 11 or below leave these fields as they were evaluated.
  if (loadVersion > 11) {
    o.sx2 += l.sx2, o.sy2 += l.sy2, o.sx3 += l.sx3, o.sy3 += l.sy3, o.sx4 += l.sx4, o.sy4 += l.sy4;
    o.ImageNo1 = WrapAdd(o.ImageNo1, l.ImageNo1), o.ImageNo2 = WrapAdd(o.ImageNo2, l.ImageNo2);
    o.MotionNo1 = WrapAdd(o.MotionNo1, l.MotionNo1), o.MotionNo2 = WrapAdd(o.MotionNo2, l.MotionNo2);
    o.Alpha2 = MulAlpha(o.Alpha2, l.Alpha2);
  }
  // The matrix is replaced, not multiplied, because each level's matrix already holds the levels
  // below it.
  if (l.HasParentMatrix) {
    o.parentmatrix = l.parentmatrix;
    o.HasParentMatrix = true;
  }
}

void TKeyStack::Apply(TCMOTLayerType type, int32_t loadVersion, TCMOTOutputKey& o) {
  // On an empty stack every type passes o through unchanged, and atRelease pops nothing.
  const TCMOTOutputKey* top = FCount > 0 ? &FData[static_cast<size_t>(FCount - 1)] : nullptr;
  switch (type) {
    default:  // atNormal, and kinds this version does not know
      if (top) Compose(o, *top, loadVersion);
      return;
    case atRelease:
      if (top) {
        Compose(o, *top, loadVersion);
        --FCount;
      }
      return;
    case atAdd:
    case atComposite: {
      if (top) Compose(o, *top, loadVersion);
      // With 31 levels held the push is dropped, but o has still been composed.
      if (FCount >= MaxLevels) return;
      TCMOTOutputKey level = o;
      // Only the pushed copy is reset; the drawn output o keeps its size.
      if (IsSizedRectMethod(level.BlendMethod)) level.dx2 = level.dy2 = level.dz2 = 1;
      if (type == atComposite) {
        TMat m = CompositeMatrix(level);
        if (top && top->HasParentMatrix) m = MatrixMultiply(m, top->parentmatrix);
        level.parentmatrix = m;
        level.HasParentMatrix = true;
        // These become neutral so that Compose on the group's layers adds nothing twice; they
        // arrive through the matrix only.
        level.dx1 = level.dy1 = level.dz1 = 0;
        level.dx2 = level.dy2 = level.dz2 = 1;
        level.drX = level.drY = level.drZ = 0;
        level.ZPers = 1;
      }
      FData[static_cast<size_t>(FCount++)] = level;
      return;
    }
  }
}

bool KeyStackEvaluate(const TCelMotionPlay& play, int32_t LNo, TKeyStack& stack, TCMOTOutputKey& out, double T) {
  const TCMOTMotion10* mo = play.PlayingMotion();
  if (!mo || LNo < 0 || static_cast<size_t>(LNo) >= mo->Layer.size()) return false;
  const TCMOTLayer10& layer = mo->Layer[static_cast<size_t>(LNo)];
  TCMOTOutputKey& o = out;
  bool keyed;
  // A negative T uses the layer's own clock. Otherwise the layer is evaluated at T and LayerNo is
  // set here.
  if (T < 0) {
    keyed = play.KeyGetBlend(LNo, o);
  } else {
    keyed = play.KeyGetBlend(layer, T, o);
    o.LayerNo = LNo;
  }
  const bool opensOrCloses = layer.LayerType == atAdd || layer.LayerType == atComposite || layer.LayerType == atRelease;
  if (!opensOrCloses) {
    if (!keyed || o.BlendMethod == amNone) return false;
  } else if (!keyed) {
    // An unkeyed group layer still reaches Apply, so its push or pop happens and the nesting stays
    // balanced.
    o = TCMOTOutputKey{};
    o.LayerNo = LNo;
  }
  stack.Apply(layer.LayerType, layer.FLoadVersion, o);
  return true;
}

}  // namespace kel
