// fuzz-links: kel_archive
// Pack images ("FilePackVer3.1"): any input must open cleanly or be refused
// with no entries.  A pack that opens must answer every entry number and
// every ID it lists, with the entry's own size or nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/FilePack.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  // The first byte picks the key block (none, or one that changes the code
  // table) and whether the pack is a region after a one-byte host prefix.
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> key;
  if (mode & 1) key.assign(300, uint8_t(mode));
  TBytes image(data + 1, data + size);
  const int64_t begin = (mode & 2) && !image.empty() ? 1 : 0;
  const int64_t end = int64_t(image.size());
  TFilePack p(key, std::move(image), begin, begin == 0 ? 0 : end);
  if (p.Error()) {
    Check(p.Count() == 0 && p.Get(0) == nullptr && !p.ErrorText().empty());
    return 0;
  }
  p.SetCRCCheck((mode & 4) != 0);
  const std::vector<std::u16string> ids = p.GetFileList();
  Check(ids.size() == size_t(p.Count()));
  for (int32_t i = 0; i < p.Count(); ++i) {
    const TFileData& d = p.FileData(i);
    Check(d.Offset >= 0 && d.Length >= 0 && d.Offset + d.Length <= p.DataSize());
    auto s = p.Get(i);
    if (s) Check(int64_t(s->Size()) == d.RestoryLength);
    const int32_t no = p.GetNo(ids[size_t(i)]);
    Check(no >= 0 && no < p.Count() && p.ID(no) == ids[size_t(i)]);
  }
  Check(p.Get(-1) == nullptr && p.Get(p.Count()) == nullptr);
  return 0;
}
