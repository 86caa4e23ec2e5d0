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
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/ReturnValue.h"

namespace kel {

// Callbacks of the owner for owned object elements.
struct TValueArrayEventSet {
  // (class name, element name) -> created
  std::function<bool(const std::u16string& className, const std::u16string& elementName)> ObjectCreate;
  // (element name) -> destroyed
  std::function<bool(const std::u16string& elementName)> ObjectDestroy;
};

// Error report: message key and its context.
using TValueErrorEvent = std::function<void(std::string_view key, const std::u16string& context)>;

using TValueDims = std::array<int32_t, 4>;

class TValueArray {
 public:
  // Largest element count of one variable.
  static constexpr int64_t MaxCount = int64_t(1) << 22;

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
  int32_t ElementNumber(const TValueDims& n) const;
  TReturnValue GetValue(int32_t element) const;
  // Converts v to the element type: IntValue, StrValue or the object name.
  void SetValue(int32_t element, const TReturnValue& v);
  // Integers to 0, strings and references to empty; owned elements keep
  // their objects.
  void ValueInit();
  // Destroys every owned element (before the variable goes away).
  void Release();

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
  bool Owned() const { return FType == vtObject && !FObjectCreateLock; }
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
};

}  // namespace kel
