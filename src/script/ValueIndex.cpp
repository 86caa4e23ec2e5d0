#include "script/ValueIndex.h"

namespace kel {

TValueIndex::TValueIndex(const TValueArrayEventSet* events, const TValueErrorEvent* onError)
    : FEventSet(events), FOnError(onError) {}

TValueIndex::~TValueIndex() { Init(); }

void TValueIndex::Init() {
  for (auto& f : FValue)
    if (f) f->Init();
  FValue.clear();
  FValueCount = 0;
  FDeleteArrayCount = 0;
}

TValue* TValueIndex::Frame(int32_t index, bool create) {
  if (index < 0 || index >= MaxFrames) return nullptr;
  if (index >= FValueCount) {
    if (!create) return nullptr;
    FValueCount = index + 1;
    if (size_t(FValueCount) > FValue.size()) FValue.resize(size_t((FValueCount + 15) / 16 * 16));
  }
  auto& f = FValue[size_t(index)];
  if (!f) {
    if (!create) return nullptr;
    f = std::make_unique<TValue>(index, FEventSet, FOnError);
  }
  return f.get();
}

void TValueIndex::DeleteUpperIndex(int32_t index) {
  if (index < -1) index = -1;
  for (int32_t i = index + 1; i < FValueCount; ++i)
    if (FValue[size_t(i)]) FValue[size_t(i)]->Init();
  if (index + 1 < FValueCount) FValueCount = index + 1;
  FDeleteArrayCount = (FDeleteArrayCount + 1) % 4;
  if (FDeleteArrayCount == 0) {
    const size_t keep = size_t((FValueCount + 15) / 16 * 16);
    if (FValue.size() > keep) FValue.resize(keep);
  }
}

}  // namespace kel
