/*
 * Saves and loads the call stack as nested records, a thread holding routines and a routine
 * holding blocks. Each routine keeps its blocks in a vector whose slots outlive pops, with a count
 * of skipping blocks kept in step by every push, pop and state change. Loading bounds each element
 * count by the bytes left, and the thread swaps in its new routine list only at the end.
 */
#include "script/ScriptStack.h"

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"

namespace kel {

namespace {

constexpr char kThreadMarker[8] = {'t', 'h', 'r', 'e', 'a', 'd', 0, 0};
constexpr char kRoutineMarker[8] = {'r', 'o', 'u', 't', 'i', 'n', 'e', 0};

// Smallest saved block and routine, used to bound counts before allocating.
constexpr size_t kMinBlockBytes = 4 + 4 + 4 + 1 + 4 + 4 + 8 * 4;
// Sums to 106 bytes, counting each string record as 4 bytes; kMinBlockBytes likewise sums to 53.
constexpr size_t kMinRoutineBytes = 8 + 4 + 16 * 4 + 1 + 12 + 3 * 4 + 1 + 4;

template <size_t N>
bool SaveStrings(TBinaryWriter& w, const std::array<std::u16string, N>& a) {
  bool ok = true;
  // SaveString is called before ok is tested, so every string is written even after one fails, and
  // the stream keeps its full layout.
  for (const auto& s : a) ok = SaveString(w, s) && ok;
  return ok;
}

template <size_t N>
void LoadStrings(TBinaryReader& r, std::array<std::u16string, N>& a) {
  // No per-string check: callers test r.Ok() once after the whole record.
  for (auto& s : a) s = LoadString(r);
}

template <size_t N>
void SaveInts(TBinaryWriter& w, const std::array<int32_t, N>& a) {
  for (int32_t v : a) w.I32(v);
}

template <size_t N>
void LoadInts(TBinaryReader& r, std::array<int32_t, N>& a) {
  for (auto& v : a) v = r.I32();
}

}  // namespace

// ---------------------------------------------------------------- block

bool TScriptBlock::SaveToStream(TBinaryWriter& w) const {
  w.I32(kScriptStackVersion);
  bool ok = SaveString(w, FSrcFile);
  ok = SaveString(w, FLabelName) && ok;
  w.U8(State);
  w.I32(Line);
  w.I32(Pos);
  return SaveStrings(w, Option) && ok;
}

bool TScriptBlock::LoadFromStream(TBinaryReader& r) {
  *this = TScriptBlock{};
  // Older records are refused; a newer version number is read with this layout.
  if (r.I32() < kScriptStackVersion) return false;
  FSrcFile = LoadString(r);
  FLabelName = LoadString(r);
  const uint8_t state = r.U8();
  Line = r.I32();
  Pos = r.I32();
  LoadStrings(r, Option);
  // The state byte is range-checked before the enum cast, and only after every field has been
  // read.
  if (!r.Ok() || state >= kScriptBlockStateCount) return false;
  State = TScriptBlockState(state);
  return true;
}

// ---------------------------------------------------------------- routine

void TScriptRoutine::Init() {
  FCount = 0;  // the block storage stays for reuse
  FSkipCount = 0;
  ScopeInit();
  State = ssPlay;
  WaitTime = SkipTime = Channel = 0;
  JumpLabel.clear();
  EventLabel.clear();
  EventName.clear();
  ResultRecord.reset();
}

void TScriptRoutine::ScopeInit() {
  for (auto& s : Scope) s.clear();
}

TScriptBlock* TScriptRoutine::Push(TScriptBlockState state) {
  if (FCount >= kMaxScriptBlocks) return nullptr;
  // Storage grows only when every slot is in use; otherwise the slot above the top is reused, and
  // its label and file keep their old text.
  if (size_t(FCount) == FBlocks.size()) FBlocks.emplace_back();
  TScriptBlock& b = FBlocks[size_t(FCount++)];
  for (auto& o : b.Option) o.clear();
  b.Compiled = {};
  b.SelectorKind = 0;
  b.Line = b.Pos = 0;
  b.State = state;
  // Counting skipping blocks here lets Skipping() answer without scanning the stack.
  if (IsSkipping(state)) ++FSkipCount;
  return &b;
}

bool TScriptRoutine::Add(TScriptBlock block) {
  // Pushing in block.State counts the block for the skip count; the move below keeps that state,
  // so the count stays right.
  TScriptBlock* b = Push(block.State);
  if (!b) return false;
  *b = std::move(block);
  return true;
}

bool TScriptRoutine::Delete(int32_t n) {
  // For example, with 5 blocks Delete(2) pops two, leaving blocks 0..2.
  if (n < 0 || n >= Count()) return false;
  while (Count() > n + 1) Pop();
  return true;
}

void TScriptRoutine::Pop() {
  if (FCount == 0) return;
  if (IsSkipping(FBlocks[size_t(FCount - 1)].State)) --FSkipCount;
  --FCount;
}

void TScriptRoutine::SetState(int32_t i, TScriptBlockState s) {
  TScriptBlock& b = FBlocks[size_t(i)];
  // For example, rsIfThen to rsIfSkip adds 1 - 0 = 1; rsIfSkip back to rsIfThen subtracts 1.
  FSkipCount += int32_t(IsSkipping(s)) - int32_t(IsSkipping(b.State));
  b.State = s;
}

int32_t TScriptRoutine::Serch(TScriptBlockState s) const {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (FBlocks[size_t(i)].State == s) return i;
  return -1;
}

// Any earlier record is released.
void TScriptRoutine::MakeResult() { ResultRecord = std::make_unique<TScriptRoutineResult>(); }

bool TScriptRoutine::SaveToStream(TBinaryWriter& w) const {
  w.Bytes(kRoutineMarker, 8);
  w.I32(kScriptStackVersion);
  bool ok = SaveStrings(w, Scope);
  w.U8(State);
  w.I32(WaitTime);
  w.I32(SkipTime);
  w.I32(Channel);
  ok = SaveString(w, JumpLabel) && ok;
  ok = SaveString(w, EventLabel) && ok;
  ok = SaveString(w, EventName) && ok;
  w.U8(ResultRecord ? 1 : 0);
  if (const TScriptRoutineResult* res = ResultRecord.get()) {
    SaveInts(w, res->ResultInt);
    ok = SaveStrings(w, res->ResultStr) && ok;
    ok = SaveStrings(w, res->ResultObj) && ok;
    ok = SaveString(w, res->ResultBtn) && ok;
    SaveInts(w, res->ResultBtnInt);
    ok = SaveStrings(w, res->ResultBtnStr) && ok;
    w.I32(res->ResultClkInt);
    w.I32(res->ResultStopInt);
    SaveInts(w, res->ResultSubInt);
    ok = SaveStrings(w, res->ResultSubStr) && ok;
  }
  w.I32(Count());
  for (int32_t i = 0; i < FCount; ++i) ok = FBlocks[size_t(i)].SaveToStream(w) && ok;
  return ok;
}

bool TScriptRoutine::LoadFromStream(TBinaryReader& r) {
  Init();
  r.Skip(8);  // marker, not checked
  if (r.I32() < kScriptStackVersion) return false;
  LoadStrings(r, Scope);
  // Scope names are lower-cased on load, whatever case the save holds.
  for (auto& s : Scope) s = LowerAscii(s);
  const uint8_t state = r.U8();
  WaitTime = r.I32();
  SkipTime = r.I32();
  Channel = r.I32();
  JumpLabel = LoadString(r);
  EventLabel = LoadString(r);
  EventName = LoadString(r);
  if (r.U8() != 0) {
    auto res = std::make_unique<TScriptRoutineResult>();
    LoadInts(r, res->ResultInt);
    LoadStrings(r, res->ResultStr);
    LoadStrings(r, res->ResultObj);
    res->ResultBtn = LoadString(r);
    LoadInts(r, res->ResultBtnInt);
    LoadStrings(r, res->ResultBtnStr);
    res->ResultClkInt = r.I32();
    res->ResultStopInt = r.I32();
    LoadInts(r, res->ResultSubInt);
    LoadStrings(r, res->ResultSubStr);
    ResultRecord = std::move(res);
  }
  const int32_t count = r.I32();
  // The count is checked against the bytes left before any block is read: with 530 bytes left at
  // most 530 / 53 = 10 blocks are accepted, so a damaged count cannot start a long loop.
  if (!r.Ok() || state >= kScriptStateCount || count < 0 || count > kMaxScriptBlocks ||
      size_t(count) > r.Remaining() / kMinBlockBytes)
    return false;
  State = TScriptState(state);
  for (int32_t i = 0; i < count; ++i) {
    TScriptBlock b;
    if (!b.LoadFromStream(r)) return false;
    // Cannot fail: count is at most kMaxScriptBlocks and Init emptied the routine.
    Add(std::move(b));
  }
  return r.Ok();
}

// ---------------------------------------------------------------- thread

TScriptRoutine* TScriptThread::Add() {
  if (FRoutines.size() >= size_t(kMaxScriptRoutines)) return nullptr;
  if (FFree.empty()) {
    FRoutines.push_back(std::make_unique<TScriptRoutine>());
  } else {
    FRoutines.push_back(std::move(FFree.back()));
    FFree.pop_back();
    // A reused routine is reset here; Delete moved it to the free list with its old state.
    FRoutines.back()->Init();
  }
  return FRoutines.back().get();
}

bool TScriptThread::Delete(int32_t n) {
  if (n < 0 || n >= Count()) return false;
  while (FRoutines.size() > size_t(n) + 1) {
    // At most MaxFree routines are kept; the rest are destroyed by pop_back.
    if (FFree.size() < MaxFree) FFree.push_back(std::move(FRoutines.back()));
    FRoutines.pop_back();
  }
  return true;
}

int32_t TScriptThread::Serch(std::u16string_view name) const {
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TScriptRoutine& r = Routine(i);
    // Routines with no blocks are passed over; a routine is found by the label of its bottom
    // block.
    if (r.Count() > 0 && SameText(r.Block(0).FLabelName, name)) return i;
  }
  return -1;
}

std::u16string TScriptThread::GetEventName() const {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (!Routine(i).EventName.empty()) return Routine(i).EventName;
  return {};
}

bool TScriptThread::SaveToStream(TBinaryWriter& w) const {
  w.Bytes(kThreadMarker, 8);
  w.I32(kScriptStackVersion);
  w.I32(Count());
  bool ok = true;
  for (const auto& r : FRoutines) ok = r->SaveToStream(w) && ok;
  return ok;
}

bool TScriptThread::LoadFromStream(TBinaryReader& r) {
  r.Skip(8);  // marker, not checked
  const int32_t version = r.I32();
  const int32_t count = r.I32();
  // A count is refused when fewer than count * 106 bytes remain.
  if (!r.Ok() || version < kScriptStackVersion || count < 0 || count > kMaxScriptRoutines ||
      size_t(count) > r.Remaining() / kMinRoutineBytes)
    return false;
  std::vector<std::unique_ptr<TScriptRoutine>> routines;
  routines.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    auto routine = std::make_unique<TScriptRoutine>();
    if (!routine->LoadFromStream(r)) return false;
    routines.push_back(std::move(routine));
  }
  // The running routines are replaced only here, after every routine loaded; the name and the free
  // list are left as they were.
  FRoutines = std::move(routines);
  return true;
}

}  // namespace kel
