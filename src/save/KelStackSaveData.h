// TKelStackSaveData: a named in-memory collection of save containers (the
// "mdat" and "tdat" stacks), with an optional limit on the number of
// entries.  Names compare ignoring ASCII case.
//
// Written into game saves as: the 68-byte record (FormatVersion 10, Limit,
// 60 zero bytes); int32 entry count (0 when saving is disabled); per entry
// a plain string record (name), the date (8-byte day count, see
// save/SaveDate.h), int32 size and the container bytes.
//
// Which entry is the oldest is decided by an add counter kept with each
// entry, never by the stored local-time date (clock changes and daylight
// saving can make a newer entry's date the smaller).  Entries read back
// from a stream are ranked by their dates, equal dates in list order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/BinaryStream.h"
#include "save/SaveConstants.h"

namespace kel {

struct TKelStackSaveDataRecord {
  int32_t FormatVersion = 0;
  int32_t Limit = 0;  // 0: no limit
  std::array<uint8_t, StackSaveReservedSize> reserved{};
};

struct TKelStackSaveDataData {
  std::u16string name;
  double date = 0;                      // when it was stored (local time)
  uint64_t order = 0;                   // add counter: larger is newer
  std::unique_ptr<TMemoryStream> data;  // a whole save container
};

class TKelStackSaveData {
 public:
  using TNowFunction = std::function<double()>;

  TKelStackSaveData();

  // Record zeroed, all entries freed, limit 0.
  void Init();
  // Stores a copy of the whole of ss under s: an existing entry of that
  // name is refilled in place (date now, newest), otherwise a new entry is
  // appended and the limit applied.  An empty name fails.
  bool Add(std::u16string_view s, const TMemoryStream& ss);
  // Removes entry n / the entry named s; false when there is none.
  bool Delete(int32_t n);
  bool Delete(std::u16string_view s);
  // The index of the entry named s, or -1.
  int32_t Search(std::u16string_view s) const;
  // Limit := lim (negative: 0).  The entries are trimmed by RefreshLimit.
  void SetLimit(int32_t lim);
  // With a limit, removes the oldest entries until no more than Limit remain.
  void RefreshLimit();

  void SaveToStream(TBinaryWriter& w, bool SaveDisable) const;
  // Reads what SaveToStream wrote; false (the stack unchanged) when a count
  // or size does not fit in what is left or a record is cut short.
  bool LoadFromStream(TBinaryReader& r);

  // Exchanges the whole content (record, entries, counter) with o.
  void Swap(TKelStackSaveData& o) noexcept {
    std::swap(SaveData, o.SaveData);
    FList.swap(o.FList);
    std::swap(FCounter, o.FCounter);
  }

  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  const TKelStackSaveDataData& Item(int32_t n) const { return FList[size_t(n)]; }

  TKelStackSaveDataRecord SaveData;
  // The clock the dates come from (local time now); tests replace it.
  TNowFunction Now;

 private:
  std::vector<TKelStackSaveDataData> FList;
  uint64_t FCounter = 0;
};

}  // namespace kel
