// One key of a layer (TCMOTKey20): the state a layer has at a moment of its
// motion, and how each value moves on to the next key.
//
// Record layout (440 bytes, little-endian int32 fields in declaration order;
// ActionParam 4, Extention 32, RepImage 4 and Dammy 8 int32 words).  Older
// key records (57, 92, 145 and 162 bytes) are converted into this one when
// read; see ReadOldKey.
#pragma once

#include <array>
#include <cstdint>

#include "archive/BinaryStream.h"
#include "media/CelMotionTypes.h"

namespace kel {

struct TCMOTKey20 {
  int32_t Time = 0;  // milliseconds from the motion start
  TCMOTBlendMethod12 BlendMethod = amNone;
  TCMOTBlendMode10 BlendMode = abPass;
  TCMOTTextureFilter10 TextureFilter1 = atPass;
  TCMOTZSort10 Z3DPosSort = asPass;
  TCMOTPolyDivide10 PolyDivide = adPass;
  int32_t PolyCulling = 0;
  // Image slot numbers (-1: none) and how the number moves between keys.
  TCMOTShiftMode ImageNoShiftMode = ABSStep;
  int32_t ImageNoShiftOption1 = 0;
  int32_t ImageNo1 = 0;
  int32_t ImageNo2 = 0;
  // Time inside a movie or nested animation.
  TCMOTShiftMode SeekShiftMode = ABSStep;
  int32_t SeekShiftOption1 = 0;
  int32_t SeekTime1 = 0;
  int32_t SeekTime2 = 0;
  // Source quad (corners in the image) and its anchor.
  int32_t SrcAlignWidth1 = 0;
  int32_t SrcAlignHeight1 = 0;
  int32_t SrcAlignRound1 = 0;
  TCMOTShiftMode SrcShiftMode = ABSStep;
  int32_t SrcShiftOption1 = 0;
  int32_t sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0, sx3 = 0, sy3 = 0, sx4 = 0, sy4 = 0;
  // Destination rectangle (two corners, or centre and size), rotations.
  int32_t DestAlignWidth = 0;
  int32_t DestAlignHeight = 0;
  int32_t DestAlignRound = 0;
  TCMOTShiftMode DestShiftMode = ABSStep;
  int32_t DestShiftOption1 = 0;
  int32_t dx1 = 0, dy1 = 0, dz1 = 0, dx2 = 0, dy2 = 0, dz2 = 0;
  int32_t drX = 0, drY = 0, drZ = 0;
  int32_t pri1 = 0;
  int32_t ZPers = 0;
  int32_t RotateCalc = 0;
  // Colour and opacity.
  TCMOTShiftMode ColorShiftMode = ABSStep;
  int32_t ColorShiftOption1 = 0;
  int32_t AddColor = 0;
  int32_t MulColor = 0;
  int32_t Alpha = 0;
  int32_t Alpha2 = 0;
  int32_t ColorOpt1 = 0;
  // Key action and its parameters.
  TCMOTFunction Action = ABFNone;
  std::array<int32_t, 4> ActionParam{};
  // Four value generators of 8 words each (generator, target, mode,
  // modeparam, value1..value4).
  std::array<int32_t, 32> Extention{};
  std::array<int32_t, 4> RepImage{};
  int32_t ScriptIndex = 0;
  int32_t SrcShiftMask = 0;
  int32_t DestShiftMask = 0;
  int32_t ColorShiftMask = 0;
  int32_t MotionNo1 = 0;
  int32_t MotionNo2 = 0;
  int32_t SrcAlignWidth2 = 0;
  int32_t SrcAlignHeight2 = 0;
  int32_t SrcAlignRound2 = 0;
  // Zero in current files.  Keys converted from old records keep the old
  // anchor codes (0..8 on a 3 x 3 grid) in words 0 (source) and 1
  // (destination) and the old AddZ in word 2, for the upgrade of old files.
  std::array<int32_t, 8> Dammy{};

  bool operator==(const TCMOTKey20&) const = default;

  // Visits every field in record order (f is called with each int32 or
  // int32-based enum field, and with each std::array of int32).
  template <class Key, class F>
  static void ForEachField(Key& k, F&& f) {
    f(k.Time); f(k.BlendMethod); f(k.BlendMode); f(k.TextureFilter1); f(k.Z3DPosSort); f(k.PolyDivide);
    f(k.PolyCulling); f(k.ImageNoShiftMode); f(k.ImageNoShiftOption1); f(k.ImageNo1); f(k.ImageNo2);
    f(k.SeekShiftMode); f(k.SeekShiftOption1); f(k.SeekTime1); f(k.SeekTime2); f(k.SrcAlignWidth1);
    f(k.SrcAlignHeight1); f(k.SrcAlignRound1); f(k.SrcShiftMode); f(k.SrcShiftOption1); f(k.sx1); f(k.sy1);
    f(k.sx2); f(k.sy2); f(k.sx3); f(k.sy3); f(k.sx4); f(k.sy4); f(k.DestAlignWidth); f(k.DestAlignHeight);
    f(k.DestAlignRound); f(k.DestShiftMode); f(k.DestShiftOption1); f(k.dx1); f(k.dy1); f(k.dz1); f(k.dx2);
    f(k.dy2); f(k.dz2); f(k.drX); f(k.drY); f(k.drZ); f(k.pri1); f(k.ZPers); f(k.RotateCalc); f(k.ColorShiftMode);
    f(k.ColorShiftOption1); f(k.AddColor); f(k.MulColor); f(k.Alpha); f(k.Alpha2); f(k.ColorOpt1); f(k.Action);
    f(k.ActionParam); f(k.Extention); f(k.RepImage); f(k.ScriptIndex); f(k.SrcShiftMask); f(k.DestShiftMask);
    f(k.ColorShiftMask); f(k.MotionNo1); f(k.MotionNo2); f(k.SrcAlignWidth2); f(k.SrcAlignHeight2);
    f(k.SrcAlignRound2); f(k.Dammy);
  }
};

// The old key records and their sizes in bytes.
enum class TCMOTKeyRecord : uint8_t { kr10, kr14, kr16, kr17, kr20 };
size_t KeyRecordSize(TCMOTKeyRecord record);

// Reads one 440-byte record; false (key unchanged) when fewer bytes remain.
bool ReadKey20(TBinaryReader& reader, TCMOTKey20& key);
void WriteKey20(TBinaryWriter& writer, const TCMOTKey20& key);
// Reads one record of the given kind and converts it; fields the record does
// not have are 0.  False (key unchanged) when fewer bytes remain.
bool ReadKeyRecord(TBinaryReader& reader, TCMOTKeyRecord record, TCMOTKey20& key);

}  // namespace kel
