// Scroll bars: travel geometry, dragging the thumb, the eased value, the
// value limit, locking, the progress picture, saved state, the "bar"
// commands, and a bar hidden behind an object that takes the mouse.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "media/CelMotion.h"
#include "scene/ImageScrollBar.h"
#include "scene/KelObjectManager.h"
#include "scene/ScrollBarCommands.h"
#include "scene/ScrollBarObject.h"
#include "script/ScriptRunner.h"

namespace kel {
namespace {

constexpr uint32_t Left = 1u << 3;  // the left button in a shift state

// A w x h animation whose motions are named; motion 0 is the first name.
// Each motion's one layer has keys at 0 and length (and TotalTime length).
TBytes Picture(int32_t w, int32_t h, std::vector<std::u16string> names, int32_t length = 0) {
  // The animation is built in memory and saved into a stream, so the reader serves bytes in the
  // same form a file on disk would have.
  TCelMotion anim;
  anim.Data = std::make_shared<TCMOTData10>();
  anim.Data->SizeWidth = w, anim.Data->SizeHeight = h;
  for (const std::u16string& name : names) {
    TCMOTMotion10 m;
    m.Name = name;
    m.TotalTime = length;
    TCMOTKey20 k;
    k.BlendMethod = amRect;
    k.BlendMode = abAlpha;
    k.dx2 = w, k.dy2 = h, k.dz2 = 100;
    k.Alpha = 255;
    k.RepImage = {-1, -1, -1, -1};
    TCMOTLayer10 l;
    l.Key.push_back(k);
    // A second key at `length` makes the layer span 0..length. The progress test relies on this:
    // value 25 of 100 poses a 1000 ms layer at 250.
    if (length > 0) {
      k.Time = length;
      l.Key.push_back(k);
    }
    m.Layer.push_back(std::move(l));
    anim.Data->Motion.push_back(std::move(m));
  }
  TMemoryStream ss;
  // A failed save is reported but the bytes are still returned, so the caller fails later on a bad
  // load rather than here.
  EXPECT_TRUE(anim.Save(ss));
  return TBytes(ss.View().begin(), ss.View().end());
}

// "idle" comes first so it is motion 0. The starred names are the ones the lock and hover tests
// read back through `GetMotionName`.
const std::vector<std::u16string> LockMotions = {u"idle",           u"*OnMouse",          u"*OffMouse",
                                                 u"*OnLock",        u"*OnLockOnMouse",    u"*OffLock"};

// Names are matched exactly; the command tests copy entries under a "data/" prefix to match their
// resolver.
struct Files {
  std::map<std::u16string, TBytes> Map;
  Files() {
    Map[u"thumb.b"] = Picture(20, 20, LockMotions);
    Map[u"track.b"] = Picture(200, 20, {u"idle"});
    Map[u"vtrack.b"] = Picture(20, 200, {u"idle"});
    Map[u"progress.b"] = Picture(200, 20, {u"idle"}, 1000);
    Map[u"wide.b"] = Picture(300, 20, {u"idle"});
  }
  // The reader captures `this`, so a `Files` must outlive every bar given its reader. The fixtures
  // declare `Files` before the bar for that reason.
  TImageFileReader Reader() {
    return [this](std::u16string_view name) -> std::optional<TBytes> {
      auto it = Map.find(std::u16string(name));
      // An unknown name yields no bytes, which `Load` turns into a reported error naming the file.
      if (it == Map.end()) return std::nullopt;
      return it->second;
    };
  }
};

// The parts hit where they are drawn: rectangles over their whole pictures.
void HitWholeParts(TImageScrollBar& bar) {
  // This reads the widths and heights that `Load` fills in, so it must run after a successful
  // load.
  bar.Bar->SetHitSize(0, 0, bar.FBarWidth, bar.FBarHeight);
  bar.Button->SetHitSize(0, 0, bar.FButtonWidth, bar.FButtonHeight);
}

struct ScrollBar : ::testing::Test {
  Files F;
  TImageScrollBar B{F.Reader()};
  int Changes = 0;

  // A shown horizontal bar 200 x 20 with a 20 x 20 thumb at (100, 50).
  void SetUp() override {
    // The handler is set only after loading and placing, so `Changes` counts only what each test
    // does; the final `Step(0)` puts the parts where `SetPosition` asked before any pointer event.
    ASSERT_TRUE(B.Load(u"thumb.b", u"track.b", u"progress.b", 0)) << B.LastError();
    B.Show();
    HitWholeParts(B);
    B.SetPosition(100, 50, 3, 0);
    B.FOnChange = [this] { ++Changes; };
    Step(0);
  }
  // `nullptr` and an all-ones mask, with `ms` as the elapsed time. `Step(0)` only brings the parts
  // up to date without advancing eases or counters.
  void Step(int32_t ms) { B.TimeMove(nullptr, 0xFFFFFFFFu, ms); }
  int32_t ThumbX() const { return B.Button->ImgData.x; }
  int32_t ThumbY() const { return B.Button->ImgData.y; }
  // A pointer event, then a step so that the hit areas follow the thumb.
  void Mouse(uint32_t shift, int32_t x, int32_t y) {
    // Mask 0xFF lets the event through to a bar whose input mask is left as it is.
    B.MouseMove(0xFF, shift, x, y);
    Step(0);
  }
};

// ------------------------------------------------------------ geometry

TEST(ScrollBarGeometry, TravelIsHalfAThumbInFromEachEnd) {
  // Each case gives the expected travel limits. A 200 px track with a 20 px thumb gives FMin 10
  // (half a thumb) and FMax 190, so the thumb's left edge runs 0..180.
  struct {
    const char16_t* track;
    int32_t type;
    int32_t min, max;
    int32_t thumbX0, thumbY0;  // thumb at value 0, bar at (0, 0)
    int32_t thumbX1, thumbY1;  // thumb at MaxPos
  } cases[] = {
      {u"track.b", 0, 10, 190, 0, 0, 180, 0},
      {u"vtrack.b", 1, 10, 190, 0, 0, 0, 180},
      // A track shorter than the thumb still has a travel of one pixel.
      {u"thumb.b", 0, 10, 11, 0, 0, 1, 0},
  };
  Files f;
  // This replaces the five-motion thumb so that the third case can use the same 20 x 20 picture as
  // both thumb and track.
  f.Map[u"thumb.b"] = Picture(20, 20, {u"idle"});
  for (const auto& c : cases) {
    TImageScrollBar b(f.Reader());
    ASSERT_TRUE(b.Load(u"thumb.b", c.track, u"", c.type));
    EXPECT_EQ(b.FMin, c.min);
    EXPECT_EQ(b.FMax, c.max);
    EXPECT_EQ(+b.Button->ImgData.x, c.thumbX0);
    EXPECT_EQ(+b.Button->ImgData.y, c.thumbY0);
    // `false` sets the value at once, so the thumb is already at the far end when it is read.
    b.SetValue(b.Data.MaxPos, false);
    EXPECT_EQ(+b.Button->ImgData.x, c.thumbX1);
    EXPECT_EQ(+b.Button->ImgData.y, c.thumbY1);
    // Thumb priority 10 above the progress picture's 5 keeps the thumb drawn over the fill.
    EXPECT_EQ(+b.Button->ImgData.pri, 10);
    EXPECT_EQ(+b.ProgressBar->ImgData.pri, 5);
  }
}

TEST(ScrollBarGeometry, MissingPictureIsReportedAndTheOthersLoad) {
  Files f;
  TImageScrollBar b(f.Reader());
  // The thumb loads before the track fails: its name is kept while the track's stays empty.
  EXPECT_FALSE(b.Load(u"thumb.b", u"nosuch", u"", 0));
  EXPECT_NE(b.LastError().find("nosuch"), std::string::npos);
  EXPECT_EQ(b.FButtonFilename, u"thumb.b");
  EXPECT_EQ(b.FBarFileName, u"");
}

// ------------------------------------------------------------ dragging

TEST_F(ScrollBar, DraggingTheThumbToTheEndsGivesTheLimits) {
  // Grab the thumb at its centre (value 0: thumb 100..120).
  Mouse(Left, 110, 60);
  // A press inside the thumb starts a drag without moving the value, since the press is at its
  // centre.
  EXPECT_TRUE(B.Dragging());
  EXPECT_EQ(+B.Data.pos, 0);
  // With the bar at x 100, the track spans 100..300. The centre reaching 290 is travel 180 of 180,
  // which gives value 100 and thumb left 280.
  B.MouseMove(0xFF, Left, 300, 60);  // the track's right end is at 300
  EXPECT_EQ(+B.Data.pos, 100);
  EXPECT_EQ(ThumbX(), 100 + 180);
  // A player's change sets the counter to 4. Each step with nonzero time lowers it by one,
  // stopping at zero.
  EXPECT_EQ(+B.Data.EventCounter, 4);
  for (int32_t left : {3, 2, 1, 0, 0}) {
    Step(16);
    EXPECT_EQ(+B.Data.EventCounter, left);
  }
  // Once grabbed, the pointer may leave the track. The value only clamps to the limit.
  Mouse(Left, 400, 90);  // beyond the end and off the track: still dragging
  EXPECT_EQ(+B.Data.pos, 100);
  Mouse(Left, 20, 60);
  EXPECT_EQ(+B.Data.pos, 0);
  // One change for 0 to 100 and one for 100 back to 0; the clamped move at 400 fired none.
  EXPECT_EQ(Changes, 2);
  Mouse(0, 20, 60);
  EXPECT_FALSE(B.Dragging());
  Mouse(0, 250, 60);  // moving with the button up changes nothing
  EXPECT_EQ(+B.Data.pos, 0);
}

// Pressing at 118 keeps an 8 px offset from the centre. Moving to 163 puts the centre at 155,
// which is travel 45 and value 45 * 100 / 180 = 25, with the thumb's left edge at 100 + 45 = 145.
TEST_F(ScrollBar, GrabOffsetKeepsThePointUnderThePointer) {
  // Grabbing 8 px right of the thumb's centre does not move it; moving the
  // pointer 45 px moves the value by 45 * 100 / 180.
  Mouse(Left, 118, 60);
  EXPECT_EQ(+B.Data.pos, 0);
  Mouse(Left, 163, 60);
  EXPECT_EQ(+B.Data.pos, 25);
  EXPECT_EQ(ThumbX(), 145);
  // (0x10000, 0x10000) is "where the pointer was": no move, no change.
  Mouse(Left, TImageScrollBar::LastPosition, TImageScrollBar::LastPosition);
  EXPECT_EQ(+B.Data.pos, 25);
}

TEST_F(ScrollBar, PressOnTheTrackBringsTheThumbToThePointer) {
  // The thumb's centre goes to x 200. That is 90 past the track's first centre position at 110,
  // and 90 of 180 gives value 50.
  Mouse(Left, 200, 55);  // 100 px into the track: centre travel 90 of 180
  EXPECT_EQ(+B.Data.pos, 50);
  Mouse(0, 200, 55);
  // The track spans y 50..70, so y 80 misses it. A press there grabs nothing, and later moves with
  // it held still do nothing.
  Mouse(Left, 200, 80);  // below the track: no grab
  EXPECT_FALSE(B.Dragging());
  Mouse(Left, 120, 80);
  EXPECT_EQ(+B.Data.pos, 50);
}

TEST(ScrollBarDrag, VerticalBarDragsAlongY) {
  Files f;
  TImageScrollBar b(f.Reader());
  ASSERT_TRUE(b.Load(u"thumb.b", u"vtrack.b", u"", 1));
  b.Show();
  HitWholeParts(b);
  b.SetPosition(100, 50, 0, 0);
  b.TimeMove(nullptr, 0xFFFFFFFFu, 0);
  // Grab the thumb (y 50..70) 4 px below its centre, then drag 90 px down.
  b.MouseMove(0xFF, Left, 110, 64);
  b.TimeMove(nullptr, 0xFFFFFFFFu, 0);
  EXPECT_EQ(+b.Data.pos, 0);
  b.MouseMove(0xFF, Left, 500, 154);  // sideways movement does not count
  EXPECT_EQ(+b.Data.pos, 50);
  EXPECT_EQ(+b.Button->ImgData.y, 50 + 90);
  EXPECT_EQ(+b.Button->ImgData.x, 100);
}

TEST_F(ScrollBar, LockedBarIgnoresDragsAndPlaysLockMotions) {
  // Locking with the pointer away from the thumb selects the plain lock motion.
  B.SetLock(true);
  EXPECT_EQ(B.Button->GetMotionName(), u"*OnLock");
  Mouse(Left, 110, 60);
  EXPECT_FALSE(B.Dragging());
  Mouse(Left, 250, 60);
  EXPECT_EQ(+B.Data.pos, 0);
  EXPECT_EQ(Changes, 0);
  // Hovering a locked thumb with the button up picks the locked hover motion instead of starting
  // anything.
  Mouse(0, 110, 60);
  EXPECT_EQ(B.Button->GetMotionName(), u"*OnLockOnMouse");
  B.SetLock(false);
  EXPECT_EQ(B.Button->GetMotionName(), u"*OnMouse") << "unlocked under the pointer";
  Mouse(0, 10, 10);
  EXPECT_EQ(B.Button->GetMotionName(), u"*OffMouse");
}

TEST_F(ScrollBar, OtherThreadsInputIsIgnored) {
  // Events whose mask shares no bit with 0x2 are dropped, and the mask is passed on to the track's
  // image.
  B.SetInputMask(0x2);
  B.MouseMove(0x1, Left, 110, 60);
  B.MouseMove(0x1, Left, 300, 60);
  EXPECT_EQ(+B.Data.pos, 0);
  EXPECT_EQ(+B.Bar->ImgData.InputMask, 0x2u);
}

// ------------------------------------------------------------ value

TEST_F(ScrollBar, ValueEasesAlongThePowerCurve) {
  // The ease lasts 300 ms. The table traces the formula: at 75 ms, 1 - 0.75^3.8 is about 0.665, so
  // 90 * 0.665 rounds to 60 and the thumb is at 160; at 150 ms it is 184, and from 225 ms it rests
  // at 190.
  B.SetValueShiftTime(300);
  B.SetValue(50, true);
  EXPECT_EQ(Changes, 1);
  // Thumb x = 100 + round(90 * (1 - (1 - t / 300)^3.8)).
  const struct {
    int32_t step, x;
  } table[] = {{0, 100}, {75, 160}, {75, 184}, {75, 190}, {75, 190}, {100, 190}};
  int32_t t = 0;
  for (const auto& row : table) {
    Step(row.step);
    t += row.step;
    EXPECT_EQ(ThumbX(), row.x) << "at " << t << " ms";
  }
  // A script's `SetValue` leaves the counter at zero, unlike the drag test where it became 4.
  EXPECT_EQ(+B.Data.EventCounter, 0) << "a script's change is not the player's";
  B.SetValue(0, false);
  EXPECT_EQ(ThumbX(), 100) << "the immediate form jumps";
  EXPECT_EQ(Changes, 2);
  B.SetValue(0, true);
  EXPECT_EQ(Changes, 2) << "an unchanged value fires nothing";
}

TEST_F(ScrollBar, LoweredMaximumLowersTheValue) {
  B.SetValue(40, false);
  // Lowering the maximum below the value pulls the value down to it, so the thumb goes to the far
  // end.
  B.SetMaxPos(10);
  EXPECT_EQ(+B.Data.pos, 10);
  EXPECT_EQ(ThumbX(), 100 + 180);
  // A negative maximum is ignored, and `SetValue` clamps to 0..MaxPos in both directions.
  B.SetMaxPos(-5);
  EXPECT_EQ(+B.Data.MaxPos, 10);
  B.SetValue(99, false);
  EXPECT_EQ(+B.Data.pos, 10);
  B.SetValue(-3, false);
  EXPECT_EQ(+B.Data.pos, 0);
}

TEST_F(ScrollBar, LoweredMaximumDuringAnEaseKeepsTheThumbOnTheTrack) {
  // The ease from 100 down to 20 is under way when the maximum drops to 50.
  B.SetValueShiftTime(300);
  B.SetValue(100, false);
  B.SetValue(20, true);
  // The ease's start, 100, is now above the new maximum. The thumb must still never pass the
  // track's end, and it finishes at 20 / 50 of 180 = 72 px.
  B.SetMaxPos(50);
  EXPECT_EQ(+B.Data.pos, 20);
  for (int i = 0; i < 6; ++i) {
    EXPECT_LE(ThumbX(), 100 + 180);
    Step(50);
  }
  EXPECT_EQ(ThumbX(), 100 + 72);
}

TEST_F(ScrollBar, ProgressIsPosedAtTheValuesFraction) {
  // The layer is posed at pos / MaxPos of the motion's 1000 ms, here 250, rather than played.
  B.SetValue(25, false);
  EXPECT_DOUBLE_EQ(B.ProgressBar->Play.GetLayerTime(0), 250.0);
  Step(16);
  EXPECT_DOUBLE_EQ(B.ProgressBar->Play.GetLayerTime(0), 250.0) << "a step does not move it on";
  B.SetValue(100, false);
  EXPECT_DOUBLE_EQ(B.ProgressBar->Play.GetLayerTime(0), 1000.0);
}

// ------------------------------------------------------------ moves and alpha

TEST_F(ScrollBar, MovesAndFadesCarryTheParts) {
  B.SetValue(50, false);
  // Moving from (100, 50) to (200, 150) over 100 ms, the bar is halfway at 50 ms. The thumb keeps
  // its 90 px offset for value 50.
  B.SetPosition(200, 150, 3, 100);
  Step(50);
  EXPECT_EQ(+B.Data.x, 150);
  EXPECT_EQ(+B.Bar->ImgData.x, 150);
  EXPECT_EQ(ThumbX(), 150 + 90);
  EXPECT_EQ(ThumbY(), 100);
  Step(50);
  EXPECT_EQ(+B.ProgressBar->ImgData.x, 200);
  // The alpha goes from 255 to 55 over 100 ms, so it is halfway at 155 after 50 ms, and every part
  // carries the same alpha.
  B.SetAlpha(55, 100);
  Step(50);
  EXPECT_EQ(+B.Data.a, 155);
  for (TLockImage* p : {B.Bar.get(), B.Button.get(), B.ProgressBar.get()}) EXPECT_EQ(+p->ImgData.Alpha, 155);
  // Asking for the position the bar already has leaves no move running.
  B.SetPosition(200, 150, 3, 100);  // the same move again: nothing restarts
  EXPECT_EQ(+B.Data.MoveTime, 0);
}

// ------------------------------------------------------------ saved state

TEST_F(ScrollBar, SavedMidEaseComesBackIdentically) {
  B.SetValueShiftTime(300);
  B.SetValue(50, true);
  B.SetLock(true);
  B.FUserInt[7] = 77;
  B.FUserStr[2] = u"two";
  // Saving 75 ms into the 300 ms ease tests that the ease's progress is stored, not just the
  // target value.
  Step(75);
  TMemoryStream ss;
  TBinaryWriter w(ss);
  ASSERT_TRUE(B.SaveToStream(w));
  // The fixed record is followed by more data, such as names and user strings.
  ASSERT_GT(ss.Size(), sizeof(TSBSaveData));

  TImageScrollBar c(F.Reader());
  TBinaryReader r(ss.View());
  ASSERT_TRUE(c.LoadFromStream(r));
  // Loading consumes exactly what saving wrote, so the next record in a larger save would start in
  // the right place.
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(+c.Button->ImgData.x, ThumbX());
  EXPECT_EQ(c.FMin, 10);
  EXPECT_EQ(c.FMax, 190);
  EXPECT_TRUE(c.Button->Locked());
  EXPECT_EQ(c.FUserInt[7], 77);
  EXPECT_EQ(c.FUserStr[2], u"two");
  EXPECT_EQ(c.FProgressFilename, u"progress.b");
  // Stepping both bars equally after loading keeps their thumbs together, so the remaining ease
  // resumes where it stopped.
  for (int i = 0; i < 3; ++i) {
    Step(75);
    c.TimeMove(nullptr, 0xFFFFFFFFu, 75);
    EXPECT_EQ(+c.Button->ImgData.x, ThumbX());
  }
}

TEST_F(ScrollBar, DamagedSaveChangesNothing) {
  B.SetValue(30, false);
  TMemoryStream ss;
  TBinaryWriter w(ss);
  ASSERT_TRUE(B.SaveToStream(w));
  const TBytes good(ss.View().begin(), ss.View().end());

  TImageScrollBar c(F.Reader());
  // The target bar is given a state that differs from the save, so an untouched state shows that a
  // failed load changed nothing.
  c.SetPosition(7, 8, 0, 0);
  c.SetValue(12, false);
  TBytes cut(good.begin(), good.end() - 10);
  TBytes version = good;
  version[0] = 99;
  // A save missing its last 10 bytes, one with a changed first byte, and one only 100 bytes long
  // must all be rejected.
  for (const TBytes& bad : {cut, version, TBytes(good.begin(), good.begin() + 100)}) {
    TBinaryReader r(bad);
    EXPECT_FALSE(c.LoadFromStream(r));
    EXPECT_EQ(+c.Data.x, 7);
    EXPECT_EQ(+c.Data.pos, 12);
  }
  // Values a save cannot hold are brought back into range.
  TBytes wild = good;
  const int32_t huge = 0x7FFFFFF0;
  // The fields are patched at their struct offsets, which works because the fixed record starts
  // the stream.
  std::memcpy(wild.data() + offsetof(TSBSaveData, pos), &huge, 4);
  std::memcpy(wild.data() + offsetof(TSBSaveData, MaxValueShiftTime), &huge, 4);
  TBinaryReader r(wild);
  ASSERT_TRUE(c.LoadFromStream(r));
  // An out-of-range stored value is clamped to MaxPos 100 instead of failing the load.
  EXPECT_EQ(+c.Data.pos, 100);
}

// ------------------------------------------------------------ objects behind an intercepting one

// An object above the bar that takes the mouse over a given rectangle.
class TCover final : public TKelObjectDataCustom {
 public:
  // `On` switches the cover's hit area at will; when on, it takes every point with x ≥ 250.
  // Priority 100 sorts it above the bar.
  explicit TCover(std::u16string name) : TKelObjectDataCustom(std::move(name), dtImg, stImg) {}
  bool On = false;
  int32_t GetSortPri() const override { return 100; }
  bool CheckHitArea(uint32_t, int32_t x, int32_t y) const override { return On && x >= 250 && y >= 0; }
  bool MouseInterception() const override { return true; }
};

TEST(ScrollBarObject, HiddenBarLosesHoverAndDrag) {
  Files f;
  TKelObjectManager m;
  auto obj = std::make_unique<TKelScrollBarObject>(u"bar", f.Reader());
  TKelScrollBarObject* bo = obj.get();
  ASSERT_TRUE(m.Add(std::move(obj)));
  auto cover = std::make_unique<TCover>(u"cover");
  TCover* co = cover.get();
  ASSERT_TRUE(m.Add(std::move(cover)));
  TImageScrollBar& b = bo->ScrollBar();
  ASSERT_TRUE(b.Load(u"thumb.b", u"track.b", u"", 0));
  b.Show();
  HitWholeParts(b);
  b.SetPosition(100, 50, 3, 0);
  // Each frame is a pointer event followed by a zero-time step through the manager, so hit tests
  // and interception go through the manager rather than straight to the bar.
  auto frame = [&](uint32_t shift, int32_t x, int32_t y) {
    m.MouseMove(0xFF, shift, x, y, AllSelectTypes);
    m.TimeMove(nullptr, 0xFF, 0, 0, AllSelectTypes);
  };
  // The first frame puts the pointer away from the bar, so the next frame is a real hover.
  frame(0, 0, 0);
  frame(0, 110, 60);
  EXPECT_EQ(b.Button->GetMotionName(), u"*OnMouse");
  frame(Left, 110, 60);
  frame(Left, 200, 60);
  ASSERT_TRUE(b.Dragging());
  EXPECT_EQ(+b.Data.pos, 50);
  // The pointer goes onto the cover: the drag ends where it was.
  co->On = true;
  // x 280 lies under the cover. The drag stops at value 50 instead of following to the track's
  // end, and the hover motion is cleared.
  frame(Left, 280, 60);
  EXPECT_FALSE(b.Dragging());
  EXPECT_EQ(+b.Data.pos, 50);
  EXPECT_NE(b.Button->GetMotionName(), u"*OnMouse");
  // Back on the bar with the same press held: no new grab.
  co->On = false;
  // The press still held from before the cover does not count as a new grab.
  frame(Left, 150, 60);
  EXPECT_FALSE(b.Dragging());
  EXPECT_EQ(+b.Data.pos, 50);
  // A new press grabs again.
  frame(0, 150, 60);
  // After the release the thumb is at 190..210. Pressing at 195 grabs 5 px left of its centre, so
  // the value stays 50; at 215 the centre is at 220, which is travel 110, and 110 * 100 / 180 =
  // 61.
  frame(Left, 195, 60);
  EXPECT_EQ(+b.Data.pos, 50) << "grabbed 5 px left of the thumb's centre";
  frame(Left, 215, 60);
  EXPECT_TRUE(b.Dragging());
  EXPECT_EQ(+b.Data.pos, 61);
}

TEST(ScrollBarObject, SavedPayloadRoundTrips) {
  Files f;
  TKelScrollBarObject a(u"bar", f.Reader());
  ASSERT_TRUE(a.ScrollBar().Load(u"thumb.b", u"vtrack.b", u"", 1));
  a.ScrollBar().SetValue(70, false);
  // The interception flag is set directly in `Data` to show that it survives the object's own save
  // and load.
  a.ScrollBar().Data.MouseInterception = 1;
  TMemoryStream ss;
  ASSERT_TRUE(a.SaveToStream(ss));
  TKelScrollBarObject b(u"bar", f.Reader());
  // The stream is rewound because writing left it at the end.
  ss.Seek(0);
  ASSERT_TRUE(b.LoadFromStream(ss));
  EXPECT_EQ(+b.ScrollBar().Data.pos, 70);
  EXPECT_EQ(+b.ScrollBar().Button->ImgData.y, +a.ScrollBar().Button->ImgData.y);
  EXPECT_TRUE(b.MouseInterception());
}

// ------------------------------------------------------------ commands

using test::TScriptRunner;

struct BarCommands : ::testing::Test {
  TScriptRunner Run;
  TKelObjectManager* M = nullptr;
  Files F;

  BarCommands() {
    // The resolver below maps a script name to "data/<name>.b", so the pictures are copied under
    // those keys.
    for (const char16_t* n : {u"thumb.b", u"track.b", u"progress.b"}) F.Map[u"data/" + std::u16string(n)] = F.Map[n];
    Run.Host.MakeObjects = [this] {
      auto m = std::make_unique<TKelObjectManager>();
      for (TKelObjectDataType t : {dtSnd, dtDSnd})
        m->RegisterKind(t, [t](const std::u16string& name) { return std::make_unique<TKelObjectDataHandle>(name, t); });
      // Bars made by the script get readers over this fixture's files, which the fixture owns for
      // the whole test.
      m->RegisterKind(dtBar, [this](const std::u16string& name) {
        return std::make_unique<TKelScrollBarObject>(name, F.Reader());
      });
      m->SetCommandSet(TKelCommandSet::csScrollBar,
                       MakeScrollBarCommandHandler(
                           *m,
                           [this](std::u16string_view n) {
                             const std::u16string f = u"data/" + std::u16string(n) + u".b";
                             // An unknown name resolves to an empty string, which the load test
                             // shows as script_filenotfound with the name.
                             return F.Map.count(f) ? f : std::u16string();
                           },
                           {2, 8}));
      M = m.get();
      return std::unique_ptr<IScriptObjects>(std::move(m));
    };
    // The long wait keeps the script running, so the commands sent later by `Do` act on the object
    // it declared.
    Run.Start("@@top\n\\gvar,bar,sb\n\\scp,sb\n\\wait,100000\n");
    Run.Frame();
    EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  }

  TImageScrollBar& Bar() {
    auto* o = dynamic_cast<TKelScrollBarObject*>(M->SearchObj(u"0_sb,0"));
    EXPECT_NE(o, nullptr);
    return o->ScrollBar();
  }
  void Do(std::u16string_view text) {
    // Errors are cleared first so each check sees only the errors from this text.
    Run.Errors.Clear();
    Run.S->DecodeText(text);
  }
  std::vector<int32_t> Ints(int n) {
    std::vector<int32_t> r;
    // Query results are read back as ResultInt[0] up to ResultInt[n-1] after each query command.
    for (int i = 0; i < n; ++i) r.push_back(Run.Int(u"ResultInt[" + Utf8ToUtf16(std::to_string(i)) + u"]"));
    return r;
  }
  std::string Str(int i) { return Run.Str(u"ResultStr[" + Utf8ToUtf16(std::to_string(i)) + u"]"); }
};

TEST_F(BarCommands, LoadAndFileNames) {
  // The query returns the three resolved file names in ResultStr.
  Do(u"\\l2,\"thumb\",\"track\",\"progress\",0\\?l");
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  EXPECT_EQ(Str(0), "data/thumb.b");
  EXPECT_EQ(Str(1), "data/track.b");
  EXPECT_EQ(Str(2), "data/progress.b");
  EXPECT_EQ(Bar().FMax, 190);
  Do(u"\\l,\"thumb\",\"ghost\",0");
  ASSERT_EQ(Run.Errors.Lines.empty(), false);
  EXPECT_NE(Run.Errors.Text().find("script_filenotfound:ghost"), std::string::npos) << Run.Errors.Text();
}

TEST_F(BarCommands, ValueCommands) {
  Do(u"\\l,\"thumb\",\"track\",0\\e\\v,30,1\\?v");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{30});
  Do(u"\\?vi");
  // With the value at 30 and the maximum at 100, the inverted query gives 70. Setting an inverted
  // 10 then gives value 90.
  EXPECT_EQ(Ints(1), std::vector<int32_t>{70});
  Do(u"\\vi,10,1\\?v");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{90});
  // Dropping the maximum to 10 pulls the value down to 10, and a maximum of -1 is ignored.
  Do(u"\\mv,10\\?v");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{10});
  Do(u"\\mv,-1\\?mv");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{10});
  Do(u"\\vt,300\\v,0\\?vt");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{300});
  // After `\v,0` with no second argument, the 300 ms shift time is in effect.
  EXPECT_EQ(+Bar().Data.ValueShiftTime, 300) << "a blank second argument eases";
  Do(u"\\?e");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{1});
}

TEST_F(BarCommands, SettingsAndQueries) {
  Do(u"\\l,\"thumb\",\"track\",0");
  struct {
    const char16_t* script;
    std::vector<int32_t> want;
  } cases[] = {
      {u"\\p,5,6,7\\?p", {5, 6, 7}},
      {u"\\a,128\\?a", {128}},
      {u"\\mm,3\\?mm", {3, 100}},
      {u"\\mm,3,900\\?mm", {3, 200}},
      {u"\\lk,1\\?lk", {1}},
      {u"\\lk,2\\?lk", {0}},
      {u"\\mi,1\\?mi", {1}},
      {u"\\in,3\\?in", {3}},
      {u"\\in\\?in", {255}},
      {u"\\out,5\\?out", {5}},
      {u"\\sc,1\\?sc", {1}},
      {u"\\sc,2\\?sc", {1}},  // beyond the 2 stream channels: ignored
      {u"\\dc,7\\?dc", {7}},
      {u"\\dc,8\\?dc", {7}},
      {u"\\dc,-1\\?dc", {7}},
      {u"\\vtn,4\\?vtn", {4}},
      {u"\\ui,1,2,3,4\\ui,,9\\?ui", {1, 9, 3, 4}},
  };
  for (const auto& c : cases) {
    Do(c.script);
    EXPECT_FALSE(Run.Errors.Flag) << Utf16ToUtf8(c.script) << Run.Errors.Text();
    EXPECT_EQ(Ints(int(c.want.size())), c.want) << Utf16ToUtf8(c.script);
  }
  // The same applies to user strings: the blank first argument keeps "a".
  Do(u"\\us,\"a\",\"b\"\\us,,\"c\"\\?us");
  EXPECT_EQ(Str(0), "a");
  EXPECT_EQ(Str(1), "c");
  Do(u"\\anc,1");
  // This command is refused for this object with an error containing script_unscopeobject.
  EXPECT_NE(Run.Errors.Text().find("script_unscopeobject"), std::string::npos) << Run.Errors.Text();
}

TEST_F(BarCommands, HitQueryUsesTheTrack) {
  Do(u"\\l,\"thumb\",\"track\",0\\e\\p,100,50,0");
  // Hit sizes are set outside the script, and the step applies them before the query.
  HitWholeParts(Bar());
  Bar().TimeMove(nullptr, 0xFFFFFFFFu, 0);
  Do(u"\\?hit,150,60");
  // (150, 60) lies on the track (100..300, 50..70) but away from the thumb at 100..120, so the hit
  // comes from the track. At y 80 nothing is hit.
  EXPECT_EQ(Ints(1), std::vector<int32_t>{1});
  Do(u"\\?hit,150,80");
  EXPECT_EQ(Ints(1), std::vector<int32_t>{0});
}

}  // namespace
}  // namespace kel
