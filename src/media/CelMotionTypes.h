// The enumerations and chunk tags of layered animations (TCelMotion).
//
// Enumerations keep the values a file stores; fields typed with them have
// int32 storage, so a value outside the named range read from a file is kept
// as it is (playback treats unknown values as its own case).
#pragma once

#include <cstdint>
#include <string_view>

#include "media/CelMotionShift.h"

namespace kel {

// What a key draws.
enum TCMOTBlendMethod12 : int32_t {
  amNone, amRect, amBlend, amStrBlend, amStrRotBlend, amMotionBlur, amCollusionRect, amCelMotion,
  amCollusionStrRot, am2BlendStrRot, am2FadeStrRot, am2MaskStrRot, amScreenMaskReset, amScreenMaskStrRot,
  amScreenMaskRect, amTransformReset, amTransform, amTransformReturn, am3DModel, am3DModelMorph, amParticleBox,
  amParticleSphere, amStrRotMosaic, amBillBoard, am2OverlapStrRot, amMaxMethod
};

// How a key blends; each maps to the TARGB8888 blend of the same name.
enum TCMOTBlendMode10 : int32_t {
  abPass, abAlpha, abScreen, abModulate, abAbs, abHigh, abLow, abAdd, abSub, abSubNot, abExclusion, abOverlay,
  abHardlight, abLinearlight, abPinlight, abMaxBlend
};

// Texture filter, mapped to TARGB8888Filter by position.
enum TCMOTTextureFilter10 : int32_t { atPass, atPoint, atLinear, atLinearPoint, atPointLinear, atMaxFilter };

// Polygon subdivision of 3D keys.
enum TCMOTPolyDivide10 : int32_t { adPass, adDiv1, adDiv2, adDiv3, adDiv4 };

// Which depth a 3D key sorts by.
enum TCMOTZSort10 : int32_t { asPass, asZCenter, asZFront, asZBack, asLayer, asMaxSort };

// What a key does when it is reached.
enum TCMOTFunction : int32_t {
  ABFNone, ABFGoto, ABFStart, ABFRndStop1000, ABFWaveVol, ABFMotion, ABFStop1000, ABFEnd, ABFPlaySound,
  ABFRndStop10, ABFStop10, ABFStopSound, ABFSetTime, ABFAlignTime, ABFRndStop1, ABFStop1, ABFMaxAction
};

// The kind of a layer.
enum TCMOTLayerType : uint8_t { atNormal, atAdd, atRelease, atComposite };

// Whether a layer's name is shown by the editor's name overlay.
enum TCMOTNameOpState : uint8_t { nsDisable, nsEnable };

// How the bytes of an image slot are stored (their file kind).
enum TCMOTImageSaveMode : uint8_t {
  smBmp = 0, smJpeg = 1, smPng = 2, smPng2 = 3, smMotionMovie = 4, smArgb = 5, smCelMotion = 6, smTheora = 7,
  smModel = 8
};

// How the bytes of a sound slot are stored.
enum class TCMOTSoundSaveMode : uint8_t { ssWave = 0, ssOgg = 1 };

// The extension a stored image is loaded by ("" for unknown modes).
std::u16string_view ImageSaveModeExtension(uint8_t saveMode);
// The save mode of a file name's extension (".jpeg" too); 0xFF for none.
uint8_t ImageSaveModeOfExtension(std::u16string_view name);
// The extension a stored sound is loaded by (".wav" or ".ogg"; "" otherwise).
std::u16string_view SoundSaveModeExtension(uint8_t saveMode);

// Every chunk begins with a 16-byte ASCII tag, zero-padded.
inline constexpr size_t CelMotionTagSize = 16;
// At most this many motions, layers per motion, keys per layer, images and
// sounds: counts are stored as one byte.
inline constexpr size_t CelMotionMaxCount = 255;
// Size of one current key record.
inline constexpr size_t CelMotionKey20Size = 440;
// Nested animations (image slots holding a ".b" file) are loaded to this depth.
inline constexpr int CelMotionMaxNesting = 4;

}  // namespace kel
