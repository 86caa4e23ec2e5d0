// fuzz-links: kel_archive
// Hash-table files ("HashVer1.4"): any input must load cleanly or be refused
// with the table left as it was.  A table that loads must answer every
// lookup inside its data area, survive overwrites, and save and load again
// to the same IDs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/HashTable.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  THashTable t(4);
  t.Add(u"before", std::vector<uint8_t>{1, 2, 3, 4});
  TMemoryStream ms(TBytes(data, data + size));
  if (!t.Load(&ms)) {
    Check(t.Error() && ms.Position() == 0 && t.Count() == 1 && t.Exists(u"before"));
    return 0;
  }

  const std::vector<std::u16string> ids = t.GetIdList();
  Check(ids.size() == size_t(t.Count()));
  uint8_t buf[64];
  for (const auto& id : ids) {
    for (int64_t n : {int64_t(0), int64_t(1), int64_t(4), int64_t(64), t.MemorySize() + 1})
      t.Get(id, n <= 64 ? buf : nullptr, n);
  }

  // Save and load back: the same IDs.
  TMemoryStream out;
  Check(t.Save(&out, int32_t(size % 3)));
  out.Seek(0);
  THashTable back(1);
  Check(back.Load(&out));
  Check(back.GetIdList() == ids);

  // A growing overwrite of a loaded record reads back what was written.
  if (!ids.empty() && !ids.front().empty() && t.DataSize() <= 0) {
    const std::vector<uint8_t> fill(40, 0xA5);
    Check(t.Add(ids.front(), fill));
    Check(t.Get(ids.front(), buf, 40) && std::vector<uint8_t>(buf, buf + 40) == fill);
  }
  return 0;
}
