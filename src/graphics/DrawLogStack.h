// TDrawLogStack: the draw log of a frame (or of one band): records kept in
// blocks that are reused from frame to frame, and their order.
//
// Records are allocated a block at a time and reused after Init; every
// CompactionCount calls of Init the blocks beyond the peak use since the
// last compaction are freed.  Sort orders the records by PriZ ascending,
// then PosZ descending, then IdxZ ascending (a stable order, since IdxZ is
// the insertion index).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/DrawLog.h"

namespace kel {

class TDrawLogStack {
 public:
  static constexpr int32_t MaxCapacity = 65536;
  static constexpr int32_t MaxCompactionCount = 61440;

  // cellLength: records per block (at least 64); capacity: most records
  // (at most 65536); compactionCount: Init calls between compactions.
  TDrawLogStack(int32_t cellLength, int32_t capacity, int32_t compactionCount);

  // Empties the log (its blocks stay for reuse).
  void Init();
  // Empties the log without counting towards compaction (a band whose
  // earlier entries an opaque cover hides).
  void Clear() { FOrder.clear(); }
  // Copies r in; false (r dropped) when the log is full.
  bool Add(const TDrawLog& r);
  int32_t Count() const { return int32_t(FOrder.size()); }
  // The n-th record in the current order.
  TDrawLog& Get(int32_t n) { return *FOrder[size_t(n)]; }
  const TDrawLog& Get(int32_t n) const { return *FOrder[size_t(n)]; }
  void Sort();
  // Blocks allocated (for observing reuse and compaction).
  int32_t CellCount() const { return int32_t(FBlocks.size()); }

  // Same entries in the same order, compared field by field.
  bool SameAs(const TDrawLogStack& other) const;

 private:
  int32_t FCellLength;
  int32_t FMaxDataCount;
  int32_t FCompactionCount;
  int32_t FCompactionIndex = 0;
  int32_t FDataCountMaxValue = 0;
  std::vector<std::unique_ptr<TDrawLog[]>> FBlocks;
  std::vector<TDrawLog*> FOrder;  // records in use, in their current order
};

}  // namespace kel
