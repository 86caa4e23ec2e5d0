// TValueIndex: the local frames of one interpreter, one store per routine
// depth.  Frames appear on first use of a depth; leaving a routine empties
// every frame above it.
//
// Saved form: 8 bytes "ValIdx" and two zero bytes, int32 0, int32 frame
// count, then every frame's store (see Value.h; a frame never used is an
// empty store).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  TValue* Frame(int32_t index, bool create) {
    if (!create) return index >= 0 && index < FValueCount ? FValue[size_t(index)].get() : nullptr;
    return CreateFrame(index);
  }
  // Empties the frames above index; the frame count becomes index + 1 (at
  // most).  Every fourth call also releases the allocation above the next
  // multiple of 16.
  void DeleteUpperIndex(int32_t index);

  // Writes the frames at the stream's position.  False when a text does not
  // fit a string record: reported ("script_savestringtoolong"), nothing
  // written.
  bool SaveToStream(TMemoryStream& ss);
  // Replaces every frame with the saved ones.  A damaged block changes
  // nothing: reported ("script_calcloaderror"), false, the stream's
  // position unchanged.
  bool LoadFromStream(TMemoryStream& ss);

  // The steps of a load (see TValue): WriteFrames, ReadFrames into this
  // empty frame set, SwapData, RestoreObjects.
  bool WriteFrames(TMemoryStream& ss, std::u16string& tooLong) const;
  bool ReadFrames(TValueStreamReader& r);
  void SwapData(TValueIndex& other);
  void RestoreObjects();

  static constexpr char Tag[8] = {'V', 'a', 'l', 'I', 'd', 'x', 0, 0};

  int32_t ValueCount() const { return FValueCount; }
  int32_t ValueArrayCount() const { return int32_t(FValue.size()); }

 private:
  TValue* CreateFrame(int32_t index);
  void Report(std::string_view key, const std::u16string& context) const;

  const TValueArrayEventSet* FEventSet;
  const TValueErrorEvent* FOnError;
  std::vector<std::unique_ptr<TValue>> FValue;  // allocated frames; null until first used
  int32_t FValueCount = 0;
  int32_t FDeleteArrayCount = 0;
};

}  // namespace kel
