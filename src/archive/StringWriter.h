// TStringWriter: an append-only UTF-16 buffer for building long texts piece
// by piece.
//
// The capacity is always a multiple of the growth step (MallocStretchSize,
// 64 unless set): for a needed length n it is at least
// step * ((n + 4) div step + 1).  When the buffer has to grow it at least
// doubles, so any sequence of appends costs linear time overall however
// small the step; Init gives the memory back down to one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kel {

class TStringWriter {
 public:
  static constexpr int32_t DefaultStretchSize = 64;

  TStringWriter();
  explicit TStringWriter(int32_t mallocStretchSize);

  // Empties the text and shrinks the buffer to the minimum for the step.
  void Init();
  void Add(std::u16string_view text);
  void Add(char16_t c);

  // The text written so far.
  std::u16string Buffer() const { return std::u16string(View()); }
  std::u16string_view View() const { return {FBuffer.get(), FLength}; }
  size_t Length() const { return FLength; }
  // Characters the buffer holds without growing.
  size_t Capacity() const { return FBufferLength; }

  int32_t MallocStretchSize() const { return FMallocSize; }
  // The step must be at least 1; a smaller one is refused (false) and the
  // step stays as it was.  Takes effect at the next growth or Init.
  bool SetMallocStretchSize(int32_t step);

 private:
  // The capacity the step rule asks for to hold n characters.
  size_t StepCapacity(size_t n) const;
  void Reallocate(size_t capacity);
  void Reserve(size_t needed);

  std::unique_ptr<char16_t[]> FBuffer;
  size_t FBufferLength = 0;  // capacity in characters
  size_t FLength = 0;        // characters used
  int32_t FMallocSize = DefaultStretchSize;
};

}  // namespace kel
