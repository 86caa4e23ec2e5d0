/*
 * Keeps named save containers in a vector, each with an add counter that decides which entry is
 * oldest when the limit trims the list. Add refills or appends, Delete and Search find entries by
 * case-insensitive name, and SaveToStream and LoadFromStream carry the record and entries into a
 * game save.
 */
#include "save/KelStackSaveData.h"

#include <algorithm>
#include <numeric>

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "save/SaveDate.h"

namespace kel {

// The clock defaults to SaveDateNow; Add stamps each entry with it.
TKelStackSaveData::TKelStackSaveData() : Now(SaveDateNow) { Init(); }

void TKelStackSaveData::Init() {
  SaveData = TKelStackSaveDataRecord{};
  FList.clear();
}

bool TKelStackSaveData::Add(std::u16string_view s, const TMemoryStream& ss) {
  if (s.empty()) return false;
  auto data = std::make_unique<TMemoryStream>(ss.Data());
  const int32_t i = Search(s);
  if (i >= 0) {
    TKelStackSaveDataData& e = FList[size_t(i)];
    e.name = std::u16string(s);
    e.date = Now();
    // A refilled entry gets a fresh counter value and so becomes the newest; its name takes the
    // case of s.
    e.order = ++FCounter;
    e.data = std::move(data);
    return true;
  }
  FList.push_back(TKelStackSaveDataData{std::u16string(s), Now(), ++FCounter, std::move(data)});
  // The limit is applied only on append, since a refill does not change the count.
  RefreshLimit();
  return true;
}

bool TKelStackSaveData::Delete(int32_t n) {
  if (n < 0 || n >= Count()) return false;
  FList.erase(FList.begin() + n);
  return true;
}

// A name that is not found gives -1, which Delete rejects.
bool TKelStackSaveData::Delete(std::u16string_view s) { return Delete(Search(s)); }

int32_t TKelStackSaveData::Search(std::u16string_view s) const {
  for (size_t i = 0; i < FList.size(); ++i) {
    if (SameText(FList[i].name, s)) return static_cast<int32_t>(i);
  }
  return -1;
}

void TKelStackSaveData::SetLimit(int32_t lim) { SaveData.Limit = lim < 0 ? 0 : lim; }

void TKelStackSaveData::RefreshLimit() {
  if (SaveData.Limit <= 0) return;
  // Each pass removes the smallest counter: with Limit 2 and counters 5, 3, 7, the entry with 3
  // goes.
  while (FList.size() > size_t(SaveData.Limit)) {
    const auto oldest = std::min_element(FList.begin(), FList.end(),
                                         [](const auto& a, const auto& b) { return a.order < b.order; });
    FList.erase(oldest);
  }
}

void TKelStackSaveData::SaveToStream(TBinaryWriter& w, bool SaveDisable) const {
  w.I32(StackSaveFormatVersion);
  w.I32(SaveData.Limit);
  w.Bytes(SaveData.reserved.data(), SaveData.reserved.size());
  // With saving disabled, the record is still written, then a zero count, so the reader finds an
  // empty stack.
  if (SaveDisable) {
    w.I32(0);
    return;
  }
  w.I32(Count());
  for (const auto& e : FList) {
    SaveString(w, e.name);
    w.F64(e.date);
    const size_t n = e.data ? e.data->Size() : 0;
    w.I32(static_cast<int32_t>(n));
    if (n) w.Bytes(e.data->View());
  }
}

bool TKelStackSaveData::LoadFromStream(TBinaryReader& r) {
  const size_t start = r.Position();
  auto refuse = [&] {
    r.Seek(start);
    return false;
  };
  TKelStackSaveDataRecord rec;
  rec.FormatVersion = r.I32();
  rec.Limit = r.I32();
  r.Bytes(rec.reserved.data(), rec.reserved.size());
  const int32_t count = r.I32();
  // The smallest entry: an empty name record, the date and the size.
  constexpr size_t MinEntry = 2 + 8 + 4;
  // Bounds count by the bytes left before allocating: with 140 bytes left, at most 10 entries are
  // accepted.
  if (!r.Ok() || count < 0 || size_t(count) > r.Remaining() / MinEntry) return refuse();
  std::vector<TKelStackSaveDataData> list(static_cast<size_t>(count));
  for (auto& e : list) {
    e.name = LoadString(r);
    e.date = r.F64();
    const int32_t n = r.I32();
    if (!r.Ok() || n < 0 || size_t(n) > r.Remaining()) return refuse();
    const auto bytes = r.View(size_t(n));
    e.data = std::make_unique<TMemoryStream>(TBytes(bytes.begin(), bytes.end()));
  }
  if (!r.Ok()) return refuse();

  // Rank the loaded entries by date, equal dates in list order, below
  // every entry added from now on.
  std::vector<size_t> rank(list.size());
  std::iota(rank.begin(), rank.end(), size_t{0});
  std::stable_sort(rank.begin(), rank.end(), [&](size_t a, size_t b) { return list[a].date < list[b].date; });
  FCounter = 0;
  // Orders run 1..count and FCounter continues from count, so each later Add ranks newer than
  // every loaded entry.
  for (size_t i : rank) list[i].order = ++FCounter;

  SaveData = rec;
  // Loaded entries are not trimmed to the limit here; that happens on the next append or
  // RefreshLimit.
  if (SaveData.Limit < 0) SaveData.Limit = 0;
  FList = std::move(list);
  return true;
}

}  // namespace kel
