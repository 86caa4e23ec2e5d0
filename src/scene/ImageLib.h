// TImageLib: the picture a script places in the scene.
//
// One layered animation shown with a position, depth, priority, size and
// rotation, an alignment point, an alpha and two colours.  Each of these
// moves smoothly to a new value over a time, with one of the animation
// curves and an optional loop count; value generators add shaking and
// swaying on top.  The image switches between named motions as the mouse
// moves over it and presses it, reports its hit area, takes part in keyboard
// selection, and saves and restores its whole state.
//
// Moves (Position): ten values (x, y, depth, three sizes in percent, three
// rotations in degrees, priority) go from their start to their target while
// MoveTime counts down from MaxMoveTime; progress p = 1024 - 1024 * MoveTime
// / MaxMoveTime through the curve MoveMode with option MoveModeParam * 0.01.
// A repeated command with the same targets and time does not restart a
// running move.  A loop count of -1 repeats for ever, n > 0 n more times.
//
// Colour moves (SetColor) work the same way over AlphaTime: alpha eases
// linearly, the colours are mixed channel by channel.
//
// Transform: T(-ax, -ay, 0) * S(size / 100) * R(rotation / 360 turns)
// * T(x, y, -depth), then the anchor's matrix when the image is anchored
// (row vectors; ax, ay the alignment point within the picture).
//
// The saved record TILSaveData is written byte for byte (2654 bytes); its
// offsets are part of the save format.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/BinaryStream.h"
#include "media/CelMotion.h"
#include "media/CelMotionPlay.h"
#include "media/CollusionStack.h"
#include "scene/Matrix4.h"
#include "script/ValueGenerator.h"

namespace kel {

class TSound;

class TARGB8888CellDraw;

enum TKelImageState : uint8_t { isDisable = 0, isEnable = 1 };

#pragma pack(push, 1)
struct TILSaveData {
  int32_t FormatVersion;
  int32_t LayerTime[256];
  int32_t StopTime[256];
  int32_t Volume;
  int32_t Motion;
  int32_t PreMotionNo;
  int32_t dammy_PlaySpeed;
  int32_t BackSycleMoveTime;
  int32_t ExtendValue[32];
  int32_t MotionPlayTime;
  int32_t SSoundChannel;
  int32_t DSoundChannel;
  int32_t SoundModTime;
  int32_t SoundAddTime;
  int32_t WaveInputMul;
  int32_t TempNo;
  uint8_t MouseInterception;
  int32_t MouseX, MouseY;
  uint32_t InputMask;
  uint32_t Outputmask;
  int32_t SelectAX, SelectAY;
  int32_t TabOrder;
  int32_t mx1, my1, mx2, my2;
  int32_t dx1, dy1, dx2, dy2;
  int32_t AlignX, AlignY;
  int32_t AlignRound;
  int32_t x, y, pri;
  int32_t x1, y1, pri1;
  int32_t x2, y2, pri2;
  int32_t _3dz, _3dz1, _3dz2;
  int32_t RotX, RotX1, RotX2, RotY, RotY1, RotY2, RotZ, RotZ1, RotZ2;
  int32_t SizeX, SizeX1, SizeX2, SizeY, SizeY1, SizeY2, SizeZ, SizeZ1, SizeZ2;
  float Matrix[16];
  int32_t BlendMode;
  int32_t FilterMode;
  int32_t Alpha, Alpha1, Alpha2;
  int32_t AlphaTime, MaxAlphaTime;
  int32_t MulColor, MulColor1, MulColor2;
  int32_t AddColor, AddColor1, AddColor2;
  int32_t MoveTime, MaxMoveTime;
  int32_t MoveModeParam;
  int32_t BaseImageAttachFlag;
  uint8_t State;
  uint8_t EnableFlag;
  uint8_t TimeMovePause;
  uint8_t OverrideSoundTime;
  uint8_t MoveMode;
  uint8_t GotoSkipFlag[32];
  uint8_t GotoJumpKey[32];
  int32_t PositionLoopCount;
  int32_t ColorLoopCount;
  float PlaySpeed;
  uint8_t Dammy99[20];
};
#pragma pack(pop)
static_assert(sizeof(TILSaveData) == 2654);

// Reads a game file by name (through the packs); nothing when it is absent.
using TImageFileReader = std::function<std::optional<TBytes>(std::u16string_view name)>;

class TImageLib {
 public:
  static constexpr int32_t SlotCount = 32;
  static constexpr int32_t SaveFormatVersion = 11;

  // The well-known motions, in the order of their names.
  enum TWellKnown : uint8_t {
    wmEnable, wmDisable, wmOnMouse, wmOffMouse, wmOnMouseDown, wmOnClick, wmOnCheck, wmOnCheckOnMouse,
    wmOnCheckOnMouseDown, wmOnCheckOffMouse, wmOnCheckClick, wmOnCheckEnable, wmOnCheckDisable, wmOnLock,
    wmOnLockOnMouse, wmOnLockOnMouseDown, wmOnLockOffMouse, wmOnLockEnable, wmOnLockDisable, wmOffCheck, wmOffLock,
    wmCount
  };

  explicit TImageLib(TImageFileReader reader = {});
  virtual ~TImageLib();
  TImageLib(const TImageLib&) = delete;
  TImageLib& operator=(const TImageLib&) = delete;

  // Back to the created state: no animation, disabled, neutral look.
  virtual void Init();

  // ---- loading
  // An empty name resets the image; "rect,x1,y1,x2,y2,$AARRGGBB" makes a
  // solid rectangle; anything else is a game file.  Unless Reload, loading
  // the file already shown (with no slot replaced) does nothing.  False,
  // with an empty motion table, when the file cannot be read.
  bool Load(const std::u16string& filename, bool Reload = false, bool SaveLoad = false);
  bool MakeRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c);
  // Image slot n (0..31) replaced by a picture file ("@" empties it).
  bool LoadImportImage(int32_t n, const std::u16string& f, bool SaveLoad = false);
  bool LoadImportSound(int32_t n, const std::u16string& f, bool SaveLoad = false);
  // Stores the effect text of image slot n; RefreshFilterOP2 hands every
  // stored text that differs from its slot's to the slot.
  void SetImageFilterOP(int32_t n, const std::u16string& s);
  void RefreshFilterOP2();
  std::u16string GetImportImage(int32_t n) const;
  std::u16string GetImportSound(int32_t n) const;
  std::u16string GetImageFilterOP(int32_t n) const;
  const std::u16string& BaseFilename() const { return FBaseFilename; }
  const std::string& LastError() const { return FLastError; }

  // ---- the frame
  virtual void TimeMove(TARGB8888CellDraw* dest, uint32_t m, int32_t tt);
  void TimeSkip(int32_t tt);
  // Draws under mat (the camera and the caller's transform) with the
  // caller's alpha and colours; tfilter other than 0 replaces the filter.
  void Draw(TARGB8888CellDraw& dest, uint32_t m, const TMatrix4& mat, int32_t Alp = 255, uint32_t AddCol = 0,
            uint32_t MulCol = 0xFFFFFF, int32_t tfilter = 0);
  virtual void MouseMove(uint32_t mask, uint32_t shift, int32_t X, int32_t Y);
  bool CheckHitArea(uint32_t m, int32_t x, int32_t y, bool ForceSelf = false) const;
  bool CheckDispArea(uint32_t m, int32_t x, int32_t y) const;
  void SetInputMask(uint32_t m) { ImgData.InputMask = m; }
  void SetOutputMask(uint32_t m) { ImgData.Outputmask = m; }

  // ---- motions and display
  void SetMotion(int32_t n, bool r = true);
  void SetMotion(std::u16string_view name, bool r = true);
  int32_t GetMotion() const { return Img.FPlayMotion; }
  std::u16string GetMotionName() const { return Img.MotionToName(Img.FPlayMotion); }
  int32_t NameToMotion(std::u16string_view name) const { return Img.NameToMotion(name); }
  std::u16string MotionToName(int32_t n) const { return Img.MotionToName(n); }
  int32_t WellKnownMotion(TWellKnown w) const { return FWellKnown[w]; }
  bool GetEnable() const { return ImgData.State == isEnable && ImgData.EnableFlag != 0; }
  virtual void Enable();
  virtual void Disable();
  virtual void Show(bool reset);
  virtual void Hide(bool reset);
  void SetPlaySpeed(float p);

  // ---- moves and look
  void Position(int32_t x, int32_t y, int32_t pri, int32_t sw, int32_t sh, int32_t _3dz, int32_t t, int32_t loop);
  void Position(int32_t x, int32_t y, int32_t z, int32_t sx, int32_t sy, int32_t sz, int32_t rx, int32_t ry,
                int32_t rz, int32_t pri, int32_t t, int32_t loop);
  void SetAlpha(int32_t a, int32_t t);
  void SetColor(int32_t alp, int32_t mc, int32_t ac, int32_t t, int32_t loop);
  void SetTextureFilter(int32_t m) { ImgData.FilterMode = m; }
  void SetBlendMode(int32_t m) { ImgData.BlendMode = m; }
  // Easing of moves: a curve and its parameter 0..200.
  void SetShiftMode(int32_t m, int32_t p);
  void SetAlign(int32_t x, int32_t y) { ImgData.AlignX = x, ImgData.AlignY = y; }
  void SetHitSize(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void SetDispSize(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void SetSelectPosition(int32_t x, int32_t y) { ImgData.SelectAX = x, ImgData.SelectAY = y; }
  void SetSSoundChannel(int32_t ch) { ImgData.SSoundChannel = ch; }
  void SetDSoundChannel(int32_t ch) { ImgData.DSoundChannel = ch; }
  void SetVolume(int32_t v);
  void SetTempNo(int32_t n);
  void SetOverrideSoundTime(bool enable, int32_t addTime, int32_t modTime);
  void SetWaveInputMul(int32_t v);
  void SetGenerator(int32_t no, int32_t mm, int32_t t, int32_t cycle, float wx, float wy, float wz, int32_t target,
                    int32_t fade, int32_t infinity, bool keep);
  void InitGenerator(int32_t no);
  void SetStringGenerator(const std::u16string& s, bool reload);
  int32_t GetSrcWidth() const;
  int32_t GetSrcHeight() const;
  int32_t GetPositionX(bool align) const;
  int32_t GetPositionY(bool align) const;
  int32_t GetPositionPri() const { return ImgData.pri; }
  // The current transform (after the last step) and the anchor's depth.
  const TMatrix4& Matrix() const { return FMatrix; }
  float AnchorPriZ() const { return FAnchorPriZ; }
  void SetAnchor(std::u16string name) { FAnchorName = std::move(name); }
  const std::u16string& AnchorName() const { return FAnchorName; }
  void SetAnchorResolver(std::function<bool(std::u16string_view, TMatrix4&, int32_t&)> r) {
    FOnAnchorEvent = std::move(r);
  }

  // Layer l (0..255) of the playing motion shown or hidden; the image takes
  // its own copy of a shared motion tree first.
  void SetLayerVisible(int32_t l, bool on);
  bool GetLayerVisible(int32_t l) const;
  // Effect channels of the mixer (the default effect channel is 4 below).
  int32_t EffectChannelCount = 0;

  // ---- saved state
  bool SaveToStream(TBinaryWriter& w) const;
  // Parses into a scratch image first: on failure this image is unchanged.
  bool LoadFromStream(TBinaryReader& r);

  // ---- the parts scripts reach directly
  TCelMotion Img;
  TCelMotionPlay Play{Img};
  TILSaveData ImgData{};
  std::array<TValueGenerator, 4> Generator;
  TStringValueGenerator StringGenerator;
  std::array<int32_t, 8> FUserInt{};
  std::array<std::u16string, 8> FUserStr;
  bool FHit = false;
  // Fires when the playing motion changes (or the image is disabled).
  std::function<void()> FOnAction;
  // Replaces the hit test when set (buttons).
  std::function<bool(uint32_t mask, int32_t x, int32_t y)> FOnOverrideCheckHit;
  // Sound requests of the animation go here when set; otherwise they play
  // through the sound manager given to SetSound.
  std::function<void(const TCelMotionSoundRequest&)> FOnSound;
  // The sound manager the animation's sound keys play through (borrowed;
  // null: they play nothing).  The sounds go to the effect channel
  // DSoundChannel + the key's channel offset, at the key's volume times the
  // image's, under the image's volume template.  Call it on a new image:
  // its effect channel becomes the default one of the manager (4 below the
  // last).
  void SetSound(TSound* snd);
  TSound* Sound() const { return FSND; }

 protected:
  // Switches by the mouse state: "*OnMouse", "*OnMouseDown", "*OffMouse".
  virtual void MouseStateUpdate();
  void RefreshWellKnown();
  void PlaySoundRequest(const TCelMotionSoundRequest& r);
  TSound* FSND = nullptr;
  void Step(TARGB8888CellDraw* dest, uint32_t m, int32_t tt, bool skipping);
  void StepMove(int32_t tt);
  void StepColor(int32_t tt);
  void ComputeMove();
  void ComputeColor();
  void RefreshTransform();
  void ResetState(bool keepImports);

  TImageFileReader FReader;
  std::array<int32_t, wmCount> FWellKnown{};
  float FFX = 0, FFY = 0, FF3DZ = 0, FFPri = 0, FFSX = 100, FFSY = 100, FFSZ = 100, FRotX = 0, FRotY = 0, FRotZ = 0;
  uint32_t FPreShiftState = 0;
  bool FMouseDownKeep = false, FMouseDownFlag = false;
  int32_t FDownX = 0, FDownY = 0, FPreMX = 0, FPreMY = 0;
  std::u16string FAnchorName;
  float FAnchorPriZ = 0;
  std::u16string FBaseFilename;
  std::array<std::u16string, SlotCount + 1> FImportImageFile2;
  std::array<TBytes, SlotCount + 1> FImportImageData2;
  std::array<std::u16string, SlotCount> FImageFilterOP2;
  std::array<std::u16string, SlotCount> FImportSoundFile2;
  std::function<bool(std::u16string_view, TMatrix4&, int32_t&)> FOnAnchorEvent;
  TMatrix4 FMatrix = TMatrix4::Identity();
  TCollusionStack FHits;
  std::string FLastError;
  uint32_t FEngineCounter = 0;
};

}  // namespace kel
