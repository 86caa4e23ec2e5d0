// The call stack of one interpreter.
//
// A thread is a stack of routines (one per active subroutine call); a routine
// is a stack of blocks (open if / case / for structures) whose bottom block
// (rsSub) records where the routine returns to in its caller.  None of this
// is an operating-system thread: everything runs on the main thread.
//
// Saved form (little-endian, strings as UTF-16 string records):
//   thread   "thread\0\0", int32 10, int32 routine count, routines
//   routine  "routine\0", int32 10, 16 scope names, state byte, WaitTime,
//            SkipTime, Channel, JumpLabel, EventLabel, EventName, result
//            flag byte [result backup], int32 block count, blocks
//   block    int32 10, file, label, state byte, Line, Pos, 8 option texts
// Loading reads into new objects and replaces the stack only when the whole
// thread was read, so a damaged save leaves the running stack untouched.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"
#include "script/KelCalculation.h"

namespace kel {

// What a routine is doing.
enum TScriptState : uint8_t {
  ssPlay, ssStopBrk, ssStop, ssWait, ssClick, ssTimer, ssSndTimer, ssMessage, ssScroll, ssButton, ssWave
};
constexpr uint8_t kScriptStateCount = 11;

// What a block is doing.  rsIfSkip and above skip statements.
enum TScriptBlockState : uint8_t {
  rsNone, rsSub, rsIfThen, rsForThen, rsSwitchThen, rsIfSkip, rsIfElse, rsForSkip, rsForBreak, rsForContinue,
  rsSwitchSkip, rsSwitchElse
};
constexpr uint8_t kScriptBlockStateCount = 12;
inline bool IsSkipping(TScriptBlockState s) { return s >= rsIfSkip; }

// Blocks per routine and routines per thread.
constexpr int32_t kMaxScriptBlocks = 1024;
constexpr int32_t kMaxScriptRoutines = 1024;
constexpr int32_t kScriptStackVersion = 10;

// One open control structure, or the bottom frame of a routine.
// Labels and files compare ignoring ASCII case wherever blocks are searched.
struct TScriptBlock {
  std::u16string FLabelName;
  std::u16string FSrcFile;
  std::array<std::u16string, 8> Option;
  TScriptBlockState State = rsNone;
  int32_t Line = 0;
  int32_t Pos = 0;
  // What a loop's condition and step compiled to (not saved).
  std::array<TKelCalculation::TCompiledSlot, 2> Compiled{};
  // A case block's selector (Option[0]) as read once (not saved):
  // SelectorKind 0 not read yet, 1 an integer, 2 a text.
  uint8_t SelectorKind = 0;
  int32_t SelectorInt = 0;

  // False when a text does not fit a string record (nothing meaningful is
  // written then; the caller abandons the stream).
  bool SaveToStream(TBinaryWriter& w) const;
  bool LoadFromStream(TBinaryReader& r);
};

// The result variables a '\subr' call saves and restores on return.
struct TScriptRoutineResult {
  std::array<int32_t, 16> ResultInt{};
  std::array<std::u16string, 16> ResultStr, ResultObj;
  std::u16string ResultBtn;
  std::array<int32_t, 4> ResultBtnInt{};
  std::array<std::u16string, 4> ResultBtnStr;
  int32_t ResultClkInt = 0;
  int32_t ResultStopInt = 0;
  std::array<int32_t, 4> ResultSubInt{};
  std::array<std::u16string, 4> ResultSubStr;
};

// One activation of a subroutine.
class TScriptRoutine {
 public:
  std::array<std::u16string, 16> Scope;  // lower-cased object names
  TScriptState State = ssPlay;
  int32_t WaitTime = 0;
  int32_t SkipTime = 0;
  std::u16string JumpLabel;
  int32_t Channel = 0;
  std::u16string EventLabel;
  std::u16string EventName;
  std::unique_ptr<TScriptRoutineResult> ResultRecord;  // set by MakeResult

  void Init();
  void ScopeInit();
  // Pushes a block; false (the block is not added) when it would be block
  // number 1025.
  bool Add(TScriptBlock block);
  // Pushes a block in state s with no options and position 0, for the
  // caller to fill in (its names may hold old text); null when it would be
  // block number 1025.
  TScriptBlock* Push(TScriptBlockState s);
  // Keeps blocks 0..n; false when n is outside the list.
  bool Delete(int32_t n);
  // Index of the topmost block in state s, or -1.
  int32_t Serch(TScriptBlockState s) const;
  // Whether any block skips statements.
  bool Skipping() const { return FSkipCount > 0; }
  void MakeResult();

  int32_t Count() const { return FCount; }
  TScriptBlock& Block(int32_t i) { return FBlocks[size_t(i)]; }
  const TScriptBlock& Block(int32_t i) const { return FBlocks[size_t(i)]; }
  TScriptBlock& Top() { return FBlocks[size_t(FCount - 1)]; }
  // Changes a block's state, keeping the skip count in step.
  void SetState(int32_t i, TScriptBlockState s);
  void Pop();

  bool SaveToStream(TBinaryWriter& w) const;
  bool LoadFromStream(TBinaryReader& r);

 private:
  // Blocks 0 .. FCount - 1 are in use; the ones above keep their storage.
  std::vector<TScriptBlock> FBlocks;
  int32_t FCount = 0;
  int32_t FSkipCount = 0;
};

// The call stack.
class TScriptThread {
 public:
  explicit TScriptThread(std::u16string name = {}) : FName(std::move(name)) {}

  const std::u16string& Name() const { return FName; }
  void Init() { FRoutines.clear(); }
  // Pushes an empty routine; null when it would be routine number 1025.
  TScriptRoutine* Add();
  // Keeps routines 0..n; false when n is outside the list.
  bool Delete(int32_t n);
  // From the top down, the first routine whose bottom block's label equals
  // name ignoring case; -1 when none.
  int32_t Serch(std::u16string_view name) const;
  // From the top down, the first non-empty EventName.
  std::u16string GetEventName() const;

  int32_t Count() const { return int32_t(FRoutines.size()); }
  TScriptRoutine& Routine(int32_t i) { return *FRoutines[size_t(i)]; }
  const TScriptRoutine& Routine(int32_t i) const { return *FRoutines[size_t(i)]; }
  TScriptRoutine& Top() { return *FRoutines.back(); }
  const TScriptRoutine& Top() const { return *FRoutines.back(); }

  bool SaveToStream(TBinaryWriter& w) const;
  // Replaces the stack only when the whole thread was read.
  bool LoadFromStream(TBinaryReader& r);

 private:
  std::u16string FName;
  std::vector<std::unique_ptr<TScriptRoutine>> FRoutines;
  // Routines popped recently, reused by Add so that a call allocates
  // nothing once the stack has been that deep.
  std::vector<std::unique_ptr<TScriptRoutine>> FFree;
  static constexpr size_t MaxFree = 64;
};

}  // namespace kel
