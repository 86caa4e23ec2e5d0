/*
 * Reads and writes key records, turning each older record layout into the current TCMOTKey20. The
 * current record is a run of little-endian int32 values, one per field in the order
 * TCMOTKey20::ForEachField visits them, so ReadKey20 and WriteKey20 mirror each other. Older
 * records are first checked to be complete, then picked apart at fixed byte offsets that depend on
 * which record kind wrote them.
 */
#include "media/CelMotionKey.h"

#include <type_traits>

namespace kel {

// Byte length of each record kind; a value outside the enum falls back to the current size.
size_t KeyRecordSize(TCMOTKeyRecord record) {
  switch (record) {
    case TCMOTKeyRecord::kr10: return 57;
    case TCMOTKeyRecord::kr14: return 92;
    case TCMOTKeyRecord::kr16: return 145;
    case TCMOTKeyRecord::kr17: return 162;
    case TCMOTKeyRecord::kr20: return CelMotionKey20Size;
  }
  return CelMotionKey20Size;
}

bool ReadKey20(TBinaryReader& reader, TCMOTKey20& key) {
  std::span<const uint8_t> bytes = reader.View(CelMotionKey20Size);
  // A short record is refused before any field is touched, so key keeps its old value on failure.
  if (bytes.size() != CelMotionKey20Size) return false;
  // The whole record is there: its fields are decoded straight from it.
  const uint8_t* p = bytes.data();
  auto next = [&p] {
    // Little-endian: the bytes 10 27 00 00 (hex) give 10000.
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return static_cast<int32_t>(v);
  };
  TCMOTKey20::ForEachField(key, [&next](auto& field) {
    using T = std::remove_reference_t<decltype(field)>;
    // Enum and integer fields take one int32 each; any other field is an array filled with one
    // int32 per element.
    if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
      field = static_cast<T>(next());
    } else {
      for (int32_t& v : field) v = next();
    }
  });
  return true;
}

void WriteKey20(TBinaryWriter& writer, const TCMOTKey20& key) {
  TCMOTKey20::ForEachField(key, [&writer](const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
      writer.I32(static_cast<int32_t>(field));
    } else {
      for (int32_t v : field) writer.I32(v);
    }
  });
}

namespace {

// Field access at byte offsets inside one old record (already known to be
// complete, so the reads cannot fail).
class TOldRecord {
 public:
  explicit TOldRecord(std::span<const uint8_t> bytes) : FReader(bytes) {}
  // Each read seeks first, so fields can be taken in any order from any offset.
  int32_t Byte(size_t at) { FReader.Seek(at); return FReader.U8(); }
  int32_t Small(size_t at) { FReader.Seek(at); return FReader.I16(); }
  int32_t Int(size_t at) { FReader.Seek(at); return FReader.I32(); }

 private:
  TBinaryReader FReader;
};

}  // namespace

bool ReadKeyRecord(TBinaryReader& reader, TCMOTKeyRecord record, TCMOTKey20& key) {
  if (record == TCMOTKeyRecord::kr20) return ReadKey20(reader, key);
  const size_t size = KeyRecordSize(record);
  std::span<const uint8_t> bytes = reader.View(size);
  if (bytes.size() != size) return false;
  TOldRecord o(bytes);
  // The flags nest: kr17 sets all three, kr16 sets v14 and v16, kr14 only v14, and kr10 none.
  const bool v14 = record != TCMOTKeyRecord::kr10;
  const bool v16 = record == TCMOTKeyRecord::kr16 || record == TCMOTKeyRecord::kr17;
  const bool v17 = record == TCMOTKeyRecord::kr17;

  // Starting from a fresh key, fields an old record does not hold keep the defaults of TCMOTKey20.
  TCMOTKey20 k;
  // Layout shared by every old record.
  k.Time = o.Int(0);
  k.BlendMethod = static_cast<TCMOTBlendMethod12>(o.Byte(4));
  k.BlendMode = static_cast<TCMOTBlendMode10>(o.Byte(5));
  k.ImageNo1 = o.Byte(6);
  k.ImageNo2 = o.Byte(7);
  k.sx1 = o.Small(8);
  k.sy1 = o.Small(10);
  k.sx2 = o.Small(12);
  k.sy2 = o.Small(14);
  k.SeekTime1 = o.Int(16);
  k.SeekTime2 = o.Int(20);
  k.dx1 = o.Small(24);
  k.dy1 = o.Small(26);
  k.dx2 = o.Small(28);
  k.dy2 = o.Small(30);
  // In version 17 the 16-bit field at 32 holds pri1; earlier it held dz1, which version 17 stores
  // as an int32 at 77.
  if (v17) {
    k.pri1 = o.Small(32);
  } else {
    k.dz1 = o.Small(32);
  }
  k.drZ = o.Small(34);
  k.AddColor = o.Int(36);
  k.MulColor = o.Int(40);
  k.SrcShiftMode = static_cast<TCMOTShiftMode>(o.Byte(45));
  k.SrcShiftOption1 = o.Byte(46);
  k.Dammy[0] = o.Byte(47);  // old source anchor code
  k.DestShiftMode = static_cast<TCMOTShiftMode>(o.Byte(48));
  k.DestShiftOption1 = o.Byte(49);
  k.Dammy[1] = o.Byte(50);  // old destination anchor code
  k.ColorShiftMode = static_cast<TCMOTShiftMode>(o.Byte(51));
  k.Action = static_cast<TCMOTFunction>(o.Byte(52));
  if (v17) {
    // The byte-sized opacities moved into 16-bit fields.
    k.Alpha = o.Small(53);
    k.Alpha2 = o.Small(55);
  } else {
    k.Alpha = o.Byte(44);
  }
  // In a kr10 record these are the last four of its 57 bytes.
  if (!v16) {
    // Option1..Option4 are the action's parameters (version 16 turned them
    // into unused bytes).
    for (size_t i = 0; i < 4; ++i) k.ActionParam[i] = o.Byte(53 + i);
  }
  if (v14) {
    if (!v17) k.Alpha2 = o.Byte(57);
    k.ColorOpt1 = o.Byte(58);
    k.ColorShiftOption1 = o.Byte(59);
    k.SeekShiftMode = static_cast<TCMOTShiftMode>(o.Byte(60));
    k.SeekShiftOption1 = o.Byte(61);
    k.ImageNoShiftMode = static_cast<TCMOTShiftMode>(o.Byte(62));
    k.ImageNoShiftOption1 = o.Byte(63);
    k.sx3 = o.Small(64);
    k.sy3 = o.Small(66);
    k.sx4 = o.Small(68);
    k.sy4 = o.Small(70);
    k.drX = o.Small(72);
    k.drY = o.Small(74);
    k.ZPers = o.Byte(76);
    if (v17) {
      k.dz1 = o.Int(77);
    } else {
      k.Dammy[2] = o.Int(77);  // AddZ, kept for the upgrade of old files
    }
  }
  if (v16) {
    // Twelve int32 values at 81 to 128, then the alignment sizes and the action parameters as
    // 16-bit values up to byte 144, the end of the 145-byte kr16 record.
    for (size_t i = 0; i < 12; ++i) k.Extention[i] = o.Int(81 + 4 * i);
    k.SrcAlignWidth1 = o.Small(129);
    k.SrcAlignHeight1 = o.Small(131);
    k.DestAlignWidth = o.Small(133);
    k.DestAlignHeight = o.Small(135);
    for (size_t i = 0; i < 4; ++i) k.ActionParam[i] = o.Small(137 + 2 * i);
  }
  if (v17) {
    k.TextureFilter1 = static_cast<TCMOTTextureFilter10>(o.Byte(145));
    k.PolyDivide = static_cast<TCMOTPolyDivide10>(o.Byte(146));
    k.RotateCalc = o.Byte(147);
    k.Z3DPosSort = static_cast<TCMOTZSort10>(o.Byte(148));
    k.PolyCulling = o.Byte(149);
    k.dz2 = o.Small(150);
    for (size_t i = 0; i < 4; ++i) k.RepImage[i] = o.Small(152 + 2 * i);
    k.SrcAlignRound1 = o.Byte(160);
    k.DestAlignRound = o.Byte(161);
  }
  // key is written only once the whole record has been decoded.
  key = k;
  return true;
}

}  // namespace kel
