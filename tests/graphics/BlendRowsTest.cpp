#include "graphics/BlendRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/ALSGBitmap.h"

namespace kel {
namespace {

// The vector forms, each compared with the scalar one.
struct TForm {
  const char* Name;
  TBlendRowForm Form;
  void (*Alpha)(uint32_t*, const uint32_t*, int32_t);
  void (*Pipeline)(uint32_t*, const uint32_t*, int32_t, const TColorStage&, TALSGBlendMode);
};
const TForm kVectorForms[] = {{"sse2", brSse2, AlphaBlendRowSse2, PipelineBlendRowSse2},
                              {"avx2", brAvx2, AlphaBlendRowAvx2, PipelineBlendRowAvx2}};

class BlendRowForms : public ::testing::TestWithParam<TForm> {
 protected:
  void SetUp() override {
    if (!BlendRowFormSupported(GetParam().Form)) GTEST_SKIP() << GetParam().Name << " not available here";
  }
};
INSTANTIATE_TEST_SUITE_P(Forms, BlendRowForms, ::testing::ValuesIn(kVectorForms),
                         [](const auto& param) { return std::string(param.param.Name); });

// Every (source value, destination value, source alpha) through every
// vector form this processor has, against one scalar result.  A pixel
// carries three source values at once (sv, sv + 86, sv + 172 in blue, green
// and red) and the alpha; the row's 256 pixels carry every destination
// value in every lane.  Rows are 256 pixels plus a tail of 0 .. 7.
// blend(form, d, s, n) runs one form (nullptr: the scalar one).
void SweepAllValues(const std::vector<uint32_t>& alphas,
                    const std::function<void(const TForm*, uint32_t*, const uint32_t*, int32_t)>& blend,
                    const std::string& what) {
  std::vector<const TForm*> forms;
  for (const TForm& f : kVectorForms)
    if (BlendRowFormSupported(f.Form)) forms.push_back(&f);
  if (forms.empty()) GTEST_SKIP() << "no vector form here";
  std::vector<uint32_t> s(256 + 7), d(s.size()), want(s.size()), got(s.size());
  for (const uint32_t a : alphas)
    for (uint32_t sv = 0; sv < 86; ++sv) {
      for (uint32_t dv = 0; dv < 256; ++dv) {
        s[dv] = a << 24 | ((sv + 172) & 0xFF) << 16 | (sv + 86) << 8 | sv;
        d[dv] = dv << 24 | ((dv + 128) & 0xFF) << 16 | (255 - dv) << 8 | dv;
      }
      for (size_t i = 256; i < s.size(); ++i) s[i] = s[i - 256], d[i] = d[i - 241];
      const int32_t n = int32_t(256 + (sv + a) % 8);
      want = d;
      blend(nullptr, want.data(), s.data(), n);
      for (const TForm* f : forms) {
        got = d;
        blend(f, got.data(), s.data(), n);
        ASSERT_EQ(got, want) << what << " " << f->Name << " alpha " << a << " source " << sv;
      }
    }
}

std::vector<uint32_t> AllAlphas() {
  std::vector<uint32_t> v(256);
  for (uint32_t a = 0; a < 256; ++a) v[a] = a;
  return v;
}

TEST(BlendRows, AlphaBlendFormsEqualScalarOnAllValues) {
  SweepAllValues(
      AllAlphas(),
      [](const TForm* f, uint32_t* d, const uint32_t* s, int32_t n) {
        f ? f->Alpha(d, s, n) : AlphaBlendRowScalar(d, s, n);
      },
      "alpha blend");
}

// Every mode with a vector form, with the plain colour stage over all
// alphas, and with colour stages at their edges at the alphas where the
// weights change.
TEST(BlendRows, PipelineFormsEqualScalarOnAllValues) {
  struct TStage {
    uint32_t Mul, Add;
    int32_t Alp;
  };
  const TStage stages[] = {{0xFFFFFF, 0, 255},     {0x808080, 0, 255},     {0xFFFFFF, 0x102030, 128},
                           {0x000000, 0xFFFFFF, 1}, {0xC0FF40, 0x0000FF, 254}, {0x7F0180, 0x7F7F7F, 0}};
  for (int mode = 0; mode < BlendModeCount; ++mode) {
    if (!PipelineRowMode(TALSGBlendMode(mode))) continue;
    for (const TStage& st : stages) {
      const TColorStage c(st.Mul, st.Add, st.Alp);
      const bool plain = &st == &stages[0];
      SweepAllValues(
          plain ? AllAlphas() : std::vector<uint32_t>{0, 1, 2, 127, 128, 129, 254, 255},
          [&](const TForm* f, uint32_t* d, const uint32_t* s, int32_t n) {
            f ? f->Pipeline(d, s, n, c, TALSGBlendMode(mode))
              : PipelineBlendRowScalar(d, s, n, c, TALSGBlendMode(mode));
          },
          "mode " + std::to_string(mode) + " mul " + std::to_string(st.Mul) + " add " + std::to_string(st.Add) +
              " alp " + std::to_string(st.Alp));
      if (HasFatalFailure() || IsSkipped()) return;
    }
  }
}

// Rows of 0 .. 17 pixels from every start alignment: the tails are blended
// like the rest and nothing outside the row is touched.
TEST_P(BlendRowForms, ShortRowsAndTailsStayInside) {
  std::mt19937 rng(9);
  const TColorStage c(0xC08040, 0x030201, 200);
  std::vector<uint32_t> s(40), d(40), want(40);
  for (int32_t start = 0; start < 8; ++start)
    for (int32_t n = 0; n <= 17; ++n)
      for (int mode = -1; mode < BlendModeCount; ++mode) {
        if (mode >= 0 && !PipelineRowMode(TALSGBlendMode(mode))) continue;
        for (size_t i = 0; i < s.size(); ++i) s[i] = uint32_t(rng()), d[i] = want[i] = uint32_t(rng());
        if (mode < 0) {
          GetParam().Alpha(d.data() + start, s.data() + start, n);
          AlphaBlendRowScalar(want.data() + start, s.data() + start, n);
        } else {
          GetParam().Pipeline(d.data() + start, s.data() + start, n, c, TALSGBlendMode(mode));
          PipelineBlendRowScalar(want.data() + start, s.data() + start, n, c, TALSGBlendMode(mode));
        }
        ASSERT_EQ(d, want) << "start " << start << " length " << n << " mode " << mode;
      }
}

// Modes without a vector form go pixel by pixel through the vector entry
// points too.
TEST_P(BlendRowForms, OtherModesFallBackToThePipeline) {
  std::mt19937 rng(3);
  const TColorStage c(0xFFFFFF, 0x101010, 255);
  std::vector<uint32_t> s(37), d(37), want(37);
  for (int mode = 0; mode < BlendModeCount; ++mode) {
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint32_t(rng()), d[i] = want[i] = uint32_t(rng());
    GetParam().Pipeline(d.data(), s.data(), 37, c, TALSGBlendMode(mode));
    for (size_t i = 0; i < s.size(); ++i) {
      TLanes t = Unpack(s[i]);
      ApplyPipeline(t, -1, c);
      want[i] = BlendLanes(TALSGBlendMode(mode), t, want[i]);
    }
    ASSERT_EQ(d, want) << "mode " << mode;
  }
}

TEST(BlendRows, FormChoice) {
  EXPECT_TRUE(BlendRowFormSupported(brScalar));
  const TBlendRowForm chosen = BlendRowForm();
  EXPECT_TRUE(BlendRowFormSupported(chosen));
  // The best available is chosen.
  EXPECT_EQ(chosen, BlendRowFormSupported(brAvx2) ? brAvx2 : BlendRowFormSupported(brSse2) ? brSse2 : brScalar);
  for (const TBlendRowForm f : {brScalar, brSse2, brAvx2}) {
    EXPECT_EQ(SetBlendRowForm(f), BlendRowFormSupported(f));
    if (BlendRowFormSupported(f)) {
      EXPECT_EQ(BlendRowForm(), f);
    }
  }
  ASSERT_TRUE(SetBlendRowForm(chosen));
}

// The whole-row draws give what the per-pixel pipeline gives: sources with
// and without transparent runs, offsets on and off texel centres, partly
// outside the destination, bands and interlace.
TEST_P(BlendRowForms, FastPolygonPathsEqualThePipeline) {
  struct TRestore {
    TBlendRowForm Form = BlendRowForm();
    ~TRestore() { SetBlendRowForm(Form); }
  } restore;
  ASSERT_TRUE(SetBlendRowForm(GetParam().Form));
  std::mt19937 rng(21);
  for (int round = 0; round < 120; ++round) {
    TALSGBitmap src;
    const int32_t sw = 1 + int32_t(rng() % 70), sh = 1 + int32_t(rng() % 9);
    ASSERT_TRUE(src.SetSize(sw, sh));
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < sw; ++x) src.SetPixel(x, y, (x / 7) % 3 == 0 ? 0x00FFFFFFu & rng() : uint32_t(rng()));
    src.MakeBorder();
    if (round % 2) src.AlphaCheck();
    TALSGBitmap base;
    ASSERT_TRUE(base.SetSize(60, 12));
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 60; ++x) base.SetPixel(x, y, uint32_t(rng()));
    TALSGPolyData p;
    const float x0 = float(int32_t(rng() % 80) - 20) - 0.5f + float(rng() % 5) / 1024.0f;
    const float y0 = float(int32_t(rng() % 16) - 4) - 0.5f;
    const float xs[4] = {x0, x0 + sw, x0 + sw, x0}, ys[4] = {y0, y0, y0 + sh, y0 + sh};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) p.x[i] = xs[i], p.y[i] = ys[i], p.tx[i] = us[i], p.ty[i] = vs[i];
    const TALSGBlendMode modes[] = {bmNoAlpha, bmAlpha, bmScreen, bmModulate, bmAdd, bmSub, bmOverlay};
    const TALSGBlendMode mode = modes[round % 7];
    const uint32_t mulCol = round % 5 == 0 ? 0x8040FF : 0xFFFFFF, addCol = round % 3 == 0 ? 0x102030 : 0;
    const int32_t alp = round % 4 == 1 ? 200 : 255;
    const TALSGTextureFilter filter = round % 4 == 0 ? tfLinear : tfPoint;
    const int32_t band = int32_t(rng() % 12), interlace = int32_t(rng() % 3) - 1;
    TALSGBitmap fast, slow;
    fast.Assign(base);
    slow.Assign(base);
    fast.SetInterlaceIndex(interlace);
    slow.SetInterlaceIndex(interlace);
    for (const auto& [from, to] : {std::pair{0, band}, {band, 65535}}) {
      TALSGBitmap::SetFastPaths(true);
      fast.DrawPolygon(p, &src, alp, mulCol, addCol, mode, filter, nullptr, from, to);
      TALSGBitmap::SetFastPaths(false);
      slow.DrawPolygon(p, &src, alp, mulCol, addCol, mode, filter, nullptr, from, to);
    }
    TALSGBitmap::SetFastPaths(true);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 60; ++x)
        ASSERT_EQ(fast.Pixel(x, y), slow.Pixel(x, y)) << round << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace kel
