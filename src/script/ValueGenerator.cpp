/*
 * Computes time-dependent (x, y, z) offsets from a waveform scaled by a fade envelope, and builds
 * lists of such generators from script text. A TValueGenerator keeps its settings and a running
 * time: TimeMove advances the time, and Update stores GetValueFromTime's result in OutX/OutY/OutZ.
 * GetValueFromTime subtracts the delay, takes the envelope from FadeValue, and passes the faded
 * weight to Wave once per axis, each axis at its own random-table offset. TStringValueGenerator
 * splits its text into pieces, turns each piece into a generator through SetGenerator, and sums
 * the outputs per target in Offsets. Loading parses the saved text again, so the text decides how
 * many generator blocks are read.
 */
#include "script/ValueGenerator.h"

#include <cmath>
#include <cstring>

#include "archive/RandomTable.h"
#include "archive/SineTable.h"
#include "archive/StringRecord.h"
#include "archive/TextUtil.h"

namespace kel {

namespace {

// Loading compares only the first 6 bytes of this marker.
constexpr char kMarker[8] = {'v', 'g', 'e', 'n', 'e', 0, 0, 0};
// Where each axis starts reading the random table.
constexpr int64_t kRandomBase = 273;
// These are added to kRandomBase, so x starts at entry 273, y at 618 and z at 841; R masks indices
// to 0..1023, so reads wrap around the table.
constexpr int64_t kAxisY = 345;
constexpr int64_t kAxisZ = 568;
// The exponent of the "quart" fades.
constexpr double kQuart = 2.4;
// Fades below this give no output at all.
constexpr double kFadeCut = 0.00001;

// Random table entry i, low 24 bits, as a number in [0, 1).
double R(int64_t i) { return double(RandomTableEntry(int32_t(i & 1023)) & 0xFFFFFFu) / 16777216.0; }

// Worked example: u = 0.5 gives 1 - 0.5^2.4 ≈ 1 - 0.189 = 0.811.
double EaseOut(double u) { return 1.0 - std::pow(1.0 - u, kQuart); }

double FadeValue(TGeneratorFade fade, TGeneratorInfinity infinity, int32_t setTime, int64_t t) {
  // A setTime below 1 means the envelope is already over. With setTime 1000 and t 250, p is 0.25.
  const double p = setTime < 1 ? 1.0 : double(t) / double(setTime);
  // Past this point p stays in [0, 1) for t >= 0, so every pow below gets a base in [0, 1].
  if (p >= 1.0) return infinity == giInfinity ? 1.0 : 0.0;
  switch (fade) {
    case gfNone: return 1.0;
    case gfInLinear: return p;
    case gfOutLinear: return 1.0 - p;
    // Worked example: p = 0.25 and p = 0.75 both give 0.5.
    case gfInOutLinear: return p < 0.5 ? 2.0 * p : 1.0 - (2.0 * p - 1.0);
    case gfInQuart: return EaseOut(p);
    case gfOutQuart: return 1.0 - EaseOut(p);
    // Symmetric around p = 0.5: both p = 0.25 and p = 0.75 give about 0.811.
    case gfInOutQuart: return p < 0.5 ? EaseOut(2.0 * p) : 1.0 - std::pow(2.0 * p - 1.0, kQuart);
    case gfOutInLinear: return p < 0.5 ? 1.0 - 2.0 * p : 2.0 * p - 1.0;
    case gfOutInQuart: return p < 0.5 ? std::pow(1.0 - 2.0 * p, kQuart) : std::pow(2.0 * p - 1.0, kQuart);
  }
  // A fade value outside the enumeration gives full weight.
  return 1.0;
}

// The waveform of one axis at time t (>= 0) with amplitude w.
double Wave(TGeneratorMode mode, int32_t cycle, int64_t t, int64_t axis, double w) {
  int64_t n = t;
  int64_t m = 0;  // t mod cycle
  double q = 0.0;
  // With cycle 100 and t 250: n = 2, m = 50, q = 0.5. When cycle < 1, every millisecond is a new
  // period with q = 0.
  if (cycle >= 1) {
    n = t / cycle;
    m = t % cycle;
    q = double(m) / double(cycle);
  }
  const int64_t base = axis + kRandomBase;
  // Maps R in [0, 1) to [-w, w). For example, R = 0.75 with w = 10 gives 5.
  const auto rnd = [&](int64_t k) { return 2.0 * w * R(k + base) - w; };
  const auto pos = [&](int64_t k) { return w * R(k + base); };
  // A cubic Bezier from v(n + 1) to v(n + 2) whose inner control points
  // lie a quarter of the neighbouring differences away: consecutive
  // periods join with equal slopes.
  const auto bezier = [&](auto v) {
    // Period n uses v(n) to v(n + 3). At q = 0 the curve is at p1 and at q = 1 it is at p2, which
    // is where period n + 1 starts.
    const double p0 = v(n), p1 = v(n + 1), p2 = v(n + 2), p3 = v(n + 3);
    const double c1 = p1 + (p2 - p0) / 4.0, c2 = p2 - (p3 - p1) / 4.0;
    const double r = 1.0 - q;
    return r * r * r * p1 + 3.0 * r * r * q * c1 + 3.0 * r * q * q * c2 + q * q * q * p2;
  };
  switch (mode) {
    case gmNone: return 0.0;
    case gmRandom: return rnd(n);
    case gmAbsRandom: return pos(n);
    // With w = 3, q in [0, 0.5) gives 3 and the rest of the period gives -3.
    case gmSquare: return q < 0.5 ? w : -w;
    case gmAbsSquare: return q < 0.5 ? w : 0.0;
    case gmTriangle:
    case gmAbsTriangle: {
      // The quarter shift makes q = 0 give 0. Then q = 0.25 gives w, q = 0.5 gives 0 and q = 0.75
      // gives -w (s = 1.0 is not wrapped).
      double s = q + 0.25;
      if (s > 1.0) s -= 1.0;
      const double v = s < 0.5 ? 4.0 * s - 1.0 : 1.0 - 4.0 * (s - 0.5);
      return w * (mode == gmAbsTriangle ? std::fabs(v) : v);
    }
    case gmSin:
    case gmAbsSin: {
      // sin(2 pi q) from the table: entry trunc(1024 q), computed exactly.
      const double v = cycle >= 1 ? SineTableAt(double(m * 1024 / cycle)) : 0.0;
      return w * (mode == gmAbsSin ? std::fabs(v) : v);
    }
    // Moves linearly from the value of period n to the value of period n + 1 as q goes from 0 to
    // 1.
    case gmRandomLinear: return rnd(n) + (rnd(n + 1) - rnd(n)) * q;
    case gmAbsRandomLinear: return pos(n) + (pos(n + 1) - pos(n)) * q;
    case gmRandomBezier: return bezier(rnd);
    case gmAbsRandomBezier: {
      // The curve may overshoot its points; the abs form never crosses 0.
      const double v = bezier(pos);
      // A v whose sign is opposite to w is clamped to 0. For a negative w, the pos values lie in
      // (w, 0].
      return v * w < 0.0 ? 0.0 : v;
    }
  }
  return 0.0;
}

// A double too large for a float becomes infinite when converted; that case, and NaN, both yield
// 0.
float Finite(double v) {
  const float f = float(v);
  return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------- TValueGenerator

TValueGenerator::TValueGenerator() { Init(); }

void TValueGenerator::Init() {
  // With setTime 0, FadeValue returns 0, so the final Update sets the output to (0, 0, 0).
  FProgTime = FSetTime = FCycleTime = FDelayTime = 0;
  FWeightX = FWeightY = FWeightZ = 0;
  FMode = gmNone;
  FTarget = gtPosition;
  FFade = gfNone;
  FInfinity = giNone;
  Update();
}

void TValueGenerator::SetGenerator(float wx, float wy, float wz, TGeneratorMode mode, int32_t cycle, int32_t t,
                                   TGeneratorTarget tar, TGeneratorFade fade, TGeneratorInfinity infinity, bool keep,
                                   int32_t delay) {
  // Out-of-range enumeration values fall back to none or position.
  FMode = mode < GeneratorModeCount ? mode : gmNone;
  FTarget = tar < GeneratorTargetCount ? tar : gtPosition;
  FFade = fade < GeneratorFadeCount ? fade : gfNone;
  // A negative t stores 0 here, which the block below turns into 1, and marks the generator as
  // infinite.
  FSetTime = t < 0 ? 0 : t;
  // With keep true, the running time continues from where it was.
  if (!keep) FProgTime = 0;
  FCycleTime = cycle;
  FInfinity = t < 0 ? giInfinity : (infinity == giInfinity ? giInfinity : giNone);
  FWeightX = wx;
  FWeightY = wy;
  FWeightZ = wz;
  // This overrides keep: the running time becomes 1. Because p = 1 at that point, the generator
  // shows only its after-envelope behaviour: full weight if infinite, nothing otherwise.
  if (FSetTime == 0) {
    FSetTime = 1;
    FProgTime = 1;
  }
  FDelayTime = delay;
  Update();
}

void TValueGenerator::TimeMove(int32_t t) {
  // The sum is done in int64 so it cannot overflow. Moving back wraps around: FProgTime 5 with t =
  // -10 gives -5, and adding TimeWrap gives 2^28 - 5.
  int64_t v = (int64_t(FProgTime) + t) % TimeWrap;
  if (v < 0) v += TimeWrap;
  FProgTime = int32_t(v);
}

void TValueGenerator::Update() { GetValueFromTime(OutX, OutY, OutZ, FProgTime); }

void TValueGenerator::GetValueFromTime(float& x, float& y, float& z, int32_t t) const {
  x = y = z = 0.0f;
  // Computed in int64 so that a large delay of either sign cannot overflow.
  const int64_t tt = int64_t(t) - FDelayTime;
  if (tt < 0) return;
  const double f = FadeValue(FFade, FInfinity, FSetTime, tt);
  // Returns with the axes already zeroed, before any Wave call.
  if (f < kFadeCut) return;
  // The axes differ only in their random-table offset and weight. Shape, cycle and envelope are
  // shared.
  x = Finite(Wave(FMode, FCycleTime, tt, 0, f * FWeightX));
  y = Finite(Wave(FMode, FCycleTime, tt, kAxisY, f * FWeightY));
  z = Finite(Wave(FMode, FCycleTime, tt, kAxisZ, f * FWeightZ));
}

void TValueGenerator::SaveToStream(TBinaryWriter& w) const {
  w.Bytes(kMarker, sizeof kMarker);
  w.I32(CurrentVersion);
  w.U8(FMode);
  w.U8(FTarget);
  w.U8(FFade);
  w.I32(FProgTime);
  w.I32(FSetTime);
  w.I32(FCycleTime);
  // The field order must match LoadFromStream exactly.
  for (float v : {FWeightX, FWeightY, FWeightZ, OutX, OutY, OutZ}) w.F32(v);
  w.U8(FInfinity);
  w.I32(FDelayTime);
}

bool TValueGenerator::LoadFromStream(TBinaryReader& r) {
  // Kept so that refuse can put the reader back before returning false.
  const size_t start = r.Position();
  const auto refuse = [&] {
    r.Seek(start);
    return false;
  };
  char marker[sizeof kMarker] = {};
  r.Bytes(marker, sizeof marker);
  const int32_t version = r.I32();
  // The marker is a zero-terminated text; what follows its terminator is
  // not looked at.
  if (!r.Ok() || std::memcmp(marker, kMarker, 6) != 0 || version < 0 || version > CurrentVersion) return refuse();

  // Fields are read into a temporary, so this generator only changes on success. Version 0 leaves
  // every field at its default.
  TValueGenerator g;
  uint8_t mode = 0, target = 0, fade = 0, infinity = 0;
  if (version >= 1) {
    mode = r.U8();
    target = r.U8();
    fade = r.U8();
    g.FProgTime = r.I32();
    g.FSetTime = r.I32();
    g.FCycleTime = r.I32();
    // The outputs are restored as saved rather than recomputed.
    for (float* v : {&g.FWeightX, &g.FWeightY, &g.FWeightZ, &g.OutX, &g.OutY, &g.OutZ}) *v = r.F32();
  }
  if (version >= 2) infinity = r.U8();
  if (version >= 3) g.FDelayTime = r.I32();
  // The enumeration bytes are range-checked only after the whole block has been read.
  if (!r.Ok() || mode >= GeneratorModeCount || target >= GeneratorTargetCount || fade >= GeneratorFadeCount ||
      infinity >= GeneratorInfinityCount)
    return refuse();
  g.FMode = TGeneratorMode(mode);
  g.FTarget = TGeneratorTarget(target);
  g.FFade = TGeneratorFade(fade);
  g.FInfinity = TGeneratorInfinity(infinity);
  // A negative saved time is handled the same way SetGenerator handles t < 0.
  if (g.FSetTime < 0) {
    g.FSetTime = 1;
    g.FInfinity = giInfinity;
  }
  // A running time outside the wrap range is brought into it.
  g.TimeMove(0);
  *this = g;
  // Range checks passed and the temporary has been copied into this generator.
  return true;
}

// ---------------------------------------------------------------- TStringValueGenerator

namespace {

// Maps a lower-case script word to an enumeration value.
struct TNamed {
  std::u16string_view Name;
  uint8_t Value;
};

// gmNone is not listed, because an unknown name already yields 0 through Lookup.
constexpr TNamed kModes[] = {
    {u"random", gmRandom},
    {u"absrandom", gmAbsRandom},
    {u"square", gmSquare},
    {u"abssquare", gmAbsSquare},
    {u"triangle", gmTriangle},
    {u"abstriangle", gmAbsTriangle},
    {u"sin", gmSin},
    {u"abssin", gmAbsSin},
    {u"randomlinear", gmRandomLinear},
    {u"absrandomlinear", gmAbsRandomLinear},
    {u"randombezier", gmRandomBezier},
    {u"absrandombezier", gmAbsRandomBezier},
};

// Several spellings map to the same fade.
constexpr TNamed kFades[] = {
    {u"in", gfInLinear},
    {u"inlinear", gfInLinear},
    {u"out", gfOutLinear},
    {u"outlinear", gfOutLinear},
    {u"inout", gfInOutLinear},
    {u"inoutlinear", gfInOutLinear},
    {u"outinlinear", gfOutInLinear},
    {u"inquart", gfInQuart},
    {u"outquart", gfOutQuart},
    {u"inoutquart", gfInOutQuart},
    {u"outinquart", gfOutInQuart},
};

// Linear search. Returns 0 (gmNone or gfNone) when the name is absent.
template <size_t N>
uint8_t Lookup(const TNamed (&table)[N], std::u16string_view name) {
  for (const auto& e : table)
    if (e.Name == name) return e.Value;
  return 0;
}

// The pieces of a text between "\", lower-cased, with every blank and
// control character removed; empty pieces are left out.
std::vector<std::u16string> Pieces(std::u16string_view text) {
  // Example: "Mode:Sin , X:10\\\\y:5" gives "mode:sin,x:10" and "y:5". The empty piece between the
  // two backslashes is dropped.
  std::vector<std::u16string> out;
  std::u16string cur;
  const auto flush = [&] {
    if (!cur.empty()) out.push_back(std::move(cur));
    cur.clear();
  };
  for (char16_t c : text) {
    if (c == u'\\')
      flush();
    else if (c > u' ' && c != u'\u3000')
      cur.push_back(LowerAscii(c));
  }
  flush();
  return out;
}

}  // namespace

bool TStringValueGenerator::Parse(std::u16string_view text, std::vector<TValueGenerator>& out) const {
  // On false, out is left empty.
  out.clear();
  if (text.size() > MaxTextLength) return false;
  const std::vector<std::u16string> pieces = Pieces(text);
  // The limit counts pieces after empty ones have been dropped.
  if (pieces.size() > MaxGenerators) return false;
  out.resize(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    TGeneratorMode mode = gmNone;
    TGeneratorFade fade = gfNone;
    TGeneratorTarget target = gtPosition;
    TGeneratorInfinity infinity = giNone;
    // time -1 is passed on to SetGenerator, which makes the generator infinite.
    int32_t cycle = 100, time = -1, delay = 0;
    int32_t weight[3] = {0, 0, 0};
    std::u16string_view rest = pieces[i];
    while (!rest.empty()) {
      const size_t comma = rest.find(u',');
      const std::u16string_view pair = rest.substr(0, comma);
      // The last pair has no comma, so rest becomes empty and the loop ends.
      rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
      const size_t colon = pair.find(u':');
      // This also skips empty pairs such as those produced by ",,".
      if (colon == std::u16string_view::npos) continue;
      const std::u16string_view key = pair.substr(0, colon), value = pair.substr(colon + 1);
      int32_t n = 0;
      // The value is parsed before the key is looked at. A non-integer value is ignored only for
      // the numeric keys.
      const bool isInt = TryParseInt(value, n);
      if (key == u"mode")
        mode = TGeneratorMode(Lookup(kModes, value));
      else if (key == u"fade")
        fade = TGeneratorFade(Lookup(kFades, value));
      else if (key == u"target")
        target = value == u"rotate" ? gtRotate : (value == u"zoom" || value == u"size") ? gtZoom : gtPosition;
      else if (key == u"infinity")
        infinity = value == u"true" ? giInfinity : giNone;
      else if (!isInt)
        continue;
      else if (key == u"cycle")
        cycle = n;
      else if (key == u"time")
        time = n;
      else if (key == u"delay")
        delay = n;
      else if (key == u"x")
        weight[0] = n;
      else if (key == u"y")
        weight[1] = n;
      else if (key == u"z")
        weight[2] = n;
    }
    // Example: target zoom with y:5 gives a weight of 5 * 0.01 = 0.05.
    const float mul = target == gtRotate ? MulWeightRotate : target == gtZoom ? MulWeightSize : MulWeightPosition;
    // keep is false, so every generator starts from running time 0.
    out[i].SetGenerator(float(weight[0]) * mul, float(weight[1]) * mul, float(weight[2]) * mul, mode, cycle, time,
                        target, fade, infinity, false, delay);
  }
  return true;
}

void TStringValueGenerator::Init() {
  FGenerators.clear();
  FText.clear();
}

bool TStringValueGenerator::SetText(std::u16string_view text, bool reload) {
  // With the same text and no reload, the running state is kept.
  if (!reload && text == FText) return true;
  std::vector<TValueGenerator> list;
  // A refused text leaves the current generators and text untouched.
  if (!Parse(text, list)) return false;
  FGenerators = std::move(list);
  FText = text;
  return true;
}

void TStringValueGenerator::TimeMove(int32_t t) {
  for (auto& g : FGenerators) g.TimeMove(t);
}

void TStringValueGenerator::Update() {
  for (auto& g : FGenerators) g.Update();
}

void TStringValueGenerator::Offsets(TGeneratorTarget t, float& x, float& y, float& z) const {
  // Summed in double. Finite then maps a sum too large for a float to 0.
  double sx = 0, sy = 0, sz = 0;
  for (const auto& g : FGenerators) {
    if (g.Target() != t) continue;
    sx += g.OutX;
    sy += g.OutY;
    sz += g.OutZ;
  }
  x = Finite(sx);
  y = Finite(sy);
  z = Finite(sz);
}

void TStringValueGenerator::SaveToStream(TBinaryWriter& w) const {
  SaveString(w, FText);  // fits: SetText refuses longer texts
  for (const auto& g : FGenerators) g.SaveToStream(w);
}

bool TStringValueGenerator::LoadFromStream(TBinaryReader& r) {
  const size_t start = r.Position();
  // The parse rebuilds the list so there is one slot per generator, and each slot is then
  // overwritten by its saved block.
  std::u16string text = LoadString(r);
  std::vector<TValueGenerator> list;
  bool ok = r.Ok() && Parse(text, list);
  for (size_t i = 0; ok && i < list.size(); ++i) ok = list[i].LoadFromStream(r);
  if (!ok) {
    // Any failure leaves this object unchanged, and the reader returns to the start of the text.
    r.Seek(start);
    return false;
  }
  FGenerators = std::move(list);
  FText = std::move(text);
  return true;
}

}  // namespace kel
