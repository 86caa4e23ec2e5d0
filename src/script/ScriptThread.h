// What the system object needs from an interpreter.
//
// The system object drives two interpreters (the game's own script and the
// engine-side system script) through this interface: one frame of time and
// input, drawing, the request raised in the frame, play modes, the labels a
// script registered for window events, and the debug console drawn over its
// picture.  The interpreter class implements it; tests use a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kel {

// Play modes of an interpreter.
enum TScriptPlayMode : uint8_t { spNormal, spView, spAuto, spSkip, spLogSkip, spFastSkip };

// Requests an interpreter raises to the system object (bit 7 reserved).
enum TScriptError : uint8_t {
  seNone, seFormClose, seHalt, seExit, seMenu, seLog, seScreen, seReset, seForceReset, seSave,
  seLoad, seConfig, seView, seAuto, seSkip, seLogSkip, seQuickSave, seQuickLoad, seSelectLoad,
  seConfigVolume, seConfigVoice, seSceneReturn, seSystemThread, seGameThread, seMinimize,
  seDebugStop
};

// A script position as the debug console shows it: file, line, text.
struct TScriptPosition {
  std::u16string File, Line, Text;
};

class IScriptThread {
 public:
  virtual ~IScriptThread() = default;

  // Returns the interpreter to its initial state (empty stack, no request).
  virtual void Init() = 0;
  // Executes one command line such as \go,"@@top","StartUp.s".
  virtual void Decode(const std::u16string& line) = 0;
  // Runs the function at label to its end; false when the label does not exist.
  virtual bool RunFunction(const std::u16string& label) = 0;

  // One frame: advance objects by tt ms, take input, run statements.
  virtual void TimeMove(int tt, bool inputEvent, bool scriptRun) = 0;
  // Records this frame's picture into the composer.
  virtual void Draw(bool interlace, bool systemDisp, int z, int mask, bool disableMotionBlur) = 0;
  // Forces the next presentation of this interpreter's picture to be whole.
  virtual void AllRefresh() = 0;
  // Whether the composed picture has rows to hand to the display (all of
  // them with allRefresh or while a whole presentation is pending).
  virtual bool BltPending(bool allRefresh) const = 0;
  // Hands those rows to row(y, pixels, width), top to bottom; afterwards no
  // whole presentation is pending.
  virtual void BltToCallBack(const std::function<void(int32_t, const uint32_t*, int32_t)>& row, bool allRefresh) = 0;

  // The request raised in the last frame and its label / parameter text.
  virtual uint8_t ErrorCode() const = 0;
  virtual std::u16string ErrorStr() const = 0;

  virtual TScriptPlayMode PlayMode() const = 0;
  virtual void SetPlayMode(TScriptPlayMode mode) = 0;
  virtual void ResetPlayMode() = 0;

  // True while the reader is past the last line of its file.
  virtual bool IsEOF() const = 0;
  virtual TScriptPosition LoadPosition() const = 0;
  virtual TScriptPosition NowPosition() const = 0;
  // True when the interpreter is in file at label (both ignoring case).
  virtual bool IsAt(const std::u16string& file, const std::u16string& label) const = 0;

  // Labels the script registered for window events (empty when none).
  virtual std::u16string OnCloseEventLabel() const = 0;
  virtual std::u16string OnMinimizeEventLabel() const = 0;
  virtual std::u16string OnUnMinimizeEventLabel() const = 0;

  // The save the game makes when the window closes (empty: none), and saving.
  virtual std::u16string CloseSaveFilename() const = 0;
  virtual bool GameDataSave(const std::u16string& filename, int compressMode) = 0;
  // Loads a game save; false when there is none or it is damaged (then
  // nothing changed).
  virtual bool GameDataLoad(const std::u16string& filename) = 0;

  virtual bool CheckSceneReturn() = 0;
  virtual void SceneReturn() = 0;
  virtual void SetNoTime() = 0;
  virtual void SetSystemCursorMotion(const std::u16string& motion) = 0;

  virtual void ScreenChangeBegin() = 0;
  virtual void ScreenChangeEnd() = 0;
  // Lets a debugger front end refresh itself when execution stops on an error.
  virtual void DebugRefresh() = 0;

  // The text console drawn over the interpreter's picture.
  virtual void ConsoleClear() = 0;
  virtual void ConsoleAdd(const std::u16string& line) = 0;
  virtual std::u16string ConsoleText() const = 0;
};

}  // namespace kel
