// TCelMotionPlay: playing a layered animation (TCelMotion).  The player
// keeps each layer's clock, advances the playing motion by elapsed time, runs
// the actions of the keys it reaches, and evaluates every layer's key values
// at its time into a TCMOTOutputKey that drawing reads.
//
// Depends on: CelMotion.h (the motion tree), CelMotionShift.h (the curves
// between keys), RandomTable.h (random waits).  Sounds are not played here:
// key actions that start or stop a sound are queued as TCelMotionSoundRequest
// for the sound unit to take (TakeSoundRequests).
//
// Time
//   TimeMove(tt) multiplies tt by the animation's FPlaySpeed (when not 1)
//   and consumes the result in steps of at most TimeStepMs.  Every step adds
//   its length to the global animation time (external value slot 129) and
//   runs one layer step for every layer of the playing motion:
//     - a layer before its last key first spends the step on its stop time
//       (waiting), then moves its clock by the rest; a layer at its last key
//       stays there;
//     - the key in force (KeyGetNo) runs its repeating action (goto, jump
//       on sound level, end), with the overshoot past that key carried over;
//     - when the key in force changed (or the motion did) the key's entry
//       actions run once: waits, random waits, sounds, motion change, set
//       and align time;
//     - the clock is cut back to the layer's last key.
//   Only the key in force at the end of a step acts: keys passed inside one
//   step of at most 50 ms are stepped over.
//   One call moves at most MaxMoveMs of animation time; the rest of a longer
//   elapsed time is dropped, so that a long pause or an extreme
//   play speed cannot stall the caller.  A speed or time that is negative or
//   not finite moves nothing.
//
// Parameter references
//   A key value from 0x10000000 to 0x1000001F or from 0x10000100 to
//   0x1000010F reads external value slot (value - 0x10000000):
//   round(ExternalValue[n] * ExternalMul[n] + ExternalAdd[n]) limited to
//   +-0xFFFFFF.  Scripts set the slots; any other value is literal.
//
// Evaluation (KeyGetBlend)
//   Key a is the key in force, b = a + 1; f = (trunc(T) - Time[a]) /
//   (Time[b] - Time[a]) clamped to 0..1, 0 when b is missing or not later.
//   Each value eases through CelMotionShift with v[a-1], v[a], v[a+1],
//   v[a+2] (indices clamped to the layer's keys) and its group's mode and
//   option (stored option * 0.01).  Image numbers and seek times always use
//   their group's mode; source, destination and colour values only where the
//   group's mask has the value's bit, and otherwise hold v[a]:
//     source mask:      bit 1 sx1 sy1, bit 2 sx2 sy2, bit 3 sx3 sy3, bit 4 sx4 sy4
//     destination mask: bit 1 dx1 dy1 dz1, bit 2 dx2 dy2 dz2, bit 3 drX drY drZ,
//                       bit 4 pri1, bit 5 ZPers
//     colour mask:      bit 1 AddColor, bit 2 MulColor, bit 3 Alpha, bit 4 Alpha2
//   (bit n is the value 1 << n).  dx2, dy2, dz2 come out as fractions
//   (percent * 0.01), drX, drY, drZ as turns (degrees / 360), the alignments
//   as fractions.  Colours and alphas are eased channel by channel and
//   clamped to 0..255.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "media/CelMotion.h"

namespace kel {

// The state of one layer at its current time.
struct TCMOTOutputKey {
  // Transform inherited from a composite layer above (row-major 4 x 4);
  // identity and HasParentMatrix false when there is none.
  std::array<float, 16> parentmatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bool HasParentMatrix = false;
  int32_t LayerNo = -1;
  int32_t KeyNo = -1;  // the key in force (a)
  TCMOTBlendMethod12 BlendMethod = amNone;
  TCMOTBlendMode10 KeyBlendMode = abPass;
  TCMOTTextureFilter10 TextureFilter1 = atPass;
  int32_t ImageNo1 = 0, ImageNo2 = 0;
  int32_t MotionNo1 = 0, MotionNo2 = 0;
  float sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0, sx3 = 0, sy3 = 0, sx4 = 0, sy4 = 0;
  int32_t SeekTime1 = 0, SeekTime2 = 0;
  float dx1 = 0, dy1 = 0, dz1 = 0;  // position
  float dx2 = 0, dy2 = 0, dz2 = 0;  // size as a fraction (1 = 100 %)
  float pri1 = 0;                   // priority added to the depth
  float drZ = 0, drX = 0, drY = 0;  // rotation in turns
  float ZPers = 0;                  // depth scale as the key stores it (groups multiply it)
  uint32_t AddColor = 0;            // 0xAARRGGBB
  uint32_t MulColor = 0;            // 0xAARRGGBB
  int32_t Alpha = 0;                // 0..255
  TCMOTFunction Action = ABFNone;
  std::array<int32_t, 4> ActionParam{};
  float SrcAlignWidth1 = 0, SrcAlignHeight1 = 0, SrcAlignWidth2 = 0, SrcAlignHeight2 = 0;
  float DestAlignWidth = 0, DestAlignHeight = 0;  // fractions of the quad
  int32_t Alpha2 = 0;                             // 0..255
  int32_t ColorOpt1 = 0;
  float OffsetX = 0, OffsetY = 0, OffsetZ = 0;  // the first image's offsets (set by drawing)
  TCMOTPolyDivide10 PolyDivide = adPass;
  int32_t RotateCalc = 0;
  TCMOTZSort10 Z3DPosSort = asPass;
  int32_t PolyCulling = 0;
  int32_t SrcAlignRound1 = 0, SrcAlignRound2 = 0, DestAlignRound = 0;
  std::array<int32_t, 4> RepImage{};
  float dtFloat = 0;                       // the fraction f between key a and a + 1
  int32_t NextImage1 = 0, NextImage2 = 0;  // key a + 1's image numbers
  int32_t RandomSeed = 0;                  // 0..0x3FF
  int32_t ScriptIndex = 0;
};

// A sound a key asked for, for the sound unit to carry out.
struct TCelMotionSoundRequest {
  enum TKind : uint8_t { Play, Stop };
  TKind Kind = Play;
  int32_t Sound = 0;          // sound slot of the animation
  int32_t ChannelOffset = 0;  // Play only
  int32_t Volume = 256;       // Play only; 256 is full volume
  bool Loop = false;          // Play only
  int32_t Layer = 0;          // the layer whose key asked
  bool operator==(const TCelMotionSoundRequest&) const = default;
};

// The clock of one layer.
struct TCelMotionLayerClock {
  double PlayTime = 0;  // milliseconds into the motion
  double StopTime = 0;  // milliseconds still to wait
  int32_t PreKey = -1;  // the key in force after the last step (-1: none)
};

// The players and rendering textures of nested animations (CelMotionDraw).
struct TCelMotionDrawCache;
struct TCelMotionDrawCacheDelete {
  void operator()(TCelMotionDrawCache* c) const;
};

class TCelMotionPlay {
 public:
  static constexpr double TimeStepMs = 50.0;
  static constexpr double MaxMoveMs = 10000.0;
  static constexpr int32_t ExternalSlotCount = 272;
  static constexpr int32_t GlobalTimeSlot = 129;
  static constexpr int32_t ParamRefLimit = 0xFFFFFF;

  // anim must outlive the player.  Plays motion 0 when there is one.
  explicit TCelMotionPlay(TCelMotion& anim);
  ~TCelMotionPlay();
  TCelMotionPlay(const TCelMotionPlay&) = delete;
  TCelMotionPlay& operator=(const TCelMotionPlay&) = delete;

  TCelMotion& Animation() { return FAnim; }
  const TCelMotion& Animation() const { return FAnim; }
  // The playing motion, or null when none plays.
  const TCMOTMotion10* PlayingMotion() const;

  // ---- motions
  // Plays motion m from its start (every clock at 0, no waits).  With
  // CompoMode a motion that is already playing keeps its clocks.  False,
  // nothing changed, for a number outside the motion table.
  bool SetMotion(int32_t m, bool CompoMode = false);
  bool SetMotion(std::u16string_view name, bool CompoMode = false);
  int32_t GetMotion() const { return FAnim.FPlayMotion; }
  std::u16string GetMotionName() const { return FAnim.MotionToName(FAnim.FPlayMotion); }
  // The latest last-key time over the layers of motion m (0 when it has no
  // keys or does not exist).
  int32_t GetLastKeyTime(int32_t m) const;
  // True when every layer of the playing motion stands on its last key with
  // no wait left (also when no motion plays).
  bool GetEndOfMotion() const;
  // t folded into the loop of the playing motion: with T its TotalTime and
  // L its LoopBeginTime, t when T <= 0; else with d = T - L (T when that is
  // not positive) L + ((t - L) mod d) for t >= L, t before L.
  double GetLoopTime(double t) const;

  // ---- time
  // Advances by tt milliseconds (see the top of this file); with SeekMode
  // every layer is placed at tt directly and one step of length 0 runs.
  // Returns the animation milliseconds moved.
  double TimeMove(double tt, bool SeekMode = false);
  // Fits the clocks to the playing motion again after its layers changed
  // (edited or reloaded data): layers that remain keep their times, new
  // ones start at 0, and every layer's key in force counts as entered, so
  // no entry action runs again for it.
  void TimeRefresh();
  // Resumes after a saved game was loaded into the clocks: each clock is
  // cut back to its layer's last key and its key in force counts as
  // entered (waits and motion changes do not run again), and the looping
  // sounds those keys started are asked for again, since sounds are not
  // part of the saved state.  DisableTime starts the motion over instead.
  void Restory(bool DisableTime);
  // A layer's clock; out-of-range layers read 0 and ignore writes.
  void SetLayerTime(int32_t LNo, double tt);
  double GetLayerTime(int32_t LNo) const;
  double GetLayerStopTime(int32_t LNo) const;
  void SetLayerStopTime(int32_t LNo, double tt);
  int32_t LayerCount() const { return static_cast<int32_t>(FClock.size()); }

  // The last key of layer whose Time is not later than trunc(time), or -1.
  static int32_t KeyGetNo(const TCMOTLayer10& layer, double time);

  // ---- evaluation
  // Layer LNo of the playing motion at its current time.  False (out
  // untouched) when the layer does not exist or no key is in force.
  bool KeyGetBlend(int32_t LNo, TCMOTOutputKey& out) const;
  // The same for any layer at time T.
  bool KeyGetBlend(const TCMOTLayer10& layer, double T, TCMOTOutputKey& out) const;

  // A key value with parameter references resolved.
  int32_t ResolveValue(int32_t v) const;

  // ---- script-set state
  std::array<double, ExternalSlotCount> ExternalValue{};
  std::array<double, ExternalSlotCount> ExternalMul{};
  std::array<double, ExternalSlotCount> ExternalAdd{};
  std::array<uint8_t, 32> GotoSkipFlag{};  // a set flag turns the gotos naming it off
  std::array<uint8_t, 32> GotoJumpKey{};   // goto targets by number; 255 = none
  int32_t WaveInputLevel = 0;              // the current sound input level
  int32_t ObjectSeed = 0;                  // mixed into every layer's random seed

  // ---- drawing state
  // The message window's picture, shown by layers and images that ask for
  // it while MesSurfaceEnable is set.  Must outlive its use.
  void AttachMessageSurface(const TARGB8888* src) { FMesSurface = src; }
  const TARGB8888* MessageSurface() const { return FMesSurface; }
  bool MesSurfaceEnable = false;
  bool DrawEditInfo = false;          // hit areas and particle fields drawn as overlays
  int32_t EditLayerInfo = -1;         // the layer being edited
  bool DrawCurrentLayerOnly = false;  // only EditLayerInfo is drawn
  TCelMotionDrawCache& DrawCache();

  // Sound requests queued since the last take, in the order the keys asked.
  std::vector<TCelMotionSoundRequest> TakeSoundRequests();
  const std::vector<TCelMotionSoundRequest>& SoundRequests() const { return FSound; }

 private:
  void LayerStep(double dt);
  // Runs the repeating action of key k of layer li; l is the overshoot.
  void RunKeyAction(int32_t li, const TCMOTLayer10& layer, int32_t k, double l);
  // Runs the entry actions of key k; true when the motion was switched.
  bool RunEntryAction(int32_t li, const TCMOTLayer10& layer, int32_t k, double l);
  void ResetClocks();

  TCelMotion& FAnim;
  const TARGB8888* FMesSurface = nullptr;
  std::unique_ptr<TCelMotionDrawCache, TCelMotionDrawCacheDelete> FDrawCache;
  std::vector<TCelMotionLayerClock> FClock;
  std::vector<TCelMotionSoundRequest> FSound;
};

}  // namespace kel
