/*
 * Holds the kinds table, which gives each TKelObjectDataType its type name, selection class,
 * handle flag and creatability, and the lookups by kind and by name. Also implements the base
 * object's constructor and the record header save and load. SaveToStream writes tag, version and
 * priority before the kind's SavePayload. LoadFromStream reads the same header and calls
 * LoadPayload, committing priority and stream position only when both succeed.
 */
#include "scene/KelObjectDataCustom.h"

#include <array>
#include <cstring>

#include "archive/StringHash.h"
#include "archive/TextUtil.h"

namespace kel {

namespace {

// H marks a handle kind and O a kind that owns its object, so the rows' fourth column reads as the
// Handle flag.
constexpr bool H = true;   // handle
constexpr bool O = false;  // owns its object

// Indexed by TKelObjectDataType.
constexpr std::array<TKelObjectKind, KelObjectDataTypeCount> kKinds = {{
    {u"none", dtNone, stObj, O, false},   {u"sys", dtSys, stObj, H, true},
    {u"dat", dtDat, stObj, H, true},      {u"sdat", dtSDat, stObj, H, true},
    {u"snd", dtSnd, stObj, O, true},      {u"dsnd", dtDSnd, stObj, O, true},
    {u"img", dtImg, stImg, O, true},      {u"msg", dtMsg, stMsg, O, true},
    {u"btn", dtBtn, stBtn, O, true},      {u"bar", dtBar, stBtn, O, true},
    {u"eff", dtEff, stEff, H, true},      {u"scsr", dtSCsr, stSImg, H, true},
    {u"csr", dtCsr, stImg, H, true},      {u"log", dtLog, stObj, H, true},
    {u"rep", dtRep, stObj, H, true},      {u"path", dtPath, stObj, H, true},
    {u"simg", dtSImg, stSImg, O, true},   {u"sbtn", dtSBtn, stSBtn, O, true},
    {u"file", dtFile, stObj, O, true},    {u"slog", dtSLog, stObj, H, true},
    {u"flog", dtFLog, stObj, H, true},    {u"", dtBak, stObj, O, false},
    {u"math", dtMath, stObj, H, true},    {u"list", dtList, stObj, O, true},
    {u"cfg", dtCfg, stObj, H, true},      {u"misc", dtMisc, stObj, H, true},
    {u"inp", dtInp, stObj, H, true},      {u"skey", dtSKey, stObj, H, true},
    {u"clip", dtClip, stObj, H, true},    {u"dlgs", dtDlgs, stObj, H, true},
    {u"", dtDLL, stObj, O, false},        {u"reg", dtReg, stObj, H, true},
    {u"mdat", dtMDat, stObj, H, true},    {u"tdat", dtTDat, stObj, H, true},
    {u"theora", dtTheora, stImg, O, true},{u"timer", dtTimer, stCam, O, true},
    {u"table", dtTable, stObj, O, true},  {u"cam", dtCam, stCam, H, true},
    {u"camex", dtCamEx, stCam, H, true},  {u"twitter", dtTwitter, stObj, H, true},
    {u"spine", dtSpine, stObj, O, false}, {u"ext", dtExt, stExt, H, true},
}};

// KelObjectKind indexes rows directly by kind, which only works if row i holds kind i.
constexpr bool KindsInOrder() {
  for (size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i].DataType != i) return false;
  return true;
}
static_assert(KindsInOrder(), "the kinds table is indexed by DataType");

}  // namespace

// A kind out of range falls back to row 0, the "none" row.
const TKelObjectKind& KelObjectKind(TKelObjectDataType t) { return kKinds[t < kKinds.size() ? t : 0]; }

std::optional<TKelObjectDataType> KelObjectKindByName(std::u16string_view typeName) {
  if (typeName.empty()) return std::nullopt;
  // Only creatable rows can match, so "none", "spine" and the rows without a name are never
  // returned; names compare ignoring ASCII case.
  for (const TKelObjectKind& k : kKinds)
    if (k.Creatable && SameText(k.TypeName, typeName)) return k.DataType;
  return std::nullopt;
}

std::u16string KelObjectTypeName(TKelObjectDataType t) {
  const TKelObjectKind& k = KelObjectKind(t);
  // Rows with an empty name report "none".
  return k.TypeName.empty() ? std::u16string(u"none") : std::u16string(k.TypeName);
}

// FLowerName is built from the member FName, not the moved-from parameter, and FHash is built from
// FLowerName. The declaration order of the members ensures both are set before use.
TKelObjectDataCustom::TKelObjectDataCustom(std::u16string name, TKelObjectDataType type,
                                           TKelObjectSelectType select)
    : FName(std::move(name)),
      FLowerName(LowerAscii(FName)),
      FDataType(type),
      FSelectType(select),
      FHash(StringHash(FLowerName)) {}

bool TKelObjectDataCustom::SaveToStream(TMemoryStream& ss) const {
  TBinaryWriter w(ss);
  w.Bytes(ObjectRecordTag, sizeof ObjectRecordTag);
  w.U32(ObjectRecordVersion);
  w.I32(UpdatePriority);
  SavePayload(w);
  return true;
}

bool TKelObjectDataCustom::LoadFromStream(TMemoryStream& ss) {
  // A position past the end fails at once instead of forming an invalid subspan.
  const size_t start = ss.Position();
  if (start > ss.Size()) return false;
  // The reader works on a view starting at the current position, so r.Position() is relative to
  // start.
  TBinaryReader r(ss.View().subspan(start));
  uint8_t tag[4] = {};
  if (!r.Bytes(tag, sizeof tag) || std::memcmp(tag, ObjectRecordTag, sizeof tag) != 0) return false;
  const int32_t version = r.I32();
  // A record whose version is 0 or less carries no priority field and keeps the current one.
  int32_t priority = UpdatePriority;
  if (version > 0) priority = r.I32();
  // The first Ok catches a short header and the second a payload read past the end. Priority is
  // committed only after both, so a failure leaves the object unchanged.
  if (!r.Ok() || !LoadPayload(r) || !r.Ok()) return false;
  UpdatePriority = priority;
  // Moves the stream past the whole record only on success; on failure the position stays at
  // start.
  ss.Seek(start + r.Position());
  return true;
}

}  // namespace kel
