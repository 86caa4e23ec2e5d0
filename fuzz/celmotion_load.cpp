// fuzz-links: kel_media
// Layered animation files (".b").  The first byte chooses what the rest is:
//   0: a whole file as it is
//   1: a file after its "cmot12" tag
//   2: the unpacked motion tree (packed here), followed by empty image and
//      sound lists, so that the fuzzer reaches motions, layers and keys
//   3: the image and sound lists after an empty motion tree
// Bit 2 of the first byte instead feeds the rest to the text form (".bt")
// importer, with side files looked for in a folder that does not exist.
// A file that loads must save, and the saved file must load again with every
// image number already valid.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "archive/BinaryStream.h"
#include "archive/BytePairPack.h"
#include "media/CelMotion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  if (size == 0) return 0;
  const uint8_t mode = data[0] & 3;
  std::span<const uint8_t> rest(data + 1, size - 1);
  if (data[0] & 4) {
    TCelMotion anim;
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    if (!anim.ImportText(text, u"/nonexistent-celmotion-fuzz", error)) return 0;
    TMemoryStream saved;
    if (anim.Save(saved)) {
      TCelMotion again;
      TMemoryStream in(saved.Release());
      if (!again.Load(in, u"fuzz_text.b")) abort();
    }
    return 0;
  }

  TMemoryStream file;
  TBinaryWriter w(file);
  if (mode != 0) WriteChunkTag(w, "cmot12");
  if (mode == 2) {
    std::optional<TBytes> packed = BpePackBytes(rest);
    if (!packed) return 0;
    WriteChunkTag(w, "cmdata15");
    w.I32(static_cast<int32_t>(packed->size()));
    w.Bytes(*packed);
    WriteChunkTag(w, "cmimage10");
    w.U8(0);
    WriteChunkTag(w, "cmsound10");
    w.U8(0);
  } else if (mode == 3) {
    TCMOTData10 empty;
    std::string error;
    if (!empty.Save(w, error)) abort();
    w.Bytes(rest);
  } else {
    w.Bytes(rest);
  }

  TCelMotion anim;
  TMemoryStream in(file.Release());
  if (!anim.Load(in, u"fuzz.b")) {
    if (anim.Data->FMotionCount() != 0 || anim.Image.Count() != 0 || anim.Sound.Count() != 0) abort();
    return 0;
  }
  TMemoryStream saved;
  if (!anim.Save(saved)) abort();
  TCelMotion again;
  TMemoryStream in2(saved.Release());
  if (!again.Load(in2, u"fuzz.b")) abort();
  if (again.DroppedImageReferences() != 0) abort();
  if (again.Data->FMotionCount() != anim.Data->FMotionCount() || again.Image.Count() != anim.Image.Count()) abort();
  return 0;
}
