// Message windows: line breaking, indents, codes, ruby, vertical writing,
// the pixel budget, page-full waits, the typing clock, skipping, saved state
// and the glyph map.  The fixed-advance font draws every character as a
// solid square of the drawn size, so layouts are checked as the exact set of
// squares on the surface.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/CelMotionData.h"
#include "scene/MessageFixture.h"

namespace kel {
namespace {

// A packed record field by value (gtest binds references).
template <class T>
T V(T v) {
  return v;
}

using test::Lit;
using test::LitCount;
using test::SameSurface;
using test::TMessageEnv;

// Converts text to UTF-8 for failure messages.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// The top-left corner and side length of one solid square on the message surface.
struct TBox {
  int32_t X, Y, Size;
};

// The surface shows exactly these squares (they may not overlap).
void ExpectBoxes(const TMessageLib& m, const std::vector<TBox>& boxes, const std::string& what) {
  // The squares must not overlap: only then does the sum of their areas equal the lit pixel count.
  // For example, two 32 px boxes expect exactly 2048 lit pixels. Only the four corners are tested,
  // because the fixture font draws solid squares.
  int64_t area = 0;
  for (const TBox& b : boxes) {
    area += int64_t(b.Size) * b.Size;
    const int32_t e = b.Size - 1;
    EXPECT_TRUE(Lit(m, b.X, b.Y) && Lit(m, b.X + e, b.Y) && Lit(m, b.X, b.Y + e) && Lit(m, b.X + e, b.Y + e))
        << what << ": no square of " << b.Size << " at (" << b.X << ", " << b.Y << ")";
  }
  EXPECT_EQ(LitCount(m), area) << what << ": other pixels drawn";
}

// The default size of 32 is the fixture font's drawn size.
std::vector<TBox> Boxes(std::initializer_list<std::pair<int32_t, int32_t>> at, int32_t size = 32) {
  std::vector<TBox> r;
  for (auto [x, y] : at) r.push_back({x, y, size});
  return r;
}

// Serialises the window through a TBinaryWriter into memory and returns the bytes. A failed save
// is recorded but still returns what was written.
std::vector<uint8_t> SaveBytes(const TMessageLib& m) {
  TMemoryStream ms;
  TBinaryWriter w(ms);
  EXPECT_TRUE(m.SaveToStream(w));
  return ms.Data();
}

// ============================================================ layout

struct TLayoutCase {
  const char* Name;
  int32_t W, H;
  std::function<void(TMessageLib&)> Setup;
  std::u16string Text;
  std::vector<TBox> Want;
};

// A 160 px line has five 32 px cells (x 0 to 128). SetKinsokuLength(1) keeps the last cell for
// closing marks, so plain text wraps after four. With an indent of 5, cells at 5, 37 and 69 fit,
// but a fourth at 101 would reach 133 and leave no 32 px reserved cell, so the line wraps after
// three.
TEST(MessageLayout, LinesIndentsAndCodes) {
  using M = TMessageLib&;
  auto kl = [](int32_t n) { return [n](M m) { m.SetKinsokuLength(n); }; };
  auto rs = [](int32_t a, int32_t b) { return [a, b](M m) { m.SetReturnSpace(a, b); }; };
  const std::function<void(M)> none = [](M) {};
  const TLayoutCase cases[] = {
      {"wraps before the reserved slot", 160, 128, kl(1), u"AAAAAA",
       Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {0, 32}, {32, 32}})},
      {"no reserved slot", 160, 128, kl(0), u"AAAAAA",
       Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {128, 0}, {0, 32}})},
      {"closing mark takes the reserved slot", 160, 128, kl(1), u"AAAA。",
       Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {128, 0}})},
      {"two closing marks at the line end", 160, 128, kl(1), u"AAA。」",
       Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {128, 0}})},
      {"second closing mark past the end wraps", 160, 128, kl(1), u"AAAA。」",
       Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {128, 0}, {0, 32}})},
      {"opener in the last two slots moves down", 160, 128, kl(1), u"AAA「A",
       Boxes({{0, 0}, {32, 0}, {64, 0}, {0, 32}, {32, 32}})},
      {"opener with room stays", 160, 128, kl(1), u"AA「A", Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}})},
      {"rules off: opener stays", 160, 128, [](M m) { m.SetKinsokuDisable(true); }, u"AAA「A",
       Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {0, 32}})},
      {"hanging indent: width of the opener", 160, 128, rs(-1, 0), u"「AAAAAA",
       Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {32, 32}, {64, 32}, {96, 32}})},
      {"hanging indent: ReturnSpace px", 160, 128, rs(10, 0), u"「AAAAAA",
       Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {10, 32}, {42, 32}, {74, 32}})},
      {"NotReturnSpace indents plain lines", 160, 128, rs(-1, 5), u"AAAAAA",
       Boxes({{5, 0}, {37, 0}, {69, 0}, {5, 32}, {37, 32}, {69, 32}})},
      {"negative NotReturnSpace is one cell", 160, 128, rs(-1, -1), u"AAAA",
       Boxes({{32, 0}, {64, 0}, {96, 0}, {32, 32}})},
      {"[n]", 160, 128, none, u"A[n]A", Boxes({{0, 0}, {0, 32}})},
      {"[n] twice leaves an empty line", 160, 128, none, u"A[n][n]A", Boxes({{0, 0}, {0, 64}})},
      {"[n,40] advances 40 px", 160, 128, none, u"A[n,40]A", Boxes({{0, 0}, {0, 40}})},
      {"[n] keeps the plain-line indent", 160, 128, rs(-1, 5), u"A[n]A", Boxes({{5, 0}, {5, 32}})},
      {"[nn] starts without indent", 160, 128, rs(-1, 5), u"A[nn]A", Boxes({{5, 0}, {0, 32}})},
      {"[p]", 160, 128, none, u"[p,50,40]A", Boxes({{50, 40}})},
      {"[p] clamps to the area", 160, 128, none, u"[p,500,-9]A", Boxes({{0, 32}})},
      {"[pc] centres", 160, 128, none, u"[pc,AA]", Boxes({{30, 0}, {62, 0}})},
      {"[pr] aligns right", 160, 128, none, u"[pr,AA]", Boxes({{62, 0}, {94, 0}})},
      {"pitch", 160, 128, none, u"[pi,8,4]AAAAA", Boxes({{0, 4}, {40, 4}, {80, 4}, {0, 40}, {40, 40}})},
      {"CR LF is [n]", 160, 128, none, u"A\r\nB", Boxes({{0, 0}, {0, 32}})},
      {"lone CR keeps the next character", 160, 128, none, u"A\rB", Boxes({{0, 0}, {0, 32}})},
      {"[cc] writes a code unit", 160, 128, none, u"[cc,$0041]B", Boxes({{0, 0}, {32, 0}})},
      {"[s] size", 160, 128, none, u"[s,16,16]AA[s]A", {{0, 0, 16}, {16, 0, 16}, {32, 0, 32}}},
      {"a line narrower than the reserved slots still types", 40, 128, kl(1), u"AAA",
       Boxes({{0, 0}, {0, 32}, {0, 64}})},
      {"zero pitch slot still types", 160, 128, none, u"[pi,-32,0]AAA", Boxes({{0, 0}})},
  };
  // Each case gets a fresh environment and a speed-0 window, so AddText lays everything out at
  // once. mlNormal means typing finished without a page wait.
  for (const TLayoutCase& c : cases) {
    TMessageEnv e;
    auto m = e.Window(c.W, c.H);
    c.Setup(*m);
    m->AddText(c.Text);
    EXPECT_EQ(m->GetMessageState(), mlNormal) << c.Name;
    ExpectBoxes(*m, c.Want, c.Name);
  }
}

// Pitches that make a character slot zero or negative wide still consume
// every character.
TEST(MessageLayout, NonPositiveSlotsProgress) {
  // Every pitch makes the slot zero or negative wide; one 1000 ms step at 10 ms per character must
  // still consume all eight characters rather than stall.
  for (int32_t pitch : {-32, -40, -1000}) {
    TMessageEnv e;
    auto m = e.Window(160, 128, 10);
    m->AddText(u"[pi," + Utf8ToUtf16(std::to_string(pitch)) + u",0]AAAAAAAA");
    m->TimeMove(nullptr, ~0u, 1000);
    EXPECT_EQ(m->GetMessageState(), mlNormal) << pitch;
    EXPECT_EQ(m->WordCount(), 8) << pitch;
  }
}

TEST(MessageLayout, VerticalColumnsRunFromTheRight) {
  TMessageEnv e;
  // The area is 100 wide and 160 high. Columns start at the right edge (100 - 32 = 68) and the
  // next one is 32 to the left. The reserved kinsoku cell limits each column to four characters.
  auto m = e.Window(100, 160);
  m->SetLineType(ltVertical);
  m->AddText(u"AAAAAA");
  ExpectBoxes(*m, Boxes({{68, 0}, {68, 32}, {68, 64}, {68, 96}, {36, 0}, {36, 32}}), "vertical");
  // Right is the furthest along a line, bottom the furthest across lines.
  EXPECT_EQ(m->DrawArea(), (TMessageLib::TDrawArea{0, 0, 128, 64}));
}

// Ruby 12 px high two pixels below the surface top (margins 16, ruby line
// 14 px above the text line), base characters 32 px.
TEST(MessageLayout, RubyModes) {
  // Base holds base-character positions and RubyX holds ruby x positions, both relative to the 16
  // px margin. A single 12 px ruby over a 32 px base is centred at (32 - 12) / 2 = 10.
  struct Case {
    const char* Name;
    int32_t W;
    std::u16string Text;
    std::vector<std::pair<int32_t, int32_t>> Base;
    std::vector<int32_t> RubyX;
  };
  const Case cases[] = {
      {"A: one over one, centred", 160, u"[rb,日,ひ]", {{0, 0}}, {10}},
      {"A: spread evenly", 160, u"[rb,漢字,かん]", {{0, 0}, {32, 0}}, {10, 42}},
      {"B: base much wider, spread with margins", 400, u"[rb,漢字漢字漢字,か]",
       {{0, 0}, {32, 0}, {64, 0}, {96, 0}, {128, 0}, {160, 0}}, {90}},
      {"C: ruby wider, clamped at the line start", 160, u"[rb,日,ひらがな]", {{0, 0}}, {12, 24, 36, 48}},
      {"C: counts differ and ruby narrower than base plus margin", 160, u"[rb,漢字,かんじ]",
       {{0, 0}, {32, 0}}, {14, 26, 38}},
      {"C: clamped at the line end", 160, u"[p,120,0][rb,日,ひらがな]", {{120, 0}}, {88, 100, 112, 124}},
  };
  for (const Case& c : cases) {
    TMessageEnv e;
    auto m = e.Window(c.W, 96);
    m->SetTextAreaMargin(16, 16);
    m->AddText(u"[rp,0,-14]" + c.Text);
    std::vector<TBox> want;
    // Base squares are shifted by the margin on both axes; ruby squares only along x, because
    // their y is fixed at 2.
    for (auto [x, y] : c.Base) want.push_back({x + 16, y + 16, 32});
    for (int32_t x : c.RubyX) want.push_back({x + 16, 2, 12});
    ExpectBoxes(*m, want, c.Name);
  }
}

TEST(MessageLayout, PixelBudgetDropsTheRest) {
  TMessageEnv e;
  auto m = e.Window(400, 96);
  // [lim] without a value lifts the budget, so the final A is drawn at x 64, right after the two
  // characters that fit.
  m->AddText(u"[lim,100]AAAAA[lim]A");
  // 100 px take two 32-px characters: a third would leave fewer than 48.
  ExpectBoxes(*m, Boxes({{0, 0}, {32, 0}, {64, 0}}), "budget");
  EXPECT_EQ(m->GetMessageState(), mlNormal);
}

TEST(MessageLayout, UnknownCodeIsReportedAndTypingGoesOn) {
  TMessageEnv e;
  auto m = e.Window(160, 96);
  // The unknown code is reported once through Env.Report with the code's name, and the next
  // character is still drawn at the origin.
  m->AddText(u"[zz,1]A");
  ExpectBoxes(*m, Boxes({{0, 0}}), "after the unknown code");
  ASSERT_EQ(e.Reports.size(), 1u);
  EXPECT_EQ(e.Reports[0].first, u"script_messagecodeerror");
  EXPECT_EQ(e.Reports[0].second, u"zz");
}

TEST(MessageLayout, EscapedTextShowsBracketsAndRunsNoCodes) {
  // Each "[" becomes [cc,91], so a doubled bracket becomes two codes and "]" is left as is.
  EXPECT_EQ(TMessageLib::EscapeText(u"a[n]b[["), u"a[cc,91]n]b[cc,91][cc,91]");
  TMessageEnv e;
  auto m = e.Window(400, 96);
  // The escaped "[n]A" types four visible characters, and nothing is reported because no code
  // runs.
  m->AddText(TMessageLib::EscapeText(u"[n]A"));
  ExpectBoxes(*m, Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}}), "escaped");
  EXPECT_TRUE(e.Reports.empty());
}

// Colours and character codes written as codes read back as written.
TEST(MessageLayout, SettingsWrittenAsCodesReadBack) {
  TMessageEnv e;
  auto m = e.Window(400, 96);
  // Each setter appends a code to Mes rather than applying it. The supplementary character 0x20BB7
  // is written as its two UTF-16 units.
  m->SetFontColor(0x0000FF00u);
  m->SetRubyColor(0x00000012u);
  m->SetCharCode(0x41);
  m->SetCharCode(0x20BB7);
  EXPECT_NE(m->Mes.find(u"[c,$0000ff00][rc,$00000012][cc,$0041][cc,$d842,$dfb7]"), std::u16string::npos)
      << U8(m->Mes);
  // Skipping runs the queued codes, so the colours take effect. The two [cc] codes count as two
  // characters even though the surrogate pair is two code units.
  m->MessageSkip();
  EXPECT_EQ(V(m->MsgData.Color), 0x0000FF00u);
  EXPECT_EQ(V(m->MsgData.RColor), 0x00000012u);
  EXPECT_EQ(m->WordCount(), 2);
  EXPECT_EQ(V(m->MsgData.CursorW), 32);  // the fixture font has no U+20BB7: it advances 0
}

TEST(MessageLayout, MarginsAndAreaAreLimited) {
  TMessageEnv e;
  auto m = e.Window(160, 96);
  // The margin is clamped to 0..4096, and the surface grows by twice the margin: 160 + 8192.
  m->SetTextAreaMargin(INT32_MAX, -5);
  EXPECT_EQ(V(m->MsgData.MargineX), 4096);
  EXPECT_EQ(V(m->MsgData.MargineY), 0);
  EXPECT_EQ(m->Msg.Width(), 160 + 2 * 4096);
  EXPECT_EQ(m->Msg.Height(), 96);
  m->SetTextAreaMargin(0, 0);
  // An area wider than 4096 is cut to 4096 along the line, and the surface follows.
  m->SetTextAreaSize(-2000000000, 0, 2000000000, 10, false);
  EXPECT_EQ(m->LineExtent(), 4096);
  EXPECT_EQ(m->Msg.Width(), 4096);
  // An inverted area is ignored.
  m->SetTextAreaSize(10, 10, 5, 20, false);
  EXPECT_EQ(m->LineExtent(), 4096);
}

// A window without a picture file shows its surface through the built-in
// animation, placed at the text area's corner.
TEST(MessageLayout, BuiltInSurfaceAnimation) {
  TMessageEnv e;
  auto m = e.Window(160, 96);
  // Moves the text area to (10, 20) with a width of 100, which the built-in layer key and the
  // surface width must follow.
  m->SetTextAreaSize(10, 20, 110, 70, false);
  auto layerAt = [&] {
    const TCMOTLayer10& l = m->Img.Data->Motion.at(0).Layer.at(0);
    EXPECT_EQ(l.FName, u"*MesSurface");
    return std::make_pair(l.Key.at(0).dx1, l.Key.at(0).dy1);
  };
  ASSERT_TRUE(m->Img.Data);
  EXPECT_EQ(layerAt(), std::make_pair(10, 20));
  EXPECT_EQ(m->Play.MessageSurface(), &m->Msg);
  EXPECT_EQ(m->Msg.Width(), 100);
  // Emptied through the image part alone, it comes back at the next step.
  m->TImageLib::Load(u"");
  EXPECT_TRUE(!m->Img.Data || m->Img.Data->Motion.empty());
  m->TimeMove(nullptr, ~0u, 16);
  ASSERT_TRUE(m->Img.Data);
  EXPECT_EQ(layerAt(), std::make_pair(10, 20));
}

// ============================================================ pages and the clock

TEST(MessagePages, FullPageWaitsAndAClickScrollsOneLine) {
  TMessageEnv e;
  e.ClickTime = 500;
  e.WaitTime = 30;
  // A 64 px high area holds two lines. SetKinsokuLength(0) allows five characters per line, so ten
  // of the twelve characters are typed before the page wait.
  auto m = e.Window(160, 64, 10);
  m->SetKinsokuLength(0);
  m->SetAutoPlayTimeAdder(true);
  m->AddText(std::u16string(12, u'A'));
  m->TimeMove(nullptr, ~0u, 1000);
  EXPECT_EQ(m->GetMessageState(), mlScrollWait);
  EXPECT_EQ(m->WordCount(), 10);
  // Each written character adds WaitTime and the page wait adds ClickTime once: 10 * 30 + 500 =
  // 800.
  EXPECT_EQ(e.AutoPlay, 10 * 30 + 500);
  m->TimeMove(nullptr, ~0u, 1000);
  EXPECT_EQ(m->WordCount(), 10);  // nothing more until the click
  // The click scrolls one line up: the second line moves to y 0, the cursor goes to line offset
  // 32, and typing resumes with the last two characters.
  m->MessageClick(1, false);
  EXPECT_EQ(m->GetMessageState(), mlTextOut);
  EXPECT_EQ(V(m->MsgData.CursorL), 32);
  ExpectBoxes(*m, Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {128, 0}}), "scrolled");
  m->TimeMove(nullptr, ~0u, 1000);
  EXPECT_EQ(m->GetMessageState(), mlNormal);
  ExpectBoxes(*m, Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {128, 0}, {0, 32}, {32, 32}}), "typed on");
}

TEST(MessagePages, AutoScrollNeverWaits) {
  TMessageEnv e;
  auto m = e.Window(160, 64, 10);
  m->SetKinsokuLength(0);
  m->SetAutoScroll(true);
  // With automatic scrolling the page-full wait never comes. After twelve characters, the line
  // holding characters 6 to 10 is on top and the last two are on the line below.
  m->AddText(std::u16string(12, u'A'));
  m->TimeMove(nullptr, ~0u, 1000);
  EXPECT_EQ(m->GetMessageState(), mlNormal);
  ExpectBoxes(*m, Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {128, 0}, {0, 32}, {32, 32}}), "auto");
}

// A cursor far below the page comes back at once when scrolling is
// automatic, and with one click when line-by-line clicks could never get
// there; a few lines below, each click still scrolls one line.
TEST(MessagePages, FarBelowThePage) {
  struct Case {
    const char* Name;
    bool Auto;
    std::u16string Text;
    int32_t Clicks;  // clicks until the last character is typed
    int32_t Line;    // where it is typed: whole lines up from the cursor
  };
  // Line is the cursor offset after whole 32 px lines were scrolled away. Automatic scrolling
  // gives 500 - 15 * 32 = 20. Three clicks turn 100 into 4. A jump of 2000000000 is taken in one
  // click: 62499999 lines of 32 are 1999999968, leaving 32.
  const Case cases[] = {
      {"automatic", true, u"A[n,500]B", 0, 500 - 15 * 32},
      {"waiting, a few lines", false, u"A[n,100]B", 3, 100 - 3 * 32},
      {"waiting, unreachable by clicks", false, u"A[n,2000000000]B", 1, 2000000000 - 62499999 * 32},
  };
  for (const Case& c : cases) {
    TMessageEnv e;
    auto m = e.Window(160, 64, 10);
    m->SetAutoScroll(c.Auto);
    m->AddText(c.Text);
    int32_t clicks = 0;
    // At most ten steps of 100 ms; a click is counted only when a step ends in a page-full wait.
    for (int32_t i = 0; i < 10 && m->GetMessageState() != mlNormal; ++i) {
      m->TimeMove(nullptr, ~0u, 100);
      if (m->GetMessageState() == mlScrollWait) m->MessageClick(1, false), ++clicks;
    }
    EXPECT_EQ(m->GetMessageState(), mlNormal) << c.Name;
    EXPECT_EQ(clicks, c.Clicks) << c.Name;
    EXPECT_EQ(V(m->MsgData.CursorL), c.Line) << c.Name;
    ExpectBoxes(*m, Boxes({{0, c.Line}}), c.Name);
  }
}

TEST(MessagePages, SkipOverThreePagesShowsTheLastPage) {
  TMessageEnv e;
  // 28 characters at five per line fill six lines (25 + 3). Skipping must end on the last page:
  // line five on top, with its three-character successor below.
  auto m = e.Window(160, 64, 50);
  m->SetKinsokuLength(0);
  m->AddText(std::u16string(28, u'A'));
  m->MessageSkip();
  EXPECT_EQ(m->GetMessageState(), mlNormal);
  EXPECT_EQ(m->WordCount(), 28);
  ExpectBoxes(*m, Boxes({{0, 0}, {32, 0}, {64, 0}, {96, 0}, {128, 0}, {0, 32}, {32, 32}, {64, 32}}), "last");
  // Skipping across pages must not leave automatic scrolling switched on.
  EXPECT_FALSE(m->FAutoScroll);
}

TEST(MessagePages, TypingClock) {
  struct Case {
    const char* Name;
    std::function<void(TMessageLib&, TMessageEnv&)> Setup;
    std::u16string Text;
    std::vector<int32_t> Steps;
    std::vector<int32_t> Want;  // characters written after each step
  };
  // Steps are elapsed milliseconds and Want is the running count. At 50 ms the totals 49, 50, 150
  // and 650 give 0, 1, 3 and 4. UserTextSpeed 20 gives one character per 20 ms. UseConfigTextSpeed
  // takes the environment's 10 ms. In the pause case, B appears only at the 650 ms total.
  const Case cases[] = {
      {"fallback speed", [](TMessageLib& m, TMessageEnv&) { m.FSpeed = 50; }, u"AAAA", {49, 1, 100, 500},
       {0, 1, 3, 4}},
      {"window speed", [](TMessageLib& m, TMessageEnv&) { m.MsgData.UserTextSpeed = 20; }, u"AAAA",
       {20, 20, 40}, {1, 2, 4}},
      {"configured speed", [](TMessageLib& m, TMessageEnv&) { m.UseConfigTextSpeed = true; }, u"AAAA",
       {10, 25}, {1, 3}},
      {"pause", [](TMessageLib& m, TMessageEnv&) { m.FSpeed = 50; }, u"A[w,500]B", {50, 50, 400, 99, 1, 50},
       {1, 1, 1, 1, 1, 2}},
      {"[spd] takes effect at once", [](TMessageLib& m, TMessageEnv&) { m.FSpeed = 50; }, u"[spd,5]AAAA",
       {50, 5, 10}, {1, 2, 4}},
  };
  for (const Case& c : cases) {
    TMessageEnv e;
    auto m = e.Window(400, 96, 50);
    c.Setup(*m, e);
    m->AddText(c.Text);
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      m->TimeMove(nullptr, ~0u, c.Steps[i]);
      EXPECT_EQ(m->WordCount(), c.Want[i]) << c.Name << " step " << i;
    }
  }
}

TEST(MessagePages, ZeroSpeedShowsAtOnceAndStepsAreCapped) {
  TMessageEnv e;
  // Speed 0 writes all four characters inside AddText; no time step is needed.
  auto m = e.Window(400, 96, 0);
  m->AddText(u"AAAA");
  EXPECT_EQ(m->WordCount(), 4);
  EXPECT_EQ(m->GetMessageState(), mlNormal);

  // An empty area consumes characters without drawing; one time step runs
  // at most 4096 text steps.
  auto n = e.Window(0, 0, 1);
  n->AddText(std::u16string(5000, u'A'));
  n->TimeMove(nullptr, ~0u, 100000);
  // The window puts text of its own in front of the 5000 characters in Mes. The position is that
  // prefix length plus the 4096 steps that one time step may run, so typing is not finished.
  EXPECT_EQ(V(n->MsgData.MesPos), 4096 + int32_t(n->Mes.size()) - 5000);
  EXPECT_EQ(n->GetMessageState(), mlTextOut);
}

TEST(MessagePages, FadeLevel) {
  TMessageEnv e;
  auto m = e.Window(160, 96);
  // 500 ms for the full range is 2048 per second. One 100 ms step adds 2048 / 10 = 204 after
  // truncation, on top of the 2 that Show sets.
  m->SetMessageFadeSpeed(500);  // 2048 per second
  EXPECT_EQ(V(m->MsgData.MessageAlpha), 0);
  m->Show(false);
  EXPECT_EQ(V(m->MsgData.MessageAlpha), 2);
  m->TimeMove(nullptr, ~0u, 100);
  EXPECT_EQ(V(m->MsgData.MessageAlpha), 2 + 204);
  m->Hide(false);
  EXPECT_EQ(V(m->MsgData.MessageAlphaInc), -2048);
  // Enable jumps to 1024 and Disable to 0, with no fade.
  m->Enable();
  EXPECT_EQ(V(m->MsgData.MessageAlpha), 1024);
  m->Disable();
  EXPECT_EQ(V(m->MsgData.MessageAlpha), 0);
}

// ============================================================ saved state

void ExpectSameWindow(const TMessageLib& a, const TMessageLib& b, const std::string& what) {
  // Compares everything a restored or copied window must reproduce: pixels, cursor, text position,
  // state, written count, colour and drawn area.
  EXPECT_TRUE(SameSurface(a, b)) << what;
  EXPECT_EQ(V(a.MsgData.CursorW), V(b.MsgData.CursorW)) << what;
  EXPECT_EQ(V(a.MsgData.CursorL), V(b.MsgData.CursorL)) << what;
  EXPECT_EQ(V(a.MsgData.MesPos), V(b.MsgData.MesPos)) << what;
  EXPECT_EQ(a.GetMessageState(), b.GetMessageState()) << what;
  EXPECT_EQ(a.WordCount(), b.WordCount()) << what;
  EXPECT_EQ(V(a.MsgData.Color), V(b.MsgData.Color)) << what;
  EXPECT_EQ(a.DrawArea(), b.DrawArea()) << what;
}

TEST(MessageSave, RestoredWindowTypesOnIdentically) {
  // The text mixes a hanging-indent opener, a colour code, a newline, a pause, [st], ruby and
  // enough characters to cause page waits. Saving after 3, 9, 14 and 20 steps catches each of
  // these in progress.
  const std::u16string text = u"「AAAAAA[c,$ffff0000]B[n]CC[w,200]D[st,1]DDD[rb,日,ひ]DDDDDDDDDDDDDDDDDD";
  for (int32_t steps : {3, 9, 14, 20}) {
    TMessageEnv e;
    auto a = e.Window(160, 96, 50);
    a->SetTextAreaMargin(4, 20);
    a->AddText(text);
    for (int32_t i = 0; i < steps; ++i) {
      a->TimeMove(nullptr, ~0u, 50);
      if (a->GetMessageState() == mlScrollWait) a->MessageClick(1, false);
    }
    const std::vector<uint8_t> saved = SaveBytes(*a);
    // The target starts with a different size and its own text, so loading must replace all of it.
    // AtEnd shows exactly one record was read.
    auto b = e.Window(40, 40, 50);
    b->AddText(u"old text");
    TBinaryReader r(saved);
    ASSERT_TRUE(b->LoadFromStream(r)) << steps;
    EXPECT_TRUE(r.AtEnd());
    const std::string at = "saved after " + std::to_string(steps) + " steps";
    ExpectSameWindow(*a, *b, at);
    EXPECT_EQ(a->MesLog, b->MesLog);
    // Both windows are driven in lockstep with the same clicks. Any state left out of the record
    // shows up as a difference in a later step.
    for (int32_t i = 0; i < 60; ++i) {
      a->TimeMove(nullptr, ~0u, 50);
      b->TimeMove(nullptr, ~0u, 50);
      ExpectSameWindow(*a, *b, at + ", step " + std::to_string(i));
      if (a->GetMessageState() == mlScrollWait) a->MessageClick(1, false), b->MessageClick(1, false);
    }
    EXPECT_EQ(b->GetMessageState(), mlNormal);
  }
}

TEST(MessageSave, ScrollWaitIsRestored) {
  TMessageEnv e;
  auto a = e.Window(160, 64, 10);
  a->SetKinsokuLength(0);
  // The first line is full after five characters, the [n] starts a second line, and the third
  // line's text waits for a click.
  a->AddText(u"AAAAA[n]AAAAABBB");
  a->TimeMove(nullptr, ~0u, 1000);
  ASSERT_EQ(a->GetMessageState(), mlScrollWait);
  const std::vector<uint8_t> saved = SaveBytes(*a);
  auto b = e.Window(160, 64, 10);
  TBinaryReader r(saved);
  ASSERT_TRUE(b->LoadFromStream(r));
  ExpectSameWindow(*a, *b, "waiting");
  EXPECT_EQ(b->GetMessageState(), mlScrollWait);
  // The same click on both windows must resume both identically.
  a->MessageClick(1, false);
  b->MessageClick(1, false);
  a->TimeMove(nullptr, ~0u, 1000);
  b->TimeMove(nullptr, ~0u, 1000);
  ExpectSameWindow(*a, *b, "after the click");
  EXPECT_EQ(b->GetMessageState(), mlNormal);
}

TEST(MessageSave, DamagedSavesChangeNothing) {
  TMessageEnv e;
  auto a = e.Window(160, 96, 50);
  a->AddText(u"AAAA[n]BBBB");
  a->TimeMove(nullptr, ~0u, 200);
  const std::vector<uint8_t> good = SaveBytes(*a);

  // A second window with different size and content. Its own saved bytes are the reference that a
  // failed load must leave unchanged.
  auto b = e.Window(120, 64, 50);
  b->AddText(u"CC");
  b->TimeMove(nullptr, ~0u, 50);
  const std::vector<uint8_t> before = SaveBytes(*b);
  auto check = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
    TBinaryReader r(bytes);
    EXPECT_FALSE(b->LoadFromStream(r)) << what;
    EXPECT_EQ(SaveBytes(*b), before) << what;
    EXPECT_EQ(b->Msg.Width(), 120 + 0) << what;
  };
  // Every prefix at 11-byte strides must be rejected without touching b.
  for (size_t n = 0; n < good.size(); n += 11) check({good.begin(), good.begin() + long(n)}, "cut at " + std::to_string(n));
  // The window's record follows the image part; the glyph block (no maps,
  // no pictures) is the last 28 bytes: marker, offsets, aspects, counts.
  TMemoryStream image;
  TBinaryWriter iw(image);
  a->TImageLib::SaveToStream(iw);
  // The window's record begins right after the image part, so the byte at rec is the record
  // version. Versions 13 and 0 are rejected. The other patches corrupt the glyph block marker, its
  // map and picture counts, and a length inside the page text.
  const size_t rec = image.Size();
  struct Patch {
    const char* Name;
    size_t At;
    uint8_t Value;
  };
  const Patch patches[] = {
      {"record version 13", rec, 13},
      {"record version 0", rec, 0},
      {"glyph block marker", good.size() - 28, 2},
      {"map count", good.size() - 8, 0xFF},
      {"picture count", good.size() - 4, 0x7F},
      {"page text length", rec + 189 + 1, 0x7F},
  };
  for (const Patch& p : patches) {
    std::vector<uint8_t> v = good;
    // Each patch changes one byte of a fresh copy of the good save, so every case fails on its own
    // byte.
    v[p.At] = p.Value;
    check(v, p.Name);
  }
}

// Records before version 12 have no glyph block; before 11 the plain-line
// indent was the hanging indent.
TEST(MessageSave, OlderRecordsLoad) {
  // Removing the last 28 bytes drops the glyph block, and the byte at the end of the image part
  // sets the version. Version 10 reads the saved value 12 as the plain-line indent; version 11
  // keeps 3.
  for (int32_t version : {10, 11}) {
    TMessageEnv e;
    auto a = e.Window(160, 96);
    a->SetReturnSpace(12, 3);
    a->AddText(u"AB");
    TMemoryStream image;
    TBinaryWriter iw(image);
    a->TImageLib::SaveToStream(iw);
    std::vector<uint8_t> v = SaveBytes(*a);
    v.resize(v.size() - 28);
    v[image.Size()] = uint8_t(version);
    auto b = e.Window(40, 40);
    TBinaryReader r(v);
    ASSERT_TRUE(b->LoadFromStream(r)) << version;
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(V(b->MsgData.NotReturnSpace), version == 10 ? 12 : 3);
    // Typed again with the indent that version's record means.
    ExpectBoxes(*b, Boxes({{version == 10 ? 12 : 3, 0}, {version == 10 ? 44 : 35, 0}}), std::to_string(version));
  }
}

TEST(MessageSave, CopyFromTypesTheSamePage) {
  TMessageEnv e;
  auto a = e.Window(160, 96, 50);
  a->AddText(u"AAAAAAA[n]BB");
  a->TimeMove(nullptr, ~0u, 300);
  auto b = e.Window(40, 40, 50);
  // The target starts at 40 x 40, so the copy must take size, surface and typing state from a.
  b->CopyFrom(*a);
  ExpectSameWindow(*a, *b, "copy");
}

// ============================================================ glyph map

TBytes RedPicture(int32_t w, int32_t h) {
  // A solid opaque red picture saved as a 32-bit BMP in memory.
  TARGB8888 pic;
  EXPECT_TRUE(pic.SetSize(w, h, 0xFFFF0000u));
  TMemoryStream ms;
  std::string error;
  EXPECT_TRUE(pic.SaveBmpToStream(ms, 32, error)) << error;
  return ms.Data();
}

TEST(MessageGlyph, MappedCharactersDrawFromPictures) {
  TMessageEnv e;
  // A 64 x 32 picture holds two 32 px cells side by side.
  e.Files[u"g.bmp"] = RedPicture(64, 32);
  auto m = e.Window(400, 96);
  EXPECT_FALSE(m->AddGlyphImage(1, u"missing.bmp"));
  ASSERT_TRUE(m->AddGlyphImage(0, u"g.bmp"));
  struct Case {
    const char* Name;
    std::u16string S;
    int32_t Idx, X, Y, W, H, Num;
    bool Ok;
  };
  // A 32 px cell at x 40 runs past 64. A batch of three from "A" maps A at 0 and B at 32, then
  // fails at C because the next row lies below the picture. A and B are kept, which makes three
  // entries with あ.
  const Case cases[] = {
      {"no such picture", u"あ", 5, 0, 0, 32, 32, 1, false},
      {"cell past the picture", u"あ", 0, 40, 0, 32, 32, 1, false},
      {"negative cell", u"あ", 0, -1, 0, 32, 32, 1, false},
      {"one entry", u"あ", 0, 0, 0, 32, 32, 1, true},
      {"batch ends at the picture's bottom", u"A", 0, 0, 0, 32, 32, 3, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m->AddGlyphMap(c.S, c.Idx, c.X, c.Y, c.W, c.H, 40, 40, c.Num), c.Ok) << c.Name;
  EXPECT_EQ(m->Glyph().FMapCount(), 3);  // あ, A, B (C did not fit)
  m->AddText(u"あC");
  // あ is drawn from the red picture. C has no map, so it comes from the font at x 40, the mapped
  // pitch.
  EXPECT_EQ(m->Msg.GetPixel(5, 5), 0xFFFF0000u);
  // The mapped character advances by its own pitch.
  ExpectBoxes(*m, Boxes({{0, 0}, {40, 0}}), "glyph");

  // The saved window's glyph maps and picture must come back. Equal surfaces show the picture data
  // was restored, not just its slot.
  const std::vector<uint8_t> saved = SaveBytes(*m);
  auto n = e.Window(40, 40);
  TBinaryReader r(saved);
  ASSERT_TRUE(n->LoadFromStream(r));
  EXPECT_EQ(n->Glyph().FMapCount(), 3);
  ASSERT_NE(n->Glyph().Image(0), nullptr);
  EXPECT_NE(n->Glyph().Image(0)->image, nullptr);
  EXPECT_TRUE(SameSurface(*m, *n));
}

}  // namespace
}  // namespace kel
