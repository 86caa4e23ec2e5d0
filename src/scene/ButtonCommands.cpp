#include "scene/ButtonCommands.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "scene/ButtonObject.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"

namespace kel {

namespace {

struct TButtonCall {
  TKelScript& S;
  TButtonLib& Button;
  const std::vector<std::u16string>& Args;

  int32_t Int(size_t i) {
    if (i >= Args.size() || TrimScriptLine(Args[i]).empty()) return 0;
    return S.Calculation(Args[i]).IntValue();
  }
  void Answer(int32_t v) {
    S.ClearResults();
    S.SetResultInt(0, v);
  }
};

using TButtonCommand = void (*)(TButtonCall&);

void CmdLock(TButtonCall& c) { c.Button.SetLock(c.Int(1) != 0); }
void QueryLock(TButtonCall& c) { c.Answer(c.Button.Locked() ? 1 : 0); }
void CmdCheck(TButtonCall& c) { c.Button.SetCheck(c.Int(1) != 0); }
void QueryCheck(TButtonCall& c) { c.Answer(c.Button.Checked() ? 1 : 0); }
void CmdClick(TButtonCall& c) { c.Button.ScriptClick(c.S.GameData.InputMask); }
void QueryClick(TButtonCall& c) { c.Answer(c.Button.Clicked() ? 1 : 0); }

struct TEntry {
  uint32_t Code;
  TButtonCommand Run;
};

constexpr TEntry kCommands[] = {
    {CommandCodeOf("lk"), CmdLock},   {CommandCodeOf("?lk"), QueryLock}, {CommandCodeOf("ck"), CmdCheck},
    {CommandCodeOf("?ck"), QueryCheck}, {CommandCodeOf("bc"), CmdClick}, {CommandCodeOf("?bc"), QueryClick},
};

constexpr bool UniqueCodes() {
  for (size_t i = 0; i < std::size(kCommands); ++i)
    for (size_t j = i + 1; j < std::size(kCommands); ++j)
      if (kCommands[i].Code == kCommands[j].Code) return false;
  return true;
}
static_assert(UniqueCodes(), "two button commands share a command code");

// Six commands: a plain search is as quick as a sorted one.
TButtonCommand FindCommand(uint32_t code) {
  for (const TEntry& e : kCommands)
    if (e.Code == code) return e.Run;
  return nullptr;
}

}  // namespace

TKelObjectCommandHandler MakeButtonCommandHandler(TKelObjectManager&) {
  return [](TKelScript& thread, uint32_t code, const std::vector<std::u16string>& args, TKelObjectDataCustom& obj) {
    if (obj.DataType() != dtBtn && obj.DataType() != dtSBtn) return false;
    auto* button = dynamic_cast<TKelButtonObject*>(&obj);
    if (!button) return false;
    const TButtonCommand run = FindCommand(code);
    if (!run) return false;
    TButtonCall call{thread, button->Button(), args};
    run(call);
    return true;
  };
}

}  // namespace kel
