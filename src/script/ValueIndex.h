// TValueIndex: the local frames of one interpreter, one store per routine
// depth.  Frames appear on first use of a depth; leaving a routine empties
// every frame above it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "script/Value.h"

namespace kel {

class TValueIndex {
 public:
  // Frame indices run from 0 to MaxFrames - 1.
  static constexpr int32_t MaxFrames = 65536;

  TValueIndex(const TValueArrayEventSet* events, const TValueErrorEvent* onError);
  ~TValueIndex();
  TValueIndex(const TValueIndex&) = delete;
  TValueIndex& operator=(const TValueIndex&) = delete;

  // Empties every frame; no frame is in use afterwards.
  void Init();
  // The store of frame index; with create, missing frames up to index come
  // into use.  Null when the frame is not in use (or index is outside
  // 0 .. MaxFrames - 1).
  TValue* Frame(int32_t index, bool create);
  // Empties the frames above index; the frame count becomes index + 1 (at
  // most).  Every fourth call also releases the allocation above the next
  // multiple of 16.
  void DeleteUpperIndex(int32_t index);

  int32_t ValueCount() const { return FValueCount; }
  int32_t ValueArrayCount() const { return int32_t(FValue.size()); }

 private:
  const TValueArrayEventSet* FEventSet;
  const TValueErrorEvent* FOnError;
  std::vector<std::unique_ptr<TValue>> FValue;  // allocated frames; null until first used
  int32_t FValueCount = 0;
  int32_t FDeleteArrayCount = 0;
};

}  // namespace kel
