#include "scene/SoundCommands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "scene/CommandCall.h"
#include "scene/CommandTable.h"
#include "scene/SoundObject.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"
#include "sound/Sound.h"

namespace kel {

namespace {

// Volume templates "l" gives a channel.
constexpr int32_t kStreamLoadTemplate = 0;
constexpr int32_t kEffectLoadTemplate = 2;

// ============================================================ one call

// One command offered to one channel: its arguments, evaluated at most once
// each, and the channel it acts on.  Commands run only on a channel the
// sound manager has, so SS() and DS() are always there.
class TSoundCall : public TCommandCall {
 public:
  TSoundCall(TKelScript& s, const std::vector<std::u16string>& args, TKelSoundObject& obj,
             const TImageFileResolver& resolve)
      : TCommandCall(s, args), Obj(obj), Ch(obj.Channel()), FResolve(resolve) {}

  TKelSoundObject& Obj;
  const int32_t Ch;

  TSSound& SS() const { return *Obj.Sound()->SS; }
  TDSound& DS() const { return *Obj.Sound()->DS; }

  // The file name argument 1 stands for: "" when blank (the channel is
  // emptied); the game file through the resolver, or the name itself when
  // there is no resolver or it does not know the name (the load then fails).
  std::u16string File(const std::u16string& name) const {
    if (!FResolve || name.empty()) return name;
    std::u16string f = FResolve(name);
    return f.empty() ? name : f;
  }
  std::u16string NameArgument() { return Given(1) ? Str(1) : std::u16string(); }

 private:
  const TImageFileResolver& FResolve;
};

using TSoundCommand = void (*)(TSoundCall&);

// "l": a failed load empties the channel and names the file as given.
template <bool Streamed>
void CmdLoad(TSoundCall& c) {
  const std::u16string name = c.NameArgument();
  const std::u16string file = c.File(name);
  const bool ok = Streamed ? c.SS().Load(c.Ch, file, kStreamLoadTemplate, false, 0)
                           : c.DS().Load(c.Ch, file, kEffectLoadTemplate, false, 0);
  if (!ok) {
    c.S.ReportError("script_fileloaderror", name);
  } else if (Streamed && !c.SS().LastWarnings().empty()) {
    // Loops the file asks for that do not fit it play as no loop.
    c.S.ReportWarning(name + u":" + Utf8ToUtf16(c.SS().LastWarnings()));
  }
}

void QueryLoad(TSoundCall& c) { c.AnswerStr(c.Obj.FileName()); }
void QueryPlay(TSoundCall& c) {
  if (c.Obj.Streamed())
    c.Answer({c.Obj.PlayState(), c.SS().GetRemainingPasses(c.Ch)});
  else
    c.Answer({c.Obj.PlayState()});
}
void QueryVolume(TSoundCall& c) { c.Answer({c.Obj.Volume()}); }
void QueryType(TSoundCall& c) { c.Answer({c.Obj.Type()}); }

// ============================================================ commands: streamed channels ("snd")

void SndPlay(TSoundCall& c) { c.SS().Play(c.Ch, c.Int(1) == 1); }
// "p2": passes after this one; any negative count plays endlessly.
void SndPlayCount(TSoundCall& c) {
  const int32_t n = c.Int(1);
  c.SS().PlayCount(c.Ch, n < 0 ? -1 : n);
}
// "s": mode 0 (or blank) stops and rewinds, any other mode pauses.
void SndStop(TSoundCall& c) {
  if (c.Int(1) == 0)
    c.SS().Stop(c.Ch);
  else
    c.SS().Pause(c.Ch);
}
void SndInit(TSoundCall& c) { c.SS().Init(c.Ch); }
// "v" / "pan": value, glide ms, delay ms.
void SndVolume(TSoundCall& c) { c.SS().SetVolume(c.Ch, c.Int(1), c.Int(2), c.Int(3)); }
void SndPan(TSoundCall& c) { c.SS().SetPan(c.Ch, c.Int(1), c.Int(2), c.Int(3)); }
void SndQueryPan(TSoundCall& c) { c.Answer({c.SS().GetPan(c.Ch)}); }
void SndPlayMode(TSoundCall& c) { c.SS().SetPlayMode(c.Ch, c.Int(1) == 1, c.Int(2) == 1); }
void SndSeek(TSoundCall& c) { c.SS().Seek(c.Ch, c.Int(1)); }
void SndQuerySeek(TSoundCall& c) { c.Answer({c.SS().TimeTell(c.Ch)}); }
void SndTotalTime(TSoundCall& c) { c.Answer({c.SS().GetTotalTime(c.Ch)}); }
void SndOutputTime(TSoundCall& c) { c.Answer({c.SS().GetOutputTime(c.Ch)}); }
// "?nv": the level heard (1.0 = full) in 1/256, rounded.
void SndOutputVolume(TSoundCall& c) {
  const double v = c.SS().GetOutputVolume(c.Ch, c.Int(1));
  c.Answer({std::isfinite(v) ? int32_t(std::lround(std::clamp(v, -1e6, 1e6) * 256.0)) : 0});
}
void SndMasterOutputVolume(TSoundCall& c) { c.Answer({c.SS().GetMasterOutputVolume(c.Int(1))}); }
void SndWhiteSkip(TSoundCall& c) { c.SS().WhiteSkip(c.Ch, c.Int(1)); }
void SndType(TSoundCall& c) { c.SS().SetType(c.Ch, c.Int(1)); }
// "fo": the text as given ("" when blank) replaces the channel's filters.
void SndFilter(TSoundCall& c) { c.SS().SetFilter(c.Ch, c.NameArgument()); }
void SndQueryFilter(TSoundCall& c) { c.AnswerStr(c.SS().GetFilter(c.Ch)); }

// ============================================================ commands: effect channels ("dsnd")

void DsndPlay(TSoundCall& c) { c.DS().Play(c.Ch, c.Int(1) == 1, 0); }
void DsndStop(TSoundCall& c) { c.DS().Stop(c.Ch); }
void DsndInit(TSoundCall& c) { c.DS().Init(c.Ch); }
void DsndVolume(TSoundCall& c) { c.DS().SetVolume(c.Ch, c.Int(1)); }
void DsndType(TSoundCall& c) { c.DS().SetType(c.Ch, c.Int(1)); }

// ============================================================ command tables

constexpr TCommandEntry<TSoundCommand> kStreamCommands[] = {
    {CommandCodeOf("l"), CmdLoad<true>},
    {CommandCodeOf("?l"), QueryLoad},
    {CommandCodeOf("p"), SndPlay},
    {CommandCodeOf("p2"), SndPlayCount},
    {CommandCodeOf("s"), SndStop},
    {CommandCodeOf("?p"), QueryPlay},
    {CommandCodeOf("i"), SndInit},
    {CommandCodeOf("v"), SndVolume},
    {CommandCodeOf("?v"), QueryVolume},
    {CommandCodeOf("pan"), SndPan},
    {CommandCodeOf("?pan"), SndQueryPan},
    {CommandCodeOf("pm"), SndPlayMode},
    {CommandCodeOf("sk"), SndSeek},
    {CommandCodeOf("?sk"), SndQuerySeek},
    {CommandCodeOf("tt"), SndTotalTime},
    {CommandCodeOf("?tt"), SndTotalTime},
    {CommandCodeOf("?nt"), SndOutputTime},
    {CommandCodeOf("?nv"), SndOutputVolume},
    {CommandCodeOf("?mnv"), SndMasterOutputVolume},
    {CommandCodeOf("sv"), SndWhiteSkip},
    {CommandCodeOf("t"), SndType},
    {CommandCodeOf("vtn"), SndType},
    {CommandCodeOf("?t"), QueryType},
    {CommandCodeOf("?vtn"), QueryType},
    {CommandCodeOf("fo"), SndFilter},
    {CommandCodeOf("?fo"), SndQueryFilter},
};

constexpr TCommandEntry<TSoundCommand> kEffectCommands[] = {
    {CommandCodeOf("l"), CmdLoad<false>},
    {CommandCodeOf("?l"), QueryLoad},
    {CommandCodeOf("p"), DsndPlay},
    {CommandCodeOf("s"), DsndStop},
    {CommandCodeOf("?p"), QueryPlay},
    {CommandCodeOf("i"), DsndInit},
    {CommandCodeOf("v"), DsndVolume},
    {CommandCodeOf("?v"), QueryVolume},
    {CommandCodeOf("t"), DsndType},
    {CommandCodeOf("vtn"), DsndType},
    {CommandCodeOf("?t"), QueryType},
    {CommandCodeOf("?vtn"), QueryType},
};

static_assert(UniqueCommandCodes(kStreamCommands), "two snd commands share a command code");
static_assert(UniqueCommandCodes(kEffectCommands), "two dsnd commands share a command code");

TSoundCommand FindCommand(bool streamed, uint32_t code) {
  static const TCommandTable stream(kStreamCommands);
  static const TCommandTable effect(kEffectCommands);
  return streamed ? stream.Find(code) : effect.Find(code);
}

// Commands that answer in the result slots: the queries ("?" first) and "tt".
bool Answers(uint32_t code) { return (code & 0xFF) == uint32_t('?') || code == CommandCodeOf("tt"); }

}  // namespace

TKelObjectCommandHandler MakeSoundCommandHandler(TImageFileResolver resolveFile) {
  return [resolve = std::move(resolveFile)](TKelScript& thread, uint32_t code, const std::vector<std::u16string>& args,
                                            TKelObjectDataCustom& obj) {
    if (obj.DataType() != dtSnd && obj.DataType() != dtDSnd) return false;
    auto* snd = dynamic_cast<TKelSoundObject*>(&obj);
    if (!snd) return false;
    const TSoundCommand run = FindCommand(snd->Streamed(), code);
    if (!run) return false;
    TSoundCall call(thread, args, *snd, resolve);
    if (snd->HasChannel())
      run(call);
    else if (Answers(code))
      call.Answer({0});
    return true;
  };
}

void RegisterSoundKinds(TKelObjectManager& manager, TSound* sound, TImageFileResolver resolveFile) {
  for (TKelObjectDataType t : {dtSnd, dtDSnd})
    manager.RegisterKind(t, [t, sound](const std::u16string& name) {
      return std::make_unique<TKelSoundObject>(name, t, sound);
    });
  manager.SetCommandSet(TKelCommandSet::csSound, MakeSoundCommandHandler(std::move(resolveFile)));
}

}  // namespace kel
