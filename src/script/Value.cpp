#include "script/Value.h"

#include "archive/StringHash.h"
#include "archive/TextUtil.h"

namespace kel {

TValue::TValue(int32_t index, const TValueArrayEventSet* events, const TValueErrorEvent* onError)
    : FEventSet(events), FOnError(onError), FIndex(index) {}

TValue::~TValue() { Init(); }

void TValue::Init() {
  for (auto& d : data)
    if (d.ValueClass) d.ValueClass->Release();
  data.clear();
  FCache.Init();
}

int32_t TValue::Serch(std::u16string_view name) {
  const std::u16string lower = LowerAscii(name);
  const uint32_t cached = FCache.Get(lower, UINT32_MAX);
  if (cached < data.size() && data[cached].ValueClass->LowerName() == lower) return int32_t(cached);
  const int32_t hash = StringHash(lower);
  for (size_t i = 0; i < data.size(); ++i) {
    const TValueData& d = data[i];
    if (d.Index == FIndex && d.Hash == hash && d.ValueClass->LowerName() == lower) {
      FCache.Add(lower, uint32_t(i), true);
      return int32_t(i);
    }
  }
  return -1;
}

bool TValue::Entry(std::u16string_view name, std::u16string_view objectName, TScriptValueType t,
                   const TValueDims& dims, int32_t mode, bool createLock, TValueStatus* status) {
  if (status) *status = vsOk;
  if (Serch(name) >= 0) return false;
  auto arr = std::make_unique<TValueArray>(std::u16string(name), std::u16string(objectName), t, createLock, FIndex,
                                           FEventSet, FOnError);
  if (!arr->SetArrayLength(dims)) {
    if (status) *status = vsTooLarge;
    arr->Release();
    return false;
  }
  if (data.size() == data.capacity()) data.reserve(data.size() + CapacityBlock);
  TValueData d;
  d.Index = FIndex;
  d.Mode = mode;
  d.Hash = StringHash(arr->LowerName());
  d.ValueClass = std::move(arr);
  data.push_back(std::move(d));
  return true;
}

TValueStatus TValue::Delete(std::u16string_view name, bool ForceMode) {
  const int32_t p = Serch(name);
  if (p < 0) return vsNotFound;
  if (!ForceMode && !(data[size_t(p)].Mode & vmDelete)) return vsDeleteAuth;
  data[size_t(p)].ValueClass->Release();
  data.erase(data.begin() + p);
  FCache.Init();  // positions behind p moved
  return vsOk;
}

TValueStatus TValue::GetValue(std::u16string_view name, const TValueDims& n, bool ForceMode, TReturnValue& out) {
  const int32_t p = Serch(name);
  if (p < 0) return vsNotFound;
  const TValueData& d = data[size_t(p)];
  if (!ForceMode && !(d.Mode & vmRead)) return vsReadAuth;
  const int32_t e = d.ValueClass->ElementNumber(n);
  if (e < 0) return vsOutOfRange;
  out = d.ValueClass->GetValue(e);
  return vsOk;
}

TValueStatus TValue::SetValue(std::u16string_view name, const TValueDims& n, const TReturnValue& v, bool ForceMode) {
  const int32_t p = Serch(name);
  if (p < 0) return vsNotFound;
  TValueData& d = data[size_t(p)];
  if (!ForceMode && !(d.Mode & vmWrite)) return vsWriteAuth;
  const int32_t e = d.ValueClass->ElementNumber(n);
  if (e < 0) return vsOutOfRange;
  d.ValueClass->SetValue(e, v);
  return vsOk;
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
  if (!ForceMode && !(d.Mode & vmDelete)) return vsDeleteAuth;
  return d.ValueClass->SetArrayLength(dims) ? vsOk : vsTooLarge;
}

TValueStatus TValue::GetValueLength(std::u16string_view name, TValueDims& dims) {
  const int32_t p = Serch(name);
  if (p < 0) return vsNotFound;
  dims = data[size_t(p)].ValueClass->ArrayCount();
  return vsOk;
}

}  // namespace kel
