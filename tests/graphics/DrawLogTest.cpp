/*
 * Checks the drawing-log helpers. ClassifyEntry says whether an entry hides, partly shows or
 * leaves alone what lies below it. CoversRect tests whether a quad covers a band, and
 * Transform3Dto2D projects and back-face culls. TDrawLogStack sorts, caps and recycles entries in
 * blocks, while TCellDrawTransformStack merges the levels pushed on it into an entry. Quad builds
 * the axis-aligned quads these checks use.
 */
#include <gtest/gtest.h>

#include "graphics/ARGB8888.h"
#include "graphics/CellDrawTransformStack.h"
#include "graphics/DrawLog.h"
#include "graphics/DrawLogStack.h"

namespace kel {
namespace {

T3DPolygonData Quad(float x1, float y1, float x2, float y2) {
  T3DPolygonData p;
  // Corners go (x1,y1), (x2,y1), (x2,y2), (x1,y2); with x1 < x2 and y1 < y2 this runs clockwise on
  // a y-down screen, which the culling checks rely on.
  const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
  for (int i = 0; i < 4; ++i) p.x[i] = xs[i], p.y[i] = ys[i];
  return p;
}

TEST(DrawLog, ClassifiesWhatAnEntryDoesBelowIt) {
  TARGB8888 picture;
  struct TCase {
    const char* What;
    uint32_t Method, Blend, Alpha, Add, Mul;
    bool Source, SourceAlpha;
    TEntryEffect Expected;
  };
  // Each row varies an alpha-blended polygon on one or two points; the expected effect shows which
  // of method, blend mode, alpha, add and multiply colours, source and source alpha ClassifyEntry
  // reads.
  const TCase cases[] = {
      {"alpha 0", alPolygon, alAlpha, 0, 0, 0xFFFFFF, true, false, eeNone},
      {"other method", alPolygonMosaic, alAlpha, 255, 0, 0xFFFFFF, true, false, eeNormal},
      {"opaque picture", alPolygon, alAlpha, 255, 0, 0xFFFFFF, true, false, eeOpaque},
      {"picture with alpha", alPolygon, alAlpha, 255, 0, 0xFFFFFF, true, true, eeNormal},
      {"half alpha", alPolygon, alPut, 128, 0, 0xFFFFFF, true, false, eeNormal},
      {"white added over", alPolygon, alAdd, 255, 0xFFFFFF, 0xFFFFFF, true, false, eeOpaque},
      {"some added over", alPolygon, alAdd, 255, 0x808080, 0xFFFFFF, true, false, eeNormal},
      {"multiplied by black", alPolygon, alModulate, 255, 0, 0, true, false, eeOpaque},
      {"overlay", alPolygon, alOverlay, 255, 0, 0xFFFFFF, true, false, eeNormal},
      {"fill", alPolygon, alAlpha, 255, 0, 0x123456, false, false, eeOpaque},
      {"white fill screened", alPolygon, alScreen, 255, 0x808080, 0x7F7F7F, false, false, eeOpaque},
      {"grey fill screened", alPolygon, alScreen, 255, 0, 0x7F7F7F, false, false, eeNormal},
      {"black fill multiplied", alPolygon, alLow, 255, 0, 0, false, false, eeOpaque},
  };
  for (const TCase& c : cases) {
    TDrawLogCmpData e;
    e.Method = c.Method;
    e.BlendMode = c.Blend;
    e.Alpha = c.Alpha;
    e.AddColor = c.Add;
    e.MulColor = c.Mul;
    // No source marks a plain fill; whether the picture has alpha is passed to ClassifyEntry
    // separately.
    e.src1 = c.Source ? &picture : nullptr;
    EXPECT_EQ(ClassifyEntry(e, c.SourceAlpha), c.Expected) << c.What;
  }
}

TEST(DrawLog, CoverOfABand) {
  // A band 0..800 x 100..199.
  EXPECT_TRUE(CoversRect(Quad(-1, 99, 801, 200), 0, 100, 800, 199));
  EXPECT_FALSE(CoversRect(Quad(0, 120, 800, 199), 0, 100, 800, 199));   // misses the top rows
  EXPECT_FALSE(CoversRect(Quad(0, 100, 500, 199), 0, 100, 800, 199));   // too narrow
  T3DPolygonData turned;  // a diamond over the band: its corners stick out
  const float xs[4] = {400, 800, 400, 0}, ys[4] = {-100, 150, 400, 150};
  for (int i = 0; i < 4; ++i) turned.x[i] = xs[i], turned.y[i] = ys[i];
  EXPECT_FALSE(CoversRect(turned, 0, 100, 800, 199));
  // A larger diamond: a band corner such as (0, 100) gives 400/1000 + 50/1000 = 0.45 ≤ 1, so every
  // corner lies inside.
  const float bx[4] = {400, 1400, 400, -600}, by[4] = {-850, 150, 1150, 150};
  for (int i = 0; i < 4; ++i) turned.x[i] = bx[i], turned.y[i] = by[i];
  EXPECT_TRUE(CoversRect(turned, 0, 100, 800, 199));
}

TEST(DrawLog, ProjectionAndCulling) {
  T3DPolygonData flat = Quad(100, 100, 300, 200);
  T3DPolygonData p = flat;
  // Mode 0 with the default z leaves the points where they were.
  EXPECT_TRUE(Transform3Dto2D(p, 0, 400, 300));
  EXPECT_EQ(p, flat);
  // Offsets from the centre (400, 300) halve: x 100 → 400 - 300 / 2 = 250, and y 200 → 300 - 100 /
  // 2 = 250.
  for (float& z : p.z) z = 2000;  // twice as far: half as far from the centre
  EXPECT_TRUE(Transform3Dto2D(p, 0, 400, 300));
  EXPECT_FLOAT_EQ(p.x[0], 250);
  EXPECT_FLOAT_EQ(p.y[2], 250);
  p = flat;
  for (float& z : p.z) z = 5;  // every corner behind the viewer
  EXPECT_FALSE(Transform3Dto2D(p, 0, 400, 300));
  // Clockwise on screen (y down): hidden by mode 2, shown by mode 1; a
  // mirrored copy the other way round.
  p = flat;
  EXPECT_TRUE(Transform3Dto2D(p, 1, 400, 300));
  EXPECT_FALSE(Transform3Dto2D(p, 2, 400, 300));
  T3DPolygonData mirrored = Quad(300, 100, 100, 200);
  EXPECT_FALSE(Transform3Dto2D(mirrored, 1, 400, 300));
  EXPECT_TRUE(Transform3Dto2D(mirrored, 2, 400, 300));
}

TDrawLog Entry(int32_t pri, int32_t pos, int32_t idx) {
  TDrawLog r;
  r.Cmp.PriZ = pri, r.Cmp.PosZ = pos, r.Cmp.IdxZ = idx;
  return r;
}

TEST(DrawLogStack, OrderCapacityAndReuse) {
  // The capacity of 300 takes 5 blocks in the check below, which fits 64 entries per block
  // (ceil(300 / 64) = 5).
  TDrawLogStack log(64, 300, 3);
  const TDrawLog entries[] = {Entry(5, 0, 0), Entry(1, 10, 1), Entry(1, 30, 2), Entry(1, 10, 3), Entry(-2, 0, 4)};
  for (const TDrawLog& e : entries) ASSERT_TRUE(log.Add(e));
  log.Sort();
  // Sorted by PriZ ascending, then PosZ descending, with equal keys kept in IdxZ order: -2 first,
  // then priority 1 as pos 30, 10 (idx 1), 10 (idx 3), then 5.
  const int32_t order[] = {4, 2, 1, 3, 0};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(log.Get(i).Cmp.IdxZ, order[i]) << i;
  // Full: further entries are dropped.
  log.Init();
  for (int32_t i = 0; i < 300; ++i) ASSERT_TRUE(log.Add(Entry(0, 0, i)));
  EXPECT_FALSE(log.Add(Entry(0, 0, 300)));
  EXPECT_EQ(log.Count(), 300);
  EXPECT_EQ(log.CellCount(), 5);
  // Blocks stay for reuse, and go once a whole compaction period (three
  // frames here) found them unused.
  log.Init();
  EXPECT_EQ(log.CellCount(), 5);
  // Six frames with one entry each leave four blocks idle across two full periods, and only one
  // block stays.
  for (int k = 0; k < 6; ++k) {
    ASSERT_TRUE(log.Add(Entry(0, 0, 0)));
    log.Init();
  }
  EXPECT_EQ(log.CellCount(), 1);
}

TEST(DrawLogStack, FramesCompareFieldByField) {
  TDrawLogStack a(64, 100, 600), b(64, 100, 600);
  TDrawLog e = Entry(1, 2, 3);
  e.Cmp.poly = Quad(1, 2, 3, 4);
  e.Cmp.Src1ID = 77;
  ASSERT_TRUE(a.Add(e));
  ASSERT_TRUE(b.Add(e));
  EXPECT_TRUE(a.SameAs(b));
  b.Get(0).Cmp.Src1ID = 78;  // the picture changed
  EXPECT_FALSE(a.SameAs(b));
  b.Get(0).Cmp.Src1ID = 77;
  // A single texture coordinate is enough for SameAs to tell the frames apart.
  b.Get(0).Cmp.poly.ty2[3] = 0.5f;
  EXPECT_FALSE(a.SameAs(b));
  // An emptied frame differs from one that holds an entry.
  b.Init();
  EXPECT_FALSE(a.SameAs(b));
}

TEST(CellDrawTransformStack, LevelsCombineAndApply) {
  TCellDrawTransformStack t;
  // The size sets the centre (400, 300) about which the turn level rotates.
  t.SetSize(800, 600);
  TDrawLogCmpData move;
  move.poly.x[0] = 10, move.poly.y[0] = 20, move.poly.z[0] = 0;
  move.poly.x[1] = move.poly.y[1] = move.poly.z[1] = 1;
  move.Alpha = 128, move.MulColor = 0xFFFFFF, move.AddColor = 0x100000;
  move.BlendMode = alPass, move.TexFilter1 = alTexPass;
  TDrawLogCmpData turn = move;
  turn.poly.x[0] = 5, turn.poly.y[0] = 0;
  turn.poly.x[2] = 0.25f;  // a quarter turn
  turn.Alpha = 255, turn.MulColor = 0x808080, turn.AddColor = 0xF00000;
  turn.BlendMode = alAdd;
  t.Push(move);
  t.Push(turn);
  EXPECT_EQ(t.Depth(), 2);
  TDrawLogCmpData e;
  e.poly = Quad(400, 300, 410, 300);
  e.Alpha = 255, e.MulColor = 0xFFFFFF, e.AddColor = 0, e.BlendMode = alAlpha, e.TexFilter1 = alTexLinear;
  t.Apply(e);
  // (400, 300) moved by (15, 20), then turned about (400, 300): a quarter
  // turn takes (+15, +20) to (+20, -15).
  EXPECT_NEAR(e.poly.x[0], 420, 1e-3);
  EXPECT_NEAR(e.poly.y[0], 285, 1e-3);
  // Alpha 128 * 255 / 255 = 128; multiply 0xFFFFFF by 0x808080 gives 0x808080; add 0x10 + 0xF0 =
  // 0x100 in red clamps to 0xFF; the blend mode comes from the alAdd level, and alTexPass keeps
  // the entry's own filter.
  EXPECT_EQ(e.Alpha, 128u);
  EXPECT_EQ(e.MulColor, 0x808080u);
  EXPECT_EQ(e.AddColor, 0xFF0000u);
  EXPECT_EQ(e.BlendMode, uint32_t(alAdd));
  EXPECT_EQ(e.TexFilter1, uint32_t(alTexLinear));
  t.Pop();
  t.Pop();
  // Popping an empty stack is ignored.
  t.Pop();  // nothing left: no effect
  EXPECT_EQ(t.Depth(), 0);
  TDrawLogCmpData same = e;
  t.Apply(same);
  EXPECT_EQ(same, e);
  // Pushes past Capacity are dropped, so the depth stops at Capacity.
  for (int i = 0; i < TCellDrawTransformStack::Capacity + 5; ++i) t.Push(move);
  EXPECT_EQ(t.Depth(), TCellDrawTransformStack::Capacity);
}

}  // namespace
}  // namespace kel
