/*
 * Stores log records in fixed-size blocks owned by FBlocks and keeps their order as pointers in
 * FOrder. Init and Clear empty the order but keep the blocks, so Add refills the same slots. Init
 * also periodically frees the blocks beyond the peak count.
 */
#include "graphics/DrawLogStack.h"

#include <algorithm>

namespace kel {

TDrawLogStack::TDrawLogStack(int32_t cellLength, int32_t capacity, int32_t compactionCount)
    : FCellLength(std::max(cellLength, 64)),
      FMaxDataCount(std::clamp(capacity, 1, MaxCapacity)),
      FCompactionCount(std::clamp(compactionCount, 1, MaxCompactionCount)) {}

void TDrawLogStack::Init() {
  FDataCountMaxValue = std::max(FDataCountMaxValue, Count());
  FOrder.clear();
  if (++FCompactionIndex >= FCompactionCount) {
    FCompactionIndex = 0;
    // One block beyond the peak is kept, e.g. a peak of 130 with 64 records per block keeps 3.
    const size_t keep = size_t(FDataCountMaxValue / FCellLength + 1);
    if (FBlocks.size() > keep) FBlocks.resize(keep);
    FDataCountMaxValue = 0;
  }
}

bool TDrawLogStack::Add(const TDrawLog& r) {
  const int32_t n = Count();
  if (n >= FMaxDataCount) return false;
  const size_t block = size_t(n / FCellLength);
  // Counts rise by one at a time, so a new block is needed only when block equals the block count.
  // Blocks never move, which keeps the pointers in FOrder valid.
  if (block >= FBlocks.size()) FBlocks.push_back(std::make_unique<TDrawLog[]>(size_t(FCellLength)));
  TDrawLog* slot = &FBlocks[block][size_t(n % FCellLength)];
  *slot = r;
  FOrder.push_back(slot);
  return true;
}

void TDrawLogStack::Sort() {
  std::stable_sort(FOrder.begin(), FOrder.end(), [](const TDrawLog* a, const TDrawLog* b) {
    if (a->Cmp.PriZ != b->Cmp.PriZ) return a->Cmp.PriZ < b->Cmp.PriZ;
    if (a->Cmp.PosZ != b->Cmp.PosZ) return a->Cmp.PosZ > b->Cmp.PosZ;
    return a->Cmp.IdxZ < b->Cmp.IdxZ;
  });
}

bool TDrawLogStack::SameAs(const TDrawLogStack& other) const {
  if (Count() != other.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!(Get(i).Cmp == other.Get(i).Cmp)) return false;
  return true;
}

}  // namespace kel
