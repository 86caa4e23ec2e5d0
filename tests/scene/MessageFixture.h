// Message windows for tests: font slots 0 and 7 hold a fixed-advance bitmap
// font (every character advances exactly the drawn size, glyphs are solid
// squares), so positions on the text surface are exact.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "font/FontFixtures.h"
#include "archive/TextUtil.h"
#include "font/FontTable.h"
#include "scene/MessageLib.h"

namespace kel::test {

// Every character the tests type.
inline const std::u16string& FixtureChars() {
  static const std::u16string chars =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 []{},.!?-"
      u"あいうえおかきくけこんじひらがなを。、」「（）漢字日本語\u3000";
  return chars;
}

struct TMessageEnv {
  TFontTable Fonts;
  int32_t MessageSpeed = 10;
  bool OldCenter = true;
  int32_t ClickTime = 0, WaitTime = 0;
  int32_t AutoPlay = 0;
  std::vector<std::pair<std::u16string, std::u16string>> Reports;
  std::map<std::u16string, TBytes> Files;
  TMessageEnvironment Env;

  TMessageEnv() {
    for (int32_t slot : {0, 1, 7})
      EXPECT_TRUE(Fonts.Font(slot).SetBmpFont(u"Fixed", FixedAdvanceFont(FixtureChars()), std::nullopt));
    Env.Fonts = &Fonts;
    Env.MessageSpeed = &MessageSpeed;
    Env.OldMessageTextCenterPosition = &OldCenter;
    Env.AutoPlayClickTime = &ClickTime;
    Env.AutoPlayWaitTime = &WaitTime;
    Env.AutoPlayTimer = &AutoPlay;
    Env.Report = [this](std::u16string_view key, std::u16string_view param) {
      Reports.emplace_back(std::u16string(key), std::u16string(param));
    };
  }
  TImageFileReader Reader() {
    return [this](std::u16string_view name) -> std::optional<TBytes> {
      const auto it = Files.find(std::u16string(name));
      if (it == Files.end()) return std::nullopt;
      return it->second;
    };
  }
  // A window with text area (0, 0)-(w, h); speed ms per character (0:
  // everything appears at once).
  std::unique_ptr<TMessageLib> Window(int32_t w, int32_t h, int32_t speed = 0) {
    auto m = std::make_unique<TMessageLib>(Reader(), &Env);
    m->FSpeed = speed;
    m->SetTextAreaSize(0, 0, w, h, false);
    return m;
  }
};

inline bool Lit(const TMessageLib& m, int32_t x, int32_t y) {
  return m.Msg.GetPixel(x, y) != TMessageLib::BackgroundColor;
}

inline int64_t LitCount(const TMessageLib& m) {
  int64_t n = 0;
  for (int32_t y = 0; y < m.Msg.Height(); ++y)
    for (int32_t x = 0; x < m.Msg.Width(); ++x) n += Lit(m, x, y) ? 1 : 0;
  return n;
}

inline bool SameSurface(const TMessageLib& a, const TMessageLib& b) {
  if (a.Msg.Width() != b.Msg.Width() || a.Msg.Height() != b.Msg.Height()) return false;
  for (int32_t y = 0; y < a.Msg.Height(); ++y)
    for (int32_t x = 0; x < a.Msg.Width(); ++x)
      if (a.Msg.GetPixel(x, y) != b.Msg.GetPixel(x, y)) return false;
  return true;
}

}  // namespace kel::test
