// TValueArray: the elements of one script variable.
//
// Every variable is an array of up to four dimensions (a plain variable has
// one element).  The element type is fixed at declaration: integers, strings,
// or object names.  An object array either owns its elements (each new
// element gets its own object, created through the owner's callbacks, and
// each removed element's object is destroyed) or, with FObjectCreateLock,
// only holds references (names).
//
// Owned element names are FIndex "_" name "," element number, e.g. "0_pic,2"
// for element 2 of a global "pic".
//
// Saved form of the array part of a variable (little-endian):
//   int32 d1, d2, d3, d4     dimensions, each at least 1
//   int32 count              d1 * d2 * d3 * d4
//   count elements           int32 (integers), a UTF-16 string record
//                            (strings), or a string record with the object
//                            name followed, for owned elements, by the
//                            object's own data (ObjectSave / ObjectLoad)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"
#include "script/ReturnValue.h"
#include "script/ValueStreamReader.h"

namespace kel {

// Callbacks of the owner for owned object elements.
struct TValueArrayEventSet {
  // (class name, element name) -> created
  std::function<bool(const std::u16string& className, const std::u16string& elementName)> ObjectCreate;
  // (element name) -> destroyed
  std::function<bool(const std::u16string& elementName)> ObjectDestroy;
  // (stream, element name): writes the object's own data at the stream's
  // position.  An element whose object does not exist must write nothing.
  // Unset: owned elements are saved without data.
  std::function<void(TMemoryStream& ss, const std::u16string& elementName)> ObjectSave;
  // (stream, class name, element name) -> read: reads what ObjectSave wrote,
  // at the stream's position, into the object of that name (already created
  // through ObjectCreate), leaving the stream after it.  Unset: no object
  // data is read.
  //
  // A load reads each owned element's data twice: first into a probe object
  // named TValueArray::ProbeObjectName (created with ObjectCreate just
  // before and destroyed with ObjectDestroy just after), only to find where
  // the data ends while the old variables are still intact; then, once the
  // whole block was read and the old variables released, into the element's
  // new object from a stream holding just that data.  The handler must
  // leave nothing behind of the probe.  When the probe cannot be created,
  // the class has no objects and the element no data.
  std::function<bool(TMemoryStream& ss, const std::u16string& className, const std::u16string& elementName)>
      ObjectLoad;
};

// Error report: message key and its context.
using TValueErrorEvent = std::function<void(std::string_view key, const std::u16string& context)>;

using TValueDims = std::array<int32_t, 4>;

class TValueArray {
 public:
  // Largest element count of one variable.
  static constexpr int64_t MaxCount = int64_t(1) << 22;
  // The object a load reads saved object data into first (see
  // TValueArrayEventSet::ObjectLoad).  Owned element names always start
  // with a digit, so it never names an element.
  static constexpr std::u16string_view ProbeObjectName = u"#valueload";

  // An array of one element; SetArrayLength gives it its shape.  events and
  // onError are borrowed and may be null.
  TValueArray(std::u16string name, std::u16string objectName, TScriptValueType type, bool createLock, int32_t index,
              const TValueArrayEventSet* events, const TValueErrorEvent* onError);
  ~TValueArray();
  TValueArray(const TValueArray&) = delete;
  TValueArray& operator=(const TValueArray&) = delete;

  // Dimensions below 1 count as 1.  Fails (nothing changed) when the count
  // would exceed MaxCount.  New elements are empty; owned object elements
  // are created, removed ones destroyed.
  bool SetArrayLength(const TValueDims& dims);
  // Element number of the indices, or -1 when outside 0 .. count - 1.  Only
  // the element number is checked; single indices may exceed their dimension.
  int32_t ElementNumber(const TValueDims& n) const {
    int64_t e = 0;
    for (size_t i = 0; i < 4; ++i) e += int64_t(n[i]) * FArrayPitch[i];
    return e >= 0 && e < FCount ? int32_t(e) : -1;
  }
  TReturnValue GetValue(int32_t element) const;
  // Stores an integer in an element of an integer array; false for other
  // types.
  bool SetInt(int32_t element, int32_t v) {
    if (FType != vtInteger || element < 0 || element >= FCount) return false;
    FInt[size_t(element)] = v;
    return true;
  }
  // The integer of an element of an integer array; false for other types.
  bool GetInt(int32_t element, int32_t& out) const {
    if (FType != vtInteger || element < 0 || element >= FCount) return false;
    out = FInt[size_t(element)];
    return true;
  }
  // Converts v to the element type: IntValue, StrValue or the object name.
  void SetValue(int32_t element, const TReturnValue& v);
  // Integers to 0, strings and references to empty; owned elements keep
  // their objects.
  void ValueInit();
  // Destroys every owned element (before the variable goes away).
  void Release();
  // True for a small array that owns no objects and has nothing pending: it
  // can be renewed for a new declaration instead of being freed.
  bool Recyclable() const {
    return !Owned() && !FPending && FObjectData.empty() && FCount <= MaxRecycledCount;
  }
  // Makes a recyclable array what a new one of the same identity with the
  // given shape would be: every element 0 or empty.  False when the shape is
  // too large (the array is unchanged then).
  bool Renew(const TValueDims& dims);
  // Sorts the elements ascending (descending when asked): integers by
  // value, strings and object names ordinally ignoring ASCII case.  Equal
  // elements keep their order.
  void Sort(bool descending);

  // Writes the array part (see above) at the stream's position.  False when
  // a text does not fit a string record (tooLong then names it); the stream
  // holds a partial write then, so callers write into a scratch stream.
  bool SaveToStream(TMemoryStream& ss, std::u16string& tooLong) const;
  // Reads an array part saved by SaveToStream into a new array of the given
  // identity.  Nothing is created or destroyed: an owned element's object
  // data is read into the probe object and kept until RestoreObjects; until
  // then the array owns no object (Release destroys nothing).  Null, with
  // the reader failed, when the part is damaged: a dimension below 1, a
  // count that is not their product or exceeds MaxCount or the bytes left,
  // a cut record, an owned element named like the probe or like another
  // owned element of the block, or a refused object load.
  static std::unique_ptr<TValueArray> LoadFromStream(TValueStreamReader& r, std::u16string name,
                                                     std::u16string objectName, TScriptValueType type,
                                                     bool createLock, int32_t index,
                                                     const TValueArrayEventSet* events,
                                                     const TValueErrorEvent* onError);
  // Creates the objects of a loaded array's owned elements (ObjectCreate)
  // and hands each its kept data (ObjectLoad).  Refusals are reported
  // ("script_calccreateobjecterror", "script_calcloaderror" plus the element
  // name); the array owns its elements afterwards.
  void RestoreObjects();

  const std::u16string& Name() const { return FName; }
  const std::u16string& LowerName() const { return FLowerName; }
  const std::u16string& ObjectName() const { return FObjectName; }
  TScriptValueType Type() const { return FType; }
  int32_t Count() const { return FCount; }
  bool ObjectCreateLock() const { return FObjectCreateLock; }
  int32_t Index() const { return FIndex; }
  const TValueDims& ArrayCount() const { return FArrayCount; }
  const TValueDims& ArrayPitch() const { return FArrayPitch; }

 private:
  struct TLoaded {};
  // A loaded array: shape and elements are filled in by LoadFromStream.
  TValueArray(TLoaded, std::u16string name, std::u16string objectName, TScriptValueType type, bool createLock,
              int32_t index, const TValueArrayEventSet* events, const TValueErrorEvent* onError);
  static constexpr int32_t MaxRecycledCount = 256;
  bool Owned() const { return FType == vtObject && !FObjectCreateLock; }
  void SetShape(const TValueDims& d, int32_t count);
  std::u16string ElementObjectName(int32_t element) const;
  void Report(std::string_view key, const std::u16string& context) const;

  std::u16string FName;
  std::u16string FLowerName;
  std::u16string FObjectName;
  TScriptValueType FType;
  int32_t FCount = 0;
  bool FObjectCreateLock = false;
  int32_t FIndex = 0;
  TValueDims FArrayCount{1, 1, 1, 1};
  TValueDims FArrayPitch{1, 1, 1, 1};
  std::vector<int32_t> FInt;        // integer elements
  std::vector<std::u16string> FStr;  // string elements, object names
  const TValueArrayEventSet* FEventSet;
  const TValueErrorEvent* FOnError;
  // Loaded and not restored yet: the owned elements have no objects, and
  // FObjectData holds each one's saved object data (none when the probe
  // could not be created).
  bool FPending = false;
  std::vector<std::optional<TBytes>> FObjectData;
};

}  // namespace kel
