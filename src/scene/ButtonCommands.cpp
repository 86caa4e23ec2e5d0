/*
 * Routes the button command words to their handlers. The handler made here checks that the object
 * is a button and looks the code up in a sorted table built once. It then runs the command on the
 * button's TButtonLib through a TButtonCall that carries the thread and the arguments.
 */
#include "scene/ButtonCommands.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "scene/ButtonObject.h"
#include "scene/CommandCall.h"
#include "scene/CommandTable.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"

namespace kel {

namespace {

// Adds the button to the shared argument helper, so each command reaches it directly.
struct TButtonCall : TCommandCall {
  TButtonCall(TKelScript& s, const std::vector<std::u16string>& args, TButtonLib& button)
      : TCommandCall(s, args), Button(button) {}
  TButtonLib& Button;
};

using TButtonCommand = void (*)(TButtonCall&);

void CmdLock(TButtonCall& c) { c.Button.SetLock(c.Int(1) != 0); }
void QueryLock(TButtonCall& c) { c.Answer({c.Button.Locked() ? 1 : 0}); }
void CmdCheck(TButtonCall& c) { c.Button.SetCheck(c.Int(1) != 0); }
void QueryCheck(TButtonCall& c) { c.Answer({c.Button.Checked() ? 1 : 0}); }
// Uses the thread's input mask, so a button whose mask shares no bit with it refuses the click.
void CmdClick(TButtonCall& c) { c.Button.ScriptClick(c.S.GameData.InputMask); }
void QueryClick(TButtonCall& c) { c.Answer({c.Button.Clicked() ? 1 : 0}); }

constexpr TCommandEntry<TButtonCommand> kCommands[] = {
    {CommandCodeOf("lk"), CmdLock},   {CommandCodeOf("?lk"), QueryLock}, {CommandCodeOf("ck"), CmdCheck},
    {CommandCodeOf("?ck"), QueryCheck}, {CommandCodeOf("bc"), CmdClick}, {CommandCodeOf("?bc"), QueryClick},
};

// Checked at compile time; a duplicate code would make one of the commands unreachable.
static_assert(UniqueCommandCodes(kCommands), "two button commands share a command code");

TButtonCommand FindCommand(uint32_t code) {
  // The sorted table is built once, on the first lookup.
  static const TCommandTable table(kCommands);
  return table.Find(code);
}

}  // namespace

TKelObjectCommandHandler MakeButtonCommandHandler(TKelObjectManager&) {
  return [](TKelScript& thread, uint32_t code, const std::vector<std::u16string>& args, TKelObjectDataCustom& obj) {
    // Returning false tells the caller the command was not taken here.
    if (obj.DataType() != dtBtn && obj.DataType() != dtSBtn) return false;
    auto* button = dynamic_cast<TKelButtonObject*>(&obj);
    if (!button) return false;
    const TButtonCommand run = FindCommand(code);
    if (!run) return false;
    // The call object lives only while the command runs; it refers to args and the button.
    TButtonCall call(thread, args, button->Button());
    run(call);
    return true;
  };
}

}  // namespace kel
