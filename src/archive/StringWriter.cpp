#include "archive/StringWriter.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace kel {

TStringWriter::TStringWriter() : TStringWriter(DefaultStretchSize) {}

TStringWriter::TStringWriter(int32_t mallocStretchSize) {
  SetMallocStretchSize(mallocStretchSize);
  Init();
}

bool TStringWriter::SetMallocStretchSize(int32_t step) {
  if (step < 1) return false;
  FMallocSize = step;
  return true;
}

size_t TStringWriter::StepCapacity(size_t n) const {
  const size_t step = size_t(FMallocSize);
  return step * ((n + 4) / step + 1);
}

void TStringWriter::Reallocate(size_t capacity) {
  auto buffer = std::make_unique_for_overwrite<char16_t[]>(capacity);
  if (FLength > 0) std::memcpy(buffer.get(), FBuffer.get(), FLength * sizeof(char16_t));
  FBuffer = std::move(buffer);
  FBufferLength = capacity;
}

void TStringWriter::Reserve(size_t needed) {
  const size_t wanted = StepCapacity(needed);
  if (wanted <= FBufferLength) return;
  // Growing by a fixed step alone would copy the text once per step, which
  // is quadratic for long texts; doubling keeps appends amortised O(1).
  const size_t step = size_t(FMallocSize);
  const size_t doubled = (FBufferLength * 2 + step - 1) / step * step;
  Reallocate(std::max(wanted, doubled));
}

void TStringWriter::Init() {
  FLength = 0;
  const size_t capacity = StepCapacity(0);
  if (capacity != FBufferLength || !FBuffer) Reallocate(capacity);
}

void TStringWriter::Add(std::u16string_view text) {
  if (text.empty()) return;
  // The text may be a view of this very buffer, which growing frees.
  const char16_t* begin = FBuffer.get();
  const bool own = std::less_equal<const char16_t*>()(begin, text.data()) &&
                   std::less<const char16_t*>()(text.data(), begin + FLength);
  const size_t offset = own ? size_t(text.data() - begin) : 0;
  Reserve(FLength + text.size());
  const char16_t* src = own ? FBuffer.get() + offset : text.data();
  std::memcpy(FBuffer.get() + FLength, src, text.size() * sizeof(char16_t));
  FLength += text.size();
}

void TStringWriter::Add(char16_t c) {
  Reserve(FLength + 1);
  FBuffer[FLength++] = c;
}

}  // namespace kel
