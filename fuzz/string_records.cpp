// fuzz-links: kel_archive
// The other loaders of the stream codecs over arbitrary input: plain and
// scrambled string records, string lists, restored streams and texts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/ScrambleStream.h"
#include "archive/StringRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  {
    kel::TBinaryReader r(in);
    // A failed read sets the reader's sticky error, so the loop ends at the first bad record or at
    // the end of input.
    while (r.Ok() && !r.AtEnd()) {
      (void)kel::LoadString(r, kel::TStringMode::smUtf16);
      (void)kel::LoadString(r, kel::TStringMode::smCp932);
      (void)kel::LoadStringCode(r, 0x1234);
    }
  }
  {
    kel::TMemoryStream s(kel::TBytes(in.begin(), in.end()));
    std::vector<std::u16string> list;
    while (s.Position() < s.Size() && kel::LoadStringList(&s, list, kel::TListLoad::llAppend)) {
    }
    if (list.size() > size) std::abort();
  }
  // The first four bytes form the seed low byte first, e.g. 01 02 03 04 gives 0x04030201; shorter
  // input uses 0.
  const uint32_t seed = size >= 4 ? data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24) : 0;
  for (int32_t mode : {0, 1, 2}) (void)kel::RestoreBytes(in, mode, seed);
  std::u16string hex(size / 2, u'0');
  // Each code unit takes two input bytes low first, and an odd last byte is dropped: size 5 gives
  // 2 units.
  for (size_t i = 0; i < hex.size(); ++i) hex[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const std::u16string text = kel::RestoreText(hex, seed, u"key");
  // Scrambling the restored text and restoring it again must give back the same text.
  if (kel::RestoreText(kel::ScrambleText(text, seed, u"key"), seed, u"key") != text) std::abort();
  return 0;
}
