/*
 * Serves the script commands of scroll-bar objects through one handler. The handler checks the
 * kind, casts the object and looks up the command in a sorted table built once. It then runs the
 * command with a TBarCall holding the object, its TImageScrollBar, the manager, the file resolver
 * and the channel counts. Most commands forward to setters of the bar. Queries answer from the
 * bar's Data, or from the ImgData of its Bar part for volume type and channels. Picture loads
 * resolve names first and report the first part that did not load.
 */
#include "scene/ScrollBarCommands.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <vector>

#include "scene/CommandCall.h"
#include "scene/CommandTable.h"
#include "scene/ImageScrollBar.h"
#include "scene/ScrollBarObject.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"

namespace kel {

namespace {

// ============================================================ one call

// One command offered to one bar: its arguments, evaluated at most once
// each, and what the command acts on.
class TBarCall : public TCommandCall {
 public:
  TBarCall(TKelScript& s, const std::vector<std::u16string>& args, TKelObjectDataCustom& obj, TImageScrollBar& bar,
           TKelObjectManager& manager, const TImageFileResolver& resolve, TScrollBarChannelCounts channels)
      : TCommandCall(s, args), Obj(obj), Bar(bar), M(manager), Channels(channels), FResolve(resolve) {}

  TKelObjectDataCustom& Obj;
  TImageScrollBar& Bar;
  TKelObjectManager& M;
  // Copied into each call, so the counts fixed when the handler was made apply to every command.
  TScrollBarChannelCounts Channels;

  // The game file for a script-given name; the name itself when there is no
  // resolver or the resolver does not know it (the load then fails).
  std::u16string File(const std::u16string& name) const {
    // An empty name is never passed to the resolver, so a part left blank stays blank.
    if (!FResolve || name.empty()) return name;
    std::u16string f = FResolve(name);
    // If the resolver answers empty for "foo", then "foo" itself is tried and the load fails
    // there.
    return f.empty() ? name : f;
  }

 private:
  const TImageFileResolver& FResolve;
};

using TBarCommand = void (*)(TBarCall&);

// ============================================================ commands: pictures

void LoadParts(TBarCall& c, const std::u16string& thumb, const std::u16string& track, const std::u16string& progress,
               int32_t type) {
  const std::u16string files[3] = {c.File(thumb), c.File(track), c.File(progress)};
  if (c.Bar.Load(files[0], files[1], files[2], type)) return;
  // Name the first picture that did not load.
  const std::u16string* given[3] = {&thumb, &track, &progress};
  // After a failed load, a part that was given a name but still has an empty filename is the one
  // reported. With thumb loaded and track "b" not, "b" is named.
  const std::u16string* loaded[3] = {&c.Bar.FButtonFilename, &c.Bar.FBarFileName, &c.Bar.FProgressFilename};
  for (int i = 0; i < 3; ++i)
    if (!given[i]->empty() && loaded[i]->empty()) {
      // The message carries the script's name rather than the resolved file, and only the first
      // failing part is reported.
      c.S.ReportError("script_filenotfound", *given[i]);
      return;
    }
}

void CmdLoad(TBarCall& c) {  // "l": thumb, track, type
  const std::u16string thumb = c.Str(1), track = c.Str(2);
  // "l" passes an empty progress name, so that part is never loaded.
  LoadParts(c, thumb, track, u"", c.Int(3));
}
void CmdLoad2(TBarCall& c) {  // "l2": thumb, track, progress, type
  const std::u16string thumb = c.Str(1), track = c.Str(2), progress = c.Str(3);
  LoadParts(c, thumb, track, progress, c.Int(4));
}
void QueryLoad(TBarCall& c) {
  // This query does not go through Answer, so it clears the results itself; "?l" and "?l2" both
  // answer all three names.
  c.S.ClearResults();
  c.S.SetResultStr(0, c.Bar.FButtonFilename);
  c.S.SetResultStr(1, c.Bar.FBarFileName);
  c.S.SetResultStr(2, c.Bar.FProgressFilename);
}

void CmdInit(TBarCall& c) { c.Bar.Init(); }

// ============================================================ commands: display, moves and look

void CmdShow(TBarCall& c) { c.Bar.Show(); }
void CmdHide(TBarCall& c) { c.Bar.Hide(); }
void QueryShow(TBarCall& c) { c.Answer({c.Bar.GetEnable() ? 1 : 0}); }

void CmdPosition(TBarCall& c) { c.Bar.SetPosition(c.Int(1), c.Int(2), c.Int(3), c.Int(4)); }
void QueryPosition(TBarCall& c) { c.Answer({c.Bar.Data.x, c.Bar.Data.y, c.Bar.Data.pri}); }
void CmdAlpha(TBarCall& c) { c.Bar.SetAlpha(c.Int(1), c.Int(2)); }
// The target alpha, as for images: a fade just started answers where it goes.
void QueryAlpha(TBarCall& c) { c.Answer({c.Bar.Data.a2}); }
// The parameter defaults to 100 and is clamped to 0..200, so 250 becomes 200 and -5 becomes 0.
void CmdShiftMode(TBarCall& c) { c.Bar.SetShiftMode(c.Int(1), std::clamp(c.Int(2, 100), 0, 200)); }
void QueryShiftMode(TBarCall& c) { c.Answer({c.Bar.Data.MoveMode, c.Bar.Data.MoveModeParam}); }
void CmdTimeSkip(TBarCall& c) { c.Bar.TimeSkip(c.Int(1)); }

// ============================================================ commands: value

// "v" / "vi": value [, immediate]; a blank or 0 second argument eases.
void CmdValue(TBarCall& c) { c.Bar.SetValue(c.Int(1), c.Int(2) == 0); }
void QueryValue(TBarCall& c) { c.Answer({c.Bar.Data.pos}); }
void CmdValueInverse(TBarCall& c) {
  // The difference is taken in 64 bits and then clamped. MaxPos 100 with argument 30 sets 70, and
  // MaxPos INT32_MAX with argument -10 clamps to INT32_MAX.
  const int64_t v = int64_t(c.Bar.Data.MaxPos) - c.Int(1);
  c.Bar.SetValue(int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)), c.Int(2) == 0);
}
void QueryValueInverse(TBarCall& c) { c.Answer({c.Bar.Data.MaxPos - c.Bar.Data.pos}); }
void CmdMaxValue(TBarCall& c) { c.Bar.SetMaxPos(c.Int(1)); }
void QueryMaxValue(TBarCall& c) { c.Answer({c.Bar.Data.MaxPos}); }
void CmdValueTime(TBarCall& c) { c.Bar.SetValueShiftTime(c.Int(1)); }
void QueryValueTime(TBarCall& c) { c.Answer({c.Bar.Data.MaxValueShiftTime}); }

// ============================================================ commands: input, sound, user values

void CmdVolumeType(TBarCall& c) { c.Bar.SetTempNo(c.Int(1)); }
void QueryVolumeType(TBarCall& c) { c.Answer({c.Bar.Bar->ImgData.TempNo}); }
// Only exactly 1 locks; 2 or any other value unlocks.
void CmdLock(TBarCall& c) { c.Bar.SetLock(c.Int(1) == 1); }
void QueryLock(TBarCall& c) { c.Answer({c.Bar.Data.Lock != 0 ? 1 : 0}); }
// Set on Data directly, with no setter call on the bar.
void CmdInterception(TBarCall& c) { c.Bar.Data.MouseInterception = c.Int(1) == 1 ? 1 : 0; }
void QueryInterception(TBarCall& c) { c.Answer({c.Bar.Data.MouseInterception != 0 ? 1 : 0}); }
// A blank argument gives 255; the value is taken as unsigned bits.
void CmdInputMask(TBarCall& c) { c.Bar.SetInputMask(uint32_t(c.Int(1, 255))); }
void QueryInputMask(TBarCall& c) { c.Answer({int32_t(c.Bar.Data.InputMask)}); }
void CmdOutputMask(TBarCall& c) { c.Bar.SetOutputMask(uint32_t(c.Int(1, 255))); }
void QueryOutputMask(TBarCall& c) { c.Answer({int32_t(c.Bar.Data.OutputMask)}); }

void CmdStreamChannel(TBarCall& c) {
  const int32_t ch = c.Int(1);
  // An out-of-range channel is ignored silently. With the default counts only channel 0 is
  // accepted.
  if (ch >= 0 && ch < c.Channels.Stream) c.Bar.SetSSoundChannel(ch);
}
void QueryStreamChannel(TBarCall& c) { c.Answer({c.Bar.Bar->ImgData.SSoundChannel}); }
void CmdEffectChannel(TBarCall& c) {
  const int32_t ch = c.Int(1);
  if (ch >= 0 && ch < c.Channels.Effect) c.Bar.SetDSoundChannel(ch);
}
void QueryEffectChannel(TBarCall& c) { c.Answer({c.Bar.Bar->ImgData.DSoundChannel}); }

// "ui" / "us": values 0..3; a blank argument keeps the old value.
void CmdUserInts(TBarCall& c) { c.SetUserInts(c.Bar.FUserInt); }
void QueryUserInts(TBarCall& c) { c.AnswerUserInts(c.Bar.FUserInt); }
void CmdUserStrs(TBarCall& c) { c.SetUserStrs(c.Bar.FUserStr); }
void QueryUserStrs(TBarCall& c) { c.AnswerUserStrs(c.Bar.FUserStr); }

// "anc": an object value names the object the three parts follow.
void CmdAnchor(TBarCall& c) {
  if (auto name = c.AnchorArgument()) c.Bar.SetAnchor(std::move(*name));
}
void QueryAnchor(TBarCall& c) { c.AnswerAnchor(c.Bar.AnchorName()); }

// "?hit" [x, y]: the point (the pointer when either is blank) through the
// camera as this object sees it, tested on the track under the thread's
// input mask.
void QueryHit(TBarCall& c) {
  int32_t x = c.M.MouseX, y = c.M.MouseY;
  // Both coordinates must be given; with only one given, the pointer is used for both.
  if (c.Given(1) && c.Given(2)) {
    x = c.Int(1);
    y = c.Int(2);
  }
  int32_t wx = 0, wy = 0;
  c.M.ScreenToWorld(wx, wy, x, y, &c.Obj);
  // The mask is the calling thread's input mask, not the bar's.
  c.Answer({c.Bar.CheckHitArea(c.S.GameData.InputMask, wx, wy) ? 1 : 0});
}

// ============================================================ command table

constexpr TCommandEntry<TBarCommand> kCommands[] = {
    // pictures
    {CommandCodeOf("l"), CmdLoad},
    {CommandCodeOf("l2"), CmdLoad2},
    {CommandCodeOf("?l"), QueryLoad},
    {CommandCodeOf("?l2"), QueryLoad},
    {CommandCodeOf("i"), CmdInit},
    // display, moves and look
    {CommandCodeOf("e"), CmdShow},
    {CommandCodeOf("d"), CmdHide},
    {CommandCodeOf("?e"), QueryShow},
    {CommandCodeOf("p"), CmdPosition},
    {CommandCodeOf("?p"), QueryPosition},
    {CommandCodeOf("a"), CmdAlpha},
    {CommandCodeOf("?a"), QueryAlpha},
    {CommandCodeOf("mm"), CmdShiftMode},
    {CommandCodeOf("?mm"), QueryShiftMode},
    {CommandCodeOf("skp"), CmdTimeSkip},
    // value
    {CommandCodeOf("v"), CmdValue},
    {CommandCodeOf("?v"), QueryValue},
    {CommandCodeOf("vi"), CmdValueInverse},
    {CommandCodeOf("?vi"), QueryValueInverse},
    {CommandCodeOf("mv"), CmdMaxValue},
    {CommandCodeOf("?mv"), QueryMaxValue},
    {CommandCodeOf("vt"), CmdValueTime},
    {CommandCodeOf("?vt"), QueryValueTime},
    // input, sound, user values
    {CommandCodeOf("vtn"), CmdVolumeType},
    {CommandCodeOf("?vtn"), QueryVolumeType},
    {CommandCodeOf("lk"), CmdLock},
    {CommandCodeOf("?lk"), QueryLock},
    {CommandCodeOf("mi"), CmdInterception},
    {CommandCodeOf("?mi"), QueryInterception},
    {CommandCodeOf("in"), CmdInputMask},
    {CommandCodeOf("?in"), QueryInputMask},
    {CommandCodeOf("out"), CmdOutputMask},
    {CommandCodeOf("?out"), QueryOutputMask},
    {CommandCodeOf("sc"), CmdStreamChannel},
    {CommandCodeOf("?sc"), QueryStreamChannel},
    {CommandCodeOf("dc"), CmdEffectChannel},
    {CommandCodeOf("?dc"), QueryEffectChannel},
    {CommandCodeOf("ui"), CmdUserInts},
    {CommandCodeOf("?ui"), QueryUserInts},
    {CommandCodeOf("us"), CmdUserStrs},
    {CommandCodeOf("?us"), QueryUserStrs},
    {CommandCodeOf("anc"), CmdAnchor},
    {CommandCodeOf("?anc"), QueryAnchor},
    {CommandCodeOf("?hit"), QueryHit},
};

static_assert(UniqueCommandCodes(kCommands), "two scroll-bar commands share a command code");

TBarCommand FindCommand(uint32_t code) {
  // Built on the first lookup and shared by every handler made here.
  static const TCommandTable table(kCommands);
  return table.Find(code);
}

}  // namespace

TKelObjectCommandHandler MakeScrollBarCommandHandler(TKelObjectManager& manager, TImageFileResolver resolveFile,
                                                     TScrollBarChannelCounts channels) {
  // manager is held by reference; the resolver is moved into the handler, which keeps the
  // reference TBarCall holds valid for each call.
  return [&manager, resolve = std::move(resolveFile), channels](TKelScript& thread, uint32_t code,
                                                                 const std::vector<std::u16string>& args,
                                                                 TKelObjectDataCustom& obj) {
    // Either the wrong kind or a failed cast refuses the command before the lookup.
    if (obj.DataType() != dtBar) return false;
    auto* bar = dynamic_cast<TKelScrollBarObject*>(&obj);
    if (!bar) return false;
    const TBarCommand run = FindCommand(code);
    if (!run) return false;
    TBarCall call(thread, args, obj, bar->ScrollBar(), manager, resolve, channels);
    run(call);
    return true;
  };
}

}  // namespace kel
