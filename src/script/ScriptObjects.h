// What an interpreter needs from the objects a script creates and drives.
//
// Object variables (img, msg, btn ...) own objects that live in an object
// manager; statements that are not global commands are offered to the
// objects in the current routine's scope.  The interpreter reaches the
// manager only through this interface.  TScriptObjectTable is the table the
// interpreter uses when no manager is attached: it knows which objects exist
// and of which kind, no kind has commands yet, and nothing is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/BinaryStream.h"

namespace kel {

class TKelScript;
class TARGB8888CellDraw;

// Receives the script errors of the scope dispatcher: message key and the
// text that goes after it.
using TScriptObjectReport = std::function<void(std::string_view key, const std::u16string& arg)>;

enum class TObjectCommandResult : uint8_t {
  ocHandled,         // the object took the statement
  ocNoObject,        // no object of that name
  ocUnknownCommand,  // the object's kind has no such command
};

// Busy message windows, for the '\msg' wait.
enum class TMessageWaitState : uint8_t { mwIdle, mwTextOut, mwScrollWait };

// A selectable button that took a click: its name and its user values, for
// the '\btn' wait's results.
struct TClickedButton {
  std::u16string Name;
  std::array<int32_t, 4> Ints{};
  std::array<std::u16string, 4> Strs;
};

class IScriptObjects {
 public:
  virtual ~IScriptObjects() = default;

  // Removes every object (interpreter reset, game load).
  virtual void Init() = 0;
  // Creates an object of the kind className under name; false when the kind
  // is unknown or the name is taken.
  virtual bool Create(const std::u16string& className, const std::u16string& name) = 0;
  virtual bool Destroy(const std::u16string& name) = 0;
  virtual bool Exists(const std::u16string& name) const = 0;
  // An object's own state inside save data.
  virtual void SaveObject(TMemoryStream& ss, const std::u16string& name) = 0;
  virtual bool LoadObject(TMemoryStream& ss, const std::u16string& className, const std::u16string& name) = 0;

  // Offers a statement (args[0] is the command word) to the object called
  // name; typeName receives the kind of an object that exists.
  virtual TObjectCommandResult Command(TKelScript& thread, const std::u16string& name, uint32_t code,
                                       const std::vector<std::u16string>& args, std::u16string& typeName) = 0;
  // One statement (line: its text; args[0] the command word) offered to
  // every object named in scope, in order, up to the first empty name.  An
  // unknown name reports "script_undefinedobject" (with the name), an object
  // that does not take the statement "script_undefinedfunction1" (with the
  // command word and the kind), and the rest of the scope still runs it; an
  // empty scope reports "script_undefinedfunction1" then
  // "script_unscopeobject" (with the line).  This form goes through Command.
  virtual void CommandScope(TKelScript& thread, std::span<const std::u16string> scope, std::u16string_view line,
                            uint32_t code, const std::vector<std::u16string>& args, const TScriptObjectReport& report);

  // The thread's state the passes below use: its input mask, and the clock
  // and pointer (game coordinates) animations read.
  virtual void SetMask(uint32_t mask) = 0;
  virtual void SetClock(int32_t globalTime, int32_t mouseX, int32_t mouseY) = 0;
  // The motions the thread's cursor image and system cursor image play on
  // the next step (a name the image lacks plays "*Default"; empty: none).
  virtual void SetCursorMotion(std::u16string_view motion) {}
  virtual void SetSystemCursorMotion(std::u16string_view motion) {}
  // One frame of object time (ms).
  virtual void TimeMove(int32_t tt) = 0;
  // Enters the objects into the frame composer: those of the output mask,
  // the system layer only when systemDraw is set.
  virtual void Draw(TARGB8888CellDraw& dest, uint32_t mask, bool systemDraw) = 0;
  // The pointer at (x, y) with the button/shift state, for hover states.
  virtual void MouseMove(uint32_t shift, int32_t x, int32_t y) = 0;
  // A click at (x, y); true when an object took it.  An object that
  // intercepts the mouse hides the objects behind it.  button (when given)
  // receives the button that took the click, if one did.
  virtual bool Click(int32_t x, int32_t y, TClickedButton* button = nullptr) = 0;
  virtual TMessageWaitState MessageWait() const = 0;

  // What game saves carry of the objects beyond the variables (the
  // thread's cursor and system cursor images); false when a text does not
  // fit its record, or when a load finds damage.
  // Moves the button selection from (x, y): by (ax, ay) on screen, or
  // with tab by ax places in tab order, among the objects of mask.  True,
  // with the selected object's point in x, y, when the selection moved.
  virtual bool MoveSelection(int32_t& x, int32_t& y, int32_t ax, int32_t ay, bool tab, uint32_t mask) {
    return false;
  }

  virtual bool SaveState(TBinaryWriter&) const { return true; }
  virtual bool LoadState(TBinaryReader&) { return true; }
};

class TScriptObjectTable final : public IScriptObjects {
 public:
  void Init() override { FObjects.clear(); }
  // Takes the engine's service kinds ("sys", "snd", "path" ...); the
  // picture, text and button kinds come with the object manager.
  bool Create(const std::u16string& className, const std::u16string& name) override;
  bool Destroy(const std::u16string& name) override { return FObjects.erase(name) > 0; }
  bool Exists(const std::u16string& name) const override { return FObjects.count(name) > 0; }
  // Service objects keep no state of their own.
  void SaveObject(TMemoryStream&, const std::u16string&) override {}
  bool LoadObject(TMemoryStream&, const std::u16string&, const std::u16string&) override { return true; }
  TObjectCommandResult Command(TKelScript& thread, const std::u16string& name, uint32_t code,
                               const std::vector<std::u16string>& args, std::u16string& typeName) override;
  // No kind of the table is drawn, stepped or clicked.
  void SetMask(uint32_t) override {}
  void SetClock(int32_t, int32_t, int32_t) override {}
  void TimeMove(int32_t) override {}
  void Draw(TARGB8888CellDraw&, uint32_t, bool) override {}
  void MouseMove(uint32_t, int32_t, int32_t) override {}
  bool Click(int32_t, int32_t, TClickedButton*) override { return false; }
  TMessageWaitState MessageWait() const override { return TMessageWaitState::mwIdle; }

  size_t Count() const { return FObjects.size(); }

 private:
  std::unordered_map<std::u16string, std::u16string> FObjects;  // name -> kind
};

}  // namespace kel
