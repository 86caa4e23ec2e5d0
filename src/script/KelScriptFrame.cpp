// TKelScript's frame: time, clicks, system keys and requests, play modes,
// and the interpreter's part of game saves.
#include <algorithm>
#include <array>
#include <utility>

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "save/KelStackSaveData.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"

namespace kel {

namespace {

// Key click position: outside any picture.
constexpr int32_t kNoPosition = -65536;
// Where the pointer goes for the objects in view mode: outside the picture.
constexpr int32_t kViewPointer = 4096;
// Frames a view mode runs before a key may end it.
constexpr int32_t kViewModeGuardFrames = 30;
// Keeps FPlayStateCounter within 24 bits: (counter + 1) & mask turns 16777215 into 0, so the
// counter never goes negative.
constexpr int32_t kPlayStateCounterMask = (1 << 24) - 1;
// Keys that end view mode: left and right mouse button, Alt.
constexpr std::array<int32_t, 3> kViewEndKeys = {1, 2, 18};

// Pairs a lower-case key name with its key value; GetKeyReturn lowers its input before comparing,
// so names here must stay lower-case ASCII to ever match.
struct TKeyName {
  std::u16string_view Name;
  TScriptKeyReturn Key;
};
// GetKeyReturn searches this table in order and returns the first match; a name not listed here
// gives skNone.
constexpr TKeyName kKeyNames[] = {
    {u"click", skClick},
    {u"keyclick", skKeyClick},
    {u"btnclick", skBtnClick},
    {u"skipclick", skSkipClick},
    {u"menu", skMenu},
    {u"config", skConfig},
    {u"load", skLoad},
    {u"save", skSave},
    {u"reset", skReset},
    {u"exit", skExit},
    {u"minimize", skMinimize},
    {u"log", skLog},
    {u"screen", skScreen},
    {u"formclose", skFormClose},
    {u"view", skView},
    {u"auto", skAuto},
    {u"skip", skSkip},
    {u"logskip", skLogSkip},
    {u"sceneskipload", skSceneSkipLoad},
    {u"sceneskipnoload", skSceneSkipNoLoad},
    {u"quicksave", skQuickSave},
    {u"quickload", skQuickLoad},
    {u"selectload", skSelectLoad},
    {u"scenereturn", skSceneReturn},
    {u"selectleft", skSelectLeft},
    {u"selectright", skSelectRight},
    {u"selectup", skSelectUp},
    {u"selectdown", skSelectDown},
    {u"selecttabnext", skSelectTabNext},
    {u"selecttabprev", skSelectTabPrev},
    {u"selecttab100next", skSelectTab100Next},
    {u"selecttab100prev", skSelectTab100Prev},
    {u"custom", skCustom},
};

// The request each key raises, seNone for keys that raise none.
TScriptError RequestOf(TScriptKeyReturn k) {
  // Click, select and scene-skip keys fall to seNone, so ActOnKey drops them after its own switch.
  // A custom key raises seSystemThread.
  switch (k) {
    case skMenu: return seMenu;
    case skLog: return seLog;
    case skScreen: return seScreen;
    case skReset: return seReset;
    case skExit: return seExit;
    case skLoad: return seLoad;
    case skSave: return seSave;
    case skView: return seView;
    case skConfig: return seConfig;
    case skMinimize: return seMinimize;
    case skAuto: return seAuto;
    case skSkip: return seSkip;
    case skLogSkip: return seLogSkip;
    case skQuickSave: return seQuickSave;
    case skQuickLoad: return seQuickLoad;
    case skSelectLoad: return seSelectLoad;
    case skSceneReturn: return seSceneReturn;
    case skCustom: return seSystemThread;
    case skFormClose: return seFormClose;
    default: return seNone;
  }
}

// The lock bit of a key; 0 for keys that are never locked.
int32_t LockBitOf(TScriptKeyReturn k) {
  // Several keys share one bit, so locking saves blocks both skSave and skQuickSave. skCustom and
  // skFormClose get 0 here; custom keys are checked against CustomLock instead.
  switch (k) {
    case skScreen: return lkScreen;
    case skSave:
    case skQuickSave: return lkSave;
    case skLoad:
    case skQuickLoad:
    case skSelectLoad: return lkLoad;
    case skConfig:
    case skConfigVolume:
    case skConfigVoice: return lkConfig;
    case skLog: return lkLog;
    case skView: return lkView;
    case skAuto: return lkAuto;
    case skSkip:
    case skLogSkip: return lkSkip;
    case skSceneReturn:
    case skSceneSkipLoad:
    case skSceneSkipNoLoad: return lkJump;
    case skMenu: return lkMenu;
    case skReset:
    case skExit: return lkReset;
    case skMinimize: return lkMinimize;
    default: return 0;
  }
}

// Every state but ssPlay, ssStop and ssStopBrk counts as a wait that the skip modes click through.
bool IsWaiting(TScriptState s) { return s != ssPlay && s != ssStop && s != ssStopBrk; }

}  // namespace

// ============================================================ keys

TScriptKeyReturn TKelScript::GetKeyReturn(std::u16string_view kind) {
  // Lowering first lets "QuickSave" and "quicksave" both give skQuickSave.
  const std::u16string lower = LowerAscii(kind);
  for (const TKeyName& k : kKeyNames)
    if (k.Name == lower) return k.Key;
  return skNone;
}

bool TKelScript::GetLockKeyReturn(TScriptKeyReturn k, int32_t customLockValue) const {
  // The key's parameter is the mask here: CustomLock 0b0100 with customLockValue 4 is locked,
  // while a value of 0 is never locked.
  if (k == skCustom) return (GameData.CustomLock & customLockValue) != 0;
  const int32_t bit = LockBitOf(k);
  return bit != 0 && (GameData.Lock & bit) != 0;
}

// Skipping needs the skip lock clear, at least one routine, and a top routine that is not waiting
// on a button.
bool TKelScript::CheckSkip() const {
  return (GameData.Lock & lkSkip) == 0 && Thread.Count() > 0 && Thread.Top().State != ssButton;
}

// Takes at most one key from the host per frame. A "self" key with a label runs that label at once
// and is swallowed; any other key leaves its label and parameter in FErrorStr and FErrorStr2 for
// RaiseRequest, and its parameter read as an integer is the custom lock value.
TScriptKeyReturn TKelScript::CheckKeyDown(int32_t& lockValue, int32_t& keyCode) {
  TScriptKey key;
  if (!FHost.KeyOfFrame || !FHost.KeyOfFrame(key)) return skNone;
  const TScriptKeyReturn k = GetKeyReturn(key.Kind);
  if (SameText(key.Thread, u"self") && !key.Label.empty()) {
    RunFunction(key.Label, u"", nullptr, true);
    return skNone;
  }
  FErrorStr = key.Label;
  FErrorStr2 = key.Param;
  lockValue = IntReading(key.Param);
  keyCode = key.Code;
  return k;
}

// A request with no thread name goes to "system". A "self" request calls its label as a subroutine
// instead of setting FErrorCode; the strings are cleared before the call so the subroutine does
// not see them. A set FErrorCode stops StatementLoop for the rest of the frame.
void TKelScript::RaiseRequest(TScriptError code) {
  if (FErrorStr2.empty()) FErrorStr2 = u"system";
  if (SameText(FErrorStr2, u"self")) {
    const std::u16string label = FErrorStr;
    FErrorStr.clear();
    FErrorStr2.clear();
    if (!label.empty()) CallSub(label, u"", {}, true);
    return;
  }
  FErrorCode = code;
}

void TKelScript::ActOnKey(TScriptKeyReturn k, int32_t lockValue, int32_t keyCode) {
  int32_t x = 0, y = 0;
  // The pointer is read once and shared by the object calls and the selection moves below.
  if (FHost.Pointer) FHost.Pointer(x, y);
  switch (k) {
    case skNone:
      return;
    case skClick: {
      // The objects learn of the press before the click (a button clicks
      // only when the press began on it).
      PointerToObjects(x, y);
      const int32_t button = keyCode & 0xFFF;
      // When the objects take the click and the button number in the low 12 bits is other than 1,
      // 2 or 4, the objects are given the same click a second time.
      if (ClickObjects(x, y) && button != 1 && button != 2 && button != 4) ClickObjects(x, y);
      // Only after the objects have seen it does the click reach the routine's wait.
      Click(ckPointer, false);
      return;
    }
    case skKeyClick:
      Click(ckKey, false);
      return;
    case skBtnClick:
      Click(ckButton, false);
      return;
    case skSkipClick:
      Click(ckKey, false);
      // PlayModeFlags recomputes SkipMode from PlayMode at the start of each frame, so this lasts
      // only until the next TimeMove.
      FShared->SkipMode = true;
      return;
    case skSelectLeft: return MoveSelection(x, y, -1, 0, false);
    case skSelectRight: return MoveSelection(x, y, 1, 0, false);
    case skSelectUp: return MoveSelection(x, y, 0, -1, false);
    case skSelectDown: return MoveSelection(x, y, 0, 1, false);
    case skSelectTabNext: return MoveSelection(x, y, 1, 0, true);
    case skSelectTabPrev: return MoveSelection(x, y, -1, 0, true);
    // Tab moves step through the selectable objects by 1 or by 100, forward or back; the other
    // four move by direction.
    case skSelectTab100Next: return MoveSelection(x, y, 100, 0, true);
    case skSelectTab100Prev: return MoveSelection(x, y, -100, 0, true);
    default:
      break;
  }
  const TScriptError request = RequestOf(k);
  if (request == seNone) return;  // scene skips: not requests here
  // Closing the form is never blocked by a lock; every other request is dropped while its lock bit
  // is set.
  if (k != skFormClose && GetLockKeyReturn(k, lockValue)) return;
  RaiseRequest(request);
}

void TKelScript::MoveSelection(int32_t x, int32_t y, int32_t ax, int32_t ay, bool tab) {
  // The host pointer is placed only when the objects report that the selection moved and the host
  // is able to set it.
  if (FObjects->MoveSelection(x, y, ax, ay, tab, GameData.InputMask) && FHost.SetPointer) FHost.SetPointer(x, y);
}

// ============================================================ clicks

void TKelScript::Click(TClickKind kind, bool simulated) {
  // The button the objects took this click with, if any; never kept for a
  // later click.
  const TClickedButton clicked = std::exchange(FClickedButton, {});
  // Key clicks keep kNoPosition, so no object lies under them.
  int32_t x = kNoPosition, y = kNoPosition;
  if (kind != ckKey && FHost.Pointer) FHost.Pointer(x, y);
  // System buttons would take pointer clicks here; a button-only click that
  // hits none ends at once.
  if (kind == ckButton) return;
  FShared->AutoPlayTimer = 0;
  // An unconsumed click stays visible for four scripted frames, since TimeMove lowers the counter
  // by one each frame; consume drops it to 0 at once.
  FClickEventCounter = 4;
  if (!simulated) {
    // Only real input marks the input counter and ends debug skip; clicks simulated by the play
    // modes leave both alone.
    FInputClickEventCounter = 1;
    UnsetDebugSkip();
  }
  if (Thread.Count() == 0) return;
  TScriptRoutine& r = Current();
  const auto consume = [&] { FClickEventCounter = 0; };
  // Moves the reader to the routine's jump label. On success the routine's first entry is removed
  // and the self file refreshed; on failure script_jmperror is reported, and the routine is left
  // playing either way.
  const auto jump = [&] {
    const std::u16string label = r.JumpLabel;
    r.State = ssPlay;
    if (MoveReader(label, u"")) {
      r.Delete(0);
      RefreshSelfFile();
    } else {
      ReportError("script_jmperror", label);
    }
  };
  switch (r.State) {
    case ssWait:
      // In fast mode the remaining skip time is carried into the next frame's time, and the wait
      // is zeroed and consumed.
      if (FShared->FastMode) {
        AddNextTime(r.SkipTime);
        r.WaitTime = r.SkipTime = 0;
        consume();
      }
      if (FDebugSkip) r.State = ssPlay;
      break;
    case ssClick:
      if (r.SkipTime > 0) AddNextTime(r.SkipTime);
      // The result is the wait time still left: a click with 250 remaining sets ResultClkInt to
      // 250.
      SetVariable(u"ResultClkInt", TReturnValue::Int(r.WaitTime));
      r.WaitTime = r.SkipTime = 0;
      consume();
      break;
    case ssStop:
      if (FShared->DebugMode) {
        r.WaitTime = r.SkipTime = 0;
        consume();
      } else if (ClickObjects(x, y)) {
        FClickEventCounter = FInputClickEventCounter = 0;
      }
      break;
    case ssTimer:
    case ssSndTimer: {
      // The time reached: the watch timer, or the channel's output time in
      // microseconds.
      const int64_t ms = r.State == ssSndTimer && FHost.ChannelOutputMs ? FHost.ChannelOutputMs(r.Channel) : 0;
      SetVariable(u"ResultClkInt",
                  TReturnValue::Int(r.State == ssTimer
                                        ? GameData.WatchTimerCount
                                        : int32_t(std::clamp<int64_t>(ms * 1000, INT32_MIN, INT32_MAX))));
      // With a jump label the click consumes and jumps; without one, only debug skip ends a timer
      // wait.
      if (!r.JumpLabel.empty()) {
        consume();
        jump();
      } else if (FDebugSkip) {
        r.State = ssPlay;
      }
      break;
    }
    case ssWave:
      r.State = ssPlay;
      consume();
      break;
    case ssMessage:
    case ssScroll:
      // The click is consumed only when the objects take it; the routine's state is not changed
      // here.
      if (ClickObjects(x, y)) consume();
      break;
    case ssButton: {
      // A hit on a selectable button (the click the objects were just
      // given) ends the wait with the button and its values as the results.
      const TClickedButton& b = clicked;
      // With no named button captured by ClickObjects since the last Click, the button wait goes
      // on; simulated clicks from the play modes capture none.
      if (b.Name.empty()) break;
      consume();
      SetVariable(u"ResultBtn", TReturnValue::Object(b.Name));
      for (int32_t i = 0; i < 4; ++i) {
        // Each of the four values is stored at index i of the first coordinate of the global
        // arrays.
        SC.GlobalValue().SetValue(u"ResultBtnInt", {i, 0, 0, 0}, TReturnValue::Int(b.Ints[size_t(i)]), true);
        SC.GlobalValue().SetValue(u"ResultBtnStr", {i, 0, 0, 0}, TReturnValue::Str(b.Strs[size_t(i)]), true);
      }
      r.State = ssPlay;
      break;
    }
    case ssPlay:
    case ssStopBrk:
      break;
  }
}

// ============================================================ play modes

void TKelScript::PlayModeFlags() {
  const TScriptPlayMode m = GameData.PlayMode;
  // The flags are rebuilt from PlayMode on every frame rather than kept.
  FShared->SkipMode = m == spSkip || m == spLogSkip || m == spFastSkip;
  FShared->FastMode = m == spFastSkip;
  FShared->DebugMode = false;
  if (FDebugSkip) {
    // Debug skip forces all three flags and clears FDrawCount, so StatementLoop is not held back
    // by pending draws.
    FShared->SkipMode = FShared->FastMode = FShared->DebugMode = true;
    FDrawCount = 0;
  }
}

void TKelScript::PlayModeSteps() {
  const TScriptPlayMode m = GameData.PlayMode;
  // A play mode whose lock has become set is dropped before it acts this frame.
  const bool locked = (m == spView && (GameData.Lock & lkView)) || (m == spAuto && (GameData.Lock & lkAuto)) ||
                      ((m == spSkip || m == spLogSkip || m == spFastSkip) && (GameData.Lock & lkSkip));
  if (locked) ResetPlayMode();
  // Counts the frames spent in any mode other than normal, and returns to 0 in normal play.
  FPlayStateCounter = GameData.PlayMode == spNormal ? 0 : (FPlayStateCounter + 1) & kPlayStateCounterMask;
  if (Thread.Count() == 0) return;
  const TScriptRoutine& r = Current();
  switch (GameData.PlayMode) {
    case spView:
      // Key actions are ignored in view mode, so a left or right button or Alt held down ends the
      // mode here, but only after more than 30 frames in it.
      if (FPlayStateCounter > kViewModeGuardFrames && FHost.KeyDown)
        for (int32_t key : kViewEndKeys)
          if (FHost.KeyDown(key)) {
            ResetPlayMode();
            break;
          }
      break;
    case spAuto:
      // Auto play advances only when its timer has run out and a click or scroll wait has a
      // WaitTime below 1.
      if (FShared->AutoPlayTimer == 0 && (r.State == ssClick || r.State == ssScroll) && r.WaitTime < 1)
        Click(ckKey, true);
      break;
    case spSkip:
    case spLogSkip:
    case spFastSkip:
      if (IsWaiting(r.State)) Click(ckKey, true);
      break;
    case spNormal:
      break;
  }
  // Debug skip clicks on every frame and keeps skip and fast mode on after the mode steps.
  if (FDebugSkip) {
    Click(ckKey, true);
    FShared->SkipMode = FShared->FastMode = true;
  }
}

// ============================================================ the frame

bool TKelScript::ClickObjects(int32_t x, int32_t y) {
  // The input mask is applied before each click so that masked objects do not take it.
  FObjects->SetMask(GameData.InputMask);
  TClickedButton b;
  const bool took = FObjects->Click(x, y, &b);
  // A click that names no button leaves FClickedButton as it was, so a button caught earlier in
  // the frame survives until Click takes it.
  if (!b.Name.empty()) FClickedButton = std::move(b);
  return took;
}

void TKelScript::PointerToObjects(int32_t& x, int32_t& y) {
  // In view mode the pointer leaves the picture so that nothing stays in
  // its hover state.
  const bool view = GameData.PlayMode == spView;
  // Zeroing first gives callers 0, 0 when the host has no pointer; the objects are then sent no
  // move.
  x = y = 0;
  if (view)
    x = y = kViewPointer;
  else if (FHost.Pointer)
    FHost.Pointer(x, y);
  FObjects->SetMask(GameData.InputMask);
  // The shift state is read only outside view mode; view mode sends 0.
  const uint32_t shift = !view && FHost.PointerShift ? FHost.PointerShift() : 0;
  if (view || FHost.Pointer) FObjects->MouseMove(shift, x, y);
}

void TKelScript::AdvanceScene(int32_t tt) {
  // The order is fixed: system key timing, pointer, clock, cursor motions, and last the objects'
  // own time step.
  if (FHost.SystemKeyTimeMove) FHost.SystemKeyTimeMove(tt);
  // The objects see the pointer and the frame's clock.
  int32_t x, y;
  PointerToObjects(x, y);
  // The clock's low 32 bits: animations only compare nearby times.
  FObjects->SetClock(int32_t(uint32_t(FGlobalTime)), x, y);
  // The cursor images play the motion of the routine's state; a motion the
  // engine asked of the system cursor plays once.
  FObjects->SetCursorMotion(CursorMotion());
  // A system cursor motion is passed on once and then cleared.
  if (!SystemCursorMotion.empty()) {
    FObjects->SetSystemCursorMotion(SystemCursorMotion);
    SystemCursorMotion.clear();
  }
  FObjects->TimeMove(tt);
}

void TKelScript::TimeMove(int tt, bool inputEvent, bool scriptRun) {
  // 1. The frame's start.
  ++FCounter;
  // Requests raised in the previous frame are dropped here, so a request lasts only until the next
  // call.
  FErrorCode = seNone;
  FErrorStr.clear();
  FErrorStr2.clear();
  if (FHost.Clock) FGlobalTime = FHost.Clock->NowMs();

  // 2. Play-mode flags.
  PlayModeFlags();

  // 3. A frame without statements only collects its time.
  if (!scriptRun) {
    // A frame without statements only banks its time: three such frames of 16 ms leave
    // FFrameSkipTime at 48 for the next scripted frame, and the sum saturates at INT32_MAX. A
    // pending no-time flag makes this frame's time 0.
    int32_t t = tt;
    if (FNoTimeCount > 0) {
      t = 0;
      FNoTimeCount = 0;
    }
    FFrameSkipTime = int32_t(std::min<int64_t>(int64_t(FFrameSkipTime) + t, INT32_MAX));
    if (FErrorCode == seNone && t > 0) AdvanceScene(tt);
    return;
  }

  // 4. Input.
  if (FClickEventCounter > 0) --FClickEventCounter;
  if (FInputClickEventCounter > 0) --FInputClickEventCounter;
  if (inputEvent) {
    int32_t lockValue = 0, keyCode = 0;
    const TScriptKeyReturn k = CheckKeyDown(lockValue, keyCode);
    // In view mode the key is still taken from the host, and a "self" key still runs its label,
    // but no action follows.
    if (GameData.PlayMode != spView) ActOnKey(k, lockValue, keyCode);
  }

  // 5. Play modes.
  PlayModeSteps();

  // 6. Time.
  int64_t t = int64_t(FFrameSkipTime) + tt;
  // The watch timer counts the full elapsed time, even in a no-time frame, within 0 to
  // MaxWatchTimer.
  GameData.WatchTimerCount =
      int32_t(std::clamp<int64_t>(GameData.WatchTimerCount + t, 0, TScriptModuleData::MaxWatchTimer));
  if (FDrawCount > 0) --FDrawCount;
  if (FNoTimeCount > 0) {
    FNoTimeCount = 0;
    t = 0;
  }
  // FMoveTime holds the frame's time before the carried click time is added.
  FMoveTime = int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
  // Time that clicks carried forward with AddNextTime is added once, then cleared.
  t += FNextAdderTime;
  FNextAdderTime = 0;
  t = std::clamp<int64_t>(t, INT32_MIN, INT32_MAX);
  if (Thread.Count() > 0) {
    TScriptRoutine& r = Current();
    // ssTimer and ssSndTimer hold a target time, not a remaining one.
    if (r.WaitTime > 0 && r.State != ssTimer && r.State != ssSndTimer) {
      r.WaitTime = int32_t(std::max<int64_t>(r.WaitTime - t, 0));
      r.SkipTime = int32_t(std::max<int64_t>(r.SkipTime - t, 0));
    }
  }

  // 7. The scene.
  if (FErrorCode == seNone && t > FFrameSkipTime) AdvanceScene(tt);
  FFrameSkipTime = 0;
  // The auto-play timer counts down by the same time and stops at 0.
  FShared->AutoPlayTimer = int32_t(std::max<int64_t>(FShared->AutoPlayTimer - t, 0));

  // 8. - 10. Frame events and statements.
  if (Thread.Count() > 0) FPreGameState = Current().State;
  if (!HasError()) {
    // When the frame label is the default name it runs alone; otherwise the default event runs
    // first, then the script's own label unless an error occurred.
    if (SameText(FOnFrameEventLabel, u"@@!OnFrameEvent")) {
      RunFunction(FOnFrameEventLabel, u"", nullptr, true);
    } else {
      RunFunction(u"@@!OnFrameEvent", u"@@OnFrameEvent", nullptr, true);
      if (!FOnFrameEventLabel.empty() && !HasError()) RunFunction(FOnFrameEventLabel, u"", nullptr, true);
    }
  }
  StatementLoop();

  // 11.
  if (FShared->SkipMode) FShared->AutoPlayTimer = 0;
}

bool TKelScript::SetDebugSkip(int32_t fileLine) {
  std::u16string label;
  int32_t line = 0;
  // fileLine is 1-based; it becomes a label and a line within that label. A line that belongs to
  // no label returns false and leaves debug skip off.
  SR.GetFileToRel(fileLine - 1, label, line);
  if (label.empty()) return false;
  FDebugSkipFile = SR.GetFile();
  FDebugSkipLabel = std::move(label);
  FDebugSkipLine = line;
  FDebugSkip = true;
  return true;
}

std::u16string_view TKelScript::CursorMotion() const {
  if (Thread.Count() == 0) return u"*Default";
  const TScriptRoutine& r = Thread.Top();
  const bool normal = GameData.PlayMode == spNormal;
  const bool autoMode = GameData.PlayMode == spAuto;
  switch (r.State) {
    case ssWait: return normal ? u"*OnWait" : u"*Default";
    case ssClick:
      // The click cursor shows only for a WaitTime of exactly -1.
      if (r.WaitTime != -1) return u"*Default";
      return normal ? u"*OnClick" : autoMode ? u"*OnAuto" : u"*Default";
    case ssMessage: return normal ? u"*OnMessage" : u"*Default";
    case ssScroll: return normal ? u"*OnScroll" : autoMode ? u"*OnAuto" : u"*Default";
    case ssButton: return u"*OnButton";
    case ssWave: return normal ? u"*OnWave" : u"*Default";
    default: return u"*Default";
  }
}

void TKelScript::StatementLoop() {
  int32_t n = 0;
  for (;;) {
    // Debug skip ends once the reader leaves the target file or reaches the target line within the
    // target label.
    if (FDebugSkip && (!SameFileName(SR.GetFile(), FDebugSkipFile) ||
                       (SameText(SR.GetLabel(), FDebugSkipLabel) && SR.GetRelLine() >= FDebugSkipLine)))
      UnsetDebugSkip();
    // The budget is tested only every BudgetCheckInterval statements, so n may pass RunPerFrame:
    // with an interval of 8 and RunPerFrame 20, the loop stops at n = 24.
    if (n % BudgetCheckInterval == 0 && n >= GameData.RunPerFrame) break;
    if (FDrawCount > 0 || FErrorCode != seNone || SR.IsEOF() || HasError() || Thread.Count() == 0) break;
    TScriptRoutine& r = Current();
    if (r.State == ssPlay && r.Skipping() && !FDebugSkip) {
      // Lines an untaken branch passes over go by together, up to the
      // count at which the budget check would stop the loop.
      int64_t stop = (int64_t(n) / BudgetCheckInterval + 1) * BudgetCheckInterval;
      if (stop < GameData.RunPerFrame)
        stop = (int64_t(GameData.RunPerFrame) + BudgetCheckInterval - 1) / BudgetCheckInterval * BudgetCheckInterval;
      if (const int32_t k = SkipInertLines(stop - n); k > 0) {
        n += k;
        continue;
      }
    }
    if (r.State == ssPlay) {
      ExecuteNext();
    } else {
      // A wait is polled once per pass; once it ends, the same pass goes on playing.
      if (WaitEnded()) r.State = ssPlay;
    }
    if (Thread.Count() == 0) break;
    const TScriptState s = Current().State;
    // Any wait state stops the loop for this frame; only ssPlay and ssStopBrk continue.
    if (s != ssPlay && s != ssStopBrk) break;
    ++n;
  }
  FLastStatementCount = n;
}

// ============================================================ saves

void TKelScript::WriteSavePayload(TMemoryStream& ss, bool& ok, bool stackSaveDisable) {
  // The section order here must match ReadSavePayload exactly: thread, reader, sound, objects,
  // system keys, variables, GameData, seven labels, the stack save, then the save texts. Each part
  // is written even after an earlier part failed, and ok records any failure. The sound and
  // system-key sections appear only when the host supplies their hooks, so loading needs the same
  // hooks.
  TBinaryWriter w(ss);
  ok = Thread.SaveToStream(w) && ok;
  ok = SR.SaveToStream(&ss) && ok;
  if (FHost.SaveSound) {
    TBinaryWriter sw(ss);
    FHost.SaveSound(sw);
  }
  {
    TBinaryWriter ow(ss);
    ok = FObjects->SaveState(ow) && ok;
  }
  if (FHost.SaveSystemKey) {
    TBinaryWriter kw(ss);
    FHost.SaveSystemKey(kw);
  }
  ok = SC.SaveToStream(ss) && ok;
  // The version stamp and the host's limiter settings are put into GameData before it is written.
  GameData.FormatVersion = TScriptModuleData::CurrentVersion;
  if (FHost.GetHDR) {
    const std::array<int32_t, 5> hdr = FHost.GetHDR();
    GameData.HDRVol = hdr[0];
    GameData.HDRMinVol = hdr[1];
    GameData.HDRMaxVol = hdr[2];
    GameData.HDRDown = hdr[3];
    GameData.HDRDelay = hdr[4];
  }
  GameData.Write(w);
  // These seven labels are read back in this order into labels[0] to labels[6].
  for (const std::u16string* s : {&FOnFrameEventLabel, &FOnScreenEventLabel, &FOnCloseEventLabel,
                                  &FOnMinimizeEventLabel, &FOnUnMinimizeEventLabel, &FSceneReturnLabel,
                                  &FCloseSaveFilename})
    ok = SaveString(w, *s) && ok;
  if (FHost.StackSave) FHost.StackSave->SaveToStream(w, stackSaveDisable);
  for (const std::u16string& s : SaveText) ok = SaveString(w, s) && ok;
}

bool TKelScript::SaveToStream(TMemoryStream& ss) {
  bool ok = true;
  WriteSavePayload(ss, ok);
  return ok;
}

bool TKelScript::ReadSavePayload(TMemoryStream& ss) {
  // Each reader starts at the stream's position, and on success the stream moves to where the
  // reader stopped, so each section begins right after the last.
  Init();
  {
    TBinaryReader r(ss.View());
    if (!r.Seek(ss.Position()) || !Thread.LoadFromStream(r)) return false;
    ss.Seek(r.Position());
  }
  if (!SR.LoadFromStream(&ss)) return false;
  if (FHost.LoadSound) {
    TBinaryReader sr(ss.View());
    if (!sr.Seek(ss.Position()) || !FHost.LoadSound(sr)) return false;
    ss.Seek(sr.Position());
  }
  {
    TBinaryReader orr(ss.View());
    if (!orr.Seek(ss.Position()) || !FObjects->LoadState(orr)) return false;
    ss.Seek(orr.Position());
  }
  if (FHost.LoadSystemKey) {
    TBinaryReader kr(ss.View());
    if (!kr.Seek(ss.Position()) || !FHost.LoadSystemKey(kr)) return false;
    ss.Seek(kr.Position());
  }
  if (!SC.LoadFromStream(ss)) return false;
  // GameData, the labels and the texts are read into locals and take effect only after every read
  // succeeds and the first routine is not empty.
  TBinaryReader r(ss.View());
  if (!r.Seek(ss.Position())) return false;
  TScriptModuleData data;
  if (!data.Read(r)) return false;
  std::array<std::u16string, 7> labels;
  for (auto& s : labels) s = LoadString(r);
  if (!r.Ok() || (FHost.StackSave && !FHost.StackSave->LoadFromStream(r))) return false;
  std::array<std::u16string, 8> texts;
  for (auto& s : texts) s = LoadString(r);
  if (!r.Ok() || Thread.Count() == 0 || Thread.Routine(0).Count() == 0) return false;
  ss.Seek(r.Position());
  GameData = data;
  FOnFrameEventLabel = std::move(labels[0]);
  FOnScreenEventLabel = std::move(labels[1]);
  FOnCloseEventLabel = std::move(labels[2]);
  FOnMinimizeEventLabel = std::move(labels[3]);
  FOnUnMinimizeEventLabel = std::move(labels[4]);
  FSceneReturnLabel = std::move(labels[5]);
  FCloseSaveFilename = std::move(labels[6]);
  SaveText = std::move(texts);
  if (FHost.SetHDR) {
    // Saves without limiter settings get the defaults.
    constexpr std::array<int32_t, 5> kDefaults = {32767, 32767, 98301, 500, 44100};
    std::array<int32_t, 5> hdr = {GameData.HDRVol, GameData.HDRMinVol, GameData.HDRMaxVol, GameData.HDRDown,
                                  GameData.HDRDelay};
    // Each setting of 0 or below takes its own default: an HDRDown of 0 becomes 500.
    for (size_t i = 0; i < hdr.size(); ++i)
      if (hdr[i] <= 0) hdr[i] = kDefaults[i];
    FHost.SetHDR(hdr);
  }
  return true;
}

bool TKelScript::LoadFromStream(TMemoryStream& ss) {
  // A save that fails part-way must not leave a half-restored interpreter:
  // keep the running state aside and put it back on failure.
  TMemoryStream before;
  bool ok = true;
  WriteSavePayload(before, ok);
  const TScriptPlayMode mode = GameData.PlayMode;
  const size_t start = ss.Position();
  if (ReadSavePayload(ss)) {
    ResetPlayMode();  // a loaded game never resumes in a play mode
    // A successful load redraws the scene.
    Draw(false, true, 131072, 0, false);
    return true;
  }
  // On failure the caller's stream is returned to its starting position, and the play mode is kept
  // from before the load.
  ss.Seek(start);
  before.Seek(0);
  if (ok) ReadSavePayload(before);
  GameData.PlayMode = mode;
  return false;
}

}  // namespace kel
