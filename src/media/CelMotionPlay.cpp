/*
 * Plays a layered animation by keeping one clock per layer of the playing motion (FClock) and
 * stepping those clocks forward. TimeMove cuts elapsed time into steps and calls LayerStep for
 * each one. LayerStep moves every clock, runs the repeating action of the key in force through
 * RunKeyAction, and runs the entry actions of a newly reached key through RunEntryAction. A key
 * counts as reached when it differs from the clock's PreKey or when FPreMotion differs from
 * FPlayMotion; LayerStep, TimeRefresh and Restory bring the two back into line. Sound actions only
 * queue requests in FSound, and KeyGetBlend reads the clocks without changing them.
 */
#include "media/CelMotionPlay.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "media/CelMotionShift.h"
#include "archive/RandomTable.h"

namespace kel {

namespace {

// The final key's time caps every clock of the layer; a layer with no keys caps at 0.
int32_t LastKeyTime(const TCMOTLayer10& layer) { return layer.Key.empty() ? 0 : layer.Key.back().Time; }

// Actions that act on every step their key is in force.
bool IsRepeatingAction(TCMOTFunction a) { return a == ABFGoto || a == ABFWaveVol || a == ABFEnd; }

// A key number from a parameter; numbers outside the layer become key 0.
int32_t ValidKeyOr0(const TCMOTLayer10& layer, int64_t k) {
  // With 5 keys, a k of 5 or -1 gives key 0 and a k of 3 gives key 3.
  return k >= 0 && k < layer.KeyCount() ? static_cast<int32_t>(k) : 0;
}

// NaN and infinities become 0, and the value is clamped before the cast so the cast always sees a
// value inside int32: 3.5 gives 4 and 1e12 gives 2147483647.
int32_t RoundToInt32(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::round(v);
  v = std::clamp(v, -2147483648.0, 2147483647.0);
  return static_cast<int32_t>(v);
}

}  // namespace

// A multiplier of 1 makes an unset slot resolve to its raw value, and 255 marks a goto number with
// no jump key. When no motion is selected and motions exist, motion 0 plays.
TCelMotionPlay::TCelMotionPlay(TCelMotion& anim) : FAnim(anim) {
  ExternalMul.fill(1.0);
  GotoJumpKey.fill(255);
  if (PlayingMotion() == nullptr && anim.Data && !anim.Data->Motion.empty()) anim.FPlayMotion = 0;
  ResetClocks();
}

TCelMotionPlay::~TCelMotionPlay() = default;

// Null when there is no data or when FPlayMotion lies outside 0..FMotionCount()-1.
const TCMOTMotion10* TCelMotionPlay::PlayingMotion() const {
  if (!FAnim.Data) return nullptr;
  const int32_t m = FAnim.FPlayMotion;
  if (m < 0 || m >= FAnim.Data->FMotionCount()) return nullptr;
  return &FAnim.Data->Motion[static_cast<size_t>(m)];
}

// Default clocks have PreKey -1, so the next LayerStep treats each layer's key in force as newly
// entered. With no motion playing there are no clocks.
void TCelMotionPlay::ResetClocks() {
  const TCMOTMotion10* mo = PlayingMotion();
  FClock.assign(mo ? mo->Layer.size() : 0, TCelMotionLayerClock{});
}

// In CompoMode the clocks are kept only when m is already playing and the clock count still
// matches its layers. Otherwise FPlayMotion changes while FPreMotion does not, and the clocks
// reset, so the next LayerStep runs entry actions.
bool TCelMotionPlay::SetMotion(int32_t m, bool CompoMode) {
  if (!FAnim.Data || m < 0 || m >= FAnim.Data->FMotionCount()) return false;
  if (CompoMode && m == FAnim.FPlayMotion && FClock.size() == FAnim.Data->Motion[static_cast<size_t>(m)].Layer.size())
    return true;
  FAnim.FPlayMotion = m;
  ResetClocks();
  return true;
}

// The number from NameToMotion goes through the same range check, so a number outside the table
// returns false.
bool TCelMotionPlay::SetMotion(std::u16string_view name, bool CompoMode) {
  return SetMotion(FAnim.NameToMotion(name), CompoMode);
}

// The maximum starts at 0, so negative key times never show.
int32_t TCelMotionPlay::GetLastKeyTime(int32_t m) const {
  if (!FAnim.Data || m < 0 || m >= FAnim.Data->FMotionCount()) return 0;
  int32_t t = 0;
  for (const TCMOTLayer10& layer : FAnim.Data->Motion[static_cast<size_t>(m)].Layer)
    t = std::max(t, LastKeyTime(layer));
  return t;
}

// Compares only PlayTime with each layer's last key time. Clocks beyond the layer count and layers
// beyond the clock count are not checked.
bool TCelMotionPlay::GetEndOfMotion() const {
  const TCMOTMotion10* mo = PlayingMotion();
  if (!mo) return true;
  for (size_t i = 0; i < mo->Layer.size() && i < FClock.size(); ++i)
    if (FClock[i].PlayTime < LastKeyTime(mo->Layer[i])) return false;
  return true;
}

// Example: T 1000 and L 200 give d 800, so t 1500 maps to 200 + fmod(1300, 800) = 700, while t 100
// stays 100.
double TCelMotionPlay::GetLoopTime(double t) const {
  const TCMOTMotion10* mo = PlayingMotion();
  if (!mo || mo->TotalTime <= 0) return t;
  const double T = mo->TotalTime;
  const double L = mo->LoopBeginTime;
  double d = T - L;
  if (d <= 0) d = T;
  if (t >= L) return L + std::fmod(t - L, d);
  return t;
}

// Resizing keeps the clocks that remain and adds default ones. Setting PreKey and FPreMotion here
// makes the next LayerStep see no change, so no entry action repeats.
void TCelMotionPlay::TimeRefresh() {
  const TCMOTMotion10* mo = PlayingMotion();
  FClock.resize(mo ? mo->Layer.size() : 0);
  for (size_t i = 0; i < FClock.size(); ++i) FClock[i].PreKey = KeyGetNo(mo->Layer[i], FClock[i].PlayTime);
  FAnim.FPreMotion = FAnim.FPlayMotion;
}

// FPreMotion -1 can never equal a valid motion number, so after a DisableTime reset the next step
// runs every layer's entry actions.
void TCelMotionPlay::Restory(bool DisableTime) {
  if (DisableTime) {
    ResetClocks();
    FAnim.FPreMotion = -1;
    return;
  }
  const TCMOTMotion10* mo = PlayingMotion();
  FClock.resize(mo ? mo->Layer.size() : 0);
  for (size_t i = 0; i < FClock.size(); ++i) {
    const TCMOTLayer10& layer = mo->Layer[i];
    TCelMotionLayerClock& c = FClock[i];
    // A restored time that is negative or not finite becomes 0.
    if (!std::isfinite(c.PlayTime) || c.PlayTime < 0) c.PlayTime = 0;
    c.PlayTime = std::min(c.PlayTime, double(LastKeyTime(layer)));
    if (!std::isfinite(c.StopTime) || c.StopTime < 0) c.StopTime = 0;
    c.PreKey = KeyGetNo(layer, c.PlayTime);
    // Only looping PlaySound keys (ActionParam[2] non-zero) on visible layers are asked for again,
    // with the same volume default as RunEntryAction.
    if (c.PreKey < 0 || !layer.Visible) continue;
    const TCMOTKey20& k = layer.Key[static_cast<size_t>(c.PreKey)];
    if (k.Action == ABFPlaySound && k.ActionParam[2] != 0) {
      TCelMotionSoundRequest r;
      r.Kind = TCelMotionSoundRequest::Play;
      r.Sound = k.ActionParam[0];
      r.Volume = k.ActionParam[1] != 0 ? k.ActionParam[1] : 256;
      r.Loop = true;
      r.ChannelOffset = k.ActionParam[3];
      r.Layer = static_cast<int32_t>(i);
      FSound.push_back(r);
    }
  }
  FAnim.FPreMotion = FAnim.FPlayMotion;
}

// The range check uses the clock count. Negative times are accepted here, and KeyGetNo returns -1
// for them until the clock reaches a key.
void TCelMotionPlay::SetLayerTime(int32_t LNo, double tt) {
  if (LNo < 0 || LNo >= LayerCount() || !std::isfinite(tt)) return;
  FClock[static_cast<size_t>(LNo)].PlayTime = tt;
}

double TCelMotionPlay::GetLayerTime(int32_t LNo) const {
  if (LNo < 0 || LNo >= LayerCount()) return 0;
  return FClock[static_cast<size_t>(LNo)].PlayTime;
}

// A negative wait is stored as 0, since a negative wait would move the clock ahead.
void TCelMotionPlay::SetLayerStopTime(int32_t LNo, double tt) {
  if (LNo < 0 || LNo >= LayerCount() || !std::isfinite(tt)) return;
  FClock[static_cast<size_t>(LNo)].StopTime = std::max(tt, 0.0);
}

double TCelMotionPlay::GetLayerStopTime(int32_t LNo) const {
  if (LNo < 0 || LNo >= LayerCount()) return 0;
  return FClock[static_cast<size_t>(LNo)].StopTime;
}

int32_t TCelMotionPlay::KeyGetNo(const TCMOTLayer10& layer, double time) {
  if (!std::isfinite(time)) return -1;
  const double t = std::trunc(time);
  for (int32_t k = layer.KeyCount() - 1; k >= 0; --k)
    if (layer.Key[static_cast<size_t>(k)].Time <= t) return k;
  return -1;
}

// Leaves the queue empty and returns the requests in the order they were queued.
std::vector<TCelMotionSoundRequest> TCelMotionPlay::TakeSoundRequests() { return std::exchange(FSound, {}); }

// ---------------------------------------------------------------- time

double TCelMotionPlay::TimeMove(double tt, bool SeekMode) {
  // Seeking sets the global time slot instead of adding to it and clears every wait. The
  // zero-length step that follows then runs the repeating actions, plus entry actions where the
  // key in force changed.
  if (SeekMode) {
    if (!std::isfinite(tt)) return 0;
    ExternalValue[GlobalTimeSlot] = tt;
    for (TCelMotionLayerClock& c : FClock) {
      c.PlayTime = tt;
      c.StopTime = 0;
    }
    LayerStep(0);
    return 0;
  }
  // The check `!(tt > 0)` rejects zero, negative values and NaN.
  if (!(tt > 0) || !std::isfinite(tt)) return 0;
  const float speed = FAnim.FPlaySpeed;
  if (speed != 1.0f) {
    if (!(speed > 0) || !std::isfinite(speed)) return 0;
    tt *= speed;
  }
  // The cap applies after the speed. Example: 120 ms at speed 1 runs steps of 50, 50 and 20 ms,
  // while 20000 ms is cut to 10000 ms and runs 200 steps.
  tt = std::min(tt, MaxMoveMs);
  double remaining = tt;
  while (remaining > 0) {
    const double step = std::min(TimeStepMs, remaining);
    ExternalValue[GlobalTimeSlot] += step;
    LayerStep(step);
    remaining -= step;
  }
  return tt;
}

void TCelMotionPlay::LayerStep(double dt) {
  const TCMOTMotion10* mo = PlayingMotion();
  // With no motion playing the clocks are dropped.
  if (!mo) {
    FClock.clear();
    FAnim.FPreMotion = FAnim.FPlayMotion;
    return;
  }
  // The tree may have been replaced (reloaded) since the clocks were made.
  if (FClock.size() != mo->Layer.size()) FClock.resize(mo->Layer.size());
  // This is computed once, before the loop, because an entry action below can switch the motion
  // partway through the loop.
  const bool motionChanged = FAnim.FPreMotion != FAnim.FPlayMotion;

  for (size_t li = 0; li < mo->Layer.size(); ++li) {
    const TCMOTLayer10& layer = mo->Layer[li];
    const double last = LastKeyTime(layer);
    {
      TCelMotionLayerClock& c = FClock[li];
      // Waiting uses up the step before the clock moves. Example: StopTime 30 and dt 50 move the
      // clock by 20; StopTime 80 leaves 30 and the clock does not move. A layer at its last key
      // keeps any wait it has left.
      if (c.PlayTime < last) {
        if (c.StopTime >= dt) {
          c.StopTime -= dt;
        } else {
          c.PlayTime += dt - c.StopTime;
          c.StopTime = 0;
        }
      } else {
        c.PlayTime = last;
      }
    }
    // A repeating action can move the clock, for example with a goto, so the key in force is
    // looked up again afterwards.
    int32_t k = KeyGetNo(layer, FClock[li].PlayTime);
    if (k >= 0 && IsRepeatingAction(layer.Key[static_cast<size_t>(k)].Action)) {
      const double l = std::max(0.0, FClock[li].PlayTime - layer.Key[static_cast<size_t>(k)].Time);
      RunKeyAction(static_cast<int32_t>(li), layer, k, l);
      k = KeyGetNo(layer, FClock[li].PlayTime);
    }
    // PreKey is set before the actions run. After a motion switch the new clocks carry PreKey -1,
    // so their keys still count as new on the next step.
    if (k >= 0 && (motionChanged || k != FClock[li].PreKey)) {
      FClock[li].PreKey = k;
      const double l = std::max(0.0, FClock[li].PlayTime - layer.Key[static_cast<size_t>(k)].Time);
      // A motion change replaces the layers; the old motion's remaining
      // layers do not step any more.
      if (RunEntryAction(static_cast<int32_t>(li), layer, k, l)) break;
    }
    TCelMotionLayerClock& c = FClock[li];
    c.PreKey = k;
    // Gotos and set-time actions can push the clock past the last key, so it is cut back here.
    if (c.PlayTime > last) c.PlayTime = last;
  }
  // Marks the motion as entered. This holds after a switch too, because the reset clocks carry the
  // change through PreKey.
  FAnim.FPreMotion = FAnim.FPlayMotion;
}

// Goto, wave-level jump and end actions run on every step in which their key is in force.
void TCelMotionPlay::RunKeyAction(int32_t li, const TCMOTLayer10& layer, int32_t k, double l) {
  const TCMOTKey20& key = layer.Key[static_cast<size_t>(k)];
  const auto& P = key.ActionParam;
  TCelMotionLayerClock& c = FClock[static_cast<size_t>(li)];
  switch (key.Action) {
    case ABFGoto: {
      // A goto whose P[1] names a set skip flag (1..31) does nothing.
      if (P[1] >= 1 && P[1] <= 31 && GotoSkipFlag[static_cast<size_t>(P[1])] != 0) return;
      int64_t target = P[0];
      if (P[2] >= 1 && P[2] <= 31 && GotoJumpKey[static_cast<size_t>(P[2])] != 255)
        target = GotoJumpKey[static_cast<size_t>(P[2])];
      const int32_t t = ValidKeyOr0(layer, target);
      // The overshoot carries over to the target key. Example: a goto at key time 1000 targeting
      // key 1 at 200, with the clock at 1030, lands on 230. A goto to its own key drops the
      // overshoot, so the clock stays on the key.
      c.PlayTime = layer.Key[static_cast<size_t>(t)].Time + (t != k ? l : 0.0);
      return;
    }
    case ABFWaveVol: {
      // The threshold defaults to 32 when P[1] is 0. When the level does not exceed it, the clock
      // simply keeps running.
      const int32_t threshold = P[1] != 0 ? P[1] : 32;
      if (WaveInputLevel > threshold) {
        const int32_t t = ValidKeyOr0(layer, P[0]);
        c.PlayTime = layer.Key[static_cast<size_t>(t)].Time + l;
      }
      return;
    }
    case ABFEnd: {
      const TCMOTMotion10* mo = PlayingMotion();
      // Every layer jumps to its last key, not only this one, so GetEndOfMotion becomes true for
      // every layer that has a clock.
      for (size_t j = 0; j < FClock.size() && j < mo->Layer.size(); ++j) FClock[j].PlayTime = LastKeyTime(mo->Layer[j]);
      return;
    }
    default:
      return;
  }
}

// Waits are computed in int64, so 1000 * P[0] cannot overflow. Example: Stop10 with P[0] 25 waits
// 250 ms. A random wait draws from 0 to range - 1, and a range of 0 or below means no wait.
bool TCelMotionPlay::RunEntryAction(int32_t li, const TCMOTLayer10& layer, int32_t k, double l) {
  const TCMOTKey20& key = layer.Key[static_cast<size_t>(k)];
  const auto& P = key.ActionParam;
  TCelMotionLayerClock& c = FClock[static_cast<size_t>(li)];
  // Waits are never negative: a negative wait would move the clock ahead.
  auto wait = [&](int64_t mul) { c.StopTime = static_cast<double>(std::max<int64_t>(0, P[0]) * mul); };
  auto randomWait = [&](int64_t mul) {
    const int64_t range = static_cast<int64_t>(P[0]) * mul;
    c.StopTime = range > 0 ? static_cast<double>(static_cast<int64_t>(RandomTableNext()) % range) : 0.0;
  };
  switch (key.Action) {
    case ABFStop1000:
      wait(1000);
      break;
    case ABFStop10:
      wait(10);
      break;
    case ABFStop1:
      wait(1);
      break;
    case ABFRndStop1000:
      randomWait(1000);
      break;
    case ABFRndStop10:
      randomWait(10);
      break;
    case ABFRndStop1:
      randomWait(1);
      break;
    // Invisible layers make no sound request. A volume of 0 means 256, and P[2] chooses looping.
    case ABFPlaySound:
      if (layer.Visible) {
        TCelMotionSoundRequest r;
        r.Kind = TCelMotionSoundRequest::Play;
        r.Sound = P[0];
        r.Volume = P[1] != 0 ? P[1] : 256;
        r.Loop = P[2] != 0;
        r.ChannelOffset = P[3];
        r.Layer = li;
        FSound.push_back(r);
      }
      break;
    case ABFStopSound:
      if (layer.Visible) {
        TCelMotionSoundRequest r;
        r.Kind = TCelMotionSoundRequest::Stop;
        r.Sound = P[0];
        r.Layer = li;
        FSound.push_back(r);
      }
      break;
    // SetMotion zeroes every clock; adding the overshoot keeps the timing. The true result stops
    // LayerStep from stepping the old motion's remaining layers. An invalid P[0] does nothing.
    case ABFMotion:
      if (SetMotion(P[0], false)) {
        for (TCelMotionLayerClock& n : FClock) n.PlayTime += l;
        return true;
      }
      break;
    // P[0] is in seconds. Example: P[0] 3 and overshoot 20 give 3020 ms for every layer. Layers
    // already stepped in this pass see the new time only on the next step.
    case ABFSetTime: {
      const double t = static_cast<double>(static_cast<int64_t>(P[0]) * 1000) + l;
      for (TCelMotionLayerClock& n : FClock) n.PlayTime = t;
      break;
    }
    case ABFAlignTime: {
      const double t = c.PlayTime;
      for (TCelMotionLayerClock& n : FClock) n.PlayTime = t;
      break;
    }
    default:
      break;
  }
  return false;
}

// ---------------------------------------------------------------- values

int32_t TCelMotionPlay::ResolveValue(int32_t v) const {
  const bool low = v >= 0x10000000 && v <= 0x1000001F;
  const bool high = v >= 0x10000100 && v <= 0x1000010F;
  if (!low && !high) return v;
  const size_t n = static_cast<size_t>(v - 0x10000000);
  const double r = ExternalValue[n] * ExternalMul[n] + ExternalAdd[n];
  if (!std::isfinite(r)) return 0;
  return static_cast<int32_t>(std::clamp(std::round(r), -double(ParamRefLimit), double(ParamRefLimit)));
}

// Both the motion's layer and its clock must exist. LayerNo is set only on success.
bool TCelMotionPlay::KeyGetBlend(int32_t LNo, TCMOTOutputKey& out) const {
  const TCMOTMotion10* mo = PlayingMotion();
  if (!mo || LNo < 0 || static_cast<size_t>(LNo) >= mo->Layer.size() || LNo >= LayerCount()) return false;
  if (!KeyGetBlend(mo->Layer[static_cast<size_t>(LNo)], FClock[static_cast<size_t>(LNo)].PlayTime, out)) return false;
  out.LayerNo = LNo;
  return true;
}

// Example: keys at 100 and 300 with T 250.7 give trunc 250 and f = 150 / 200 = 0.75. The function
// at() clamps indices, so the edge keys stand in for missing neighbours.
bool TCelMotionPlay::KeyGetBlend(const TCMOTLayer10& layer, double T, TCMOTOutputKey& out) const {
  const int32_t a = KeyGetNo(layer, T);
  if (a < 0) return false;
  const int32_t count = layer.KeyCount();
  auto at = [&](int32_t i) -> const TCMOTKey20& { return layer.Key[static_cast<size_t>(std::clamp(i, 0, count - 1))]; };
  const TCMOTKey20& ka = at(a);
  const TCMOTKey20& kb = at(a + 1);
  double f = 0;
  if (a + 1 < count && kb.Time > ka.Time)
    f = std::clamp((std::trunc(T) - ka.Time) / (static_cast<double>(kb.Time) - ka.Time), 0.0, 1.0);

  const TCMOTKey20& kp = at(a - 1);
  const TCMOTKey20& kq = at(a + 2);
  // The parity of key a is passed to ShiftWeights.
  const bool odd = (a & 1) != 0;
  // One group's curve: its weights are computed once and every value of
  // the group is a weighted sum of its neighbouring key values.
  struct TGroup {
    TShiftWeights W;
    bool Moving;  // not ABSStep
  };
  auto group = [&](int32_t mode, int32_t option) {
    return TGroup{ShiftWeights(mode, f, option * 0.01, odd), mode != ABSStep};
  };
  // An unmasked value, or one in a group with ABSStep mode, keeps key a's resolved value. Only the
  // first position's values (dx1, dy1, dz1) ask for the random offset.
  auto ease = [&](const TGroup& g, int32_t TCMOTKey20::*field, bool used, bool randomOffset = false) {
    const double c = ResolveValue(ka.*field);
    if (!used || !g.Moving) return c;
    const double v = g.W.Apply(ResolveValue(kp.*field), c, ResolveValue(kb.*field), ResolveValue(kq.*field));
    return g.W.Random && randomOffset ? v + ShiftRandomOffset(g.W.F, g.W.O) : v;
  };
  auto maskBit = [](int32_t mask, int bit) { return ((mask >> bit) & 1) != 0; };

  // Written in place: nothing can fail from here on.
  TCMOTOutputKey& o = out;
  // Resetting first gives the fields not set here, such as parentmatrix and the offsets, their
  // defaults.
  o = TCMOTOutputKey{};
  o.KeyNo = a;
  o.BlendMethod = ka.BlendMethod;
  o.KeyBlendMode = ka.BlendMode;
  o.TextureFilter1 = ka.TextureFilter1;
  o.PolyDivide = ka.PolyDivide;
  o.RotateCalc = ka.RotateCalc;
  o.Z3DPosSort = ka.Z3DPosSort;
  o.PolyCulling = ka.PolyCulling;
  o.Action = ka.Action;
  o.ActionParam = ka.ActionParam;
  o.MotionNo1 = ResolveValue(ka.MotionNo1);
  o.MotionNo2 = ResolveValue(ka.MotionNo2);
  o.ColorOpt1 = ResolveValue(ka.ColorOpt1);
  // Alignments are stored in hundredths, so 50 becomes 0.5.
  o.SrcAlignWidth1 = static_cast<float>(ResolveValue(ka.SrcAlignWidth1) * 0.01);
  o.SrcAlignHeight1 = static_cast<float>(ResolveValue(ka.SrcAlignHeight1) * 0.01);
  o.SrcAlignWidth2 = static_cast<float>(ResolveValue(ka.SrcAlignWidth2) * 0.01);
  o.SrcAlignHeight2 = static_cast<float>(ResolveValue(ka.SrcAlignHeight2) * 0.01);
  o.DestAlignWidth = static_cast<float>(ResolveValue(ka.DestAlignWidth) * 0.01);
  o.DestAlignHeight = static_cast<float>(ResolveValue(ka.DestAlignHeight) * 0.01);
  o.SrcAlignRound1 = ka.SrcAlignRound1;
  o.SrcAlignRound2 = ka.SrcAlignRound2;
  o.DestAlignRound = ka.DestAlignRound;
  o.RepImage = ka.RepImage;
  o.ScriptIndex = ka.ScriptIndex;

  // Image numbers and seek times.
  {
    // Image numbers and seek times are always eased, then rounded into int32.
    const TGroup img = group(ka.ImageNoShiftMode, ka.ImageNoShiftOption1);
    o.ImageNo1 = RoundToInt32(ease(img, &TCMOTKey20::ImageNo1, true));
    o.ImageNo2 = RoundToInt32(ease(img, &TCMOTKey20::ImageNo2, true));
    const TGroup seek = group(ka.SeekShiftMode, ka.SeekShiftOption1);
    o.SeekTime1 = RoundToInt32(ease(seek, &TCMOTKey20::SeekTime1, true));
    o.SeekTime2 = RoundToInt32(ease(seek, &TCMOTKey20::SeekTime2, true));
  }
  // Source corners.
  {
    const int32_t mask = ka.SrcShiftMask;
    const TGroup g = group(ka.SrcShiftMode, ka.SrcShiftOption1);
    auto src = [&](int32_t TCMOTKey20::*field, int bit) {
      return static_cast<float>(ease(g, field, maskBit(mask, bit)));
    };
    o.sx1 = src(&TCMOTKey20::sx1, 1);
    o.sy1 = src(&TCMOTKey20::sy1, 1);
    o.sx2 = src(&TCMOTKey20::sx2, 2);
    o.sy2 = src(&TCMOTKey20::sy2, 2);
    o.sx3 = src(&TCMOTKey20::sx3, 3);
    o.sy3 = src(&TCMOTKey20::sy3, 3);
    o.sx4 = src(&TCMOTKey20::sx4, 4);
    o.sy4 = src(&TCMOTKey20::sy4, 4);
  }
  // Destination: position, size (percent), rotation (degrees), priority, perspective.
  {
    const int32_t mask = ka.DestShiftMask;
    const TGroup g = group(ka.DestShiftMode, ka.DestShiftOption1);
    // Example: dx2 150 becomes 1.5, and drZ 90 becomes 0.25 of a turn.
    auto dst = [&](int32_t TCMOTKey20::*field, int bit, double scale, bool randomOffset = false) {
      return static_cast<float>(ease(g, field, maskBit(mask, bit), randomOffset) * scale);
    };
    o.dx1 = dst(&TCMOTKey20::dx1, 1, 1.0, true);
    o.dy1 = dst(&TCMOTKey20::dy1, 1, 1.0, true);
    o.dz1 = dst(&TCMOTKey20::dz1, 1, 1.0, true);
    o.dx2 = dst(&TCMOTKey20::dx2, 2, 0.01);
    o.dy2 = dst(&TCMOTKey20::dy2, 2, 0.01);
    o.dz2 = dst(&TCMOTKey20::dz2, 2, 0.01);
    o.drX = dst(&TCMOTKey20::drX, 3, 1.0 / 360.0);
    o.drY = dst(&TCMOTKey20::drY, 3, 1.0 / 360.0);
    o.drZ = dst(&TCMOTKey20::drZ, 3, 1.0 / 360.0);
    o.pri1 = dst(&TCMOTKey20::pri1, 4, 1.0);
    o.ZPers = dst(&TCMOTKey20::ZPers, 5, 1.0);
  }
  // Colours and alphas, channel by channel.
  {
    const int32_t mask = ka.ColorShiftMask;
    const TGroup g = group(ka.ColorShiftMode, ka.ColorShiftOption1);
    const TGroup step = group(ABSStep, 0);
    auto color = [&](int32_t TCMOTKey20::*field, int bit) {
      // A channel whose mask bit is clear goes through the ABSStep weights.
      const TGroup& use = maskBit(mask, bit) ? g : step;
      return use.W.Color(static_cast<uint32_t>(ResolveValue(kp.*field)), static_cast<uint32_t>(ResolveValue(ka.*field)),
                         static_cast<uint32_t>(ResolveValue(kb.*field)), static_cast<uint32_t>(ResolveValue(kq.*field)));
    };
    auto channel = [&](int32_t TCMOTKey20::*field, int bit) {
      const TGroup& use = maskBit(mask, bit) ? g : step;
      return use.W.Channel(ResolveValue(kp.*field), ResolveValue(ka.*field), ResolveValue(kb.*field),
                           ResolveValue(kq.*field));
    };
    o.AddColor = color(&TCMOTKey20::AddColor, 1);
    o.MulColor = color(&TCMOTKey20::MulColor, 2);
    o.Alpha = channel(&TCMOTKey20::Alpha, 3);
    o.Alpha2 = channel(&TCMOTKey20::Alpha2, 4);
  }

  o.dtFloat = static_cast<float>(f);
  // At the last key, key b is key a itself because of the index clamp.
  o.NextImage1 = ResolveValue(kb.ImageNo1);
  o.NextImage2 = ResolveValue(kb.ImageNo2);
  // The low 16 bits are multiplied by the high 16 bits and the low 10 bits kept. Example: s
  // 0x00030005 gives 5 * 3 = 15. The same layer and ObjectSeed always give the same seed.
  const uint32_t s = static_cast<uint32_t>(layer.RandomInt) ^ static_cast<uint32_t>(ObjectSeed);
  o.RandomSeed = static_cast<int32_t>(((s & 0xFFFFu) * (s >> 16)) & 0x3FFu);
  return true;
}

}  // namespace kel
