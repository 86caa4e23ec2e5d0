// TValue: one store of script variables (the system store, a global store,
// or one local frame).
//
// Names compare ignoring ASCII case: each variable keeps the StringHash of
// its lower-cased name, and an 8-slot TStringCache remembers the positions
// of recent lookups so that hot variables skip the scan.
//
// Every access names the variable and, where it needs one, an element; the
// permission bits of the variable (1 read, 2 write, 4 delete and resize) are
// checked unless ForceMode is set.  Accesses answer a TValueStatus; the
// caller turns it into its message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/StringCache.h"
#include "script/ValueArray.h"

namespace kel {

enum TValueStatus : uint8_t { vsOk, vsNotFound, vsReadAuth, vsWriteAuth, vsDeleteAuth, vsOutOfRange, vsTooLarge };

// Permission bits of a variable.
constexpr int32_t vmRead = 1, vmWrite = 2, vmDelete = 4;

struct TValueData {
  int32_t Index = 0;  // frame index
  int32_t Mode = 0;   // permission bits
  int32_t Hash = 0;   // StringHash of the lower-cased name
  std::unique_ptr<TValueArray> ValueClass;
};

class TValue {
 public:
  // index: frame index of this store (0 for system and global).  events and
  // onError are borrowed; they must outlive the store.
  TValue(int32_t index, const TValueArrayEventSet* events, const TValueErrorEvent* onError);
  ~TValue();
  TValue(const TValue&) = delete;
  TValue& operator=(const TValue&) = delete;

  // Deletes every variable (owned object elements are destroyed).
  void Init();

  // Position of the variable, or -1.
  int32_t Serch(std::u16string_view name);
  // Declares a variable; false when the name exists or the shape is too
  // large (vsTooLarge in status then).
  bool Entry(std::u16string_view name, std::u16string_view objectName, TScriptValueType t, const TValueDims& dims,
             int32_t mode, bool createLock, TValueStatus* status = nullptr);
  TValueStatus Delete(std::u16string_view name, bool ForceMode);
  TValueStatus GetValue(std::u16string_view name, const TValueDims& n, bool ForceMode, TReturnValue& out);
  TValueStatus SetValue(std::u16string_view name, const TValueDims& n, const TReturnValue& v, bool ForceMode);
  // Empties every element (needs the write bit).
  TValueStatus InitValue(std::u16string_view name, bool ForceMode);
  TValueStatus SetValueLength(std::u16string_view name, const TValueDims& dims, bool ForceMode);
  TValueStatus GetValueLength(std::u16string_view name, TValueDims& dims);

  int32_t Index() const { return FIndex; }
  int32_t Count() const { return int32_t(data.size()); }
  const TValueData& Item(int32_t i) const { return data[size_t(i)]; }

 private:
  static constexpr size_t CapacityBlock = 64;

  const TValueArrayEventSet* FEventSet;
  const TValueErrorEvent* FOnError;
  TStringCache FCache{8};
  int32_t FIndex;
  std::vector<TValueData> data;
};

}  // namespace kel
