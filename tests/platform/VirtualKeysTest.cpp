/*
 * Checks how key names and SDL key events map to the program's numeric key codes. Name lookup is
 * checked against a fixed table, and event mapping against hand-picked layout cases. The two are
 * then cross-checked over every SDL scancode, so that a key's SDL name and its event give the same
 * number. VirtualKeyMatches is checked so that a left or right modifier reads as its generic key,
 * but not the other way round.
 */
#include "platform/VirtualKeys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kel {
namespace {

TEST(VirtualKeysTest, FromName) {
  // Each pair is a name and the code VirtualKeyFromName must return. Lookup ignores letter case
  // ("return", "z"), and Keypad Enter shares Return's code. Unknown names, the empty name, F25 and
  // a name with a doubled space all give 0.
  const std::pair<const char*, int> cases[] = {
      {"Return", 0x0D},      {"return", 0x0D},     {"Escape", 0x1B},        {"Space", 0x20},
      {"Tab", 0x09},         {"Backspace", 0x08},  {"Delete", 0x2E},        {"Insert", 0x2D},
      {"Home", 0x24},        {"End", 0x23},        {"PageUp", 0x21},        {"PageDown", 0x22},
      {"Left", 0x25},        {"Up", 0x26},         {"Right", 0x27},         {"Down", 0x28},
      {"A", 0x41},           {"z", 0x5A},          {"0", 0x30},             {"9", 0x39},
      {"F1", 0x70},          {"F12", 0x7B},        {"F13", 0x7C},           {"F24", 0x87},
      {"Left Shift", 0xA0},  {"Right Shift", 0xA1}, {"Left Ctrl", 0xA2},    {"Right Ctrl", 0xA3},
      {"Left Alt", 0xA4},    {"Right Alt", 0xA5},  {"Shift", 0x10},         {"Ctrl", 0x11},
      {"Alt", 0x12},         {"Left GUI", 0x5B},   {"Right GUI", 0x5C},     {"Application", 0x5D},
      {"Keypad 0", 0x60},    {"Keypad 9", 0x69},   {"Keypad *", 0x6A},      {"Keypad +", 0x6B},
      {"Keypad -", 0x6D},    {"Keypad .", 0x6E},   {"Keypad /", 0x6F},      {"Keypad Enter", 0x0D},
      {";", 0xBA},           {"=", 0xBB},          {",", 0xBC},             {"-", 0xBD},
      {".", 0xBE},           {"/", 0xBF},          {"`", 0xC0},             {"[", 0xDB},
      {"\\", 0xDC},          {"]", 0xDD},          {"'", 0xDE},             {"Pause", 0x13},
      {"CapsLock", 0x14},    {"Numlock", 0x90},    {"ScrollLock", 0x91},    {"PrintScreen", 0x2C},
      {"", 0},               {"Nonsense", 0},      {"F25", 0},              {"Left  Ctrl", 0},
  };
  // The name is streamed into the failure message so a wrong row can be found in the table.
  for (const auto& [name, vk] : cases) EXPECT_EQ(VirtualKeyFromName(name), vk) << name;
}

TEST(VirtualKeysTest, LettersFollowTheLayoutOthersThePosition) {
  // German layout: the key at the US 'Y' position types 'z'.
  EXPECT_EQ(SdlKeyToVirtualKey(SDLK_z, SDL_SCANCODE_Y), 'Z');
  // A key whose character is no ASCII (French 'é' on the digit row).
  EXPECT_EQ(SdlKeyToVirtualKey(0xE9, SDL_SCANCODE_2), '2');
  // Keypad and modifier keys keep their own codes whatever the keycode's character, so the keypad
  // 1 stays apart from the digit-row 1.
  EXPECT_EQ(SdlKeyToVirtualKey(SDLK_KP_1, SDL_SCANCODE_KP_1), 0x61);
  EXPECT_EQ(SdlKeyToVirtualKey(SDLK_LCTRL, SDL_SCANCODE_LCTRL), 0xA2);
  // With no keycode, the scancode alone still finds this key.
  EXPECT_EQ(SdlKeyToVirtualKey(SDLK_UNKNOWN, SDL_SCANCODE_INTERNATIONAL4), 0x1C);  // henkan
  // When neither keycode nor scancode is known, the result is 0, the same value a failed name
  // lookup gives.
  EXPECT_EQ(SdlKeyToVirtualKey(SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN), 0);
}

TEST(VirtualKeysTest, ModifiersReadAsTheirGenericKey) {
  // The generic code is the second argument, and each sided Shift, Ctrl and Alt code matches it.
  for (int vk : {0xA0, 0xA1}) EXPECT_TRUE(VirtualKeyMatches(vk, 0x10));
  for (int vk : {0xA2, 0xA3}) EXPECT_TRUE(VirtualKeyMatches(vk, 0x11));
  for (int vk : {0xA4, 0xA5}) EXPECT_TRUE(VirtualKeyMatches(vk, 0x12));
  // Matching goes one way only: the two sides do not match each other, a generic key does not
  // match a sided one, and Ctrl does not match Shift.
  EXPECT_FALSE(VirtualKeyMatches(0xA2, 0xA3));
  EXPECT_FALSE(VirtualKeyMatches(0x11, 0xA2));
  EXPECT_FALSE(VirtualKeyMatches(0xA2, 0x10));
}

// Every key SDL names must map by its name to the number its key events
// give, so that scripted input presses the same key a player would.
TEST(VirtualKeysTest, SdlNamesAgreeWithKeyEvents) {
  // The dummy driver lets the video subsystem start without a display. If it still fails, the test
  // is skipped rather than failed.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
  int named = 0;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    const SDL_Keycode key = SDL_GetKeyFromScancode(SDL_Scancode(sc));
    const int vk = SdlKeyToVirtualKey(key, sc);
    const std::string name = SDL_GetKeyName(key);
    // Scancodes with no mapped code, no keycode or no name are passed over. Only the rest count
    // toward named.
    if (vk == 0 || key == SDLK_UNKNOWN || name.empty()) continue;
    EXPECT_EQ(VirtualKeyFromName(name), vk) << "scancode " << sc << " '" << name << "'";
    ++named;
  }
  // The subsystem is shut down before the final check, so it is released even when that check
  // fails.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Keeps the loop from passing by skipping nearly every scancode.
  EXPECT_GT(named, 100);
}

}  // namespace
}  // namespace kel
