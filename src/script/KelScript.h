// TKelScript: one script interpreter.
//
// The runtime owns two: the game interpreter ("GameThread") and the system
// interpreter ("SystemThread", menus and dialogs), and runs one of them per
// frame.  Each owns its reader, its evaluator with the global and local
// variables, its call stack and its module data; the system interpreter is
// attached to the game interpreter and shares its system variables.
//
// A frame (TimeMove) applies the elapsed time to the current wait, takes the
// system key of the frame, drives the play modes, calls the frame event, and
// then runs statements until the script waits, the budget of the frame is
// spent, a request is raised, or an error is logged.
//
// A statement is offered in turn to the block commands (if / case / for),
// the flow commands (go, jmp, sub, ret ...), the label-line handler, the
// global commands (TScriptCommands), and finally the objects in the current
// routine's scope.  Errors go to the error log with the statement and the
// argument values the command had evaluated; a logged error stops the loop.
//
// Main thread only.  No exception leaves the interpreter.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/BinaryStream.h"
#include "font/DebugConsole.h"
#include "platform/Clock.h"
#include "save/KelSaveData.h"
#include "script/KelCalculation.h"
#include "script/KelReader.h"
#include "script/ScriptErrorLog.h"
#include "script/ScriptFileSource.h"
#include "script/ScriptModuleData.h"
#include "script/ScriptObjects.h"
#include "script/ScriptShared.h"
#include "script/ScriptStack.h"
#include "script/ScriptSyntax.h"
#include "script/ScriptThread.h"

namespace kel {

class TScriptCommands;
class TARGB8888CellDraw;
class TKelStackSaveData;

// What a system key asks for.
enum TScriptKeyReturn : uint8_t {
  skNone, skClick, skKeyClick, skBtnClick, skSkipClick, skMenu, skLog, skScreen, skReset, skExit, skLoad, skSave,
  skView, skConfig, skMinimize, skAuto, skSkip, skLogSkip, skSceneSkipLoad, skSceneSkipNoLoad, skQuickSave,
  skQuickLoad, skSelectLoad, skConfigVolume, skConfigVoice, skSceneReturn, skSelectLeft, skSelectRight,
  skSelectUp, skSelectDown, skSelectTabNext, skSelectTabPrev, skSelectTab100Next, skSelectTab100Prev, skCustom,
  skFormClose
};

// The system key pressed in a frame: its kind ("click", "menu" ...), the
// interpreter that handles it ("self" or empty), its label and parameter.
struct TScriptKey {
  std::u16string Kind, Thread, Label, Param;
  int32_t Code = 0;
};

// Click kinds.
enum TClickKind : uint8_t { ckPointer = 0, ckKey = 1, ckButton = 2 };

// Everything an interpreter reaches outside itself.  Only Errors is needed;
// every other member may stay empty (no files, no objects, no keys ...).
struct TKelScriptHost {
  IScriptErrorLog* Errors = nullptr;
  // The text of a message key (the key itself when empty).
  std::function<std::u16string(std::string_view key)> Message;
  IScriptFileSource* Files = nullptr;
  IClock* Clock = nullptr;
  // The frame composer the scene is drawn into (null: nothing is drawn).
  TARGB8888CellDraw* Cell = nullptr;
  // Makes the interpreter's objects (the runtime's object manager), once,
  // at construction; the interpreter owns what it returns.
  std::function<std::unique_ptr<IScriptObjects>()> MakeObjects;
  // Without MakeObjects (or when it returns null): objects borrowed for the
  // interpreter's whole life, or, null, a private TScriptObjectTable of the
  // service kinds with nothing to draw.
  IScriptObjects* Objects = nullptr;
  // Null: private play state.
  TScriptShared* Shared = nullptr;
  // Milliseconds a '\clk' without a time waits in auto mode (null: 0).
  const int32_t* AutoPlayClickTime = nullptr;
  // The system key of this frame; false when none.
  std::function<bool(TScriptKey& key)> KeyOfFrame;
  // Whether a key (Windows virtual-key number) went down this frame.
  std::function<bool(int32_t key)> KeyDown;
  // Pointer position in game coordinates, and moving the pointer there
  // (the selection keys put it on the selected button).
  std::function<void(int32_t& x, int32_t& y)> Pointer;
  std::function<void(int32_t x, int32_t y)> SetPointer;
  // Called by Init (reset, game load, each start of the system script):
  // the input device may lock input out for a moment, so that the click
  // that led here is not taken again.
  std::function<void()> InitInput;
  // The held mouse buttons and modifier keys as shift bits (1 Shift, 2 Alt,
  // 4 Ctrl, 8 left, 16 right, 32 middle button); unset: none held.
  std::function<uint32_t()> PointerShift;
  // Sound channels watched by '\sndt' and '\wav'.
  std::function<int32_t()> MixerChannelCount;
  std::function<bool(int32_t channel)> ChannelPlaying;
  std::function<int64_t(int32_t channel)> ChannelOutputMs;
  // The sound manager's part of a save (after the reader's part) and its
  // limiter settings (level, minimum, maximum, down step, hold); unset:
  // saves carry no sound.
  std::function<void(TBinaryWriter& w)> SaveSound;
  std::function<bool(TBinaryReader& r)> LoadSound;
  std::function<std::array<int32_t, 5>()> GetHDR;
  std::function<void(const std::array<int32_t, 5>& hdr)> SetHDR;
  // A script file name for a script-given name (the path table); empty
  // result: not found.  Unset: names are used as given.
  std::function<std::u16string(std::u16string_view name)> ResolveScriptFile;
  // A game file name for '\fexs' (the path table); empty: not found.
  std::function<std::u16string(std::u16string_view name)> ResolveFile;
  // Existence of a file in the game folder (not in the archives).
  std::function<bool(std::u16string_view name)> DiskFileExists;
  // The file a save name stands for ("SaveData\\" + name in the save
  // folder); nullopt for a name that would leave the folder.  Unset: saves
  // go nowhere (file saves and loads fail).
  std::function<std::optional<std::filesystem::path>(std::u16string_view name)> SavePath;
  // The container key of game saves and the key of the system data.
  uint32_t CodeKey = 0;
  uint32_t SystemCodeKey = 0;
  // The thumbnail size of game saves.
  int32_t ThumWidth = 160;
  int32_t ThumHeight = 120;
  // The memory save stack ("mdat", carried in game saves) and the
  // temporary save stack ("tdat"), shared by both interpreters (null:
  // none).
  TKelStackSaveData* StackSave = nullptr;
  TKelStackSaveData* TempStackSave = nullptr;
  // The system-key table's part of a save (after the sound manager's) and
  // its reset with the interpreter; unset: saves carry no keys.
  std::function<void(TBinaryWriter& w)> SaveSystemKey;
  std::function<bool(TBinaryReader& r)> LoadSystemKey;
  std::function<void()> InitSystemKey;
  // Its gesture pictures: advanced first in each frame's scene step, drawn
  // over the objects.
  std::function<void(int32_t tt)> SystemKeyTimeMove;
  std::function<void(TARGB8888CellDraw& cell)> SystemKeyDraw;
  // An error box over the game (the damaged-save message); unset: the
  // message only goes to the log.
  std::function<void(const std::u16string& text)> ShowError;
  // Streaming sound channels and mixer channels, for the built-in arrays.
  int32_t StreamChannels = 1;
  int32_t MixerChannels = 1;
  // The font slots the debug console draws with (null: the console keeps
  // its lines but draws nothing), and the face it uses.
  TFontTable* Fonts = nullptr;
  std::function<std::u16string()> DefaultFont;
};

class TKelScript final : public IScriptThread {
 public:
  // Statements one RunFunction call may run.
  static constexpr int32_t MaxRunFunctionStatements = 0x100000;
  // The statement loop checks its budget every this many statements.
  static constexpr int32_t BudgetCheckInterval = 128;

  // threadName: "GameThread" or "SystemThread".
  TKelScript(std::u16string threadName, TKelScriptHost host);
  ~TKelScript() override;
  TKelScript(const TKelScript&) = delete;
  TKelScript& operator=(const TKelScript&) = delete;

  // Uses other's system variables and lets "target" commands reach it (the
  // system interpreter attaches to the game interpreter).  Null detaches.
  void Attach(TKelScript* other);
  TKelScript* AttachClass() const { return FAttachClass; }

  // ---------------------------------------------------------- IScriptThread
  void Init() override;
  void Decode(const std::u16string& line) override { DecodeText(line); }
  bool RunFunction(const std::u16string& label) override { return RunFunction(label, u"", nullptr, true); }
  void TimeMove(int tt, bool inputEvent, bool scriptRun) override;
  void Draw(bool interlace, bool systemDisp, int z, int mask, bool disableMotionBlur) override;
  void AllRefresh() override;
  bool BltPending(bool allRefresh) const override;
  void BltToCallBack(const std::function<void(int32_t, const uint32_t*, int32_t)>& row, bool allRefresh) override;
  uint8_t ErrorCode() const override { return FErrorCode; }
  std::u16string ErrorStr() const override { return FErrorStr; }
  TScriptPlayMode PlayMode() const override { return GameData.PlayMode; }
  void SetPlayMode(TScriptPlayMode mode) override { GameData.PlayMode = mode; }
  void ResetPlayMode() override;
  bool IsEOF() const override { return SR.IsEOF(); }
  TScriptPosition LoadPosition() const override { return GetNowPosition(true, true); }
  TScriptPosition NowPosition() const override { return GetNowPosition(false, true); }
  bool IsAt(const std::u16string& file, const std::u16string& label) const override;
  std::u16string OnCloseEventLabel() const override { return FOnCloseEventLabel; }
  std::u16string OnMinimizeEventLabel() const override { return FOnMinimizeEventLabel; }
  std::u16string OnUnMinimizeEventLabel() const override { return FOnUnMinimizeEventLabel; }
  std::u16string CloseSaveFilename() const override { return FCloseSaveFilename; }
  bool GameDataSave(const std::u16string& filename, int compressMode) override {
    return GameDataSave(filename, compressMode, nullptr, 0);
  }
  bool GameDataLoad(const std::u16string& filename) override { return GameDataLoad(filename, nullptr); }
  bool CheckSceneReturn() override;
  void SceneReturn() override { DoSceneReturn(); }
  void SetNoTime() override { FNoTimeCount = 2; }
  void SetSystemCursorMotion(const std::u16string& motion) override { SystemCursorMotion = motion; }
  void ScreenChangeBegin() override {}
  void ScreenChangeEnd() override;
  void DebugRefresh() override {}
  void ConsoleClear() override;
  void ConsoleAdd(const std::u16string& line) override;
  std::u16string ConsoleText() const override;

  // ---------------------------------------------------------- execution
  // Executes a text of statements at once: blanks (also inside quotes) are
  // dropped, "//" ends the text, and it is split at every backslash outside
  // quotes and brackets.  True when every statement was handled.
  bool DecodeText(std::u16string_view s);
  // Calls the label s1 (or s2 when the reader lacks s1) and runs it to its
  // return within this call; arg, when given, is its one parameter.  False
  // when neither label exists.  A wait inside, an error, or the statement
  // budget ends the call; the interpreter is then back where it was.
  bool RunFunction(std::u16string_view s1, std::u16string_view s2, const TReturnValue* arg, bool resultBackup);
  // Runs one statement; false when nothing took it.  line: the reader's
  // line the statement starts (at its beginning), -1 when it comes from
  // elsewhere.
  bool Execute(std::u16string_view s, bool untrimmed, int32_t line = -1);
  // A click (real or simulated).
  void Click(TClickKind kind, bool simulated);
  // The request code the frame raised (bit 7 reserved).
  void RaiseRequest(TScriptError code);

  // Evaluation in the current routine's frame.
  TReturnValue Calculation(std::u16string_view s);
  TReturnValue CalculationDef(std::u16string_view s, int32_t def);
  int32_t FrameIndex() const { return Thread.Count() - 1; }

  // Writes an error: the key's message and context, the statement, and the
  // argument values evaluated so far.
  void ReportError(std::string_view key, const std::u16string& context = {});
  // A fault the game survives (a refused loop in a sound file ...): logged
  // as a warning, the scripts go on.
  void ReportWarning(const std::u16string& text);
  bool HasError() const { return FHost.Errors && FHost.Errors->ErrorFlag(); }

  // Result variables (forced writes into the current frame's view).
  void ClearResults();
  void SetResultInt(int32_t i, int32_t v);
  void SetResultStr(int32_t i, std::u16string_view v);
  void SetResultObj(int32_t i, std::u16string_view v);
  void SetVariable(std::u16string_view name, const TReturnValue& v);

  // ---------------------------------------------------------- play modes
  bool CheckView() const { return (GameData.Lock & lkView) == 0; }
  bool CheckAuto() const { return (GameData.Lock & lkAuto) == 0; }
  bool CheckSkip() const;
  bool CheckSceneSkip() const { return (GameData.Lock & lkJump) == 0 && GameData.SceneSkipMode; }
  static TScriptKeyReturn GetKeyReturn(std::u16string_view kind);
  bool GetLockKeyReturn(TScriptKeyReturn k, int32_t customLockValue) const;
  void SetDrawTime(int32_t f) { FDrawCount = std::max(f, 1); }
  bool DoSceneReturn();

  // Debug fast-forward to line fileLine (1-based line of the loaded file):
  // every wait is clicked through until the reader reaches that line of its
  // label or leaves the file.  False when no label holds the line.
  bool SetDebugSkip(int32_t fileLine);
  void UnsetDebugSkip() { FDebugSkip = false; }
  bool DebugSkip() const { return FDebugSkip; }

  // The motion the game cursor shows for the current wait ("*OnWait",
  // "*OnClick" ...; "*Default" otherwise).
  std::u16string_view CursorMotion() const;

  // "file", "line", "label" of the current position (InLoadFile: of the
  // innermost script label of the loaded file); the file as read unless
  // the host maps it.
  TScriptPosition GetNowPosition(bool inLoadFile, bool inPackagePath) const;

  // ---------------------------------------------------------- saves
  // The interpreter's part of a game save (call stack, reader, variables,
  // module data, event labels, save texts).  False when a text does not fit
  // its record; the stream content is then unusable.
  bool SaveToStream(TMemoryStream& ss);
  // Reads what SaveToStream wrote.  On failure the interpreter is exactly
  // as before the call.
  bool LoadFromStream(TMemoryStream& ss);

  // Game saves (see KelScriptSave.cpp).  A save goes to the save file of
  // filename, or into ss when given (appended at its position).  Compress:
  // 1 byte-pair, 2 run-length, anything else unpacked.  DisableFlag bits: 1
  // the memory save stack is saved empty, 4 the system data is not saved
  // first, 8 no thumbnail.  False (with a warning naming the reason) when
  // nothing usable was written.
  bool GameDataSave(const std::u16string& filename, int compress, TMemoryStream* ss, int32_t disableFlag);
  // Loads a game save from its file, or from ss (its position).  False
  // when there is no such file; a damaged save shows "gamedata_loaderror"
  // and leaves the interpreter as it was.
  bool GameDataLoad(const std::u16string& filename, TMemoryStream* ss);
  // Whether the save file exists and its header is sound.
  bool GameDataExists(const std::u16string& filename);
  bool GameDataDelete(const std::u16string& filename);
  // A copy of save file f1 as f2 (f1 must be a sound save).
  bool GameDataCopy(const std::u16string& f1, const std::u16string& f2);
  // The system data ("SystemData.dat" for an empty name): the system
  // variables and the read logs.  An interpreter attached to another
  // refuses both.  Loading parses the whole file before anything changes;
  // a damaged file falls back on its backup (name + ".bak").
  bool SystemDataSave(const std::u16string& filename, int compress);
  bool SystemDataLoad(const std::u16string& filename);
  // The save file a name stands for (nullopt: none), and whether it is
  // there.
  std::optional<std::filesystem::path> SaveFilePath(const std::u16string& filename) const;
  bool SaveFileExists(const std::u16string& filename) const;
  // An empty game save container with this game's key and thumbnail size.
  TKelSaveData SaveContainer() const;
  TKelStackSaveData* StackSave() const { return FHost.StackSave; }
  // The interpreter target commands act on: the one this is attached to
  // while the module data's SrcTarget is set, else this one.
  TKelScript& Target();
  TKelStackSaveData* TempStackSave() const { return FHost.TempStackSave; }

  // ---------------------------------------------------------- parts
  TKelReader SR;
  TKelCalculation SC;
  TScriptThread Thread;
  TScriptModuleData GameData;
  std::array<std::u16string, 8> SaveText;
  std::u16string SystemCursorMotion;

  IScriptObjects& Objects() { return *FObjects; }
  const TKelScriptHost& Host() const { return FHost; }
  TScriptShared& Shared() { return *FShared; }
  const std::u16string& ThreadName() const { return FThreadName; }
  const std::u16string& PreOPCode() const;
  int32_t Counter() const { return FCounter; }
  int32_t MoveTime() const { return FMoveTime; }
  // The millisecond clock at the start of the last frame.
  uint64_t GlobalTime() const { return FGlobalTime; }
  int32_t NextAdderTime() const { return FNextAdderTime; }
  void AddNextTime(int32_t t);
  int32_t DrawCount() const { return FDrawCount; }
  int32_t ClickEventCounter() const { return FClickEventCounter; }
  // Positive in the frame a real click reached the interpreter.
  int32_t InputClickEventCounter() const { return FInputClickEventCounter; }
  TScriptState PreGameState() const { return FPreGameState; }
  std::u16string ErrorStr2() const { return FErrorStr2; }
  // The statement budget of the last frame: statements run.
  int32_t LastStatementCount() const { return FLastStatementCount; }

  std::u16string FOnFrameEventLabel, FOnCloseEventLabel, FOnScreenEventLabel, FOnMinimizeEventLabel,
      FOnUnMinimizeEventLabel, FSceneReturnLabel, FCloseSaveFilename;

 private:
  friend class TScriptCommands;
  struct TPosition {
    std::u16string File, Label;
    int32_t Line = 0, Pos = 0;
  };

  TScriptRoutine& Current() { return Thread.Top(); }
  TPosition ReaderPosition() const;
  void RefreshSelfFile();
  std::u16string Text(std::string_view key) const;

  // Arguments of the statement being run, evaluated at most once each.
  const TReturnValue& Arg(size_t i);
  const std::u16string& RawArg(size_t i) const;
  // Whether argument i is there and not blank.
  bool ArgGiven(size_t i) const {
    if (!FRun.Args || i >= FRun.Args->size()) return false;
    return FRun.Given ? FRun.Given[i] != 0 : !TrimScriptLine((*FRun.Args)[i]).empty();
  }
  std::u16string LabelArg(size_t i);
  // The script file a file argument names ("" or "self": the one being read).
  std::u16string FileArg(size_t i);

  bool BlockCommand(uint32_t code);
  bool FlowCommand(uint32_t code);
  bool WaitCommand(uint32_t code);
  bool ObjectCommand(uint32_t code);
  // Pushes a block at the reader's position; null (reported) when the
  // routine holds too many.
  TScriptBlock* PushBlock(TScriptBlockState state);
  void CutLocalFrames();
  bool MoveReader(std::u16string_view label, const std::u16string& file);
  // A subroutine call with evaluated parameters.
  bool CallSub(std::u16string_view label, const std::u16string& file, std::span<const TReturnValue> params,
               bool resultBackup);
  bool Return(std::u16string_view label);
  void DeclareParameters(int32_t frame, std::span<const TReturnValue> params);
  void BackupResults(TScriptRoutineResult& r);
  void RestoreResults(const TScriptRoutineResult& r);

  // The end test of the current routine's wait; true when it ended.
  bool WaitEnded();
  // The topmost routine in ssStop or ssStopBrk, or null.
  TScriptRoutine* TopStopped();
  void StatementLoop();
  void PlayModeFlags();
  void PlayModeSteps();
  void ActOnKey(TScriptKeyReturn k, int32_t lockValue, int32_t keyCode);
  TScriptKeyReturn CheckKeyDown(int32_t& lockValue, int32_t& keyCode);
  // A selection key: the selection moves from (x, y) and the pointer goes
  // to the selected button.
  void MoveSelection(int32_t x, int32_t y, int32_t ax, int32_t ay, bool tab);
  void AdvanceScene(int32_t tt);
  // The pointer and held buttons handed to the objects; x, y receive the
  // pointer.
  void PointerToObjects(int32_t& x, int32_t& y);
  // A click handed to the objects under the input mask; true when one took
  // it.  A button that takes it is kept for the '\btn' wait until the
  // click itself is handled.
  bool ClickObjects(int32_t x, int32_t y);
  TClickedButton FClickedButton;
  void SetDeleteLocalAbove(int32_t index);
  // The payload of a game save; saveDisable: the memory save stack is
  // written empty.
  void WriteSavePayload(TMemoryStream& ss, bool& ok, bool stackSaveDisable = false);
  bool ReadSavePayload(TMemoryStream& ss);
  // The thumbnail of a game save: the scene drawn as for the frame and
  // reduced to the thumbnail size.
  bool MakeThumbnail(TARGB8888& out);
  void ReportLoadError(const std::u16string& name, const std::string& why);
  // The read logs' tables as the system data held them, written back
  // unchanged.
  TBytes FSystemFileLog, FSystemLabelLog;

  std::u16string FThreadName;
  TKelScriptHost FHost;
  // The frame's background colour (always opaque).
  uint32_t FBGColor = 0xFF000000;
  // The next hand-over of the picture to the display is whole.
  bool FAllRefreshPending = true;
  std::unique_ptr<IScriptObjects> FOwnObjects;
  IScriptObjects* FObjects = nullptr;
  TScriptShared FOwnShared;
  TScriptShared* FShared = nullptr;
  std::unique_ptr<TScriptCommands> FCommands;
  TKelScript* FAttachClass = nullptr;

  struct TStatementGuard;
  // A statement as it is split once and kept (by its text) for the next
  // time it runs.
  struct TStatement {
    std::u16string Text;
    std::vector<std::u16string> Args;
    uint32_t Code = 0;
    // What each argument compiled to, filled as they are evaluated.
    mutable std::vector<TKelCalculation::TCompiledSlot> Slots;
    std::vector<uint8_t> Given;  // 1 for each argument that is not blank
    // The table that took the command, once known.
    enum : uint8_t { hUnknown, hBlock, hFlow, hWait, hGlobal };
    mutable uint8_t Handler = hUnknown;
    bool Ignored = false;    // text lines and comments
    bool LabelLine = false;  // "@@..."
  };
  // The statement being run: its text and arguments, and the arguments'
  // values once evaluated (valid where Done holds the current Serial).
  struct TRunState {
    const std::u16string* Text = nullptr;
    const std::vector<std::u16string>* Args = nullptr;
    TKelCalculation::TCompiledSlot* Slots = nullptr;  // null for OwnArgs
    const uint8_t* Given = nullptr;                    // null for OwnArgs
    std::vector<std::u16string> OwnArgs;  // arguments a command rewrote
    std::vector<TReturnValue> Values;
    std::vector<uint32_t> Done;
    uint32_t Serial = 0;
  };
  static constexpr size_t MaxStatements = 16384;

  const std::vector<std::u16string>& Args() const { return *FRun.Args; }
  bool ArgDone(size_t i) const { return i < FRun.Done.size() && FRun.Done[i] == FRun.Serial; }
  const TStatement& Prepare(std::u16string_view s, int32_t line, std::u16string_view raw);
  // Runs a prepared statement (under the caller's execute depth).
  bool Run(const TStatement& st);
  // Makes st the statement being run; false for one that runs nothing.
  bool Begin(const TStatement& st);
  // Whether skipping passes over st without any effect.
  static bool InertWhileSkipping(const TStatement& st);
  // The same for the statement just read as raw, and only when raw is its
  // whole line.
  bool Inert(const TStatement& st, std::u16string_view raw) const;
  // Whether the statement just read as raw is its whole line; Plain: and
  // a command (no label can be on the line).
  bool WholeLine(std::u16string_view raw) const;
  bool Plain(std::u16string_view raw) const;
  // Passes over at most limit lines ahead, while skipping, that are inert;
  // answers how many.
  int32_t SkipInertLines(int64_t limit);
  static bool Remember(const TStatement& st, uint8_t handler, bool skipping);
  // Reads and runs the reader's next statement.
  void ExecuteNext();

  TRunState FRun;
  std::unordered_map<std::u16string, std::unique_ptr<TStatement>, TTextHash, std::equal_to<>> FStatements;
  int32_t FExecuteDepth = 0;
  int32_t FGuardDepth = 0;  // statements kept aside by nested runs
  // The statement last prepared for each reader line, checked by its text;
  // entries from before the table was emptied (another generation) are
  // stale.
  // Raw and Buffer: the line's text as the reader gave it, when it came
  // straight from the loaded text (Buffer is then the reader's serial).
  struct TLineStatement {
    const TStatement* Statement = nullptr;
    uint32_t Generation = 0;
    std::u16string_view Raw;
    uint64_t Buffer = 0;
    bool Inert = false;  // Raw is the whole line and InertWhileSkipping
    bool Plain = false;  // Raw is the whole line, a command
  };
  std::vector<TLineStatement> FLineStatements;
  uint32_t FStatementGeneration = 1;
  // The Self* variables as last written, so that they are written only
  // when the current label or file changes.
  bool FSelfValid = false;
  std::u16string FSelfFile, FSelfLoadFile;
  int32_t FSelfLabelIndex = -1;  // where they were last checked
  uint64_t FSelfSerial = 0;

  int32_t FCounter = 0;
  int32_t FFrameSkipTime = 0;
  int32_t FPlayStateCounter = 0;
  int32_t FMoveTime = 0;
  int32_t FNextAdderTime = 0;
  int32_t FDrawCount = 0;
  int32_t FNoTimeCount = 0;
  int32_t FClickEventCounter = 0;
  int32_t FInputClickEventCounter = 0;
  int32_t FLastStatementCount = 0;
  uint64_t FGlobalTime = 0;
  TScriptState FPreGameState = ssPlay;
  uint8_t FErrorCode = seNone;
  std::u16string FErrorStr, FErrorStr2;
  bool FDebugSkip = false;
  std::u16string FDebugSkipFile, FDebugSkipLabel;
  int32_t FDebugSkipLine = 0;
  std::vector<std::u16string> FConsole;
  TDebugConsole FConsolePanel;
  int32_t FConsoleSizeW = 0, FConsoleSizeH = 0;
};

}  // namespace kel
