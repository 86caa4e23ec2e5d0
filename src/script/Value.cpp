/*
 * Keeps one store of named script variables: data holds each variable's permission bits, hash and
 * owned TValueArray, FSlots maps hashes to positions in data, and FVersion changes whenever the
 * set of variables changes. A name lookup lower-cases the name, hashes it and probes FSlots; each
 * access then checks the permission bit unless ForceMode is set and hands the element work to the
 * array. Init releases every array and parks small recyclable ones in FSpare together with their
 * order, so that Entry reusing them in the same order brings the earlier version back. Saving goes
 * through a scratch stream; loading reads into a temporary store, swaps it in, frees the old
 * variables and only then creates the loaded objects.
 */
#include "script/Value.h"

#include <unordered_set>
#include <utility>

#include "archive/StringHash.h"
#include "archive/StringRecord.h"
#include "archive/TextUtil.h"

namespace kel {

namespace {
// Versions are unique over all stores, so a store made where another was
// freed never shows a version a lookup remembered from the old one.
uint64_t NextStoreVersion() {
  // One counter is shared by every store; the first value handed out is 1, so no version handed
  // out is 0, the initial FPrevVersion.
  static uint64_t next = 0;
  return ++next;
}
}  // namespace

TValue::TValue(int32_t index, const TValueArrayEventSet* events, const TValueErrorEvent* onError)
    : FEventSet(events), FOnError(onError), FIndex(index), FVersion(NextStoreVersion()) {}

// Init releases every variable, so owned objects are destroyed through the owner's callbacks
// before the arrays go away.
TValue::~TValue() { Init(); }

void TValue::Init() {
  if (!data.empty()) {
    FPrevLayout.clear();
    // Stays true only if every variable's array ends up in FSpare; only a complete layout can
    // later bring its version back.
    bool allKept = true;
    for (auto& d : data) {
      if (!d.ValueClass) {
        allKept = false;
        continue;
      }
      // Owned objects are destroyed here; a recyclable array owns none, so Release leaves it
      // unchanged.
      d.ValueClass->Release();
      // Small plain arrays are kept for the next declaration of the same
      // name (a routine's locals come back with every call).
      if (FSpare.size() < MaxSpare && d.ValueClass->Recyclable()) {
        FPrevLayout.push_back(d.ValueClass.get());
        FSpare.push_back(std::move(d.ValueClass));
      } else {
        allKept = false;
      }
    }
    if (allKept) {
      // FPrevLayout and FPrevVersion now describe the store as it was, for Append to compare
      // against.
      FPrevVersion = FVersion;
    } else {
      FPrevLayout.clear();
    }
  }
  data.clear();
  FSlots.clear();
  // A fresh version even when the layout was kept: positions remembered from the old store stay
  // invalid until Append restores FPrevVersion.
  FVersion = NextStoreVersion();
}

void TValue::ForgetLayout() { FPrevLayout.clear(); }

int32_t TValue::Serch(std::u16string_view name) const {
  // An empty store answers -1 without building the lower-cased copy.
  if (data.empty()) return -1;
  const std::u16string lower = LowerAscii(name);
  return SerchLower(lower, StringHash(lower));
}

int32_t TValue::SerchLower(std::u16string_view lower, int32_t hash) const {
  if (FSlots.empty()) return -1;
  const size_t mask = FSlots.size() - 1;
  // Linear probing from the hash's low bits: with 16 slots, hash 0x12345 starts at slot 5. The
  // table always has more slots than variables, so an empty slot ends every probe.
  for (size_t i = size_t(uint32_t(hash)) & mask;; i = (i + 1) & mask) {
    const int32_t p = FSlots[i];
    // Slots are only ever filled, and Delete rebuilds the whole table, so an empty slot means the
    // name is absent.
    if (p < 0) return -1;
    const TValueData& d = data[size_t(p)];
    // The stored hash is compared first, so most mismatched entries are skipped without comparing
    // names.
    if (d.Hash == hash && d.Index == FIndex && d.ValueClass->LowerName() == lower) return p;
  }
}

void TValue::InsertSlot(int32_t position) {
  // Called after the new entry is already in data, so a rebuild places it too. Example: the 8th
  // variable needs 18 slots, more than 16, so the table is rebuilt with 32.
  if (FSlots.size() < 2 * data.size() + 2) {
    RebuildSlots();
    return;
  }
  const size_t mask = FSlots.size() - 1;
  size_t i = size_t(uint32_t(data[size_t(position)].Hash)) & mask;
  while (FSlots[i] >= 0) i = (i + 1) & mask;
  FSlots[i] = position;
}

void TValue::RebuildSlots() {
  // At least 16 slots, doubled until at least 2 * count + 2, which keeps the mask valid and fewer
  // than half the slots filled.
  size_t size = 16;
  while (size < 2 * data.size() + 2) size *= 2;
  FSlots.assign(size, -1);
  const size_t mask = size - 1;
  for (size_t p = 0; p < data.size(); ++p) {
    size_t i = size_t(uint32_t(data[p].Hash)) & mask;
    while (FSlots[i] >= 0) i = (i + 1) & mask;
    FSlots[i] = int32_t(p);
  }
}

TValueStatus TValue::GetValueAt(int32_t p, const TValueDims& n, bool ForceMode, TReturnValue& out) const {
  // p is not checked: it must be a current position from Serch, still valid only while Version is
  // unchanged.
  const TValueData& d = data[size_t(p)];
  if (!ForceMode && !(d.Mode & vmRead)) return vsReadAuth;
  const int32_t e = d.ValueClass->ElementNumber(n);
  if (e < 0) return vsOutOfRange;
  out = d.ValueClass->GetValue(e);
  return vsOk;
}

TValueStatus TValue::SetValueAt(int32_t p, const TValueDims& n, const TReturnValue& v, bool ForceMode) {
  TValueData& d = data[size_t(p)];
  if (!ForceMode && !(d.Mode & vmWrite)) return vsWriteAuth;
  const int32_t e = d.ValueClass->ElementNumber(n);
  if (e < 0) return vsOutOfRange;
  d.ValueClass->SetValue(e, v);
  return vsOk;
}

bool TValue::Entry(std::u16string_view name, std::u16string_view objectName, TScriptValueType t,
                   const TValueDims& dims, int32_t mode, bool createLock, TValueStatus* status) {
  // Lower-cased and hashed once here so the lookup and the spare search share them.
  const std::u16string lower = LowerAscii(name);
  return Entry(TVariableName{name, lower, StringHash(lower)}, objectName, t, dims, mode, createLock, status);
}

bool TValue::Entry(const TVariableName& n, std::u16string_view objectName, TScriptValueType t,
                   const TValueDims& dims, int32_t mode, bool createLock, TValueStatus* status) {
  if (status) *status = vsOk;
  const std::u16string_view name = n.Name, lower = n.Lower;
  // A name already in the store answers false with status left vsOk, unlike a too large shape.
  if (SerchLower(lower, n.Hash) >= 0) return false;
  // A spare is reused only for the same exact name, element type, object name and lock, so after
  // Renew it is what a new array would be.
  for (size_t i = 0; i < FSpare.size(); ++i) {
    TValueArray& spare = *FSpare[i];
    if (spare.LowerName() != lower || spare.Name() != name || spare.Type() != t ||
        spare.ObjectName() != objectName || spare.ObjectCreateLock() != createLock)
      continue;
    std::unique_ptr<TValueArray> arr = std::move(FSpare[i]);
    // Removed from FSpare before Renew so that, on failure, arr alone owns it and frees it on
    // return.
    FSpare.erase(FSpare.begin() + ptrdiff_t(i));
    if (!arr->Renew(dims)) {
      // FPrevLayout may still hold its address, and an array allocated there later would otherwise
      // match it.
      ForgetLayout();  // arr is freed
      if (status) *status = vsTooLarge;
      return false;
    }
    Append(std::move(arr), mode, n.Hash);
    return true;
  }
  auto arr = std::make_unique<TValueArray>(std::u16string(name), std::u16string(objectName), t, createLock, FIndex,
                                           FEventSet, FOnError);
  if (!arr->SetArrayLength(dims)) {
    if (status) *status = vsTooLarge;
    // SetArrayLength changed nothing, but an owned array's element object created by the
    // constructor must be destroyed before arr is freed.
    arr->Release();
    return false;
  }
  Append(std::move(arr), mode, n.Hash);
  return true;
}

void TValue::Append(std::unique_ptr<TValueArray> arr, int32_t mode, int32_t hash) {
  // Capacity grows by CapacityBlock (64) entries at a time.
  if (data.size() == data.capacity()) data.reserve(data.size() + CapacityBlock);
  TValueData d;
  d.Index = FIndex;
  d.Mode = mode;
  d.Hash = hash;
  const size_t p = data.size();
  // The same kept arrays declared again in the same order make the layout
  // the version before the last Init named: that version comes back.
  const bool same = p < FPrevLayout.size() && FPrevLayout[p] == arr.get();
  // Any array out of place ends the match for the rest of this layout.
  if (!same) FPrevLayout.clear();
  d.ValueClass = std::move(arr);
  data.push_back(std::move(d));
  InsertSlot(int32_t(p));
  // Example: Init kept arrays A and B at version 7; reusing A gives a new version since only one
  // of two is back, then reusing B restores 7, so positions remembered before the Init hold again.
  FVersion = same && data.size() == FPrevLayout.size() ? FPrevVersion : NextStoreVersion();
}

TValueStatus TValue::Delete(std::u16string_view name, bool ForceMode) {
  const int32_t p = Serch(name);
  if (p < 0) return vsNotFound;
  if (!ForceMode && !(data[size_t(p)].Mode & vmDelete)) return vsDeleteAuth;
  data[size_t(p)].ValueClass->Release();
  data.erase(data.begin() + p);
  // The erased array is freed, so an address in FPrevLayout could later match a different array.
  ForgetLayout();
  RebuildSlots();  // positions behind p moved
  FVersion = NextStoreVersion();
  return vsOk;
}

TValueStatus TValue::GetValue(std::u16string_view name, const TValueDims& n, bool ForceMode, TReturnValue& out) {
  const int32_t p = Serch(name);
  return p < 0 ? vsNotFound : GetValueAt(p, n, ForceMode, out);
}

TValueStatus TValue::SetValue(std::u16string_view name, const TValueDims& n, const TReturnValue& v, bool ForceMode) {
  const int32_t p = Serch(name);
  return p < 0 ? vsNotFound : SetValueAt(p, n, v, ForceMode);
}

TValueStatus TValue::InitValue(std::u16string_view name, bool ForceMode) {
  const int32_t p = Serch(name);
  if (p < 0) return vsNotFound;
  TValueData& d = data[size_t(p)];
  if (!ForceMode && !(d.Mode & vmWrite)) return vsWriteAuth;
  d.ValueClass->ValueInit();
  return vsOk;
}

TValueStatus TValue::SetValueLength(std::u16string_view name, const TValueDims& dims, bool ForceMode) {
  const int32_t p = Serch(name);
  if (p < 0) return vsNotFound;
  TValueData& d = data[size_t(p)];
  // Resizing needs the delete bit, since shrinking removes elements and their objects.
  if (!ForceMode && !(d.Mode & vmDelete)) return vsDeleteAuth;
  return d.ValueClass->SetArrayLength(dims) ? vsOk : vsTooLarge;
}

TValueStatus TValue::GetValueLength(std::u16string_view name, TValueDims& dims) {
  const int32_t p = Serch(name);
  if (p < 0) return vsNotFound;
  // Reading the shape needs no permission bit.
  dims = data[size_t(p)].ValueClass->ArrayCount();
  return vsOk;
}

TValueStatus TValue::SetValueObj(std::u16string_view name, const TValueDims& n, std::u16string_view objectName,
                                 bool ForceMode) {
  const int32_t p = Serch(name);
  if (p < 0) return vsNotFound;
  TValueData& d = data[size_t(p)];
  // Only reference arrays take a name here; owned arrays name their elements themselves. The type
  // is checked before the permission.
  if (d.ValueClass->Type() != vtObject || !d.ValueClass->ObjectCreateLock()) return vsWrongType;
  if (!ForceMode && !(d.Mode & vmWrite)) return vsWriteAuth;
  const int32_t e = d.ValueClass->ElementNumber(n);
  if (e < 0) return vsOutOfRange;
  d.ValueClass->SetValue(e, TReturnValue::Object(std::u16string(objectName)));
  return vsOk;
}

TValueStatus TValue::Sort(std::u16string_view name, bool descending, bool ForceMode) {
  const int32_t p = Serch(name);
  if (p < 0) return vsNotFound;
  TValueData& d = data[size_t(p)];
  if (!ForceMode && !(d.Mode & vmWrite)) return vsWriteAuth;
  d.ValueClass->Sort(descending);
  return vsOk;
}

// ---------------------------------------------------------------- saving

void TValue::Report(std::string_view key, const std::u16string& context) const {
  // Nothing is reported unless both the pointer and the function it points to are set.
  if (FOnError && *FOnError) (*FOnError)(key, context);
}

namespace {

// What a refused save reports: the variable (its name cut to 64 units) and
// the length of the text that does not fit.
std::u16string TooLongContext(const std::u16string& name, size_t length) {
  // Example: a 70-unit name is cut to its first 64 units followed by three dots.
  return (name.size() > 64 ? name.substr(0, 64) + u"..." : name) + u": " + IntToU16(int64_t(length)) +
         u" characters, at most " + IntToU16(int64_t(MaxStringRecordLength));
}

}  // namespace

bool TValue::WriteStore(TMemoryStream& ss, std::u16string& tooLong) const {
  TBinaryWriter w(ss);
  w.I32(int32_t(data.size()));
  for (const TValueData& d : data) {
    const TValueArray& a = *d.ValueClass;
    w.I32(d.Index);
    w.I32(d.Mode);
    w.I32(d.Hash);
    w.U8(a.Type());
    w.U8(a.ObjectCreateLock() ? 1 : 0);
    w.I32(a.Index());
    std::u16string text;
    // Text takes whichever of the name, the object name or an element's text did not fit; only a
    // complete variable continues the loop.
    if (!SaveString(w, a.Name())) text = a.Name();
    else if (!SaveString(w, a.ObjectName())) text = a.ObjectName();
    else if (a.SaveToStream(ss, text)) continue;
    tooLong = TooLongContext(a.Name(), text.size());
    return false;
  }
  return true;
}

bool TValue::SaveToStream(TMemoryStream& ss) {
  TMemoryStream block;
  std::u16string tooLong;
  // The store is written into block first, so a refusal leaves ss without a partial write.
  if (!WriteStore(block, tooLong)) {
    Report("script_savestringtoolong", tooLong);
    return false;
  }
  ss.Write(block.Data().data(), block.Size());
  return true;
}

bool TValue::ReadStore(TValueStreamReader& r) {
  const int32_t count = r.Reader().I32();
  // Every saved variable takes at least MinSavedVariable (22) bytes, so 100 bytes left allow at
  // most 4 variables; a larger count marks the block damaged before anything is allocated.
  if (!r.Ok() || count < 0 || size_t(count) > r.Remaining() / MinSavedVariable) {
    r.Fail();
    return false;
  }
  return count == 0 || ReadVariables(r, count);
}

bool TValue::ReadVariables(TValueStreamReader& r, int32_t count) {
  TBinaryReader& br = r.Reader();
  // Append does not check names, so a block saving one name twice, in any ASCII case, is refused
  // here.
  std::unordered_set<std::u16string> names;
  for (int32_t i = 0; i < count; ++i) {
    br.I32();  // Index: the variable belongs to this store
    const int32_t mode = br.I32();
    br.I32();  // Hash: recomputed
    const uint8_t type = br.U8();
    const bool lock = br.U8() != 0;
    const int32_t index = br.I32();
    std::u16string name = LoadString(br);
    std::u16string objectName = LoadString(br);
    // An unknown type number or an empty name marks the block damaged.
    if (!br.Ok() || type > vtUnKnown || name.empty()) {
      br.Fail();
      return false;
    }
    // A dropped variable's name is not recorded, so a later variable may use it.
    if (type == vtUnKnown) continue;  // no array: nothing to restore
    if (!names.insert(LowerAscii(name)).second) {
      br.Fail();
      return false;
    }
    auto arr = TValueArray::LoadFromStream(r, std::move(name), std::move(objectName), TScriptValueType(type), lock,
                                           index, FEventSet, FOnError);
    // LoadFromStream has already failed the reader.
    if (!arr) return false;
    // The hash is recomputed from the name rather than taken from the block.
    const int32_t hash = StringHash(arr->LowerName());
    Append(std::move(arr), mode, hash);
  }
  return true;
}

void TValue::SwapData(TValue& other) {
  // The arrays change on both sides, so neither recorded layout may bring an old version back;
  // each store keeps its own FSpare.
  ForgetLayout();
  other.ForgetLayout();
  data.swap(other.data);
  FSlots.swap(other.FSlots);
  // Fresh versions on both sides invalidate every remembered position.
  FVersion = NextStoreVersion();
  other.FVersion = NextStoreVersion();
}

void TValue::RestoreObjects() {
  for (auto& d : data) d.ValueClass->RestoreObjects();
}

bool TValue::LoadFromStream(TMemoryStream& ss) {
  TValueStreamReader r(ss);
  // The block is read into a temporary store with this store's frame index and callbacks; this
  // store stays untouched until the read succeeded.
  TValue loaded(FIndex, FEventSet, FOnError);
  if (!loaded.ReadStore(r)) {
    Report("script_calcloaderror", u"(byte " + IntToU16(int64_t(r.Position())) + u")");
    // Rollback returns the stream to where the read began.
    r.Rollback();
    return false;
  }
  r.Commit();
  SwapData(loaded);
  loaded.Init();  // the old variables and their objects
  RestoreObjects();
  return true;
}

}  // namespace kel
