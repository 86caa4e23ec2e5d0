// Runs scripts headless for tests: files in memory, an error log that keeps
// its lines, and a fixed frame time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/TextUtil.h"
#include "platform/Clock.h"
#include "script/KelScript.h"
#include "script/MemoryScriptFiles.h"

namespace kel::test {

class TTestErrorLog final : public IScriptErrorLog {
 public:
  void Write(const std::u16string& message) override {
    Lines.push_back(message);
    Flag = true;
  }
  void Warn(const std::u16string& message) override { Warnings.push_back(message); }
  bool ErrorFlag() const override { return Flag; }
  void Clear() {
    Lines.clear();
    Warnings.clear();
    Flag = false;
  }
  // The error lines joined, for failure messages and searches.
  std::string Text() const {
    std::string t;
    for (const auto& l : Lines) t += Utf16ToUtf8(l) + "\n";
    return t;
  }
  std::vector<std::u16string> Lines;
  std::vector<std::u16string> Warnings;
  bool Flag = false;
};

struct TScriptRunner {
  TMemoryScriptFiles Files;
  TTestErrorLog Errors;
  ManualClock Clock{1000, ManualClock::SleepMode::Advance};
  TScriptShared Shared;
  TKelScriptHost Host;
  std::unique_ptr<TKelScript> S;
  // Keys handed to the interpreter, one per frame, front first.
  std::vector<TScriptKey> Keys;

  TScriptRunner() {
    Host.Errors = &Errors;
    Host.Files = &Files;
    Host.Clock = &Clock;
    Host.Shared = &Shared;
    Host.KeyOfFrame = [this](TScriptKey& k) {
      if (Keys.empty()) return false;
      k = Keys.front();
      Keys.erase(Keys.begin());
      return true;
    };
    // Message keys stand for themselves, so tests can look for them.
    Host.Message = [](std::string_view key) { return Utf8ToUtf16(key); };
  }

  // Creates the interpreter (after Host is final).
  TKelScript& Make(std::u16string name = u"GameThread") {
    S = std::make_unique<TKelScript>(std::move(name), Host);
    return *S;
  }

  void AddFile(std::u16string_view name, std::string_view text) { Files.Add(name, std::string("\xEF\xBB\xBF") + std::string(text)); }

  // Loads main.s with text and goes to its "@@top".
  TKelScript& Start(std::string_view text) {
    AddFile(u"main.s", text);
    if (!S) Make();
    S->DecodeText(u"\\go,\"@@top\",\"main.s\"");
    return *S;
  }

  void Frame(int tt = 16, bool input = true) {
    Clock.Advance(uint64_t(tt));
    S->TimeMove(tt, input, true);
  }
  void Frames(int n, int tt = 16) {
    for (int i = 0; i < n; ++i) Frame(tt);
  }

  int32_t Int(std::u16string_view expr) { return S->Calculation(expr).IntValue(); }
  std::string Str(std::u16string_view expr) { return Utf16ToUtf8(S->Calculation(expr).StrValue()); }
  // Whether an error line starts with key.
  bool HasError(std::string_view key) const {
    for (const auto& l : Errors.Lines)
      if (Utf16ToUtf8(l).rfind(std::string(key), 0) == 0) return true;
    return false;
  }
  TScriptState State() const { return S->Thread.Top().State; }
};

}  // namespace kel::test
