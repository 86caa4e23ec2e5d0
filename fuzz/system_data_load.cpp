// fuzz-links: kel_save
// System data files: any input either parses or is refused; parsed parts
// built into a file again parse back the same.  The input damages a valid
// file (cut short, or payload bytes changed with the envelope made whole
// again) or, with a first byte of 0xFF, is read as is.
#include <cstddef>
#include <cstdint>

#include "SaveFuzz.h"
#include "save/SystemDataFile.h"

namespace {

constexpr auto Check = kel::fuzz::CheckSave;
constexpr uint32_t kKey = 0x4B454C;

kel::TBytes MakeFile(int32_t mode) {
  kel::TSystemDataParts parts;
  parts.Variables.resize(900);
  for (size_t i = 0; i < parts.Variables.size(); ++i) parts.Variables[i] = uint8_t(i % 11 == 0 ? i : 0);
  parts.FileLog = kel::TBytes(40, 7);
  parts.LabelLog = kel::TBytes{1, 2, 3};
  const auto file = kel::BuildSystemDataFile(parts, mode, kKey);
  Check(file.has_value());
  return *file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kel::TBytes file = kel::fuzz::EnvelopedFuzzFile<3>(data, size, MakeFile);
  const auto parts = kel::ParseSystemDataFile(file, kKey);
  if (!parts) return 0;
  const auto again = kel::BuildSystemDataFile(*parts, parts->Compress, kKey);
  Check(again.has_value());
  const auto back = kel::ParseSystemDataFile(*again, kKey);
  Check(back && back->Variables == parts->Variables && back->FileLog == parts->FileLog &&
        back->LabelLog == parts->LabelLog);
  return 0;
}
