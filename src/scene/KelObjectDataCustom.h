// TKelObjectDataCustom: the base of every object a script creates.
//
// An object has a name (unique per manager, compared lower-cased), a kind
// (TKelObjectDataType), a selection class that decides which manager passes
// reach it, and an update priority.  Kinds override the virtual operations
// below; the base does nothing and hits nothing.  The kinds table says, for
// each kind, its type name, its selection class and whether it is a handle
// (a kind whose commands act on an engine object owned by the script thread,
// so that the object itself keeps nothing beyond its record header).
//
// Saved state: every object's record starts with the header "objd",
// version (u32, 1) and UpdatePriority (i32); the kind's payload follows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/BinaryStream.h"
#include "scene/Matrix4.h"
#include "script/ScriptObjects.h"

namespace kel {

class TARGB8888CellDraw;
class TImageLib;

enum TKelObjectDataType : uint8_t {
  dtNone = 0, dtSys, dtDat, dtSDat, dtSnd, dtDSnd, dtImg, dtMsg, dtBtn, dtBar,
  dtEff = 10, dtSCsr, dtCsr, dtLog, dtRep, dtPath, dtSImg, dtSBtn, dtFile, dtSLog,
  dtFLog = 20, dtBak, dtMath, dtList, dtCfg, dtMisc, dtInp, dtSKey, dtClip, dtDlgs,
  dtDLL = 30, dtReg, dtMDat, dtTDat, dtTheora, dtTimer, dtTable, dtCam, dtCamEx, dtTwitter,
  dtSpine = 40, dtExt,
};
constexpr int32_t KelObjectDataTypeCount = 42;

enum TKelObjectSelectType : uint8_t { stObj = 0, stImg, stMsg, stBtn, stEff, stSImg, stSBtn, stCam, stShow, stExt };

// A set of selection classes: bit n stands for value n.
using TKelObjectSelectTypes = uint16_t;
constexpr TKelObjectSelectTypes SelectBit(TKelObjectSelectType t) { return TKelObjectSelectTypes(1u << t); }
// Every class the manager passes may touch (stObj is never touched anyway).
constexpr TKelObjectSelectTypes AllSelectTypes = 0x03FE;

// One row of the kinds table.
struct TKelObjectKind {
  std::u16string_view TypeName;  // empty: no type name (dtBak)
  TKelObjectDataType DataType;
  TKelObjectSelectType SelectType;
  bool Handle;      // commands act on an engine object of the thread
  bool Creatable;   // false: never created ("none", "spine", dtBak, plug-ins go their own way)
};

// The row of a kind (DataType < KelObjectDataTypeCount).
const TKelObjectKind& KelObjectKind(TKelObjectDataType t);
// The kind of a type name (ASCII case ignored), or nothing; "none", "spine"
// and plug-in class names are not found here.
std::optional<TKelObjectDataType> KelObjectKindByName(std::u16string_view typeName);
// The type name a message shows for a kind ("none" for a kind without one).
std::u16string KelObjectTypeName(TKelObjectDataType t);

// Record header constants.
constexpr uint8_t ObjectRecordTag[4] = {'o', 'b', 'j', 'd'};
constexpr uint32_t ObjectRecordVersion = 1;
constexpr size_t ObjectRecordHeaderSize = 12;

// The keyboard-selection point of an image-like object.
struct TKelSelectPoint {
  int32_t AX = 0, AY = 0;  // the select point as set by the script; (0, 0) = not selectable
  float X = 0, Y = 0;      // the same point through the object's current matrix
  int32_t TabOrder = 0;
};

// Answers "where is the object called name" for anchored images: its
// current matrix and Z priority, or false.
using TKelAnchorResolver = std::function<bool(std::u16string_view name, TMatrix4& mat, int32_t& pri)>;

class TKelObjectDataCustom {
 public:
  TKelObjectDataCustom(std::u16string name, TKelObjectDataType type, TKelObjectSelectType select);
  virtual ~TKelObjectDataCustom() = default;
  TKelObjectDataCustom(const TKelObjectDataCustom&) = delete;
  TKelObjectDataCustom& operator=(const TKelObjectDataCustom&) = delete;

  const std::u16string& Name() const { return FName; }
  const std::u16string& LowerName() const { return FLowerName; }
  TKelObjectDataType DataType() const { return FDataType; }
  TKelObjectSelectType SelectType() const { return FSelectType; }
  int32_t Hash() const { return FHash; }
  // The type name shown in messages; plug-in objects answer their class name.
  virtual std::u16string TypeName() const { return KelObjectTypeName(FDataType); }

  int32_t UpdatePriority = 0;       // step order class: > 0 first, 0 next, < 0 last
  uint32_t InputMask = 0xFFFFFFFFu; // threads (mask bits) whose input reaches the object
  uint32_t OutputMask = 0xFFFFFFFFu;// threads (mask bits) whose frame draws the object
  bool Enabled = true;              // shown and selectable

  // The virtual operations, in their historical slot order.
  virtual void Init() {}
  virtual void GetProperty(std::u16string& out) const { out.clear(); }
  // Writes the header and then the kind's payload; true.
  virtual bool SaveToStream(TMemoryStream& ss) const;
  // Reads the header and the kind's payload from the stream position.  On
  // any failure (wrong tag, short data, payload refused) nothing of the
  // object changes, the stream position stays and the result is false.
  virtual bool LoadFromStream(TMemoryStream& ss);
  virtual void TimeMove(TARGB8888CellDraw* dest, uint32_t mask, int32_t t, int32_t rt) {}
  virtual void Draw(TARGB8888CellDraw& dest, uint32_t mask, const TMatrix4& mat, int32_t tf) {}
  virtual void MouseMove(uint32_t mask, uint32_t shift, int32_t x, int32_t y) {}
  // The pointer is over an object above this one that takes the mouse:
  // this one must behave as if the pointer were nowhere near it (hover
  // motions end, a drag in progress ends).  The default moves the pointer
  // to (65536, 65536), outside every hit area; kinds for which that point
  // means something else (it is "the last position" to a scroll bar) or
  // that hold a press or drag override this.
  virtual void MouseLeave(uint32_t mask, uint32_t shift) { MouseMove(mask, shift, 65536, 65536); }
  virtual bool Click(uint32_t mask, int32_t x, int32_t y) { return false; }
  virtual int32_t GetSortPri() const { return -10000; }
  virtual bool CheckHitArea(uint32_t mask, int32_t x, int32_t y) const { return false; }
  virtual bool MouseInterception() const { return false; }

  // Hooks used by the manager beyond the slots above.
  // The select point of a selectable image, or false.
  virtual bool SelectPoint(TKelSelectPoint& p) const { return false; }
  // The current transform (for anchors); false when the object has none.
  virtual bool CurrentMatrix(TMatrix4& mat) const { return false; }
  // Installed by the manager on image, message, button and scroll-bar objects.
  virtual void SetAnchorResolver(TKelAnchorResolver resolver) {}
  // The object this one is anchored to ("" for none).
  virtual std::u16string_view AnchorName() const { return {}; }
  // The picture of an image-like object (images, cursors, message windows,
  // buttons), which the image commands act on; null for other kinds.
  virtual TImageLib* ImageLib() { return nullptr; }
  // A message window's state for the '\msg' wait.
  virtual TMessageWaitState MessageWait() const { return TMessageWaitState::mwIdle; }

 protected:
  // The kind's own state after the header.  LoadPayload must parse into
  // temporaries and change the object only when it returns true.
  virtual void SavePayload(TBinaryWriter& w) const {}
  virtual bool LoadPayload(TBinaryReader& r) { return true; }

 private:
  std::u16string FName;
  std::u16string FLowerName;
  TKelObjectDataType FDataType;
  TKelObjectSelectType FSelectType;
  int32_t FHash;
};

// A handle kind: commands act on an engine object of the script thread; the
// object keeps only its record header.
class TKelObjectDataHandle final : public TKelObjectDataCustom {
 public:
  TKelObjectDataHandle(std::u16string name, TKelObjectDataType type)
      : TKelObjectDataCustom(std::move(name), type, KelObjectKind(type).SelectType) {}
};

}  // namespace kel
