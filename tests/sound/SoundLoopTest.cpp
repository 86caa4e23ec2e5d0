// Loop comments and loop description files, and the two rate converters on
// small hand-worked fixtures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/Resampler.h"
#include "sound/SoundLoop.h"

namespace kel {
namespace {

// Every case is judged against this stream's length of 132,300 frames: an end of 3.5 s is refused
// as past the end, while 3.0005 s still rounds onto the last frame and passes.
const TLoopStreamInfo kStream{44100, 44100 * 3};  // 3 s at 44,100 Hz

// Each case pairs a comment string with the result ParseLoopComment must give; the sample form is
// turned into seconds by the stream rate, so 44,100 and 88,200 become 1.0 and 2.0.
TEST(SoundLoopTest, CommentsGiveLoopsOrAreRefused) {
  struct Case {
    const char* value;
    TLoopCommentResult result;
    int32_t slot;
    double start, end;
    // Expected repeat limit: -1 where the comment gives none or a negative one, as the -7 case
    // shows.
    int32_t limit;
  };
  const Case cases[] = {
      {"*loopsample,0,44100,88200,2", TLoopCommentResult::Loop, 0, 1.0, 2.0, 2},
      {"*LOOPTIME,\t15,\xC2\xA0" "0.5 , 1.25", TLoopCommentResult::Loop, 15, 0.5, 1.25, -1},
      {"*looptime,1,0,3.0005//end", TLoopCommentResult::Loop, 1, 0.0, 3.0005, -1},  // within rounding of the end
      {"*looptime,1,0,1,-7", TLoopCommentResult::Loop, 1, 0.0, 1.0, -1},
      {"*looptime,1,2,1", TLoopCommentResult::Refused, 0, 0, 0, 0},       // end before start
      {"*looptime,1,1,1", TLoopCommentResult::Refused, 0, 0, 0, 0},       // empty
      {"*looptime,1,0,3.5", TLoopCommentResult::Refused, 0, 0, 0, 0},     // past the end
      {"*looptime,1,-0.5,1", TLoopCommentResult::Refused, 0, 0, 0, 0},    // before the start
      {"*looptime,1,0,nan", TLoopCommentResult::Refused, 0, 0, 0, 0},
      {"*looptime,1,0,1e999", TLoopCommentResult::Refused, 0, 0, 0, 0},
      {"*looptime,16,0,1", TLoopCommentResult::Refused, 0, 0, 0, 0},
      {"*looptime,,0,1", TLoopCommentResult::Refused, 0, 0, 0, 0},
      {"*looptime,1,0,1,x", TLoopCommentResult::Refused, 0, 0, 0, 0},
      {"*loopsample,2,0", TLoopCommentResult::Refused, 0, 0, 0, 0},
      {"looptime,1,0,1", TLoopCommentResult::NotALoop, 0, 0, 0, 0},
      {"", TLoopCommentResult::NotALoop, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1 so a Loop result has to overwrite it with the case's slot.
    int32_t slot = -1;
    TOggLoop loop;
    std::string error;
    EXPECT_EQ(ParseLoopComment(c.value, kStream, slot, loop, error), c.result) << c.value;
    if (c.result == TLoopCommentResult::Loop) {
      EXPECT_EQ(slot, c.slot) << c.value;
      EXPECT_DOUBLE_EQ(loop.StartTime, c.start) << c.value;
      EXPECT_DOUBLE_EQ(loop.EndTime, c.end) << c.value;
      EXPECT_EQ(loop.RepeatLimit, c.limit) << c.value;
    }
    // Error text is filled exactly for Refused; Loop and NotALoop must both leave it empty.
    EXPECT_EQ(error.empty(), c.result != TLoopCommentResult::Refused) << c.value << ": " << error;
  }
}

// Of the eight lines only the first, third and last fill slots, in file order; the smaller of From
// and To becomes StartTime and the larger EndTime, so From=88200; To=44100 gives 1.0 and 2.0.
TEST(SoundLoopTest, LoopFileLinesFillSlotsInOrder) {
  const std::string text =
      "\xEF\xBB\xBF"
      "Link { From=88200; To=44100; Smooth=True }\r\n"   // closing brace not part of "True"
      "link{From=0;To=1023}\n"                          // shorter than 1024 frames
      "Link { From=10; To=1034 ; Smooth = False}\n"     // exactly 1024
      "LINK { From=0; To=50000 }\n"                     // not "Link"/"link"
      "Link From=0; To=50000\n"                         // no brace
      "Link { From=abc; To=50000 }\n"                   // not a number
      "Link { From=0; To=200000 }\n"                    // past the stream
      "Link { To=132300; From=0 }";                     // the very end, no newline
  TOggLoopSlots slots;
  std::string error;
  // The return value counts the filled slots: three.
  ASSERT_EQ(ParseSliLoopFile({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, kStream, slots, error), 3);
  EXPECT_TRUE(slots[0].Used);
  EXPECT_DOUBLE_EQ(slots[0].StartTime, 1.0);
  EXPECT_DOUBLE_EQ(slots[0].EndTime, 2.0);
  EXPECT_TRUE(slots[0].Smooth);
  // No repeat limit is written in a file line, so it stays -1.
  EXPECT_EQ(slots[0].RepeatLimit, -1);
  EXPECT_DOUBLE_EQ(slots[1].StartTime, 10 / 44100.0);
  EXPECT_FALSE(slots[1].Smooth);
  EXPECT_DOUBLE_EQ(slots[2].EndTime, 3.0);
  EXPECT_FALSE(slots[3].Used);
  EXPECT_NE(error.find("line 6"), std::string::npos) << error;
  EXPECT_NE(error.find("line 7"), std::string::npos) << error;
}

// Twenty valid lines, 2,000 frames apart; slot 15 holds the sixteenth, whose start is 15 × 2,000 =
// 30,000 frames.
TEST(SoundLoopTest, LoopFileKeepsAtMostSixteenAndNeedsARate) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "Link { From=" + std::to_string(i * 2000) + "; To=" + std::to_string(i * 2000 + 1500) + " }\n";
  TOggLoopSlots slots;
  std::string error;
  const std::span<const uint8_t> bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  EXPECT_EQ(ParseSliLoopFile(bytes, kStream, slots, error), 16);
  EXPECT_DOUBLE_EQ(slots[15].StartTime, 30000 / 44100.0);
  // With a zero rate nothing is parsed, and the slots filled by the previous call are cleared as
  // well.
  EXPECT_EQ(ParseSliLoopFile(bytes, TLoopStreamInfo{0, 0}, slots, error), 0);
  EXPECT_FALSE(slots[0].Used);
}

TEST(ResamplerTest, Rate48kUsesTheSteepenedRamp) {
  // Mono ramp, 4 source frames to 3: positions 0, 1 + 0x5555/65536, 2 + 0xAAAA/65536;
  // fractions 0x55 and 0xAA give weights 42 and 212.
  std::vector<int16_t> src = {0, 256, 512, 768, 0, 0};
  std::vector<int16_t> dst(6);
  Resample48k(src.data(), 4, 1, dst.data(), 3);
  // Each output is a + (b − a) × w / 256: 256 + 256 × 42 / 256 = 298 and 512 + 256 × 212 / 256 =
  // 724; the mono source comes out as two equal samples per frame.
  EXPECT_EQ(dst, (std::vector<int16_t>{0, 0, 298, 298, 724, 724}));
  // The source buffer is written to, so a caller must leave room for these guard frames after its
  // last frame.
  EXPECT_EQ(src[4], 768);  // guard frames copy the last frame
  EXPECT_EQ(src[5], 768);
  // Stereo, weights truncating toward zero on a falling edge.
  std::vector<int16_t> st = {0, 0, -1000, 1000, -2000, 2000, -3000, 3000, 0, 0, 0, 0};
  std::vector<int16_t> out(6);
  Resample48k(st.data(), 4, 2, out.data(), 3);
  // -1000 + (-1000 × 42 / 256) truncates to -1164, and -2000 + (-1000 × 212 / 256) to -2828; the
  // right channel mirrors them.
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, -1164, 1164, -2828, 2828}));
}

TEST(ResamplerTest, Rate48kRequestAndOutputLengths) {
  EXPECT_EQ(Resample48kRequestFrames(1024, 4), 1114);  // 4096 bytes * 1.0884 = 4458 bytes
  // The frame width does not change the count: 2,048 bytes × 1.0884 / 2 is also 1,114.
  EXPECT_EQ(Resample48kRequestFrames(1024, 2), 1114);
  // A single frame never rounds down to zero.
  EXPECT_EQ(Resample48kRequestFrames(1, 4), 1);
  EXPECT_EQ(Resample48kOutputFrames(1024, 1114, 1114, 4), 1024);
  // Output scales with what was actually obtained: 1,024 × 557 / 1,114 = 512; nothing obtained
  // gives nothing out.
  EXPECT_EQ(Resample48kOutputFrames(1024, 1114, 557, 4), 512);
  EXPECT_EQ(Resample48kOutputFrames(1024, 1114, 0, 4), 0);
}

TEST(ResamplerTest, LinearStretchAndSqueeze) {
  const std::vector<int16_t> src = {0, 0, 256, -256, 512, -512};
  std::vector<int16_t> two(4);
  // Frame 1 sits at 1.5, so (256 + 512) / 2 = 384.
  ResampleLinear(src.data(), 3, two.data(), 2);  // step 0x18000: frame 1 halfway between 1 and 2
  EXPECT_EQ(two, (std::vector<int16_t>{0, 0, 384, -384}));
  std::vector<int16_t> five(10);
  ResampleLinear(src.data(), 3, five.data(), 5);  // step 0x999A (0.6); the last frame holds
  // Positions 0.6, 1.2 and 1.8 give 153.6, 307.2 and 460.8, truncated; 2.4 lies past the last
  // frame, which is repeated.
  EXPECT_EQ(five, (std::vector<int16_t>{0, 0, 153, -153, 307, -307, 460, -460, 512, -512}));
}

}  // namespace
}  // namespace kel
