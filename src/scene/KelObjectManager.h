// TKelObjectManager: the objects of one script thread.
//
// Keeps every object of the thread in creation order and owns them; creates
// them by type name, finds them by name (through a 32-slot name cache), steps
// them in three update passes, draws them through the camera, walks them in
// priority order for mouse movement, clicks and hit lists, moves the keyboard
// selection between selectable images, and dispatches the script's object
// commands to the handler chain of each object's kind.
//
// Object identity.  Besides names, objects are reached through
// TKelObjectHandle (a slot index and that slot's generation): deleting an
// object bumps the generation, so a handle kept across a delete finds
// nothing, and a slot reused by a later object never answers an old handle.
//
// Deleting during a walk.  Object callbacks (a timer's step, a button's
// click, a command handler) may delete objects, themselves included, or add
// new ones while the manager is walking them.  Every walk runs over a copy of
// the handles it visits and checks each before the call; an object deleted
// during a walk leaves the list and the name lookup at once but is freed only
// when the outermost walk has finished, so no callback runs on freed memory.
//
// Implements IScriptObjects, so an interpreter can use it in place of its
// plain object table.  All of it runs on the script's (main) thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/StringCache.h"
#include "scene/KelObjectDataCustom.h"
#include "scene/Matrix4.h"
#include "script/ScriptObjects.h"

namespace kel {

class TARGB8888CellDraw;
class TKelScript;

struct TKelObjectHandle {
  uint32_t Index = UINT32_MAX;
  uint32_t Generation = 0;
  bool Valid() const { return Index != UINT32_MAX; }
  bool operator==(const TKelObjectHandle&) const = default;
};

struct TKelPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TKelPoint&) const = default;
};

// The command sets a kind's handler chain is made of: the shared sets of the
// image-like kinds, of the save stacks and of the sound channels, and each
// kind's own set.
enum class TKelCommandSet : uint8_t { csImage, csMessage, csButton, csScrollBar, csSaveStack, csSound, csKind };
constexpr size_t KelCommandSetCount = 7;

// The handlers tried, in order, for a command offered to an object of kind t.
struct TKelCommandChain {
  std::array<TKelCommandSet, 3> Sets{};
  uint8_t Count = 0;
  std::span<const TKelCommandSet> View() const { return {Sets.data(), Count}; }
};
TKelCommandChain KelCommandChain(TKelObjectDataType t);

// handler(thread, code, parameters, object): true when it took the command.
// Parameter 0 is the command word, 1.. the argument texts.
using TKelObjectCommandHandler = std::function<bool(TKelScript& thread, uint32_t code,
                                                    const std::vector<std::u16string>& args,
                                                    TKelObjectDataCustom& obj)>;
// Makes an object of one kind under a name.
using TKelObjectFactory = std::function<std::unique_ptr<TKelObjectDataCustom>(const std::u16string& name)>;
// Makes an object of a plug-in class (lower-cased class name), or null when
// no loaded plug-in has that class.
using TKelPluginFactory =
    std::function<std::unique_ptr<TKelObjectDataCustom>(std::u16string_view lowerClass, const std::u16string& name)>;
// Receives the script errors of the scope dispatcher: message key and argument.
using TKelObjectReport = TScriptObjectReport;

// What animations read each frame.
struct TKelAnimationClock {
  int32_t GlobalTime = 0;
  int32_t MouseX = 0, MouseY = 0;            // screen
  int32_t WorldMouseX = 0, WorldMouseY = 0;  // through the camera
};

class TKelObjectManager final : public IScriptObjects {
 public:
  // A point outside every object: what objects behind an intercepting one get.
  static constexpr int32_t OutsidePoint = 65536;
  static constexpr int32_t NameCacheSize = 32;
  static constexpr int32_t DefaultSelectMoveVec = 1;
  static constexpr int32_t DefaultSelectMoveAntVec = 10;
  static constexpr int32_t DefaultCamPri1 = -1000;
  static constexpr int32_t DefaultCamPri2 = 1000;
  static constexpr int32_t SystemPriority = 1000;   // from here on only system draws
  static constexpr int32_t AbsentPriority = 2000;   // camera test of a missing object

  TKelObjectManager();
  ~TKelObjectManager() override;
  TKelObjectManager(const TKelObjectManager&) = delete;
  TKelObjectManager& operator=(const TKelObjectManager&) = delete;

  // ---------------------------------------------------------- set-up
  void SetScreenSize(int32_t w, int32_t h) { FScreenW = w; FScreenH = h; }
  int32_t ScreenWidth() const { return FScreenW; }
  int32_t ScreenHeight() const { return FScreenH; }
  // The thread's draw/input mask used by the IScriptObjects entry points.
  void SetMask(uint32_t mask) override { FMask = mask; }
  // The frame composer handed to the step pass of IScriptObjects::TimeMove.
  void SetCell(TARGB8888CellDraw* cell) { FCell = cell; }
  // The class of an owning kind (image, message ... as they are built); a
  // handle kind without one gets the plain handle object.
  void RegisterKind(TKelObjectDataType t, TKelObjectFactory factory);
  void SetPluginFactory(TKelPluginFactory factory) { FPluginFactory = std::move(factory); }
  void SetCommandSet(TKelCommandSet set, TKelObjectCommandHandler handler);
  // The own command set of one kind (TKelCommandSet::csKind).
  void SetKindCommands(TKelObjectDataType t, TKelObjectCommandHandler handler);

  std::function<void(TKelObjectDataCustom&)> ButtonOnActionEvent;  // set by the script thread

  // The thread's cursor image and system cursor image ("csr" and "scsr"
  // act on them): stepped before the objects, drawn with the system layer.
  void SetCursors(std::unique_ptr<TImageLib> cursor, std::unique_ptr<TImageLib> systemCursor);
  TImageLib* Cursor() const { return FCursor.get(); }
  // The cursor images in game saves: per image a presence byte and its
  // state.
  bool SaveState(TBinaryWriter& w) const override;
  bool LoadState(TBinaryReader& r) override;
  TImageLib* SystemCursor() const { return FSysCursor.get(); }

  // ---------------------------------------------------------- objects
  // Frees every object, empties the cache, resets selection weights, camera
  // and sort state.
  void Init() override;
  // Makes (does not add) an object for a type name, in the lookup order of
  // the kinds; null when nothing matches or the kind's class is not there.
  std::unique_ptr<TKelObjectDataCustom> CreateObject(std::u16string_view typeName, const std::u16string& name) const;
  // Appends obj; false (and obj freed) when it is null or its name is taken.
  bool Add(std::unique_ptr<TKelObjectDataCustom> obj, TKelObjectHandle* handle = nullptr);
  // False when no object has that name.
  bool Delete(std::u16string_view name);
  TKelObjectDataCustom* SearchObj(std::u16string_view name) const;
  // h when it still names a live object; otherwise searches name and
  // stores the new handle in h (invalid when not found).
  TKelObjectDataCustom* SearchObj(TKelObjectHandle& h, std::u16string_view name) const;
  TKelObjectHandle HandleOf(std::u16string_view name) const;
  // The object of a handle, or null once it was deleted.
  TKelObjectDataCustom* Resolve(TKelObjectHandle h) const;
  size_t Count() const { return FData.size(); }
  // The i-th object in creation order.
  TKelObjectDataCustom* At(size_t i) const;

  // ---------------------------------------------------------- passes
  // Step: objects with UpdatePriority > 0, then 0, then < 0, each pass in
  // creation order.
  void TimeMove(TARGB8888CellDraw* dest, uint32_t mask, int32_t t, int32_t rt, TKelObjectSelectTypes st);
  void Draw(TARGB8888CellDraw& dest, uint32_t mask, bool systemDraw, TKelObjectSelectTypes st);
  void MouseMove(uint32_t mask, uint32_t shift, int32_t x, int32_t y, TKelObjectSelectTypes st);
  // The last object, in priority order, whose Click took the click and whose
  // selection class is ht; took (when given) tells whether any object did.
  TKelObjectDataCustom* Click(uint32_t mask, int32_t x, int32_t y, TKelObjectSelectTypes st,
                              TKelObjectSelectType ht, bool* took = nullptr);
  // The objects hit at a point, in priority order, up to the first one that
  // intercepts the mouse.
  std::vector<TKelObjectHandle> CheckHitObject(uint32_t mask, int32_t x, int32_t y, TKelObjectSelectTypes st);
  // Object handles ordered by descending GetSortPri (rebuilt when flagged).
  const std::vector<TKelObjectHandle>& SortOrder();

  // ---------------------------------------------------------- selection
  TKelPoint SelectMove(int32_t x, int32_t y, int32_t ax, int32_t ay, int32_t w, int32_t h, uint32_t mask) const;
  TKelPoint SelectTabOrderMove(int32_t x, int32_t y, int32_t ax, int32_t w, int32_t h, uint32_t mask) const;
  void SetSelectMoveValue(int32_t vec, int32_t antVec);
  // IScriptObjects::MoveSelection over the whole screen.
  bool MoveSelection(int32_t& x, int32_t& y, int32_t ax, int32_t ay, bool tab, uint32_t mask) override;

  // ---------------------------------------------------------- camera
  void SetCamera(float x, float y, float sw, float sh, float r);
  void SetCameraEx(const TMatrix4& mat, const TMatrix4& invMat, int32_t pri1, int32_t pri2, int32_t tf);
  void ScreenToWorld(int32_t& ox, int32_t& oy, int32_t x, int32_t y) const;
  void ScreenToWorld(int32_t& ox, int32_t& oy, int32_t x, int32_t y, const TKelObjectDataCustom* obj) const;
  bool IfCamInvolve(const TKelObjectDataCustom* obj) const;
  static bool IfSystemDraw(const TKelObjectDataCustom* obj, bool systemDraw);
  const TMatrix4& CamMatrix() const { return FCamMatrix; }
  const TMatrix4& InvCamMatrix() const { return FInvCamMatrix; }

  // ---------------------------------------------------------- commands
  // Command lines offered to the objects in scope: IScriptObjects::CommandScope.
  using IScriptObjects::CommandScope;

  // ---------------------------------------------------------- IScriptObjects
  bool Create(const std::u16string& className, const std::u16string& name) override;
  bool Destroy(const std::u16string& name) override { return Delete(name); }
  bool Exists(const std::u16string& name) const override { return SearchObj(name) != nullptr; }
  // Writes nothing for a name that has no object.
  void SaveObject(TMemoryStream& ss, const std::u16string& name) override;
  // Loads into the object of that name when it exists (and is of that kind),
  // else creates, loads and adds it.  On failure the stream position stays.
  bool LoadObject(TMemoryStream& ss, const std::u16string& className, const std::u16string& name) override;
  TObjectCommandResult Command(TKelScript& thread, const std::u16string& name, uint32_t code,
                               const std::vector<std::u16string>& args, std::u16string& typeName) override;
  // GlobalTime, MouseX and MouseY.
  void SetClock(int32_t globalTime, int32_t mouseX, int32_t mouseY) override;
  // The passes with the mask of SetMask over every selection class; clicks
  // look for buttons.
  void SetCursorMotion(std::u16string_view motion) override { FCursorMotion = motion; }
  void SetSystemCursorMotion(std::u16string_view motion) override { FSysCursorMotion = motion; }
  void TimeMove(int32_t tt) override;
  void Draw(TARGB8888CellDraw& dest, uint32_t mask, bool systemDraw) override;
  void MouseMove(uint32_t shift, int32_t x, int32_t y) override;
  bool Click(int32_t x, int32_t y, TClickedButton* button = nullptr) override;
  TMessageWaitState MessageWait() const override;

  const TKelAnimationClock& Clock() const { return FClock; }
  int32_t GlobalTime = 0;
  int32_t MouseX = 0, MouseY = 0;

 private:
  struct TSlot {
    std::unique_ptr<TKelObjectDataCustom> Obj;
    uint32_t Generation = 0;
  };
  // Counts nested walks; frees deferred objects when the outermost ends.
  class TWalk {
   public:
    explicit TWalk(TKelObjectManager& m) : FM(m) { ++FM.FWalkDepth; }
    ~TWalk();
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;
   private:
    TKelObjectManager& FM;
  };

  int32_t FindSlot(std::u16string_view lowerName) const;
  std::unique_ptr<TKelObjectDataCustom> Remove(size_t dataPos);
  void Retire(std::unique_ptr<TKelObjectDataCustom> obj);
  std::vector<TKelObjectHandle> Snapshot() const;
  bool Touched(const TKelObjectDataCustom& obj, TKelObjectSelectTypes st) const;
  struct TCandidate {
    int32_t X, Y, TabOrder;
  };
  std::vector<TCandidate> Candidates(int32_t w, int32_t h, uint32_t mask) const;

  std::vector<TSlot> FSlots;
  std::vector<uint32_t> FFreeSlots;
  std::vector<uint32_t> FData;  // slot indices in creation order
  mutable TStringCache FCache{NameCacheSize};
  int32_t FWalkDepth = 0;
  std::vector<std::unique_ptr<TKelObjectDataCustom>> FGraveyard;  // deleted during a walk

  std::vector<TKelObjectHandle> FSortIndex;
  std::vector<int32_t> FSortPri;
  bool FSortChangeFlag = true;

  float FCamX = 0, FCamY = 0, FCamSW = 1, FCamSH = 1, FCamR = 0;
  TMatrix4 FCamMatrix = TMatrix4::Identity();
  TMatrix4 FInvCamMatrix = TMatrix4::Identity();
  int32_t FCamPri1 = DefaultCamPri1, FCamPri2 = DefaultCamPri2;
  int32_t FTexFilter = 0;
  int32_t FSelectMoveVec = DefaultSelectMoveVec, FSelectMoveAntVec = DefaultSelectMoveAntVec;
  int32_t FScreenW = 0, FScreenH = 0;
  uint32_t FMask = 0xFFFFFFFFu;
  TARGB8888CellDraw* FCell = nullptr;
  TKelAnimationClock FClock;
  std::unique_ptr<TImageLib> FCursor, FSysCursor;
  std::u16string FCursorMotion, FSysCursorMotion;

  std::array<TKelObjectFactory, KelObjectDataTypeCount> FFactories;
  TKelPluginFactory FPluginFactory;
  std::array<TKelObjectCommandHandler, KelCommandSetCount> FCommandSets;
  std::array<TKelObjectCommandHandler, KelObjectDataTypeCount> FKindCommands;
};

}  // namespace kel
