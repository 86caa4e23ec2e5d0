/*
 * Checks ParseCommandLine, which takes the argument list and an error string and returns an empty
 * result on refusal. One call covers every option. Other tests check the defaults, the rule that
 * --version counts only as the first argument, and refusal of bad values with a message.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(CommandLineTest, ParsesEveryOption) {
  std::string error;
  // Each --shot value is a frame and a file joined by a colon, and the option can be given more
  // than once. "-BLT" sets BltDialog.
  auto cl = ParseCommandLine({"--game", "/g", "--headless", "--frames", "300", "--frame-ms", "20", "--shot",
                              "10:a.png", "--shot", "0:dir/b:c.png", "--input", "in.txt", "--answer", "yes",
                              "--audio-out", "o.raw", "-BLT"},
                             error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->GameDir, "/g");
  EXPECT_TRUE(cl->Headless);
  EXPECT_EQ(cl->Frames, 300);
  EXPECT_EQ(cl->FrameMs, 20);
  ASSERT_EQ(cl->Shots.size(), 2u);
  EXPECT_EQ(cl->Shots[0].Frame, 10);
  EXPECT_EQ(cl->Shots[0].File, "a.png");
  EXPECT_EQ(cl->Shots[1].File, "dir/b:c.png") << "only the first colon separates";
  EXPECT_EQ(cl->InputFile, "in.txt");
  EXPECT_EQ(cl->Answer, THeadlessAnswer::haYes);
  EXPECT_EQ(cl->AudioOut, "o.raw");
  EXPECT_TRUE(cl->BltDialog);
  EXPECT_FALSE(cl->Version);
}

TEST(CommandLineTest, Defaults) {
  std::string error;
  auto cl = ParseCommandLine({}, error);
  ASSERT_TRUE(cl);
  EXPECT_FALSE(cl->Headless);
  // With no --frames option, Frames is zero.
  EXPECT_FALSE(cl->Frames);
  EXPECT_EQ(cl->FrameMs, 16);
  EXPECT_EQ(cl->Answer, THeadlessAnswer::haCancel) << "the safe answer";
}

TEST(CommandLineTest, VersionOnlyAsFirstArgument) {
  std::string error;
  EXPECT_TRUE(ParseCommandLine({"--version"}, error)->Version);
  // The same flag after another option makes the whole parse fail.
  EXPECT_FALSE(ParseCommandLine({"--headless", "--version"}, error));
}

TEST(CommandLineTest, RefusesBadArguments) {
  // Each list has exactly one fault: a missing value, a negative or non-numeric count, a frame
  // time of 0 or 9999, a shot without a frame number, a shot with a non-numeric frame or an empty
  // file, an unknown answer, audio output without --headless, an unknown option, or --game with no
  // folder.
  const std::vector<std::vector<std::string>> bad = {
      {"--frames"},       {"--frames", "-1"},      {"--frames", "ten"},   {"--frame-ms", "0"},
      {"--frame-ms", "9999"}, {"--shot", "a.png"},  {"--shot", "x:a.png"}, {"--shot", "5:"},
      {"--answer", "maybe"},  {"--audio-out", "o.raw"},  // needs --headless
      {"--bogus"},        {"--game"},
  };
  for (const auto& args : bad) {
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, error)) << args[0];
    // Every refusal also fills the error text.
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

}  // namespace
}  // namespace kel
