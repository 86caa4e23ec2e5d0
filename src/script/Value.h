// TValue: one store of script variables (the system store, a global store,
// or one local frame).
//
// Names compare ignoring ASCII case: each variable keeps the StringHash of
// its lower-cased name, and an open-addressing table on that hash finds a
// variable's position without scanning the store.
//
// Every access names the variable and, where it needs one, an element; the
// permission bits of the variable (1 read, 2 write, 4 delete and resize) are
// checked unless ForceMode is set.  Accesses answer a TValueStatus; the
// caller turns it into its message.
//
// Saved form (little-endian, strings as UTF-16 string records):
//   int32 variable count, then per variable:
//     int32 Index, int32 Mode, int32 Hash
//     byte element type (0 integers, 1 strings, 2 objects; 3: no array)
//     byte FObjectCreateLock
//     int32 FIndex (the array's frame index)
//     FName, FObjectName
//     the array part (see ValueArray.h), absent for type 3
// A load recomputes every Hash and takes Index from the store it loads into;
// a variable of type 3 has nothing to restore and is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/ValueArray.h"

namespace kel {

// vsWrongType: the operation does not apply to the variable's element type.
enum TValueStatus : uint8_t {
  vsOk,
  vsNotFound,
  vsReadAuth,
  vsWriteAuth,
  vsDeleteAuth,
  vsOutOfRange,
  vsTooLarge,
  vsWrongType
};

// Permission bits of a variable.
constexpr int32_t vmRead = 1, vmWrite = 2, vmDelete = 4;

// A variable name with its lower-cased form and that form's StringHash.
struct TVariableName {
  std::u16string_view Name;
  std::u16string_view Lower;
  int32_t Hash = 0;
};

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
  int32_t Serch(std::u16string_view name) const;
  // The same for a lower-cased name and its StringHash.
  int32_t SerchLower(std::u16string_view lower, int32_t hash) const;
  // Accesses by position (from Serch) for callers that looked up once.
  TValueStatus GetValueAt(int32_t p, const TValueDims& n, bool ForceMode, TReturnValue& out) const;
  TValueStatus SetValueAt(int32_t p, const TValueDims& n, const TReturnValue& v, bool ForceMode);
  // Stores into the integer element of a writable integer variable; false
  // (nothing stored) for anything else.
  bool SetIntAt(int32_t p, const TValueDims& n, int32_t v) {
    TValueData& d = data[size_t(p)];
    return (d.Mode & vmWrite) && d.ValueClass->SetInt(d.ValueClass->ElementNumber(n), v);
  }
  // The integer element of a readable integer variable; false for anything
  // else (other types, permission, range).
  bool GetIntAt(int32_t p, const TValueDims& n, int32_t& out) const {
    const TValueData& d = data[size_t(p)];
    return (d.Mode & vmRead) && d.ValueClass->GetInt(d.ValueClass->ElementNumber(n), out);
  }
  // Declares a variable; false when the name exists or the shape is too
  // large (vsTooLarge in status then).
  bool Entry(std::u16string_view name, std::u16string_view objectName, TScriptValueType t, const TValueDims& dims,
             int32_t mode, bool createLock, TValueStatus* status = nullptr);
  bool Entry(const TVariableName& n, std::u16string_view objectName, TScriptValueType t, const TValueDims& dims,
             int32_t mode, bool createLock, TValueStatus* status = nullptr);
  TValueStatus Delete(std::u16string_view name, bool ForceMode);
  TValueStatus GetValue(std::u16string_view name, const TValueDims& n, bool ForceMode, TReturnValue& out);
  TValueStatus SetValue(std::u16string_view name, const TValueDims& n, const TReturnValue& v, bool ForceMode);
  // Sets an element of an object reference array (FObjectCreateLock) to
  // the object name objectName; other variables answer vsWrongType.
  TValueStatus SetValueObj(std::u16string_view name, const TValueDims& n, std::u16string_view objectName,
                           bool ForceMode);
  // Sorts the elements of the variable (see TValueArray::Sort); needs the
  // write bit.
  TValueStatus Sort(std::u16string_view name, bool descending, bool ForceMode);
  // Empties every element (needs the write bit).
  TValueStatus InitValue(std::u16string_view name, bool ForceMode);
  TValueStatus SetValueLength(std::u16string_view name, const TValueDims& dims, bool ForceMode);
  TValueStatus GetValueLength(std::u16string_view name, TValueDims& dims);

  // Writes the store at the stream's position.  False when a text does not
  // fit a string record: reported ("script_savestringtoolong" plus the
  // variable), nothing written.
  bool SaveToStream(TMemoryStream& ss);
  // Replaces every variable with the saved ones, read at the stream's
  // position.  A damaged block changes nothing: reported
  // ("script_calcloaderror" plus where), false, the stream's position
  // unchanged.  Old owned objects are destroyed before the loaded ones are
  // created (they usually have the same names).
  bool LoadFromStream(TMemoryStream& ss);

  // The steps of a load, for owners that restore several stores together:
  // WriteStore writes without the checks of SaveToStream (false: tooLong
  // names the text that does not fit); ReadStore reads a saved store into
  // this empty store without creating or destroying objects; SwapData
  // exchanges the variables of two stores of one frame index; RestoreObjects
  // creates the loaded owned objects once the old ones are gone.
  bool WriteStore(TMemoryStream& ss, std::u16string& tooLong) const;
  bool ReadStore(TValueStreamReader& r);
  // ReadStore after the variable count (count > 0, checked by the caller).
  bool ReadVariables(TValueStreamReader& r, int32_t count);
  void SwapData(TValue& other);
  void RestoreObjects();

  // Fewest bytes of one saved variable (type 3, empty names).
  static constexpr size_t MinSavedVariable = 22;

  int32_t Index() const { return FIndex; }
  // Changes whenever a variable is declared, deleted or replaced, so that a
  // remembered position can be checked cheaply.
  uint64_t Version() const { return FVersion; }
  const TValueArrayEventSet* EventSet() const { return FEventSet; }
  const TValueErrorEvent* ErrorEvent() const { return FOnError; }
  int32_t Count() const { return int32_t(data.size()); }
  const TValueData& Item(int32_t i) const { return data[size_t(i)]; }

 private:
  static constexpr size_t CapacityBlock = 64;
  static constexpr size_t MaxSpare = 8;

  void Report(std::string_view key, const std::u16string& context) const;

  const TValueArrayEventSet* FEventSet;
  const TValueErrorEvent* FOnError;
  // The hash table: positions in data by Hash, -1 for an empty slot; its
  // size is a power of two at least twice the variable count.
  void RebuildSlots();
  void InsertSlot(int32_t position);
  // Adds a variable at the end of the store.
  void Append(std::unique_ptr<TValueArray> arr, int32_t mode, int32_t hash);

  int32_t FIndex;
  uint64_t FVersion;  // changes whenever a variable comes or goes
  std::vector<TValueData> data;
  std::vector<int32_t> FSlots;
  // Arrays of deleted variables, reused by Entry for the same name, type
  // and object name (see TValueArray::Recyclable).
  std::vector<std::unique_ptr<TValueArray>> FSpare;
  // The arrays of the store, in order, before the last Init, while all of
  // them wait in FSpare (or came back from it in order), and the version
  // the store had then.  Identities are only compared, and only while no
  // array of the list can have been freed.
  std::vector<const TValueArray*> FPrevLayout;
  uint64_t FPrevVersion = 0;
  void ForgetLayout();
};

}  // namespace kel
