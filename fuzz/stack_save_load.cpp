// fuzz-links: kel_save
// Memory save stacks as stored in game saves: any input either loads or is
// refused with the stack untouched; a loaded stack saved again loads back
// the same.  The input damages a valid stack (cut short or bytes changed)
// or, with a first byte of 0xFF, is read as is.
#include <cstddef>
#include <cstdint>

#include "SaveFuzz.h"
#include "save/KelStackSaveData.h"

namespace {

constexpr auto Check = kel::fuzz::CheckSave;

kel::TBytes Saved(const kel::TKelStackSaveData& s) {
  kel::TMemoryStream ms;
  kel::TBinaryWriter w(ms);
  s.SaveToStream(w, false);
  return ms.Data();
}

const kel::TBytes& ValidStack() {
  static const kel::TBytes valid = [] {
    kel::TKelStackSaveData s;
    s.SetLimit(4);
    s.Add(u"auto", kel::TMemoryStream(kel::TBytes(30, 1)));
    s.Add(u"Slot\U0001F600", kel::TMemoryStream(kel::TBytes(5, 2)));
    s.Add(u"empty", kel::TMemoryStream());
    return Saved(s);
  }();
  return valid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kel::TBytes blob;
  if (size > 0 && data[0] == 0xFF) {
    blob.assign(data + 1, data + size);
  } else {
    blob = ValidStack();
    kel::fuzz::DamageSave(blob, data, size);
  }
  kel::TKelStackSaveData s;
  s.SetLimit(9);
  s.Add(u"keep", kel::TMemoryStream(kel::TBytes{3}));
  kel::TBinaryReader r(blob);
  if (!s.LoadFromStream(r)) {
    Check(r.Position() == 0 && s.Count() == 1 && s.Search(u"KEEP") == 0 && s.SaveData.Limit == 9);
    return 0;
  }
  // Names, sizes and data survive a second round; adding and trimming work
  // on whatever was loaded.
  const kel::TBytes again = Saved(s);
  kel::TKelStackSaveData s2;
  kel::TBinaryReader r2(again);
  Check(s2.LoadFromStream(r2) && Saved(s2) == again);
  s.Add(u"new", kel::TMemoryStream(kel::TBytes{4}));
  s.SetLimit(2);
  s.RefreshLimit();
  Check(s.Count() <= 2 && s.Search(u"new") >= 0);
  return 0;
}
