/*
 * Stores one variable's elements in FInt or FStr, with the shape in FArrayCount and the flattening
 * multipliers in FArrayPitch, and keeps owned object elements' objects in step with the element
 * count through the owner's callbacks. A loaded array comes from the private TLoaded constructor
 * in a pending state: LoadFromStream fills the shape and names and keeps each owned element's
 * saved object data, and RestoreObjects later creates the objects and hands them that data. Saving
 * writes the shape, the count and each element, following an owned element's name with its object
 * data.
 */
#include "script/ValueArray.h"

#include <algorithm>
#include <utility>

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"

namespace kel {

TValueArray::TValueArray(std::u16string name, std::u16string objectName, TScriptValueType type, bool createLock,
                         int32_t index, const TValueArrayEventSet* events, const TValueErrorEvent* onError)
    : TValueArray(TLoaded{}, std::move(name), std::move(objectName), type, createLock, index, events, onError) {
  // A new array, unlike a loaded one, has its element at once.
  FPending = false;
  // FPending is cleared first so Release can destroy what this creates; an owned array gets
  // element 0's object here, named 0_pic,0 for a pic in frame 0.
  SetArrayLength({1, 1, 1, 1});
}

// Any type but vtString and vtObject, vtUnKnown included, becomes vtInteger; FCount stays 0 until
// the shape is filled in.
TValueArray::TValueArray(TLoaded, std::u16string name, std::u16string objectName, TScriptValueType type,
                         bool createLock, int32_t index, const TValueArrayEventSet* events,
                         const TValueErrorEvent* onError)
    : FName(std::move(name)),
      FObjectName(std::move(objectName)),
      FType(type == vtString || type == vtObject ? type : vtInteger),
      FObjectCreateLock(createLock),
      FIndex(index),
      FEventSet(events),
      FOnError(onError),
      FPending(true) {
  // Computed once; TValue compares it on every lookup and spare match.
  FLowerName = LowerAscii(FName);
}

TValueArray::~TValueArray() = default;

void TValueArray::SetShape(const TValueDims& d, int32_t count) {
  FCount = count;
  FArrayCount = d;
  // Example: dims {3, 4, 2, 1} give pitches {1, 3, 12, 24}, so indices {2, 1, 1, 0} flatten to 2 +
  // 3 + 12 = 17.
  FArrayPitch = {1, d[0], d[0] * d[1], d[0] * d[1] * d[2]};
}

void TValueArray::Report(std::string_view key, const std::u16string& context) const {
  if (FOnError && *FOnError) (*FOnError)(key, context);
}

std::u16string TValueArray::ElementObjectName(int32_t element) const {
  // Example: frame 1, name pic, element 2 gives 1_pic,2.
  return IntToU16(FIndex) + u"_" + FName + u"," + IntToU16(element);
}

bool TValueArray::SetArrayLength(const TValueDims& dims) {
  TValueDims d;
  int64_t count = 1;
  for (size_t i = 0; i < 4; ++i) {
    d[i] = dims[i] < 1 ? 1 : dims[i];
    count *= d[i];
    // Checked after each factor, so the int64 product never overflows and a failure leaves the
    // array unchanged. Example: {2048, 2048, 2, 1} passes 4194304, then fails at 8388608.
    if (count > MaxCount) return false;
  }
  const int32_t newCount = int32_t(count);
  const int32_t oldCount = FCount;
  // Removed owned elements lose their objects first.
  if (Owned())
    for (int32_t e = newCount; e < oldCount; ++e) {
      const std::u16string& name = FStr[size_t(e)];
      if (!FEventSet || !FEventSet->ObjectDestroy || !FEventSet->ObjectDestroy(name))
        Report("script_calcfreeobjecterror", name);
    }
  // Elements keep their flat positions, so a new shape does not move values to matching indices.
  if (FType == vtInteger)
    FInt.resize(size_t(newCount), 0);
  else
    FStr.resize(size_t(newCount));
  SetShape(d, newCount);
  if (Owned())
    for (int32_t e = oldCount; e < newCount; ++e) {
      std::u16string name = ElementObjectName(e);
      // A refused creation is reported, but the name is stored anyway, so Release later tries to
      // destroy it too.
      if (!FEventSet || !FEventSet->ObjectCreate || !FEventSet->ObjectCreate(FObjectName, name))
        Report("script_calccreateobjecterror", name);
      FStr[size_t(e)] = std::move(name);
    }
  return true;
}

TReturnValue TValueArray::GetValue(int32_t element) const {
  // Out-of-range elements answer an error value; object arrays, owned or not, answer the element's
  // name as an object value.
  if (element < 0 || element >= FCount) return TReturnValue::Error();
  switch (FType) {
    case vtInteger:
      return TReturnValue::Int(FInt[size_t(element)]);
    case vtString:
      return TReturnValue::Str(FStr[size_t(element)]);
    default:
      return TReturnValue::Object(FStr[size_t(element)]);
  }
}

void TValueArray::SetValue(int32_t element, const TReturnValue& v) {
  // An out-of-range element is ignored without any report.
  if (element < 0 || element >= FCount) return;
  if (FType == vtInteger)
    FInt[size_t(element)] = v.IntValue();
  else
    FStr[size_t(element)] = v.StrValue();
}

void TValueArray::ValueInit() {
  if (FType == vtInteger) {
    for (auto& v : FInt) v = 0;
  } else if (!Owned()) {
    for (auto& s : FStr) s.clear();
  }
}

bool TValueArray::Renew(const TValueDims& dims) {
  // Shape first: a failed SetArrayLength leaves the values as they were; on success every element,
  // kept or new, is cleared.
  if (!SetArrayLength(dims)) return false;
  ValueInit();
  return true;
}

void TValueArray::Release() {
  // Arrays that own nothing, and loaded arrays whose objects were never created, have nothing to
  // destroy.
  if (!Owned() || FPending) return;
  for (const auto& name : FStr)
    if (!FEventSet || !FEventSet->ObjectDestroy || !FEventSet->ObjectDestroy(name))
      Report("script_calcfreeobjecterror", name);
  FStr.clear();
  // FCount 0 makes every later element access out of range.
  FCount = 0;
}

void TValueArray::Sort(bool descending) {
  if (FType == vtInteger) {
    if (descending)
      std::stable_sort(FInt.begin(), FInt.end(), [](int32_t a, int32_t b) { return a > b; });
    else
      std::stable_sort(FInt.begin(), FInt.end());
    return;
  }
  std::vector<std::pair<std::u16string, std::u16string>> keyed;
  keyed.reserve(FStr.size());
  // Each string's lower-cased key is built once and the string moved into the pair, then moved
  // back in sorted order.
  for (auto& s : FStr) keyed.emplace_back(LowerAscii(s), std::move(s));
  std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
    // Descending swaps the operands, so equal keys still keep their order under stable_sort.
    return descending ? b.first < a.first : a.first < b.first;
  });
  for (size_t i = 0; i < keyed.size(); ++i) FStr[i] = std::move(keyed[i].second);
}

// ---------------------------------------------------------------- saving

bool TValueArray::SaveToStream(TMemoryStream& ss, std::u16string& tooLong) const {
  TBinaryWriter w(ss);
  // Shape and count come first; LoadFromStream checks them before reading any element.
  for (int32_t d : FArrayCount) w.I32(d);
  w.I32(FCount);
  if (FType == vtInteger) {
    for (int32_t v : FInt) w.I32(v);
    return true;
  }
  for (const auto& s : FStr) {
    if (!SaveString(w, s)) {
      tooLong = s;
      return false;
    }
    // An owned element's object data follows its own name, the order LoadFromStream reads them in.
    if (Owned() && FEventSet && FEventSet->ObjectSave) FEventSet->ObjectSave(ss, s);
  }
  return true;
}

std::unique_ptr<TValueArray> TValueArray::LoadFromStream(TValueStreamReader& r, std::u16string name,
                                                         std::u16string objectName, TScriptValueType type,
                                                         bool createLock, int32_t index,
                                                         const TValueArrayEventSet* events,
                                                         const TValueErrorEvent* onError) {
  TBinaryReader& br = r.Reader();
  std::unique_ptr<TValueArray> a(
      new TValueArray(TLoaded{}, std::move(name), std::move(objectName), type, createLock, index, events, onError));
  TValueDims d;
  int64_t product = 1;
  for (auto& x : d) {
    x = br.I32();
    // A bad dimension fails the reader but multiplies as 1, and the Ok check stops the loop, so
    // the product never overflows.
    if (x < 1) br.Fail();
    product *= x < 1 ? 1 : x;
    if (product > MaxCount) br.Fail();
    if (!br.Ok()) return nullptr;
  }
  const int32_t count = br.I32();
  // An element takes at least 4 bytes (integers) or an empty record's 2.
  const size_t least = a->FType == vtInteger ? 4 : 2;
  // count must equal the product and fit the bytes left: 40 bytes left allow at most 10 integer
  // elements, checked before any memory is reserved.
  if (!br.Ok() || count != product || size_t(count) > br.Remaining() / least) {
    br.Fail();
    return nullptr;
  }
  a->SetShape(d, count);
  if (a->FType == vtInteger) {
    a->FInt.resize(size_t(count));
    for (auto& v : a->FInt) v = br.I32();
    return br.Ok() ? std::move(a) : nullptr;
  }
  a->FStr.reserve(size_t(count));
  const bool owned = a->Owned();
  const bool withData = owned && events && events->ObjectLoad;
  if (withData) a->FObjectData.resize(size_t(count));
  const std::u16string probe(ProbeObjectName);
  for (int32_t e = 0; e < count; ++e) {
    a->FStr.push_back(LoadString(br));
    if (!br.Ok()) return nullptr;
    // A name already added in this load is refused, as is the probe name, so the probe never
    // clashes with an element.
    if (owned && (SameText(a->FStr.back(), ProbeObjectName) || !r.AddObjectName(a->FStr.back()))) {
      r.Fail();
      return nullptr;
    }
    if (!withData) continue;
    // The probe object reads the data only to find where it ends.  A class
    // without objects saved none.
    if (events->ObjectCreate && !events->ObjectCreate(a->FObjectName, probe)) continue;
    // The engaged slot tells RestoreObjects that this element has data, even when it is empty.
    TBytes& data = a->FObjectData[size_t(e)].emplace();
    const bool read =
        r.ReadWith([&](TMemoryStream& ss) { return events->ObjectLoad(ss, a->FObjectName, probe); }, data);
    // The probe is destroyed before a failed read returns, so no probe object is left behind.
    if (events->ObjectDestroy) events->ObjectDestroy(probe);
    if (!read) return nullptr;
  }
  return a;
}

void TValueArray::RestoreObjects() {
  // Runs once: a second call, or a call on an array that was never loaded, does nothing.
  if (!FPending) return;
  FPending = false;
  if (Owned()) {
    for (size_t e = 0; e < FStr.size(); ++e) {
      const std::u16string& name = FStr[e];
      // A refused creation is reported and that element's saved data is skipped.
      if (!FEventSet || !FEventSet->ObjectCreate || !FEventSet->ObjectCreate(FObjectName, name)) {
        Report("script_calccreateobjecterror", name);
        continue;
      }
      // The size check covers arrays loaded without an ObjectLoad handler, whose FObjectData is
      // empty.
      if (e < FObjectData.size() && FObjectData[e] && FEventSet->ObjectLoad) {
        // Each object reads from a stream holding only its own data.
        TMemoryStream data(std::move(*FObjectData[e]));
        if (!FEventSet->ObjectLoad(data, FObjectName, name)) Report("script_calcloaderror", name);
      }
    }
  }
  FObjectData.clear();
  // Releases the memory of the kept data once every object has had its share.
  FObjectData.shrink_to_fit();
}

}  // namespace kel
