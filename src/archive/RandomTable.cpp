/*
 * Keeps one process-wide table of 32-bit values, generated on first use from a fixed linear
 * congruential sequence and replaceable by the contents of RandomTable.dat. Values are read by
 * index through RandomTableEntry, or in turn through a shared atomic cursor by RandomTableNext.
 * Every fill or regeneration resets the cursor to 0.
 */
#include "archive/RandomTable.h"

#include <array>
#include <atomic>

#include "archive/BinaryStream.h"
#include "archive/FileLoader.h"

namespace kel {
namespace {

struct TTable {
  std::array<uint32_t, RandomTableSize> Values{};
  std::atomic<uint32_t> Cursor{0};

  TTable() { Generate(); }

  void Generate() {
    uint32_t state = RandomTableSeed;
    for (uint32_t& v : Values) {
      state = state * RandomTableMultiplier + 1u;  // wraps mod 2^32 on purpose
      // Each value is the high 32 bits of the state times RandomTableValueMultiplier.
      v = static_cast<uint32_t>((static_cast<uint64_t>(state) * RandomTableValueMultiplier) >> 32);
    }
    Cursor.store(0, std::memory_order_relaxed);
  }
};

TTable& Table() {
  static TTable table;
  return table;
}

}  // namespace

void RandomTableGenerate() { Table().Generate(); }

bool RandomTableFill(std::span<const uint8_t> data) {
  TTable& table = Table();
  if (data.size() != RandomTableFileSize) {
    table.Generate();
    return false;
  }
  TBinaryReader reader(data);
  // Values are read into a local array first, so the table ends up either with the whole file or
  // with the generated sequence, never a mix of the two.
  std::array<uint32_t, RandomTableSize> values{};
  for (uint32_t& v : values) v = reader.U32();
  if (!reader.Ok()) {
    table.Generate();
    return false;
  }
  table.Values = values;
  table.Cursor.store(0, std::memory_order_relaxed);
  return true;
}

bool RandomTableLoad(TFileLoader& loader, std::string* error) {
  if (!loader.FileExists(RandomTableFileName)) {
    RandomTableGenerate();
    // A missing file is no error: the generated table is used and the load succeeds.
    return true;
  }
  const auto bytes = loader.LoadFile(RandomTableFileName);
  if (!bytes) {
    RandomTableGenerate();
    if (error) *error = "RandomTable.dat could not be read; the generated table is used";
    return false;
  }
  if (!RandomTableFill(*bytes)) {
    if (error) {
      *error = "RandomTable.dat holds " + std::to_string(bytes->size()) + " bytes instead of " +
               std::to_string(RandomTableFileSize) + "; the generated table is used";
    }
    return false;
  }
  return true;
}

uint32_t RandomTableEntry(int32_t j) {
  return Table().Values[static_cast<uint32_t>(j) & (RandomTableSize - 1)];
}

uint32_t RandomTableNext() {
  TTable& table = Table();
  // fetch_add returns the old cursor, so after a reset the first call returns entry 1, not entry
  // 0.
  const uint32_t next = (table.Cursor.fetch_add(1, std::memory_order_relaxed) + 1) & (RandomTableSize - 1);
  return table.Values[next];
}

int32_t RandomTableCursor() {
  return static_cast<int32_t>(Table().Cursor.load(std::memory_order_relaxed) & (RandomTableSize - 1));
}

}  // namespace kel
