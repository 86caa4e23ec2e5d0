// fuzz-links: kel_script
// Saved calculator data over arbitrary bytes.  A calculator with variables
// of every kind (owned objects of a fake owner among them) loads the input:
// a refused load must leave its variables, its objects and the stream
// exactly as they were; an accepted one must save again, and that save
// must load into a fresh calculator and give the same bytes and objects.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "script/KelCalculation.h"

namespace {

using namespace kel;

// name -> class and state; saved data is an int32 length and the state.
// Class "none" has no objects.
struct TObjects {
  struct TObject {
    std::u16string Class;
    TBytes State;
    bool operator==(const TObject&) const = default;
  };
  std::map<std::u16string, TObject> Map;

  TValueArrayEventSet Events() {
    TValueArrayEventSet ev;
    ev.ObjectCreate = [this](const std::u16string& cls, const std::u16string& name) {
      return cls != u"none" && Map.emplace(name, TObject{cls, {}}).second;
    };
    ev.ObjectDestroy = [this](const std::u16string& name) { return Map.erase(name) > 0; };
    ev.ObjectSave = [this](TMemoryStream& ss, const std::u16string& name) {
      const auto it = Map.find(name);
      if (it == Map.end()) return;
      TBinaryWriter w(ss);
      w.I32(int32_t(it->second.State.size()));
      w.Bytes(it->second.State);
    };
    ev.ObjectLoad = [this](TMemoryStream& ss, const std::u16string& cls, const std::u16string& name) {
      const auto it = Map.find(name);
      if (it == Map.end() || it->second.Class != cls) return false;
      TBinaryReader r(ss.View());
      r.Seek(ss.Position());
      const int32_t n = r.I32();
      if (!r.Ok() || n < 0 || size_t(n) > r.Remaining()) return false;
      const auto bytes = r.View(size_t(n));
      it->second.State.assign(bytes.begin(), bytes.end());
      ss.Seek(r.Position());
      return true;
    };
    return ev;
  }
};

struct TWorld {
  TObjects Objects;
  TKelCalculation C{Objects.Events()};
  TWorld() { C.SetErrorMode(false); }

  TBytes Save() {
    TMemoryStream ss;
    if (!C.SaveToStream(ss)) std::abort();
    return ss.Release();
  }
};

void Declare(TWorld& w) {
  TKelCalculation& c = w.C;
  c.EntryValue(u"x", u"", 0, vtInteger, ptGlobal, 255, false);
  c.EntryValue(u"s[3]", u"", 0, vtString, ptGlobal, 255, false);
  c.EntryValue(u"q[2,2,2,2]", u"", 0, vtInteger, ptGlobal, 1, false);
  c.EntryValue(u"pic[2]", u"img", 0, vtObject, ptGlobal, 253, false);
  c.EntryValue(u"ref", u"", 0, vtObject, ptGlobal, 3, true);
  c.EntryValue(u"l", u"txt", 1, vtObject, ptLocal, 253, false);
  c.SetValue(u"x", 0, 12345);
  c.SetValue(u"s[1]", 0, std::u16string_view(u"text"));
  c.SetValue(u"ref", 0, TReturnValue::Object(u"0_pic,1"));
  w.Objects.Map[u"0_pic,1"].State = {1, 2, 3};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWorld w;
  Declare(w);
  const TBytes before = w.Save();
  const auto objectsBefore = w.Objects.Map;

  TMemoryStream in(TBytes(data, data + size));
  if (!w.C.LoadFromStream(in)) {
    if (in.Position() != 0 || w.Save() != before || w.Objects.Map != objectsBefore) std::abort();
    return 0;
  }
  if (in.Position() > size || w.Objects.Map.count(std::u16string(TValueArray::ProbeObjectName))) std::abort();

  const TBytes saved = w.Save();
  TWorld fresh;
  TMemoryStream again(saved);
  if (!fresh.C.LoadFromStream(again) || again.Position() != saved.size()) std::abort();
  if (fresh.Save() != saved || fresh.Objects.Map != w.Objects.Map) std::abort();
  return 0;
}
