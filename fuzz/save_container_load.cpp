// fuzz-links: kel_save
// Game save containers: any input either loads or is refused with the
// container untouched; a loaded container saved again loads back.  The
// input damages a valid container (cut short, or payload bytes changed with
// the envelope made whole again, so that the header, texts, thumbnail and
// packed data are reached) or, with a first byte of 0xFF, is read as is.
#include <cstddef>
#include <cstdint>

#include "SaveFuzz.h"
#include "graphics/ARGB8888.h"
#include "save/KelSaveData.h"

namespace {

constexpr auto Check = kel::fuzz::CheckSave;
constexpr uint32_t kKey = 0x4B454C;

// A valid container file saved with packing mode m, with a
// small thumbnail.
kel::TBytes MakeFile(int m) {
  kel::TKelSaveData s(kKey);
  s.SetHedder(u"fuzz", u"\U0001F600");
  kel::TBytes data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 7 * 13);
  s.SetData(data);
  kel::TARGB8888 pic;
  pic.SetSize(8, 8, 0xFF336699u);
  s.SetImage(pic);
  kel::TMemoryStream ms;
  Check(s.Save(&ms, m));
  return ms.Data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kel::TBytes file = kel::fuzz::EnvelopedFuzzFile<3>(data, size, MakeFile);
  kel::TKelSaveData s(kKey);
  s.SetHedder(u"keep");
  s.Hed.Date = 2.5;
  s.SetData(kel::TBytes{1, 2});
  s.ThumWidth = 4;
  s.ThumHeight = 4;
  if (!s.Load(file, true, true, true)) {
    Check(s.FSaveText[0] == u"keep" && s.Hed.Date == 2.5 && s.Dat && s.Dat->Size() == 2 && !s.Img);
    return 0;
  }
  kel::TMemoryStream again;
  Check(s.KeepSave(&again));
  kel::TKelSaveData s2(kKey);
  Check(s2.Load(again.Data(), true, false, true));
  Check(s2.Dat->Data() == s.Dat->Data() && s2.FSaveText == s.FSaveText);
  return 0;
}
