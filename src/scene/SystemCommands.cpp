/*
 * Runs the "sys" commands by looking the code up in a sorted table and wrapping the arguments in a
 * TCommandCall. The entry then runs against thread.Target(), the interpreter the statement
 * targets, which need not be the calling thread. Codes not in the table are refused with false,
 * and the object passed in is ignored.
 */
#include "scene/SystemCommands.h"

#include "scene/CommandCall.h"
#include "scene/CommandTable.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"

namespace kel {

namespace {

using TSystemCommand = void (*)(TCommandCall&, TKelScript&);

void SetLock(TCommandCall& c, TKelScript& t) {
  // With no argument every lock bit is set (AllLocks); an explicit 0 clears them all.
  t.GameData.Lock = c.Given(1) ? c.Int(1) : TScriptModuleData::AllLocks;
}
void QueryLock(TCommandCall& c, TKelScript& t) { c.Answer({t.GameData.Lock}); }
void SetCustomLock(TCommandCall& c, TKelScript& t) { t.GameData.CustomLock = c.Int(1); }
void QueryCustomLock(TCommandCall& c, TKelScript& t) { c.Answer({t.GameData.CustomLock}); }
void SetCustomCheck(TCommandCall& c, TKelScript& t) { t.GameData.CustomCheck = c.Int(1); }
void QueryCustomCheck(TCommandCall& c, TKelScript& t) { c.Answer({t.GameData.CustomCheck}); }
void SetPlayMode(TCommandCall& c, TKelScript& t) {
  const int32_t mode = c.Int(1);
  // Mode 0 resets the play mode. Values from spView to spFastSkip are set as given, and any other
  // value, such as 9 or -1, leaves the play mode unchanged.
  if (mode == 0)
    t.ResetPlayMode();
  else if (mode >= spView && mode <= spFastSkip)
    t.SetPlayMode(TScriptPlayMode(mode));
}
void QueryPlayMode(TCommandCall& c, TKelScript& t) { c.Answer({int32_t(t.PlayMode())}); }

constexpr TCommandEntry<TSystemCommand> kSystemCommands[] = {
    {CommandCodeOf("lk"), SetLock},        {CommandCodeOf("?lk"), QueryLock},
    {CommandCodeOf("lkc"), SetCustomLock},  {CommandCodeOf("?lkc"), QueryCustomLock},
    {CommandCodeOf("ckc"), SetCustomCheck}, {CommandCodeOf("?ckc"), QueryCustomCheck},
    {CommandCodeOf("p"), SetPlayMode},      {CommandCodeOf("?p"), QueryPlayMode},
};
static_assert(UniqueCommandCodes(kSystemCommands), "two sys commands share a command code");

}  // namespace

TKelObjectCommandHandler MakeSystemCommandHandler() {
  return [](TKelScript& thread, uint32_t code, const std::vector<std::u16string>& args, TKelObjectDataCustom&) {
    // Built on the first call and shared by every handler this function returns.
    static const TCommandTable table(kSystemCommands);
    const TSystemCommand run = table.Find(code);
    if (!run) return false;
    TCommandCall call(thread, args);
    // Commands read and write GameData and the play mode of the target interpreter, not the thread
    // that evaluated the arguments.
    run(call, thread.Target());
    return true;
  };
}

}  // namespace kel
