// fuzz-links: kel_archive
// Damage to a sound pack: the input is a list of patches (2-byte position,
// 1-byte xor) applied to a pack holding every kind of entry.  The damaged
// pack opens cleanly or is refused; an entry reads back as nothing or as
// bytes of its recorded size (its own bytes unless the damage escapes the
// checks).
// Checksums are off for half the inputs, so damaged data reaches the
// unscrambling and unpacking.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/FilePack.h"
#include "platform/FileIO.h"

#include <unistd.h>

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct TEntry {
  std::u16string ID;
  kel::TBytes Data;
  int32_t Compress, Code;
};

kel::TBytes Bytes(size_t n, uint32_t seed, bool text) {
  kel::TBytes b(n);
  uint32_t s = seed;
  for (auto& v : b) {
    s = s * 1103515245u + 12345u;
    v = text ? uint8_t("abc de\n"[(s >> 16) % 7]) : uint8_t(s >> 16);
  }
  return b;
}

const std::vector<TEntry>& Entries() {
  static const std::vector<TEntry> e = {
      {u"system\\game.txt", Bytes(700, 1, true), 1, 0}, {u"bg\\a.png", Bytes(300, 2, false), 0, 1},
      {u"script\\main.s", Bytes(1200, 3, true), 1, 2}, {u"empty", {}, 0, 0},
      {u"se\\b.ogg", Bytes(77, 4, false), 0, 0},       {u"voice\\c.ogg", Bytes(500, 5, true), 1, 1},
  };
  return e;
}

const std::vector<uint8_t>& Key() {
  static const std::vector<uint8_t> k(256, 0x5C);
  return k;
}

const kel::TBytes& SoundPack() {
  static const kel::TBytes image = [] {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kel-fuzz-pack-" + std::to_string(getpid()) + ".pack");
    {
      kel::TFilePack p(Key(), file, true, true, 0, 0, false, true);
      for (const auto& e : Entries()) p.Add(e.ID, e.Data, e.Compress, e.Code);
      if (!p.Save()) __builtin_trap();
    }
    std::optional<kel::TBytes> bytes = kel::ReadWholeFile(file);
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (!bytes) __builtin_trap();
    return *bytes;
  }();
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  TBytes image = SoundPack();
  if (size < 1) return 0;
  const bool crc = data[0] & 1;
  for (size_t i = 1; i + 3 <= size; i += 3) {
    const size_t pos = (size_t(data[i]) | size_t(data[i + 1]) << 8) % image.size();
    image[pos] ^= data[i + 2];
  }
  TFilePack p(Key(), std::move(image));
  if (p.Error()) {
    Check(p.Count() == 0);
    return 0;
  }
  p.SetCRCCheck(crc);
  for (int32_t i = 0; i < p.Count(); ++i) {
    const int64_t size = p.FileData(i).RestoryLength;
    auto s = p.Get(i);
    if (s) Check(int64_t(s->Size()) == size);
    TBytes out;
    if (p.Check(i, &out) == TEntryStatus::esOk) Check(int64_t(out.size()) == size);
  }
  return 0;
}
