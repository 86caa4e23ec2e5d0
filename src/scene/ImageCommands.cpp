#include "scene/ImageCommands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "archive/TextUtil.h"
#include "scene/CommandCall.h"
#include "scene/CommandTable.h"
#include "scene/ImageLib.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"

namespace kel {

namespace {

// ============================================================ helpers

constexpr int32_t kLayerLimit = 256;  // layers a picture keeps state for
constexpr int32_t kKeyLimit = 32;     // goto keys 1..31 (0 is not a key)
constexpr int32_t kExternalCount = 32;

bool InRange(int32_t v, int32_t lo, int32_t hiExclusive) { return v >= lo && v < hiExclusive; }

// Nearest integer, limited to int32 (NaN gives 0).
int32_t RoundClamped(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(std::lround(v));
}

// Names the picture makes itself rather than reading a game file: solid
// rectangles ("rect,x1,y1,x2,y2,$AARRGGBB") and engine pictures ("$$$...").
bool MadeByPicture(std::u16string_view name) {
  const std::u16string_view t = TrimScriptLine(name);
  return (t.size() >= 5 && LowerAscii(t.substr(0, 5)) == u"rect,") || t.starts_with(u"$$$");
}

// ============================================================ one call

// One command offered to one picture: its arguments, evaluated at most once
// each, and what the command acts on.
class TImageCall : public TCommandCall {
 public:
  TImageCall(TKelScript& s, const std::vector<std::u16string>& args, TKelObjectDataCustom& obj, TImageLib& img,
             TKelObjectManager& manager, const TImageFileResolver& resolve)
      : TCommandCall(s, args), Obj(obj), Img(img), M(manager), FResolve(resolve) {}

  TKelObjectDataCustom& Obj;
  TImageLib& Img;
  TKelObjectManager& M;

  // The game file for a script-given name; false when there is none.
  bool FindFile(std::u16string_view name, std::u16string& file) const {
    if (!FResolve || MadeByPicture(name)) {
      file = std::u16string(name);
      return true;
    }
    file = FResolve(name);
    return !file.empty();
  }

 private:
  const TImageFileResolver& FResolve;
};

using TImageCommand = void (*)(TImageCall&);

// ============================================================ commands: moves and look

void CmdPosition(TImageCall& c) {  // "p": x, y, pri, t, loop
  std::array<int32_t, 5> a{};
  c.Ints(1, a);
  c.Img.Position(a[0], a[1], a[2], 100, 100, 0, a[3], a[4]);
}

void CmdPosition2(TImageCall& c) {  // "p2": x, y, pri, sw, sh, t, loop
  std::array<int32_t, 7> a{};
  c.Ints(1, a);
  c.Img.Position(a[0], a[1], a[2], a[3], a[4], 0, a[5], a[6]);
}

void CmdPosition3(TImageCall& c) {  // "p3": x, y, pri, sw, sh, z, t, loop
  std::array<int32_t, 8> a{};
  c.Ints(1, a);
  c.Img.Position(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

void CmdPosition4(TImageCall& c) {  // "p4": x, y, z, sx, sy, sz, rx, ry, rz, pri, t, loop
  std::array<int32_t, 12> a{};
  c.Ints(1, a);
  c.Img.Position(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
}

// The position queries take no arguments (any given are not evaluated).
void QueryPosition(TImageCall& c) {
  const TILSaveData& d = c.Img.ImgData;
  c.Answer({d.x, d.y, d.pri, d.PositionLoopCount});
}

void QueryPosition2(TImageCall& c) {
  const TILSaveData& d = c.Img.ImgData;
  c.Answer({d.x, d.y, d.pri, d.SizeX2, d.SizeY2, d.PositionLoopCount});
}

void QueryPosition3(TImageCall& c) {
  const TILSaveData& d = c.Img.ImgData;
  c.Answer({d.x, d.y, d.pri, d.SizeX2, d.SizeY2, d._3dz2, d.PositionLoopCount});
}

void QueryPosition4(TImageCall& c) {
  const TILSaveData& d = c.Img.ImgData;
  c.Answer({d.x, d.y, d._3dz2, d.SizeX2, d.SizeY2, d.SizeZ2, d.RotX2, d.RotY2, d.RotZ2, d.pri, d.MaxMoveTime,
            d.PositionLoopCount});
}

void CmdAlpha(TImageCall& c) { c.Img.SetAlpha(c.Int(1), c.Int(2)); }
void QueryAlpha(TImageCall& c) { c.Answer({c.Img.ImgData.Alpha2}); }

// "col": alpha, mul colour, add colour, t, loop; a blank alpha or colour
// keeps that target (-1 tells SetColor so).
void CmdColor(TImageCall& c) {
  const int32_t alpha = c.Int(1, -1), mul = c.Int(2, -1), add = c.Int(3, -1);
  c.Img.SetColor(alpha, mul, add, c.Int(4), c.Int(5));
}

void QueryColor(TImageCall& c) {
  const TILSaveData& d = c.Img.ImgData;
  c.Answer({d.Alpha2, d.MulColor2, d.AddColor2, d.MaxAlphaTime, d.ColorLoopCount});
}

void CmdShiftMode(TImageCall& c) { c.Img.SetShiftMode(c.Int(1), std::clamp(c.Int(2, 100), 0, 200)); }
void QueryShiftMode(TImageCall& c) { c.Answer({c.Img.ImgData.MoveMode, c.Img.ImgData.MoveModeParam}); }

void CmdAlign(TImageCall& c) { c.Img.SetAlign(c.Int(1) * 50, c.Int(2) * 50); }
void CmdAlign2(TImageCall& c) { c.Img.SetAlign(c.Int(1), c.Int(2)); }
void QueryAlign(TImageCall& c) {
  const TILSaveData& d = c.Img.ImgData;
  c.Answer({d.AlignX / 50, d.AlignY / 50, d.AlignX, d.AlignY});
}
void CmdAlignRound(TImageCall& c) { c.Img.ImgData.AlignRound = c.Int(1); }
void QueryAlignRound(TImageCall& c) { c.Answer({c.Img.ImgData.AlignRound}); }

void CmdBlendMode(TImageCall& c) { c.Img.SetBlendMode(c.Int(1)); }
void QueryBlendMode(TImageCall& c) { c.Answer({c.Img.ImgData.BlendMode}); }
void CmdTextureFilter(TImageCall& c) { c.Img.SetTextureFilter(c.Int(1)); }
void QueryTextureFilter(TImageCall& c) { c.Answer({c.Img.ImgData.FilterMode}); }

void CmdPriority(TImageCall& c) { c.Obj.UpdatePriority = c.Int(1); }
void QueryPriority(TImageCall& c) { c.Answer({c.Obj.UpdatePriority}); }

// ============================================================ commands: display and motions

// "e" / "d": without a number (or 0) show / hide as a script expects,
// playing "*Enable" / "*Disable"; with one, switch at once.
void CmdEnable(TImageCall& c) {
  if (c.Int(1) == 0) c.Img.Show(true);
  else c.Img.Enable();
}
void CmdDisable(TImageCall& c) {
  if (c.Int(1) == 0) c.Img.Hide(true);
  else c.Img.Disable();
}
void QueryEnable(TImageCall& c) { c.Answer({c.Img.GetEnable() ? 1 : 0}); }

void CmdInit(TImageCall& c) { c.Img.Init(); }

// "m": motion [, keep]; a number or a name.  Unless keep, a motion that is
// already playing starts over.
void CmdMotion(TImageCall& c) {
  const TReturnValue& m = c.Value(1);
  const bool restart = c.Int(2) == 0;
  if (m.ValueType() == vtString) c.Img.SetMotion(std::u16string_view(m.StrValue()), restart);
  else c.Img.SetMotion(m.IntValue(), restart);
}
void QueryMotion(TImageCall& c) {
  c.Answer({c.Img.GetMotion()});
  c.S.SetResultStr(0, c.Img.GetMotionName());
}
void CmdMotionIndex(TImageCall& c) {
  const std::u16string name = c.Str(1);
  c.Answer({c.Img.NameToMotion(name)});
}

void CmdPlaySpeed(TImageCall& c) { c.Img.SetPlaySpeed(float(c.Int(1))); }
void QueryPlaySpeed(TImageCall& c) { c.Answer({RoundClamped(c.Img.ImgData.PlaySpeed)}); }
void CmdTimeSkip(TImageCall& c) { c.Img.TimeSkip(c.Int(1)); }
void CmdTimePause(TImageCall& c) { c.Img.ImgData.TimeMovePause = c.Int(1) == 1 ? 1 : 0; }
void QueryTimePause(TImageCall& c) { c.Answer({c.Img.ImgData.TimeMovePause != 0 ? 1 : 0}); }

// ============================================================ commands: files and slots

void CmdLoad(TImageCall& c) {
  const std::u16string name = c.Str(1);
  if (TrimScriptLine(name).empty()) {
    c.Img.Load(u"");  // an empty name empties the picture
    return;
  }
  // A name the search path does not know still goes to Load, which fails
  // and leaves the picture without animation, as for an unreadable file.
  std::u16string file;
  if (!c.FindFile(name, file)) file = name;
  if (!c.Img.Load(file)) c.S.ReportError("script_fileloaderror", name);
}
void QueryLoad(TImageCall& c) { c.AnswerStr(c.Img.BaseFilename()); }

// "li" / "ls": slot, file; "@" empties the slot.  A file that is not found
// leaves the slot as it was.
template <bool Image>
void CmdImport(TImageCall& c) {
  const int32_t slot = c.Int(1);
  const std::u16string name = c.Str(2);
  if (!InRange(slot, 0, TImageLib::SlotCount)) return;
  std::u16string file = name;
  bool ok = name == u"@" || c.FindFile(name, file);
  if (ok) ok = Image ? c.Img.LoadImportImage(slot, file) : c.Img.LoadImportSound(slot, file);
  if (!ok) c.S.ReportError("script_fileloaderror", name);
}

template <bool Image>
void QueryImport(TImageCall& c) {
  const int32_t slot = c.Int(1);
  c.S.ClearResults();
  if (InRange(slot, 0, TImageLib::SlotCount))
    c.S.SetResultStr(0, Image ? c.Img.GetImportImage(slot) : c.Img.GetImportSound(slot));
}

// "fo": slot, filter text (stored); "flt" also hands every stored text to
// its slot.
void CmdFilterStore(TImageCall& c) {
  const int32_t slot = c.Int(1);
  const std::u16string text = c.Str(2);
  if (InRange(slot, 0, TImageLib::SlotCount)) c.Img.SetImageFilterOP(slot, text);
}
void CmdFilter(TImageCall& c) {
  CmdFilterStore(c);
  c.Img.RefreshFilterOP2();
}
void QueryFilter(TImageCall& c) {
  const int32_t slot = c.Int(1);
  c.S.ClearResults();
  if (InRange(slot, 0, TImageLib::SlotCount)) c.S.SetResultStr(0, c.Img.GetImageFilterOP(slot));
}

// "mem": the animation's memo lines into a string-list object.  No kind
// of this runtime is such a list yet, so every name is refused.
void CmdMemo(TImageCall& c) { c.S.ReportError("script_setlisterror", c.Str(1)); }

// ============================================================ commands: input and areas

void CmdHitSize(TImageCall& c) {
  std::array<int32_t, 4> a{};
  c.Ints(1, a);
  c.Img.SetHitSize(a[0], a[1], a[2], a[3]);
}
void CmdDispSize(TImageCall& c) {
  std::array<int32_t, 4> a{};
  c.Ints(1, a);
  c.Img.SetDispSize(a[0], a[1], a[2], a[3]);
}

// "?hit" [x, y]: the point (the pointer when either is blank) through the
// camera as this object sees it, tested under the thread's input mask.
void QueryHit(TImageCall& c) {
  int32_t x = c.M.MouseX, y = c.M.MouseY;
  if (c.Given(1) && c.Given(2)) {
    x = c.Int(1);
    y = c.Int(2);
  }
  int32_t wx = 0, wy = 0;
  c.M.ScreenToWorld(wx, wy, x, y, &c.Obj);
  c.Answer({c.Img.CheckHitArea(c.S.GameData.InputMask, wx, wy) ? 1 : 0});
}

void QuerySize(TImageCall& c) { c.Answer({c.Img.GetSrcWidth(), c.Img.GetSrcHeight()}); }
void CmdSelectPoint(TImageCall& c) { c.Img.SetSelectPosition(c.Int(1), c.Int(2)); }
void QuerySelectPoint(TImageCall& c) { c.Answer({c.Img.ImgData.SelectAX, c.Img.ImgData.SelectAY}); }
void CmdTabOrder(TImageCall& c) { c.Img.ImgData.TabOrder = c.Int(1); }
void QueryTabOrder(TImageCall& c) { c.Answer({c.Img.ImgData.TabOrder}); }
void CmdInputMask(TImageCall& c) { c.Img.SetInputMask(uint32_t(c.Int(1, 255))); }
void QueryInputMask(TImageCall& c) { c.Answer({int32_t(c.Img.ImgData.InputMask)}); }
void CmdOutputMask(TImageCall& c) { c.Img.SetOutputMask(uint32_t(c.Int(1, 255))); }
void QueryOutputMask(TImageCall& c) { c.Answer({int32_t(c.Img.ImgData.Outputmask)}); }
void CmdInterception(TImageCall& c) { c.Img.ImgData.MouseInterception = c.Int(1) == 1 ? 1 : 0; }
void QueryInterception(TImageCall& c) { c.Answer({c.Img.ImgData.MouseInterception != 0 ? 1 : 0}); }

// "anc": an object value names the object to follow.
void CmdAnchor(TImageCall& c) {
  if (auto name = c.AnchorArgument()) c.Img.SetAnchor(std::move(*name));
}
void QueryAnchor(TImageCall& c) { c.AnswerAnchor(c.Img.AnchorName()); }

// ============================================================ commands: sound

void CmdStreamChannel(TImageCall& c) {
  const int32_t ch = c.Int(1);
  if (InRange(ch, 0, std::max(c.S.Host().StreamChannels, 1))) c.Img.SetSSoundChannel(ch);
}
void QueryStreamChannel(TImageCall& c) { c.Answer({c.Img.ImgData.SSoundChannel}); }
void CmdEffectChannel(TImageCall& c) {
  const int32_t ch = c.Int(1);
  if (InRange(ch, 0, std::max(c.S.Host().MixerChannels, 1))) c.Img.SetDSoundChannel(ch);
}
void QueryEffectChannel(TImageCall& c) { c.Answer({c.Img.ImgData.DSoundChannel}); }
void CmdVolume(TImageCall& c) { c.Img.SetVolume(c.Int(1)); }
void QueryVolume(TImageCall& c) { c.Answer({c.Img.ImgData.Volume}); }
void CmdVolumeType(TImageCall& c) { c.Img.SetTempNo(c.Int(1)); }
void QueryVolumeType(TImageCall& c) { c.Answer({c.Img.ImgData.TempNo}); }
void CmdSoundTime(TImageCall& c) { c.Img.SetOverrideSoundTime(c.Int(1) == 1, c.Int(2), c.Int(3)); }
void QuerySoundTime(TImageCall& c) {
  const TILSaveData& d = c.Img.ImgData;
  c.Answer({d.OverrideSoundTime != 0 ? 1 : 0, d.SoundAddTime, d.SoundModTime});
}
void CmdWaveInput(TImageCall& c) { c.Img.SetWaveInputMul(c.Int(1)); }
void QueryWaveInput(TImageCall& c) { c.Answer({c.Img.ImgData.WaveInputMul}); }

// ============================================================ commands: layers, external values, keys

// "lv": layer, on.  Only a change is written: the picture copies a shared
// motion tree before it changes it.
void CmdLayerVisible(TImageCall& c) {
  const int32_t n = c.Int(1);
  const bool on = c.Int(2) == 1;
  if (InRange(n, 0, kLayerLimit) && c.Img.GetLayerVisible(n) != on) c.Img.SetLayerVisible(n, on);
}
void QueryLayerVisible(TImageCall& c) {
  const int32_t n = c.Int(1);
  c.Answer({InRange(n, 0, kLayerLimit) && c.Img.GetLayerVisible(n) ? 1 : 0});
}
void CmdLayerIndex(TImageCall& c) {
  const std::u16string name = c.Str(1);
  c.Answer({c.Img.Img.SerchLayerName(name, c.Img.GetMotion())});
}

// "?tt": the time of the layer's last key; the layer number is clamped to
// the playing motion's layers.
void QueryLayerTotal(TImageCall& c) {
  const int32_t n = c.Int(1);
  const TCMOTMotion10* m = c.Img.Play.PlayingMotion();
  int32_t t = 0;
  if (m && m->FLayerCount() > 0) {
    const TCMOTLayer10& l = m->Layer[size_t(std::clamp(n, 0, m->FLayerCount() - 1))];
    if (!l.Key.empty()) t = l.Key.back().Time;
  }
  c.Answer({t});
}

void CmdLayerStop(TImageCall& c) {
  const int32_t n = c.Int(1), t = c.Int(2);
  if (InRange(n, 0, kLayerLimit)) c.Img.Play.SetLayerStopTime(n, double(t));
}
void QueryLayerStop(TImageCall& c) {
  const int32_t n = c.Int(1);
  c.Answer({InRange(n, 0, kLayerLimit) ? RoundClamped(c.Img.Play.GetLayerStopTime(n)) : 0});
}
void CmdLayerSeek(TImageCall& c) {
  const int32_t n = c.Int(1), t = c.Int(2);
  if (InRange(n, 0, kLayerLimit)) c.Img.Play.SetLayerTime(n, double(t));
}
void QueryLayerSeek(TImageCall& c) {
  const int32_t n = c.Int(1);
  c.Answer({InRange(n, 0, kLayerLimit) ? RoundClamped(c.Img.Play.GetLayerTime(n)) : 0});
}

// "exv": n, value.  The value is kept in the saved record too, and "exr"
// hands the kept values to the animation again.
void CmdExternal(TImageCall& c) {
  const int32_t n = c.Int(1), v = c.Int(2);
  if (!InRange(n, 0, kExternalCount)) return;
  c.Img.ImgData.ExtendValue[n] = v;
  c.Img.Play.ExternalValue[size_t(n)] = double(v);
}
void QueryExternal(TImageCall& c) {
  const int32_t n = c.Int(1);
  c.Answer({InRange(n, 0, kExternalCount) ? RoundClamped(c.Img.Play.ExternalValue[size_t(n)]) : 0});
}
void CmdExternalRefresh(TImageCall& c) {
  for (int32_t n = 0; n < kExternalCount; ++n) c.Img.Play.ExternalValue[size_t(n)] = c.Img.ImgData.ExtendValue[n];
}

// "gfs" / "gfk": without arguments every key is reset (skip flags to 0,
// jump targets to 255, none); otherwise key 1..31 gets the value.  The saved
// record holds them; the animation takes them on its next step (and at once
// here).
template <bool Skip>
std::span<uint8_t, 32> GotoKeys(TILSaveData& d) {
  return Skip ? std::span<uint8_t, 32>(d.GotoSkipFlag) : std::span<uint8_t, 32>(d.GotoJumpKey);
}
template <bool Skip>
void CmdGotoKey(TImageCall& c) {
  const std::span<uint8_t, 32> keys = GotoKeys<Skip>(c.Img.ImgData);
  if (!c.Given(1) && !c.Given(2)) {
    std::fill(keys.begin(), keys.end(), uint8_t(Skip ? 0 : 255));
  } else {
    const int32_t key = c.Int(1), v = c.Int(2);
    if (!InRange(key, 1, kKeyLimit)) return;
    keys[size_t(key)] = uint8_t(v);
  }
  std::copy(keys.begin(), keys.end(), (Skip ? c.Img.Play.GotoSkipFlag : c.Img.Play.GotoJumpKey).begin());
}
template <bool Skip>
void QueryGotoKey(TImageCall& c) {
  const std::span<uint8_t, 32> keys = GotoKeys<Skip>(c.Img.ImgData);
  const int32_t key = c.Int(1);
  c.Answer({InRange(key, 1, kKeyLimit) ? int32_t(keys[size_t(key)]) : 0});
}

// ============================================================ commands: user values and generators

void CmdUserInts(TImageCall& c) { c.SetUserInts(c.Img.FUserInt); }
void QueryUserInts(TImageCall& c) { c.AnswerUserInts(c.Img.FUserInt); }
void CmdUserStrs(TImageCall& c) { c.SetUserStrs(c.Img.FUserStr); }
void QueryUserStrs(TImageCall& c) { c.AnswerUserStrs(c.Img.FUserStr); }

// "g": no, mode, t, cycle, wx, wy, wz, target, fade, infinity, keep.
void CmdGenerator(TImageCall& c) {
  std::array<int32_t, 11> a{};
  c.Ints(1, a);
  if (!InRange(a[0], 0, int32_t(c.Img.Generator.size()))) return;
  c.Img.SetGenerator(a[0], a[1], a[2], a[3], float(a[4]), float(a[5]), float(a[6]), a[7], a[8], a[9], a[10] != 0);
}
// "g2": text [, reload]; reload unless 0 is given.
void CmdStringGenerator(TImageCall& c) {
  const std::u16string text = c.Str(1);
  c.Img.SetStringGenerator(text, c.Int(2, 1) != 0);
}

// ============================================================ command table

constexpr TCommandEntry<TImageCommand> kCommands[] = {
    // moves and look
    {CommandCodeOf("p"), CmdPosition},
    {CommandCodeOf("p2"), CmdPosition2},
    {CommandCodeOf("p3"), CmdPosition3},
    {CommandCodeOf("p4"), CmdPosition4},
    {CommandCodeOf("?p"), QueryPosition},
    {CommandCodeOf("?p2"), QueryPosition2},
    {CommandCodeOf("?p3"), QueryPosition3},
    {CommandCodeOf("?p4"), QueryPosition4},
    {CommandCodeOf("a"), CmdAlpha},
    {CommandCodeOf("?a"), QueryAlpha},
    {CommandCodeOf("col"), CmdColor},
    {CommandCodeOf("?col"), QueryColor},
    {CommandCodeOf("mm"), CmdShiftMode},
    {CommandCodeOf("?mm"), QueryShiftMode},
    {CommandCodeOf("alg"), CmdAlign},
    {CommandCodeOf("alg2"), CmdAlign2},
    {CommandCodeOf("?alg"), QueryAlign},
    {CommandCodeOf("alr"), CmdAlignRound},
    {CommandCodeOf("?alr"), QueryAlignRound},
    {CommandCodeOf("bm"), CmdBlendMode},
    {CommandCodeOf("?bm"), QueryBlendMode},
    {CommandCodeOf("tf"), CmdTextureFilter},
    {CommandCodeOf("?tf"), QueryTextureFilter},
    {CommandCodeOf("pri"), CmdPriority},
    {CommandCodeOf("?pri"), QueryPriority},
    // display and motions
    {CommandCodeOf("e"), CmdEnable},
    {CommandCodeOf("d"), CmdDisable},
    {CommandCodeOf("?e"), QueryEnable},
    {CommandCodeOf("i"), CmdInit},
    {CommandCodeOf("m"), CmdMotion},
    {CommandCodeOf("?m"), QueryMotion},
    {CommandCodeOf("midx"), CmdMotionIndex},
    {CommandCodeOf("ps"), CmdPlaySpeed},
    {CommandCodeOf("?ps"), QueryPlaySpeed},
    {CommandCodeOf("skp"), CmdTimeSkip},
    {CommandCodeOf("tmp"), CmdTimePause},
    {CommandCodeOf("?tmp"), QueryTimePause},
    // files and slots
    {CommandCodeOf("l"), CmdLoad},
    {CommandCodeOf("?l"), QueryLoad},
    {CommandCodeOf("li"), CmdImport<true>},
    {CommandCodeOf("?li"), QueryImport<true>},
    {CommandCodeOf("ls"), CmdImport<false>},
    {CommandCodeOf("?ls"), QueryImport<false>},
    {CommandCodeOf("flt"), CmdFilter},
    {CommandCodeOf("fo"), CmdFilterStore},
    {CommandCodeOf("?flt"), QueryFilter},
    {CommandCodeOf("?fo"), QueryFilter},
    {CommandCodeOf("mem"), CmdMemo},
    // input and areas
    {CommandCodeOf("ss"), CmdHitSize},
    {CommandCodeOf("ds"), CmdDispSize},
    {CommandCodeOf("?hit"), QueryHit},
    {CommandCodeOf("?wh"), QuerySize},
    {CommandCodeOf("sp"), CmdSelectPoint},
    {CommandCodeOf("?sp"), QuerySelectPoint},
    {CommandCodeOf("tab"), CmdTabOrder},
    {CommandCodeOf("?tab"), QueryTabOrder},
    {CommandCodeOf("in"), CmdInputMask},
    {CommandCodeOf("?in"), QueryInputMask},
    {CommandCodeOf("out"), CmdOutputMask},
    {CommandCodeOf("?out"), QueryOutputMask},
    {CommandCodeOf("mi"), CmdInterception},
    {CommandCodeOf("?mi"), QueryInterception},
    {CommandCodeOf("anc"), CmdAnchor},
    {CommandCodeOf("?anc"), QueryAnchor},
    // sound
    {CommandCodeOf("sc"), CmdStreamChannel},
    {CommandCodeOf("?sc"), QueryStreamChannel},
    {CommandCodeOf("dc"), CmdEffectChannel},
    {CommandCodeOf("?dc"), QueryEffectChannel},
    {CommandCodeOf("v"), CmdVolume},
    {CommandCodeOf("?v"), QueryVolume},
    {CommandCodeOf("vtn"), CmdVolumeType},
    {CommandCodeOf("?vtn"), QueryVolumeType},
    {CommandCodeOf("ost"), CmdSoundTime},
    {CommandCodeOf("?ost"), QuerySoundTime},
    {CommandCodeOf("wim"), CmdWaveInput},
    {CommandCodeOf("?wim"), QueryWaveInput},
    // layers, external values, keys
    {CommandCodeOf("lv"), CmdLayerVisible},
    {CommandCodeOf("?lv"), QueryLayerVisible},
    {CommandCodeOf("lidx"), CmdLayerIndex},
    {CommandCodeOf("?tt"), QueryLayerTotal},
    {CommandCodeOf("lst"), CmdLayerStop},
    {CommandCodeOf("?lst"), QueryLayerStop},
    {CommandCodeOf("lsk"), CmdLayerSeek},
    {CommandCodeOf("?lsk"), QueryLayerSeek},
    {CommandCodeOf("exv"), CmdExternal},
    {CommandCodeOf("?exv"), QueryExternal},
    {CommandCodeOf("exr"), CmdExternalRefresh},
    {CommandCodeOf("gfs"), CmdGotoKey<true>},
    {CommandCodeOf("?gfs"), QueryGotoKey<true>},
    {CommandCodeOf("gfk"), CmdGotoKey<false>},
    {CommandCodeOf("?gfk"), QueryGotoKey<false>},
    // user values and generators
    {CommandCodeOf("ui"), CmdUserInts},
    {CommandCodeOf("?ui"), QueryUserInts},
    {CommandCodeOf("us"), CmdUserStrs},
    {CommandCodeOf("?us"), QueryUserStrs},
    {CommandCodeOf("g"), CmdGenerator},
    {CommandCodeOf("g2"), CmdStringGenerator},
};

static_assert(UniqueCommandCodes(kCommands), "two image commands share a command code");

TImageCommand FindCommand(uint32_t code) {
  static const TCommandTable table(kCommands);
  return table.Find(code);
}

}  // namespace

TKelObjectCommandHandler MakeImageCommandHandler(TKelObjectManager& manager, TImageFileResolver resolveFile) {
  return [&manager, resolve = std::move(resolveFile)](TKelScript& thread, uint32_t code,
                                                      const std::vector<std::u16string>& args,
                                                      TKelObjectDataCustom& obj) {
    TImageLib* img = obj.ImageLib();
    if (!img) return false;
    const TImageCommand run = FindCommand(code);
    if (!run) return false;
    TImageCall call(thread, args, obj, *img, manager, resolve);
    run(call);
    return true;
  };
}

}  // namespace kel
