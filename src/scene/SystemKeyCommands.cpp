#include "scene/SystemKeyCommands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "scene/CommandCall.h"
#include "scene/CommandTable.h"
#include "scene/KelSystemKey.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"

namespace kel {

namespace {

// ============================================================ one call

// One command offered to an "skey" object: its arguments, evaluated at most
// once each, and the table it acts on.
class TSystemKeyCall : public TCommandCall {
 public:
  TSystemKeyCall(TKelScript& s, const std::vector<std::u16string>& args, TKelSystemKey& keys,
                 const TImageFileResolver& resolve, int32_t effectChannels)
      : TCommandCall(s, args), Keys(keys), EffectChannels(effectChannels), FResolve(resolve) {}

  TKelSystemKey& Keys;
  const int32_t EffectChannels;

  // The game file a script name stands for: "" when blank (the picture is
  // emptied); the name itself when there is no resolver or it does not know
  // the name (the load then fails).
  std::u16string File(const std::u16string& name) const {
    if (TrimScriptLine(name).empty()) return {};
    if (!FResolve) return name;
    std::u16string f = FResolve(name);
    return f.empty() ? name : f;
  }
  // The picture number of argument i, or -1.
  int32_t Picture(size_t i) { return Given(i) ? TKelSystemKey::NameToNo(Str(i)) : -1; }

 private:
  const TImageFileResolver& FResolve;
};

using TSystemKeyCommand = void (*)(TSystemKeyCall&);

// ============================================================ commands

void CmdInit(TSystemKeyCall& c) { c.Keys.Init(); }

// "a": code, kind, label, parameter (an integer, stored as text), thread.
void CmdAdd(TSystemKeyCall& c) {
  const int32_t code = c.Int(1);
  const std::u16string kind = c.Str(2), label = c.Str(3);
  const std::u16string param = IntToU16(c.Int(4));
  c.Keys.Add(code, kind, label, param, c.Str(5));
}

void CmdDelete(TSystemKeyCall& c) { c.Keys.Delete(c.Int(1)); }

void CmdLock(TSystemKeyCall& c) { c.Keys.Data.Lock = uint8_t(c.Int(1) & 0xFF); }
void QueryLock(TSystemKeyCall& c) { c.Answer({c.Keys.Data.Lock}); }

// "mgi": [name]; an unknown name resets nothing.
void CmdGestureInit(TSystemKeyCall& c) {
  if (!c.Given(1)) {
    c.Keys.GestureInit();
    return;
  }
  const int32_t no = c.Picture(1);
  if (no >= 0) c.Keys.GestureInit(no);
}

// "mgl": name, file.
void CmdGestureLoad(TSystemKeyCall& c) {
  const int32_t no = c.Picture(1);
  const std::u16string name = c.Given(2) ? c.Str(2) : std::u16string();
  if (!c.Keys.GestureLoad(no, c.File(name))) c.S.ReportError("script_filenotfound", name);
}

// "mgp": name, x, y, pri.
void CmdGesturePosition(TSystemKeyCall& c) {
  const int32_t no = c.Picture(1);
  if (no < 0) return;
  c.Keys.GesturePosition(no, c.Int(2), c.Int(3), c.Int(4));
}

// "dc": channel, within the effect channels (0 when there are none).
void CmdChannel(TSystemKeyCall& c) {
  c.Keys.FDirectSoundChannel = std::clamp(c.Int(1), 0, std::max(0, c.EffectChannels - 1));
}

// ============================================================ command table

constexpr TCommandEntry<TSystemKeyCommand> kCommands[] = {
    {CommandCodeOf("i"), CmdInit},
    {CommandCodeOf("a"), CmdAdd},
    {CommandCodeOf("d"), CmdDelete},
    {CommandCodeOf("lk"), CmdLock},
    {CommandCodeOf("?lk"), QueryLock},
    {CommandCodeOf("mgi"), CmdGestureInit},
    {CommandCodeOf("mgl"), CmdGestureLoad},
    {CommandCodeOf("mgp"), CmdGesturePosition},
    {CommandCodeOf("dc"), CmdChannel},
};

static_assert(UniqueCommandCodes(kCommands), "two skey commands share a command code");

TSystemKeyCommand FindCommand(uint32_t code) {
  static const TCommandTable table(kCommands);
  return table.Find(code);
}

}  // namespace

TKelObjectCommandHandler MakeSystemKeyCommandHandler(TKelSystemKey& keys, TImageFileResolver resolve,
                                                     int32_t effectChannels) {
  return [&keys, resolve = std::move(resolve), effectChannels](TKelScript& thread, uint32_t code,
                                                                const std::vector<std::u16string>& args,
                                                                TKelObjectDataCustom& obj) {
    if (obj.DataType() != dtSKey) return false;
    const TSystemKeyCommand run = FindCommand(code);
    if (!run) return false;
    TSystemKeyCall call(thread, args, keys, resolve, effectChannels);
    run(call);
    return true;
  };
}

}  // namespace kel
