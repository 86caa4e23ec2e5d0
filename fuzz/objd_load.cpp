// fuzz-links: kel_scene
// Object records: any input either loads (header and payload read, stream
// past them) or is refused with the object and the manager untouched; a
// loaded object saved again reads back the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/BinaryStream.h"
#include "scene/KelObjectManager.h"

namespace {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A kind with a counted payload: n (u16), then n strings of u16 length + units.
class TListObject final : public kel::TKelObjectDataCustom {
 public:
  explicit TListObject(std::u16string name) : TKelObjectDataCustom(std::move(name), kel::dtList, kel::stObj) {}
  std::vector<std::u16string> Lines;

 protected:
  void SavePayload(kel::TBinaryWriter& w) const override {
    w.U16(uint16_t(Lines.size()));
    for (const auto& s : Lines) {
      w.U16(uint16_t(s.size()));
      w.Utf16(s);
    }
  }
  bool LoadPayload(kel::TBinaryReader& r) override {
    const uint16_t n = r.U16();
    if (!r.Ok() || n > r.Remaining() / 2) return false;
    std::vector<std::u16string> lines;
    for (uint16_t i = 0; i < n; ++i) {
      const uint16_t len = r.U16();
      if (!r.Ok() || len > r.Remaining() / 2) return false;
      lines.push_back(r.Utf16(len));
      if (!r.Ok()) return false;
    }
    Lines = std::move(lines);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kel::TKelObjectManager m;
  m.RegisterKind(kel::dtList, [](const std::u16string& n) { return std::make_unique<TListObject>(n); });
  const bool list = size > 0 && (data[0] & 1);
  const std::u16string cls = list ? u"list" : u"sys";
  kel::TMemoryStream ss(kel::TBytes(data, data + size));
  ss.Seek(size > 0 ? 1 : 0);
  const size_t start = ss.Position();
  if (!m.LoadObject(ss, cls, u"x")) {
    Check(ss.Position() == start && m.Count() == 0);
    return 0;
  }
  Check(ss.Position() > start && ss.Position() <= size && m.Count() == 1);
  kel::TMemoryStream again;
  m.SaveObject(again, u"x");
  kel::TKelObjectManager m2;
  m2.RegisterKind(kel::dtList, [](const std::u16string& n) { return std::make_unique<TListObject>(n); });
  again.Seek(0);
  Check(m2.LoadObject(again, cls, u"x") && again.Position() == again.Size());
  Check(m2.SearchObj(u"x")->UpdatePriority == m.SearchObj(u"x")->UpdatePriority);
  if (list)
    Check(static_cast<TListObject*>(m2.SearchObj(u"x"))->Lines == static_cast<TListObject*>(m.SearchObj(u"x"))->Lines);
  return 0;
}
