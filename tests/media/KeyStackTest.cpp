// Layer groups: how layers inherit the state of the group layers above them.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "media/KeyStack.h"

namespace kel {
namespace {

// The test name suffix is taken from the case's own name field.
template <class P>
std::string CaseName(const ::testing::TestParamInfo<P>& i) {
  return i.param.name;
}

// A key with offset dx1, the same scale on all three axes, ZPers 1, full alpha and white MulColor,
// so each test sets only the fields it checks.
TCMOTOutputKey Out(float dx1, float dx2 = 1, TCMOTBlendMethod12 method = amBlend) {
  TCMOTOutputKey o;
  o.dx1 = dx1;
  o.dx2 = o.dy2 = o.dz2 = dx2;
  o.ZPers = 1;
  o.Alpha = 255;
  o.MulColor = 0xFFFFFFFF;
  o.BlendMethod = method;
  return o;
}

// Positions, priority, turns, seek time and sx1 add (10 + 5 = 15, 3 + 1 = 4, 0.25 + 0.25 = 0.5).
// Scales multiply (2 * 1.5 = 3). Colours mix channel by channel: red 0xF0 + 0x20 saturates at
// 0xFF, and MulColor green 0x80 * 0xFF / 255 stays 0x80.
TEST(KeyStack, ComposeAddsMultipliesAndMixesColours) {
  TCMOTOutputKey parent = Out(10, 2);
  parent.dy1 = -4, parent.dz1 = 1, parent.dy2 = 0.5f, parent.dz2 = 1;
  parent.pri1 = 3, parent.drZ = 0.25f, parent.ZPers = 2;
  parent.sx1 = 5, parent.sx2 = 7, parent.SeekTime1 = 100;
  parent.AddColor = 0x00F00010, parent.MulColor = 0x00FF8000;
  parent.Alpha = 128, parent.Alpha2 = 100, parent.ImageNo1 = 2, parent.MotionNo1 = 1;

  TCMOTOutputKey child = Out(5, 1.5f);
  child.dy1 = 4, child.dy2 = 2, child.dz2 = 1, child.pri1 = 1, child.drZ = 0.25f;
  child.sx1 = 1, child.sx2 = 1, child.SeekTime1 = 20;
  child.AddColor = 0x00200020, child.MulColor = 0x00FFFF80;
  child.Alpha2 = 51, child.ImageNo1 = 1;

  // Version 12 also adds sx2 (7 + 1 = 8), ImageNo1 (2 + 1 = 3) and MotionNo1, and multiplies
  // Alpha2 (100 * 51 / 255 = 20).
  for (int32_t version : {11, 12}) {
    SCOPED_TRACE(version);
    TCMOTOutputKey o = child;
    TKeyStack::Compose(o, parent, version);
    EXPECT_FLOAT_EQ(o.dx1, 15);
    EXPECT_FLOAT_EQ(o.dy1, 0);
    EXPECT_FLOAT_EQ(o.dz1, 1);
    EXPECT_FLOAT_EQ(o.dx2, 3);
    EXPECT_FLOAT_EQ(o.dy2, 1);
    EXPECT_FLOAT_EQ(o.pri1, 4);
    EXPECT_FLOAT_EQ(o.drZ, 0.5f);
    EXPECT_FLOAT_EQ(o.ZPers, 2);
    EXPECT_FLOAT_EQ(o.sx1, 6);
    EXPECT_EQ(o.SeekTime1, 120);
    EXPECT_EQ(o.AddColor, 0x00FF0030u);  // saturating per channel
    EXPECT_EQ(o.MulColor, 0x00FF8000u);
    EXPECT_EQ(o.Alpha, 128);
    // Only layers of newer files inherit the other corners, images, motions and Alpha2.
    EXPECT_FLOAT_EQ(o.sx2, version > 11 ? 8 : 1);
    EXPECT_EQ(o.ImageNo1, version > 11 ? 3 : 1);
    EXPECT_EQ(o.MotionNo1, version > 11 ? 1 : 0);
    EXPECT_EQ(o.Alpha2, version > 11 ? 20 : 51);
  }
}

// INT32_MAX + 1 must wrap to INT32_MIN, and INT32_MIN + (-1) to INT32_MAX, rather than clamp.
TEST(KeyStack, WholeNumbersWrapInsteadOfOverflowing) {
  TCMOTOutputKey o = Out(0), l = Out(0);
  o.SeekTime1 = 2147483647, l.SeekTime1 = 1;
  o.ImageNo2 = -2147483647 - 1, l.ImageNo2 = -1;
  TKeyStack::Compose(o, l, 12);
  EXPECT_EQ(o.SeekTime1, -2147483647 - 1);
  EXPECT_EQ(o.ImageNo2, 2147483647);
}

struct StackStep {
  TCMOTLayerType type;
  TCMOTOutputKey in;
  float dx1, dx2;  // after Apply
};

struct StackCase {
  const char* name;
  std::vector<StackStep> steps;
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

// In ReleaseClosesGroup the release layer still inherits (2 + 10 = 12) before the group closes, so
// the next layer keeps its own 3. Groups drawn as amRect or amParticleBox hand down offsets but
// not size. Type 9 inherits like a normal layer and opens no group, so both later layers get 11.
const StackCase StackCases[] = {
    {"NormalWithoutGroup", {{atNormal, Out(7), 7, 1}, {atRelease, Out(1), 1, 1}, {atNormal, Out(2), 2, 1}}},
    {"ReleaseClosesGroup",
     {{atAdd, Out(10), 10, 1}, {atNormal, Out(1), 11, 1}, {atRelease, Out(2), 12, 1}, {atNormal, Out(3), 3, 1}}},
    {"NestedGroups",
     {{atAdd, Out(10), 10, 1},
      {atAdd, Out(5), 15, 1},
      {atNormal, Out(1), 16, 1},
      {atRelease, Out(0), 15, 1},
      {atNormal, Out(1), 11, 1}}},
    {"GroupSizeScales", {{atAdd, Out(0, 3), 0, 3}, {atNormal, Out(0, 2), 0, 6}}},
    {"SizedRectGroupDoesNotScale",
     {{atAdd, Out(0, 3, amRect), 0, 3}, {atNormal, Out(0, 2), 0, 2}, {atRelease, Out(0, 1), 0, 1}}},
    {"ParticleGroupDoesNotScale", {{atAdd, Out(0, 3, amParticleBox), 0, 3}, {atNormal, Out(0, 2), 0, 2}}},
    {"UnknownTypeActsAsNormal",
     {{atAdd, Out(10), 10, 1}, {static_cast<TCMOTLayerType>(9), Out(1), 11, 1}, {atNormal, Out(1), 11, 1}}},
};

class KeyStackTable : public ::testing::TestWithParam<StackCase> {};

// One stack is carried through all steps of a case, always with file version 12.
TEST_P(KeyStackTable, Sequence) {
  TKeyStack stack;
  int i = 0;
  for (const StackStep& s : GetParam().steps) {
    TCMOTOutputKey o = s.in;
    stack.Apply(s.type, 12, o);
    EXPECT_FLOAT_EQ(o.dx1, s.dx1) << "step " << i;
    EXPECT_FLOAT_EQ(o.dx2, s.dx2) << "step " << i;
    ++i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KeyStackTable, ::testing::ValuesIn(StackCases), CaseName<KeyStackTable::ParamType>);

// Each atAdd layer gets its own 1 plus one for every stored group above it, until MaxLevels groups
// are stored; later pushes are dropped, so the value stops at MaxLevels + 1 and a child gets
// MaxLevels.
TEST(KeyStack, FullStackStoresNothing) {
  TKeyStack stack;
  for (int i = 0; i < TKeyStack::MaxLevels + 3; ++i) {
    TCMOTOutputKey o = Out(1);
    stack.Apply(atAdd, 12, o);
    EXPECT_FLOAT_EQ(o.dx1, static_cast<float>(std::min(i + 1, TKeyStack::MaxLevels + 1))) << i;
  }
  EXPECT_EQ(stack.FCount, TKeyStack::MaxLevels);
  TCMOTOutputKey child = Out(0);
  stack.Apply(atNormal, 12, child);
  EXPECT_FLOAT_EQ(child.dx1, TKeyStack::MaxLevels);
}

// The point (x, y, 0) through a row-vector matrix.
void Apply(const std::array<float, 16>& m, float x, float y, float& ox, float& oy) {
  // Row-vector form: the x and y rows of the matrix scale and turn, and row 3 (m[12], m[13])
  // moves.
  ox = x * m[0] + y * m[4] + m[12];
  oy = x * m[1] + y * m[5] + m[13];
}

// A composite layer keeps its own values; its children get its transform as a matrix instead of
// added offsets, scales and turns.
TEST(KeyStack, CompositeHandsItsTransformDownAsAMatrix) {
  TKeyStack stack;
  TCMOTOutputKey group = Out(10, 2);
  group.dy2 = 1;
  group.drZ = 0.25f;  // a quarter turn
  stack.Apply(atComposite, 12, group);
  EXPECT_FLOAT_EQ(group.dx1, 10);  // the layer itself keeps its values
  EXPECT_FALSE(group.HasParentMatrix);

  TCMOTOutputKey child = Out(5, 1.5f);
  stack.Apply(atNormal, 12, child);
  EXPECT_FLOAT_EQ(child.dx1, 5);  // not added a second time
  EXPECT_FLOAT_EQ(child.dx2, 1.5f);
  EXPECT_FLOAT_EQ(child.drZ, 0);
  ASSERT_TRUE(child.HasParentMatrix);
  float x, y;
  Apply(child.parentmatrix, 1, 0, x, y);  // scaled to (2, 0), turned to (0, 2), moved by 10
  EXPECT_NEAR(x, 10, 1e-5);
  EXPECT_NEAR(y, 2, 1e-5);

  // A composite inside it: its own move first, then the outer transform.
  TCMOTOutputKey inner = Out(0);
  inner.dy1 = 3;
  // The inner composite's matrix is its own move followed by the outer scale, turn and move: (0,
  // 3) stays (0, 3) under scale y 1, turns to (-3, 0), and moves to (7, 0).
  stack.Apply(atComposite, 12, inner);
  TCMOTOutputKey grandchild = Out(0);
  stack.Apply(atNormal, 12, grandchild);
  ASSERT_TRUE(grandchild.HasParentMatrix);
  Apply(grandchild.parentmatrix, 0, 0, x, y);  // (0, 3) turned to (-3, 0), moved to (7, 0)
  EXPECT_NEAR(x, 7, 1e-5);
  EXPECT_NEAR(y, 0, 1e-5);
}

TEST(KeyStack, RotationOrderFollowsRotateCalc) {
  TCMOTOutputKey o = Out(0);
  o.drX = 0.25f, o.drZ = 0.25f;
  o.RotateCalc = 0;  // X then Z
  const auto xz = CompositeMatrix(o);
  o.RotateCalc = 4;  // Z then X
  const auto zx = CompositeMatrix(o);
  o.RotateCalc = 77;  // unknown orders act as 0
  // RotateCalc 77 must give exactly the same matrix as order 0.
  EXPECT_EQ(CompositeMatrix(o), xz);
  // The unit X vector: X first leaves it, Z turns it to Y.  Z first turns it
  // to Y, then X turns Y to Z.
  EXPECT_NEAR(xz[1], 1, 1e-6);
  EXPECT_NEAR(zx[2], 1, 1e-6);
}

// Six layers are read at time 10, so the keys at 500 have not started; results show which layers
// are evaluated and how the group state flows between them.
TEST(KeyStack, EvaluatesLayersOfThePlayingMotion) {
  auto key = [](int32_t time, TCMOTBlendMethod12 method, int32_t dx1) {
    TCMOTKey20 k;
    k.Time = time, k.BlendMethod = method, k.dx1 = dx1, k.dx2 = k.dy2 = k.dz2 = 100, k.Alpha = 255;
    return k;
  };
  auto layer = [](TCMOTLayerType type, TCMOTKey20 k) {
    TCMOTLayer10 l;
    l.LayerType = type;
    l.Key = {k};
    l.FLoadVersion = 23;
    return l;
  };
  TCelMotion anim;
  anim.Data = std::make_shared<TCMOTData10>();
  anim.Data->Motion.emplace_back();
  anim.Data->Motion[0].Layer = {
      layer(atAdd, key(0, amNone, 10)),        // group without a picture of its own
      layer(atNormal, key(0, amBlend, 1)),     // 11
      layer(atNormal, key(0, amNone, 1)),      // draws nothing, not evaluated
      layer(atRelease, key(500, amBlend, 1)),  // no key yet: an all-zero state, closes the group
      layer(atNormal, key(0, amBlend, 1)),     // outside the group again
      layer(atNormal, key(500, amBlend, 1)),   // no key yet
  };
  TCelMotionPlay play(anim);
  play.TimeMove(10);
  TKeyStack stack;
  TCMOTOutputKey out;
  // Layer 0 opens a group with dx1 10 and draws nothing itself.
  ASSERT_TRUE(KeyStackEvaluate(play, 0, stack, out));
  EXPECT_FLOAT_EQ(out.dx1, 10);
  ASSERT_TRUE(KeyStackEvaluate(play, 1, stack, out));
  EXPECT_FLOAT_EQ(out.dx1, 11);
  // An amNone normal layer gives false and changes nothing.
  EXPECT_FALSE(KeyStackEvaluate(play, 2, stack, out));
  // The release layer with no active key is still evaluated so it can close the group: an all-zero
  // state plus the group's 10, with amNone, and the stack empty afterwards.
  ASSERT_TRUE(KeyStackEvaluate(play, 3, stack, out));
  EXPECT_EQ(out.BlendMethod, amNone);
  EXPECT_FLOAT_EQ(out.dx1, 10);
  EXPECT_EQ(out.LayerNo, 3);
  EXPECT_EQ(stack.FCount, 0);
  ASSERT_TRUE(KeyStackEvaluate(play, 4, stack, out));
  EXPECT_FLOAT_EQ(out.dx1, 1);
  // Layer 5 has no active key yet, and index 6 is past the last layer; both give false.
  EXPECT_FALSE(KeyStackEvaluate(play, 5, stack, out));
  EXPECT_FALSE(KeyStackEvaluate(play, 6, stack, out));
}

}  // namespace
}  // namespace kel
