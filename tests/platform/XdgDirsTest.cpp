/*
 * Checks that TXdgDirs::FromEnvironment derives the home, data, config, runtime, documents and
 * desktop folders from environment variables and from user-dirs.dirs under the config folder. The
 * fixture saves and clears the four variables it touches, then points HOME inside a fresh
 * temporary folder. TearDown puts the saved values back, so each test sees only what it sets
 * itself.
 */
#include "platform/XdgDirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/TempFolder.h"

namespace kel {
namespace {

// Sets the variables a test needs and puts the old values back.
class XdgDirsTest : public ::testing::Test {
 protected:
  static constexpr const char* kVars[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
  void SetUp() override {
    for (const char* v : kVars) {
      const char* old = std::getenv(v);
      // An absent variable is kept as nullopt so that TearDown unsets it again instead of setting
      // it to an empty string.
      FSaved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(v);
    }
    // HOME is set only after every variable is cleared, so it is the only one defined when a test
    // starts.
    setenv("HOME", Home().c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : FSaved) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
  }
  std::string Home() const { return (F / "home").string(); }

  test::TTempFolder F;

 private:
  // The names point at the static kVars strings, which outlive the fixture, so no copy is needed.
  std::vector<std::pair<const char*, std::optional<std::string>>> FSaved;
};

TEST_F(XdgDirsTest, DefaultsUnderHome) {
  const auto d = TXdgDirs::FromEnvironment();
  EXPECT_EQ(d.Home, Home());
  EXPECT_EQ(d.DataHome, Home() + "/.local/share");
  EXPECT_EQ(d.ConfigHome, Home() + "/.config");
  EXPECT_EQ(d.RuntimeDir, "/tmp");
  EXPECT_EQ(d.Documents, Home() + "/Documents");
  EXPECT_EQ(d.Desktop, Home() + "/Desktop");
}

TEST_F(XdgDirsTest, AbsoluteVariablesWinRelativeOnesAreIgnored) {
  // A relative XDG_DATA_HOME is ignored and the default under HOME is used. The absolute config
  // and runtime values are taken as given.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  setenv("XDG_CONFIG_HOME", (F / "cfg").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  const auto d = TXdgDirs::FromEnvironment();
  EXPECT_EQ(d.DataHome, Home() + "/.local/share");
  EXPECT_EQ(d.ConfigHome, F / "cfg");
  EXPECT_EQ(d.RuntimeDir, "/run/user/1000");

  // A relative runtime folder falls back to /tmp, the same as an unset one.
  setenv("XDG_RUNTIME_DIR", "run", 1);
  EXPECT_EQ(TXdgDirs::FromEnvironment().RuntimeDir, "/tmp");
}

TEST_F(XdgDirsTest, UserDirsFile) {
  setenv("XDG_CONFIG_HOME", (F / "cfg").c_str(), 1);
  // The file is found under XDG_CONFIG_HOME. Comment lines and other keys are ignored, leading
  // spaces are allowed, $HOME is expanded, and escaped quotes inside the value are unescaped.
  F.Write("cfg/user-dirs.dirs",
          "# written by xdg-user-dirs-update\n"
          "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n"
          "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
          "  XDG_DOCUMENTS_DIR=\"/srv/my \\\"docs\\\"\"\n");
  auto d = TXdgDirs::FromEnvironment();
  EXPECT_EQ(d.Desktop, Home() + "/デスクトップ");
  EXPECT_EQ(d.Documents, "/srv/my \"docs\"");

  // Relative or unquoted-garbage values are invalid: defaults stay.
  // "$HOME/" alone means the folder is disabled and set to home.
  F.Write("cfg/user-dirs.dirs",
          "XDG_DOCUMENTS_DIR=\"Documents2\"\n"
          "XDG_DESKTOP_DIR=\"$HOME/\"\n"
          "XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n");
  d = TXdgDirs::FromEnvironment();
  // Neither DOCUMENTS line counts: one is relative, and the other begins with $HOMEWORK rather
  // than $HOME/. The default stays.
  EXPECT_EQ(d.Documents, Home() + "/Documents");
  EXPECT_EQ(d.Desktop, Home());
}

// With HOME unset, the home folder must still come out absolute, and the data folder is built
// under it.
TEST_F(XdgDirsTest, HomeFromPasswordFileWhenUnset) {
  unsetenv("HOME");
  const auto d = TXdgDirs::FromEnvironment();
  EXPECT_TRUE(d.Home.is_absolute());
  EXPECT_EQ(d.DataHome, d.Home / ".local/share");
}

}  // namespace
}  // namespace kel
