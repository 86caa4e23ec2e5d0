#include "platform/SdlMessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kel {
namespace {

// Without any display a box cannot appear: the question must still be
// answered, safely, and at once.
TEST(SdlMessageBoxTest, NoDisplayGivesTheSafeAnswer) {
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* old = std::getenv(v);
    saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    unsetenv(v);
  }
  SdlMessageBox box;
  EXPECT_EQ(box.Confirm(u"Title", u"Quit?"), kIdNo);
  EXPECT_EQ(box.Choose(u"Title", u"Close?", {u"Exit", u"Reset", u"Cancel"}, 2), 2);
  box.ShowError(u"Error", u"text");
  for (const auto& [name, value] : saved)
    if (value) setenv(name, value->c_str(), 1);
}

}  // namespace
}  // namespace kel
