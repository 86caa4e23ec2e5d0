#include "graphics/ARGB8888CellDraw.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "graphics/MultiCoreThreadManager.h"

namespace kel {
namespace {

constexpr int32_t kW = 160, kH = 350;  // four bands, the last 50 rows high

// One recorded request of a scene, replayable into any composer.
struct TOp {
  enum { Blend, Stretch, Turned, Fill, Mask, MaskPoly, Push, Pop } Kind;
  int32_t Pic, PriZ;
  float X, Y, W, H, Angle;
  uint32_t Alpha, Add, Mul;
  int32_t BlendMode, Filter;
};

struct TScene {
  std::vector<std::unique_ptr<TARGB8888>> Pictures;
  std::vector<TOp> Ops;

  void Replay(TARGB8888CellDraw& c) const {
    for (const TOp& o : Ops) {
      const TARGB8888* p = Pictures[size_t(o.Pic)].get();
      switch (o.Kind) {
        case TOp::Blend:
          c.Blend(int32_t(o.X), int32_t(o.Y), 0, 0, p->Width(), p->Height(), o.PriZ, p, o.Alpha, o.Add, o.Mul,
                  o.BlendMode);
          break;
        case TOp::Stretch:
          c.StrBlend(o.X, o.Y, o.X + o.W, o.Y + o.H, 0, 0, p->Width(), p->Height(), o.PriZ, p, o.Alpha, o.Add, o.Mul,
                     o.BlendMode, o.Filter);
          break;
        case TOp::Turned: {
          TALSGPolyData pd;
          const float dx[4] = {-o.W, o.W, o.W, -o.W}, dy[4] = {-o.H, -o.H, o.H, o.H};
          const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
          for (int i = 0; i < 4; ++i) {
            pd.x[i] = o.X + dx[i] * std::cos(o.Angle) - dy[i] * std::sin(o.Angle);
            pd.y[i] = o.Y + dx[i] * std::sin(o.Angle) + dy[i] * std::cos(o.Angle);
            pd.tx[i] = us[i], pd.ty[i] = vs[i];
          }
          c.Polygon(pd, o.PriZ, o.X, p, o.Alpha, o.Add, o.Mul, o.BlendMode, o.Filter);
          break;
        }
        case TOp::Fill:
          c.RectBlend(int32_t(o.X), int32_t(o.Y), int32_t(o.X + o.W), int32_t(o.Y + o.H), o.PriZ,
                      o.Alpha << 24 | o.Mul, o.BlendMode);
          break;
        case TOp::Mask: c.ScreenMaskFill(o.PriZ, 0, o.Alpha); break;
        case TOp::MaskPoly: {
          TALSGPolyData pd;
          const float xs[4] = {o.X, o.X + o.W, o.X + o.W, o.X}, ys[4] = {o.Y, o.Y, o.Y + o.H, o.Y + o.H};
          for (int i = 0; i < 4; ++i) pd.x[i] = xs[i], pd.y[i] = ys[i], pd.tx[i] = i == 1 || i == 2, pd.ty[i] = i >= 2;
          c.Polygon(pd, o.PriZ, 0, p, o.Alpha, 0, 0xFFFFFF, alPut, alTexPoint, true);
          break;
        }
        case TOp::Push:
          c.Transform(o.PriZ, 0, o.X, o.Y, 0, 1 + o.W, 1 + o.W, 1, o.Angle, o.Alpha, o.Add, o.Mul, alPass, alTexPass);
          break;
        case TOp::Pop: c.TransformReturn(o.PriZ, 0); break;
      }
    }
  }
};

void RandomPixels(TARGB8888& p, std::mt19937& rng) {
  TALSGBitmap& b = *p.BMP();
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) b.SetPixel(x, y, (rng() % 4 == 0) ? rng() & 0x00FFFFFF : rng());
  b.MakeBorder();
  p.MakeAlphaScanline();
  p.IDRefresh();
}

TOp RandomOp(std::mt19937& rng, int32_t pictures) {
  std::uniform_real_distribution<float> x(-40, kW + 20), y(-40, kH + 20), s(4, 90), a(0, 6.283f);
  TOp o{};
  o.Kind = decltype(o.Kind)(rng() % 8);
  o.Pic = int32_t(rng() % uint32_t(pictures));
  o.PriZ = int32_t(rng() % 5);
  o.X = x(rng), o.Y = y(rng), o.W = s(rng), o.H = s(rng), o.Angle = a(rng);
  o.Alpha = rng() % 3 == 0 ? 255 : rng() % 256;
  o.Add = rng() % 2 ? 0 : rng() & 0x3F3F3F;
  o.Mul = rng() % 2 ? 0xFFFFFF : rng() & 0xFFFFFF;
  const int32_t blends[] = {alAlpha, alPut, alAdd, alScreen, alModulate, alOverlay};
  o.BlendMode = blends[rng() % 6];
  o.Filter = rng() % 2 ? alTexLinear : alTexPoint;
  if (o.Kind == TOp::Push) o.W = float(rng() % 3) / 10, o.Angle = float(rng() % 4) / 16;
  return o;
}

// parity: only rows y with (y & 1) == parity are compared (-1: all).
bool SameFrame(const TARGB8888& a, const TARGB8888& b, int32_t* where, int32_t parity = -1) {
  for (int32_t y = 0; y < kH; ++y) {
    if (parity >= 0 && (y & 1) != parity) continue;
    for (int32_t x = 0; x < kW; ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) {
        *where = y * 1000 + x;
        return false;
      }
  }
  return true;
}

// The composer's key property: redrawing only the bands whose share of the
// log changed gives, frame after frame, exactly the picture a full redraw of
// the same log gives.  Scenes move, pictures change, masks and transforms
// come and go; with and without the worker pool.  Interlaced, every frame
// draws the rows of one parity, and those rows equal a full redraw.
TEST(ARGB8888CellDraw, BandRedrawEqualsFullRedraw) {
  TMultiCoreThreadManager pool(3, false);
  struct TRun {
    TMultiCoreThreadManager* Pool;
    bool Interlace;
  };
  for (const TRun run : {TRun{nullptr, false}, TRun{&pool, false}, TRun{&pool, true}}) {
    TMultiCoreThreadManager* usePool = run.Pool;
    std::mt19937 rng(run.Interlace ? 97 : usePool ? 99 : 98);
    TScene scene;
    for (int i = 0; i < 4; ++i) {
      scene.Pictures.push_back(std::make_unique<TARGB8888>());
      ASSERT_TRUE(scene.Pictures.back()->SetSize(8 + int32_t(rng() % 40), 8 + int32_t(rng() % 40), 0));
      RandomPixels(*scene.Pictures.back(), rng);
    }
    for (int i = 0; i < 12; ++i) scene.Ops.push_back(RandomOp(rng, 4));
    TARGB8888CellDraw banded(usePool);
    banded.SetSize(kW, kH);
    int32_t redrawn = 0;
    for (int frame = 0; frame < 60; ++frame) {
      // A few changes per frame, often none.
      switch (rng() % 5) {
        case 0: scene.Ops[rng() % scene.Ops.size()] = RandomOp(rng, 4); break;
        case 1: RandomPixels(*scene.Pictures[rng() % 4], rng); break;
        case 2: scene.Ops[rng() % scene.Ops.size()].Y += 7; break;
        default: break;
      }
      scene.Replay(banded);
      banded.Rendering(0xFF202020, run.Interlace);
      redrawn += banded.CellRefreshCount();
      TARGB8888CellDraw full(usePool);
      full.SetSize(kW, kH);
      scene.Replay(full);
      full.Rendering(0xFF202020, false);
      ASSERT_EQ(full.CellRefreshCount(), full.CellCount());
      int32_t where = 0;
      ASSERT_TRUE(SameFrame(banded.Surface(), full.Surface(), &where,
                            run.Interlace ? banded.InterlaceParity() : -1))
          << "frame " << frame << " pool " << (usePool != nullptr) << " interlace " << run.Interlace
          << " at y*1000+x = " << where;
    }
    // Unchanged frames redrew nothing: far fewer bands than a full redraw
    // (interlaced, a change is drawn on two frames).
    EXPECT_LT(redrawn, 60 * banded.CellCount() * (run.Interlace ? 9 : 3) / (run.Interlace ? 10 : 4));
  }
}

TEST(ARGB8888CellDraw, BandsAndRedrawCounts) {
  struct TCase {
    int32_t W, H, Cells;
  };
  for (const TCase c : {TCase{800, 600, 6}, TCase{1280, 720, 8}, TCase{10, 1, 1}}) {
    TARGB8888CellDraw d;
    d.SetSize(c.W, c.H);
    EXPECT_EQ(d.CellCount(), c.Cells) << c.H;
  }
  TARGB8888 pic;
  ASSERT_TRUE(pic.SetSize(30, 30, 0xFFFF0000));
  TARGB8888CellDraw d;
  d.SetSize(200, 350);
  const auto frame = [&](bool interlace) {
    d.Blend(10, 120, 0, 0, 30, 30, 0, &pic, 255, 0, 0xFFFFFF, alAlpha);  // band 1 only
    d.Rendering(0xFF000000, interlace);
  };
  frame(false);
  EXPECT_EQ(d.CellRefreshCount(), 4);  // first frame: everything
  frame(false);
  EXPECT_EQ(d.CellRefreshCount(), 0);  // a static scene redraws nothing
  EXPECT_TRUE(d.GetBltSkip(false));
  pic.IDRefresh();  // the picture changed: exactly its band
  frame(false);
  EXPECT_EQ(d.CellRefreshCount(), 1);
  EXPECT_TRUE(d.CellRedrawn(1));
  int32_t y1, y2;
  d.GetBltRect(false, y1, y2);
  EXPECT_EQ(y1, 100);
  EXPECT_EQ(y2, 200);
  // Interlaced, a change is redrawn on two frames in a row.
  pic.IDRefresh();
  frame(true);
  EXPECT_EQ(d.CellRefreshCount(), 1);
  frame(true);
  EXPECT_EQ(d.CellRefreshCount(), 1);
  frame(true);
  EXPECT_EQ(d.CellRefreshCount(), 0);
  // One motion-blur request with three blur frames: averaged three times.
  d.SetMotionBlurFrame(3);
  pic.IDRefresh();
  d.MotionBlur();
  int blurred = 0;
  for (int i = 0; i < 6; ++i) {
    frame(false);
    blurred += d.CellRedrawn(1) ? 1 : 0;
  }
  EXPECT_EQ(blurred, 4);  // three blurred frames and the one that ends the blur
}

TEST(ARGB8888CellDraw, DepthOrderAndBackground) {
  TARGB8888 red, blue;
  ASSERT_TRUE(red.SetSize(10, 10, 0xFFFF0000));
  ASSERT_TRUE(blue.SetSize(10, 10, 0xFF0000FF));
  TARGB8888CellDraw d;
  d.SetSize(40, 40);
  // Equal PriZ: larger PosZ first, so the later-drawn (smaller) is on top.
  TALSGPolyData pd;
  const float xs[4] = {-0.5f, 9.5f, 9.5f, -0.5f}, ys[4] = {-0.5f, -0.5f, 9.5f, 9.5f};
  for (int i = 0; i < 4; ++i) pd.x[i] = xs[i], pd.y[i] = ys[i], pd.tx[i] = i == 1 || i == 2, pd.ty[i] = i >= 2;
  d.Polygon(pd, 1, 1.0, &red, 255, 0, 0xFFFFFF, alPut, alTexPoint);
  d.Polygon(pd, 1, 5.0, &blue, 255, 0, 0xFFFFFF, alPut, alTexPoint);
  d.Rendering(0xFF00FF00, false);
  EXPECT_EQ(d.Surface().GetPixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(d.Surface().GetPixel(20, 20), 0xFF00FF00u);
  // Equal PriZ and PosZ: the order recorded.
  d.Polygon(pd, 1, 1.0, &red, 255, 0, 0xFFFFFF, alPut, alTexPoint);
  d.Polygon(pd, 1, 1.0, &blue, 255, 0, 0xFFFFFF, alPut, alTexPoint);
  d.Rendering(0xFF00FF00, false);
  EXPECT_EQ(d.Surface().GetPixel(5, 5), 0xFF0000FFu);
  // Entries at or beyond drawZ are left out.
  d.Polygon(pd, 7, 1.0, &red, 255, 0, 0xFFFFFF, alPut, alTexPoint);
  d.Rendering(0xFF00FF00, false, 0, 0, 1, 1, alTexPass, 7);
  EXPECT_EQ(d.Surface().GetPixel(5, 5), 0xFF00FF00u);
  // A quad wholly behind the viewer is not drawn.
  T3DPolygonData behind;
  for (int i = 0; i < 4; ++i) behind.x[i] = xs[i], behind.y[i] = ys[i], behind.z[i] = 5;
  d.Polygon3D(behind, 1, 0, &red, 255, 0, 0xFFFFFF, alPut, alTexPoint, 0);
  d.Rendering(0xFF00FF00, false);
  EXPECT_EQ(d.Surface().GetPixel(5, 5), 0xFF00FF00u);
}

// A picture, top half red and bottom half blue, on a quad leaning back
// (top at depth 2000, bottom at 1000).  Drawn whole, the projected
// trapezoid is textured linearly and the colour edge lies half-way down
// it; cut into 1 x 16 quads, the edge moves to where the middle of the
// picture really lands, (cy + (yMid - cy) * 1000 / 1500).  Cutting a flat
// quad changes nothing.
TEST(ARGB8888CellDraw, DividedQuadsBendWithDepth) {
  TARGB8888 pic;
  ASSERT_TRUE(pic.SetSize(16, 16, 0xFF0000FF));
  pic.FillPixel(0, 0, 16, 8, 0xFFFF0000);
  constexpr int32_t W = 200, H = 200;
  const auto edgeRow = [&](int32_t xDiv, int32_t yDiv, float zTop) {
    TARGB8888CellDraw d;
    d.SetSize(W, H);
    T3DPolygonData q;
    const float xs[4] = {20, 180, 180, 20}, ys[4] = {20, 20, 180, 180}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
      q.x[i] = xs[i], q.y[i] = ys[i], q.tx[i] = us[i], q.ty[i] = vs[i];
      q.z[i] = i < 2 ? zTop : 1000;
    }
    d.Polygon3D(q, 1, 0, &pic, 255, 0, 0xFFFFFF, alPut, alTexPoint, 0, xDiv, yDiv);
    d.Rendering(0xFF000000, false);
    int32_t row = -1;
    for (int32_t y = 0; y < H && row < 0; ++y)
      if (d.Surface().GetPixel(W / 2, y) == 0xFF0000FFu) row = y;
    return row;
  };
  // Flat: cutting leaves the edge where it was.
  EXPECT_EQ(edgeRow(1, 1, 1000), 100);
  EXPECT_EQ(edgeRow(3, 2, 1000), 100);
  // Leaning: the projected top edge is at 100 + (20 - 100) / 2 = 60, the
  // bottom at 180; the middle of the picture (y 100, z 1500) at
  // 100 + 0 = 100, the linear middle of the trapezoid at 120.
  const int32_t linear = edgeRow(1, 1, 2000);
  const int32_t bent = edgeRow(1, 16, 2000);
  EXPECT_NEAR(linear, 120, 1);
  EXPECT_NEAR(bent, 100, 2);
  // 4 x 4 = 16 parts are cut, 17 or more are not.
  EXPECT_NEAR(edgeRow(4, 4, 2000), 100, 2);
  EXPECT_NEAR(edgeRow(1, 17, 2000), 120, 1);
}

// Callback mode draws the whole log at once, calling back after every
// entry drawn; the frame equals a banded rendering of the same log, the
// device gets every row, and the next banded frame redraws every band.
TEST(ARGB8888CellDraw, CallbackModeDrawsEverythingInOnePass) {
  std::mt19937 rng(7);
  TScene scene;
  for (int i = 0; i < 3; ++i) {
    scene.Pictures.push_back(std::make_unique<TARGB8888>());
    ASSERT_TRUE(scene.Pictures.back()->SetSize(20 + int32_t(rng() % 30), 20 + int32_t(rng() % 30), 0));
    RandomPixels(*scene.Pictures.back(), rng);
  }
  for (int i = 0; i < 10; ++i) scene.Ops.push_back(RandomOp(rng, 3));
  TARGB8888CellDraw banded, once;
  banded.SetSize(kW, kH);
  once.SetSize(kW, kH);
  scene.Replay(banded);
  banded.Rendering(0xFF202020, false);
  // A previous banded frame, so that nothing of it may survive.
  scene.Replay(once);
  once.Rendering(0xFF202020, false);
  scene.Replay(once);
  int calls = 0;
  once.RenderingCallback([&] { ++calls; }, 0xFF202020);
  EXPECT_GT(calls, 1);  // the background and the entries that draw
  int32_t where = 0;
  EXPECT_TRUE(SameFrame(banded.Surface(), once.Surface(), &where)) << where;
  int32_t y1, y2;
  once.GetBltRect(false, y1, y2);
  EXPECT_EQ(y1, 0);
  EXPECT_EQ(y2, kH);
  scene.Replay(once);
  once.Rendering(0xFF202020, false);
  EXPECT_EQ(once.CellRefreshCount(), once.CellCount());
}

TEST(ARGB8888CellDraw, RefreshAreaMarkers) {
  TARGB8888 pic;
  ASSERT_TRUE(pic.SetSize(30, 30, 0xFFFF0000));
  TARGB8888CellDraw d;
  d.SetSize(200, 300);
  d.SetDrawRefreshArea(true);
  d.Rendering(0xFF000000, false);
  d.Blend(100, 150, 0, 0, 30, 30, 0, &pic, 255, 0, 0xFFFFFF, alAlpha);  // band 1 changes
  d.Rendering(0xFF000000, false);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(d.Surface().GetPixel(1, k * 100 + 1), 0xFFFFFFFFu) << k;
  // Band 1 was redrawn: its bar shows; band 2 was not: its track is empty,
  // although it had a bar on the first frame.
  EXPECT_NE(d.Surface().GetPixel(8, 101), 0xFF303030u);
  EXPECT_EQ(d.Surface().GetPixel(8, 201), 0xFF303030u);
}

// The screen transitions: a rule fade and a mosaic composed through the
// log equal the same operations applied to a frame by hand, and a mosaic
// frame stays right when only a band above it changes (its blocks reach
// down into bands whose own share of the log did not change).
TEST(ARGB8888CellDraw, RuleFadeAndMosaicEntries) {
  std::mt19937 rng(11);
  TARGB8888 pic, rule;
  ASSERT_TRUE(pic.SetSize(70, 68, 0));  // rows 30 .. 97: band 0 only
  ASSERT_TRUE(rule.SetSize(kW, kH, 0));
  RandomPixels(pic, rng);
  RandomPixels(rule, rng);
  TMultiCoreThreadManager pool(2, false);
  for (const auto& [fade, level] : {std::pair{128, 0}, std::pair{0, 140}, std::pair{200, 60}}) {
    TARGB8888 frame;
    ASSERT_TRUE(frame.SetSize(kW, kH, 0xFF102030));
    pic.Blend(frame, 20, 30, 0, 0, 70, 68, 0, 0xFFFFFF, 255, alAlpha, 0, kH);
    if (fade > 0) rule.AlphaFadeBlend(frame, 0, 0, 0, 0, kW, kH, fade, 4, false, 0, kH);
    if (level > 0) frame.MosicFadeBlend(frame, 0, 0, kW, kH, level, 255, alAlpha, 0, kH);

    TARGB8888CellDraw d(&pool);
    d.SetSize(kW, kH);
    const auto record = [&] {
      d.Blend(20, 30, 0, 0, 70, 68, 0, &pic, 255, 0, 0xFFFFFF, alAlpha);
      if (fade > 0) d.AlphaFadeBlend(5, 0, &rule, uint32_t(fade), 4, alAlpha);
      if (level > 0) d.MosicFadeBlend(6, 0, 255, level, alAlpha);
    };
    record();
    d.Rendering(0xFF102030, false);
    int32_t where = 0;
    EXPECT_TRUE(SameFrame(frame, d.Surface(), &where)) << fade << "/" << level << " at " << where;
    if (level == 0) continue;
    // The picture, in band 0 only, changes; the mosaic blocks starting at
    // row 96 carry it into band 1.  A full redraw of the log is the reference.
    RandomPixels(pic, rng);
    record();
    d.Rendering(0xFF102030, false);
    TARGB8888CellDraw full;
    full.SetSize(kW, kH);
    full.Blend(20, 30, 0, 0, 70, 68, 0, &pic, 255, 0, 0xFFFFFF, alAlpha);
    if (fade > 0) full.AlphaFadeBlend(5, 0, &rule, uint32_t(fade), 4, alAlpha);
    full.MosicFadeBlend(6, 0, 255, level, alAlpha);
    full.Rendering(0xFF102030, false);
    EXPECT_TRUE(SameFrame(full.Surface(), d.Surface(), &where)) << level << " at " << where;
  }
}

// The frame written out and read into another composer comes back the
// same (lossless formats), opaque; a damaged stream leaves the frame alone.
TEST(ARGB8888CellDraw, FrameFilesRoundTrip) {
  std::mt19937 rng(3);
  TARGB8888 pic;
  ASSERT_TRUE(pic.SetSize(40, 30, 0));
  RandomPixels(pic, rng);
  TARGB8888CellDraw d;
  d.SetSize(120, 150);
  d.Blend(10, 90, 0, 0, 40, 30, 0, &pic, 255, 0, 0xFFFFFF, alAlpha);
  d.Rendering(0xFF336699, false);
  for (int kind = 0; kind < 2; ++kind) {
    TMemoryStream ss;
    std::string error;
    ASSERT_TRUE(kind == 0 ? d.SavePNGToStream(ss, 6, error) : d.SaveBMPToStream(ss, error)) << error;
    TARGB8888CellDraw other;
    other.SetSize(120, 150);
    other.Rendering(0xFF000000, false);
    ss.Seek(0);
    ASSERT_TRUE(kind == 0 ? other.LoadPNGFromStream(ss, error) : other.LoadBMPFromStream(ss, error)) << error;
    for (int32_t y = 0; y < 150; ++y)
      for (int32_t x = 0; x < 120; ++x)
        ASSERT_EQ(other.Surface().GetPixel(x, y), d.Surface().GetPixel(x, y) | 0xFF000000u) << x << "," << y;
    // The loaded frame reaches the device whole at the next composition.
    other.Rendering(0xFF000000, false);
    EXPECT_EQ(other.CellRefreshCount(), other.CellCount());
    TMemoryStream junk(TBytes{1, 2, 3, 4, 5});
    const uint32_t before = other.Surface().GetPixel(5, 5);
    EXPECT_FALSE(other.LoadPNGFromStream(junk, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(other.Surface().GetPixel(5, 5), before);
  }
}

}  // namespace
}  // namespace kel
