#include "script/ValueArray.h"

#include <utility>

#include "archive/TextUtil.h"

namespace kel {

TValueArray::TValueArray(std::u16string name, std::u16string objectName, TScriptValueType type, bool createLock,
                         int32_t index, const TValueArrayEventSet* events, const TValueErrorEvent* onError)
    : FName(std::move(name)),
      FObjectName(std::move(objectName)),
      FType(type == vtString || type == vtObject ? type : vtInteger),
      FObjectCreateLock(createLock),
      FIndex(index),
      FEventSet(events),
      FOnError(onError) {
  FLowerName = LowerAscii(FName);
  SetArrayLength({1, 1, 1, 1});
}

TValueArray::~TValueArray() = default;

void TValueArray::Report(std::string_view key, const std::u16string& context) const {
  if (FOnError && *FOnError) (*FOnError)(key, context);
}

std::u16string TValueArray::ElementObjectName(int32_t element) const {
  return IntToU16(FIndex) + u"_" + FName + u"," + IntToU16(element);
}

bool TValueArray::SetArrayLength(const TValueDims& dims) {
  TValueDims d;
  int64_t count = 1;
  for (size_t i = 0; i < 4; ++i) {
    d[i] = dims[i] < 1 ? 1 : dims[i];
    count *= d[i];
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
  if (FType == vtInteger)
    FInt.resize(size_t(newCount), 0);
  else
    FStr.resize(size_t(newCount));
  FCount = newCount;
  FArrayCount = d;
  FArrayPitch = {1, d[0], d[0] * d[1], d[0] * d[1] * d[2]};
  if (Owned())
    for (int32_t e = oldCount; e < newCount; ++e) {
      std::u16string name = ElementObjectName(e);
      if (!FEventSet || !FEventSet->ObjectCreate || !FEventSet->ObjectCreate(FObjectName, name))
        Report("script_calccreateobjecterror", name);
      FStr[size_t(e)] = std::move(name);
    }
  return true;
}

int32_t TValueArray::ElementNumber(const TValueDims& n) const {
  int64_t e = 0;
  for (size_t i = 0; i < 4; ++i) e += int64_t(n[i]) * FArrayPitch[i];
  return e >= 0 && e < FCount ? int32_t(e) : -1;
}

TReturnValue TValueArray::GetValue(int32_t element) const {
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

void TValueArray::Release() {
  if (!Owned()) return;
  for (const auto& name : FStr)
    if (!FEventSet || !FEventSet->ObjectDestroy || !FEventSet->ObjectDestroy(name))
      Report("script_calcfreeobjecterror", name);
  FStr.clear();
  FCount = 0;
}

}  // namespace kel
