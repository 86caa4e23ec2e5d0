// TMatrix4: the 4x4 single-precision transform of the scene.
//
// Row-vector convention: a point is a row multiplied from the left, so
// A * B applies A first, then B.  Only what the object manager and the
// drawable objects need: identity, translation, scale, rotation about Z,
// products and the transform of a 2D point.
#pragma once

#include <array>
#include <cmath>

namespace kel {

struct TMatrix4 {
  std::array<std::array<float, 4>, 4> M{};

  static TMatrix4 Identity() {
    TMatrix4 r;
    for (int i = 0; i < 4; ++i) r.M[i][i] = 1.0f;
    return r;
  }
  static TMatrix4 Translate(float x, float y, float z = 0.0f) {
    TMatrix4 r = Identity();
    r.M[3][0] = x;
    r.M[3][1] = y;
    r.M[3][2] = z;
    return r;
  }
  static TMatrix4 Scale(float x, float y, float z = 1.0f) {
    TMatrix4 r = Identity();
    r.M[0][0] = x;
    r.M[1][1] = y;
    r.M[2][2] = z;
    return r;
  }
  // a in turns (1.0 = full turn): rows (cos, sin) and (-sin, cos).
  static TMatrix4 RotateZ(float turns) {
    const double a = double(turns) * 2.0 * 3.14159265358979323846;
    TMatrix4 r = Identity();
    r.M[0][0] = float(std::cos(a));
    r.M[0][1] = float(std::sin(a));
    r.M[1][0] = -float(std::sin(a));
    r.M[1][1] = float(std::cos(a));
    return r;
  }

  TMatrix4 operator*(const TMatrix4& b) const {
    TMatrix4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float s = 0.0f;
        for (int k = 0; k < 4; ++k) s += M[i][k] * b.M[k][j];
        r.M[i][j] = s;
      }
    return r;
  }
  bool operator==(const TMatrix4&) const = default;

  // The point (x, y, 0, 1) through the matrix.
  void Apply(float x, float y, float& ox, float& oy) const {
    ox = x * M[0][0] + y * M[1][0] + M[3][0];
    oy = x * M[0][1] + y * M[1][1] + M[3][1];
  }
};

}  // namespace kel
