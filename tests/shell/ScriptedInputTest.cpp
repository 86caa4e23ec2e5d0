/*
 * Checks that TScriptedInput parses a text script of frame-numbered input lines and releases each
 * event only when TakeDue reaches its frame. It also checks that a bad script is refused, with the
 * failing line named in the error and no events kept.
 */
#include "shell/ScriptedInput.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

// Collects the events TakeDue releases at `frame` into a fresh vector.
std::vector<TWindowEvent> Due(TScriptedInput& in, int64_t frame) {
  std::vector<TWindowEvent> out;
  in.TakeDue(frame, out);
  return out;
}

TEST(ScriptedInputTest, EventsArriveAtTheirFrames) {
  TScriptedInput in;
  std::string error;
  ASSERT_TRUE(in.Parse("# a comment\n"
                       "5 click 10 20\n"
                       "\n"
                       "2 move 1 2   # trailing comment\r\n"
                       "5 key Return\n"
                       "7 down 3 4 right\n"
                       "8 wheel -2\n"
                       "9 keydown Left Ctrl\n",
                       error))
      << error;
  EXPECT_TRUE(Due(in, 1).empty());
  auto f2 = Due(in, 2);
  ASSERT_EQ(f2.size(), 1u);
  EXPECT_EQ(f2[0].Kind, TWindowEventKind::weMouseMove);
  EXPECT_EQ(f2[0].X, 1);
  // Due events come in frame order, not file order: frame 2's move is written after the frame 5
  // click yet comes out first. The two frame 5 lines keep their written order.
  auto f5 = Due(in, 5);
  ASSERT_EQ(f5.size(), 2u);
  EXPECT_EQ(f5[0].Kind, TWindowEventKind::weMouseDown);
  EXPECT_EQ(f5[0].Button, TMouseButton::mbLeft);
  EXPECT_EQ(f5[1].Kind, TWindowEventKind::weKeyDown);
  EXPECT_EQ(f5[1].Key, 0x0D);
  auto f6 = Due(in, 6);
  ASSERT_EQ(f6.size(), 2u) << "click and key release one frame later";
  EXPECT_EQ(f6[0].Kind, TWindowEventKind::weMouseUp);
  EXPECT_EQ(f6[1].Kind, TWindowEventKind::weKeyUp);
  auto f7 = Due(in, 7);
  EXPECT_EQ(f7.at(0).Button, TMouseButton::mbRight);
  // Two wheel steps come out as -240, that is -120 per step.
  EXPECT_EQ(Due(in, 8).at(0).Wheel, -240);
  EXPECT_EQ(Due(in, 9).at(0).Key, 0xA2);
  EXPECT_TRUE(in.Empty());
}

TEST(ScriptedInputTest, BadLinesNameTheLine) {
  struct Case {
    const char* Text;
    const char* Line;
  };
  const Case cases[] = {
      {"x move 1 2", "line 1"},        {"1 jump 1 2", "line 1"},   {"\n\n1 move 1", "line 3"},
      {"1 click 1 2 sideways", "line 1"}, {"1 key NoSuchKey", "line 1"}, {"-1 move 1 2", "line 1"},
      {"1 wheel", "line 1"},           {"1 move 99999999999 0", "line 1"}, {"1", "line 1"},
  };
  for (const Case& c : cases) {
    TScriptedInput in;
    std::string error;
    EXPECT_FALSE(in.Parse(c.Text, error)) << c.Text;
    EXPECT_NE(error.find(c.Line), std::string::npos) << c.Text << " -> " << error;
    EXPECT_TRUE(in.Events().empty());
  }
}

}  // namespace
}  // namespace kel
