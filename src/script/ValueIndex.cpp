/*
 * Keeps a table of TValue frames indexed from 0, created on demand. FValueCount is one past the
 * highest used index, and the storage is rounded up to multiples of 16. Saving writes a tagged
 * block holding the frame count followed by each frame. Loading reads into a fresh index and swaps
 * it in only when every frame has been read, then lets the new frames restore their objects.
 */
#include "script/ValueIndex.h"

#include <cstring>
#include <utility>

#include "archive/TextUtil.h"

namespace kel {

TValueIndex::TValueIndex(const TValueArrayEventSet* events, const TValueErrorEvent* onError)
    : FEventSet(events), FOnError(onError) {}

// Runs each frame's Init before the frames are freed.
TValueIndex::~TValueIndex() { Init(); }

void TValueIndex::Init() {
  for (auto& f : FValue)
    if (f) f->Init();
  FValue.clear();
  FValueCount = 0;
  FDeleteArrayCount = 0;
}

// Returns nullptr outside [0, MaxFrames). Example: index 20 on an empty table gives count 21 and
// storage of 32 slots.
TValue* TValueIndex::CreateFrame(int32_t index) {
  if (index < 0 || index >= MaxFrames) return nullptr;
  if (index >= FValueCount) {
    FValueCount = index + 1;
    if (size_t(FValueCount) > FValue.size()) FValue.resize(size_t((FValueCount + 15) / 16 * 16));
  }
  auto& f = FValue[size_t(index)];
  if (!f) f = std::make_unique<TValue>(index, FEventSet, FOnError);
  return f.get();
}

// An index of -1 or lower resets every frame. Frames above the index are reset but stay allocated.
void TValueIndex::DeleteUpperIndex(int32_t index) {
  if (index < -1) index = -1;
  for (int32_t i = index + 1; i < FValueCount; ++i)
    if (FValue[size_t(i)]) FValue[size_t(i)]->Init();
  if (index + 1 < FValueCount) FValueCount = index + 1;
  // Storage is trimmed only on every fourth call, down to the count rounded up to 16.
  FDeleteArrayCount = (FDeleteArrayCount + 1) % 4;
  if (FDeleteArrayCount == 0) {
    const size_t keep = size_t((FValueCount + 15) / 16 * 16);
    if (FValue.size() > keep) FValue.resize(keep);
  }
}

void TValueIndex::Report(std::string_view key, const std::u16string& context) const {
  if (FOnError && *FOnError) (*FOnError)(key, context);
}

// Layout: tag, reserved int32 0, count, then for each frame either 0 for an empty frame or its
// WriteStore data.
bool TValueIndex::WriteFrames(TMemoryStream& ss, std::u16string& tooLong) const {
  TBinaryWriter w(ss);
  w.Bytes(Tag, sizeof Tag);
  w.I32(0);
  w.I32(FValueCount);
  for (int32_t i = 0; i < FValueCount; ++i) {
    const TValue* f = FValue[size_t(i)].get();
    if (!f) {
      w.I32(0);
      continue;
    }
    if (!f->WriteStore(ss, tooLong)) return false;
  }
  return true;
}

// Writing to a separate block means ss receives nothing when a string is too long.
bool TValueIndex::SaveToStream(TMemoryStream& ss) {
  TMemoryStream block;
  std::u16string tooLong;
  if (!WriteFrames(block, tooLong)) {
    Report("script_savestringtoolong", tooLong);
    return false;
  }
  ss.Write(block.Data().data(), block.Size());
  return true;
}

bool TValueIndex::ReadFrames(TValueStreamReader& r) {
  TBinaryReader& br = r.Reader();
  char tag[sizeof Tag] = {};
  br.Bytes(tag, sizeof tag);
  br.I32();  // reserved
  const int32_t count = br.I32();
  // Only the name is checked: the two bytes after it are padding.
  if (!br.Ok() || std::memcmp(tag, Tag, 6) != 0 || count < 0 || count > MaxFrames ||
      size_t(count) > br.Remaining() / 4) {
    br.Fail();
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t variables = br.I32();
    // Bounds the variable count by the bytes still available, before any frame is touched.
    if (!br.Ok() || variables < 0 || size_t(variables) > br.Remaining() / TValue::MinSavedVariable) {
      br.Fail();
      return false;
    }
    // Empty frames stay unallocated until used.
    if (variables > 0 && !Frame(i, true)->ReadVariables(r, variables)) return false;
  }
  // Counts are set only after every frame has been read.
  FValueCount = count;
  if (size_t(FValueCount) > FValue.size()) FValue.resize(size_t((FValueCount + 15) / 16 * 16));
  return true;
}

// FDeleteArrayCount is not swapped.
void TValueIndex::SwapData(TValueIndex& other) {
  FValue.swap(other.FValue);
  std::swap(FValueCount, other.FValueCount);
}

void TValueIndex::RestoreObjects() {
  for (int32_t i = 0; i < FValueCount; ++i)
    if (FValue[size_t(i)]) FValue[size_t(i)]->RestoreObjects();
}

// Reads into a separate index, so a failure leaves this one unchanged.
bool TValueIndex::LoadFromStream(TMemoryStream& ss) {
  TValueStreamReader r(ss);
  TValueIndex loaded(FEventSet, FOnError);
  if (!loaded.ReadFrames(r)) {
    // The error report gives the reader's byte position at the point of failure.
    Report("script_calcloaderror", u"(byte " + IntToU16(int64_t(r.Position())) + u")");
    r.Rollback();
    return false;
  }
  r.Commit();
  SwapData(loaded);
  loaded.Init();  // the old frames and their objects
  // Runs only on the newly swapped-in frames.
  RestoreObjects();
  return true;
}

}  // namespace kel
