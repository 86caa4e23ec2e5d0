/*
 * Keeps the state of one animated picture object: the loaded cel-motion data (Img), its player
 * (Play), and a packed save record (ImgData) holding position, colour, timing and input settings.
 * Load reads a base picture through the injected file reader, or builds a "rect" rectangle, and
 * LoadImportImage/LoadImportSound fill per-slot pictures and sounds. Position and SetColor start
 * timed moves; StepMove/StepColor count them down, and ComputeMove/ComputeColor turn the remaining
 * time into current values. Each frame Step advances these, rebuilds the matrix in
 * RefreshTransform, runs the player, forwards its sound requests and pushes the hit quad that
 * CheckHitArea and the mouse handling read; Draw renders with the same matrix. SaveToStream and
 * LoadFromStream write and read the record, names, embedded pictures and generators in one fixed
 * order.
 */
#include "scene/ImageLib.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fmt/format.h>

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "graphics/ARGB8888.h"
#include "graphics/ARGB8888CellDraw.h"
#include "graphics/DrawLog.h"
#include "media/CelMotionDraw.h"
#include "media/CelMotionShift.h"
#include "media/KeyStack.h"
#include "sound/Sound.h"
#include "sound/WaveDataManager.h"

namespace kel {

namespace {

// Motion names looked up by RefreshWellKnown, in the order of the wm... indices, so FWellKnown[i]
// holds the number of the motion named here, or -1.
constexpr const char16_t* WellKnownNames[TImageLib::wmCount] = {
    u"*Enable",          u"*Disable",           u"*OnMouse",          u"*OffMouse",      u"*OnMouseDown",
    u"*OnClick",         u"*OnCheck",           u"*OnCheckOnMouse",   u"*OnCheckOnMouseDown", u"*OnCheckOffMouse",
    u"*OnCheckClick",    u"*OnCheckEnable",     u"*OnCheckDisable",   u"*OnLock",        u"*OnLockOnMouse",
    u"*OnLockOnMouseDown", u"*OnLockOffMouse",  u"*OnLockEnable",     u"*OnLockDisable", u"*OffCheck",
    u"*OffLock"};

constexpr uint32_t ShiftLeft = 1u << 3;  // the left button in a shift state
// Starting mouse coordinates set by ResetState, before any MouseMove arrives.
constexpr int32_t NoMouse = -10000;
// MouseMove leaves FPreMX/FPreMY unchanged when X equals this value.
constexpr int32_t RealMouseLimit = 65536;
// SaveToStream compares the first eight bytes of a kept picture copy with these to decide whether
// it can be written unchanged.
constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Engine pictures ("$$$" names) are loaded under a name no other version
// shares, so that no cache mixes two of them up.
std::atomic<uint32_t> GEnginePictureCounter{0};

// Rounds to nearest with halves away from zero (-2.5 gives -3); NaN and infinities give 0, and
// values past the int32 range are clamped, e.g. 3e10 gives 2147483647.
int32_t RoundInt(double v) {
  if (!std::isfinite(v)) return 0;
  return int32_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// Case-sensitive: only a name whose first three characters are "$$$" counts.
bool StartsWithEngineMark(std::u16string_view s) { return s.size() >= 3 && s.substr(0, 3) == u"$$$"; }

// The mix of a and b by w: a at 0, b at 255 and above, per channel.
uint32_t MixColor(uint32_t a, uint32_t b, int32_t w) {
  // Only the low 24 bits are mixed and returned. Example: a 0x000000, b 0xFF0000, w 128 gives a
  // red channel of (0*127 + 255*128)/255 = 128, so 0x800000.
  if (w <= 0) return a & 0xFFFFFF;
  if (w >= 255) return b & 0xFFFFFF;
  uint32_t r = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    const uint32_t ca = (a >> sh) & 0xFF, cb = (b >> sh) & 0xFF;
    r |= ((ca * uint32_t(255 - w) + cb * uint32_t(w)) / 255) << sh;
  }
  return r;
}

// Row-major copy: M[i][j] goes to index i*4+j; FromArray below is the exact inverse.
TCMOTMatrix ToArray(const TMatrix4& m) {
  TCMOTMatrix a;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[size_t(i * 4 + j)] = m.M[size_t(i)][size_t(j)];
  return a;
}

TMatrix4 FromArray(const TCMOTMatrix& a) {
  TMatrix4 m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.M[size_t(i)][size_t(j)] = a[size_t(i * 4 + j)];
  return m;
}

// A number of a "rect" name: "$" hexadecimal or decimal, 64 bits.
std::optional<int64_t> RectNumber(std::u16string_view s) {
  // Spaces are dropped anywhere, not only at the ends, so "1 0" reads as 10. Characters above 127
  // become '?', which then fails the parse.
  std::string t;
  for (char16_t c : s)
    if (c != u' ') t.push_back(char(c < 128 ? c : '?'));
  if (t.empty()) return std::nullopt;
  try {
    size_t used = 0;
    // A "$" number is read as unsigned hex and reinterpreted as int64, e.g. "$ff000000" gives
    // 4278190080. An empty number, such as "$" alone, or an overflow makes stoull/stoll throw, and
    // the catch turns that into nullopt.
    int64_t v = t[0] == '$' ? int64_t(std::stoull(t.substr(1), &used, 16)) : std::stoll(t, &used, 10);
    // Trailing characters are rejected: "12px" stops after 2 of 4 characters and gives nullopt.
    if (used != (t[0] == '$' ? t.size() - 1 : t.size())) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// These weights scale the text generator's output so that RefreshTransform can add it directly:
// position in pixels, size from percent to a fraction, rotation from degrees to turns.
TImageLib::TImageLib(TImageFileReader reader) : FReader(std::move(reader)) {
  StringGenerator.MulWeightPosition = 1.0f;
  StringGenerator.MulWeightSize = 0.01f;
  StringGenerator.MulWeightRotate = 1.0f / 360.0f;
  ResetState(false);
}

TImageLib::~TImageLib() = default;

// A full reset that also drops every imported slot.
void TImageLib::Init() { ResetState(false); }

// keepImports keeps the per-slot import names, data, filters and sounds; Load passes its SaveLoad
// flag here. ImgData is zeroed below, so any field not set explicitly starts at 0.
void TImageLib::ResetState(bool keepImports) {
  FHit = false;
  FPreShiftState = 0;
  FMouseDownKeep = FMouseDownFlag = false;
  FDownX = FDownY = FPreMX = FPreMY = 0;
  FAnchorName.clear();
  FAnchorPriZ = 0;
  // -1 marks a well-known motion the picture does not have.
  FWellKnown.fill(-1);
  FBaseFilename.clear();
  if (!keepImports) {
    for (auto& s : FImportImageFile2) s.clear();
    for (auto& d : FImportImageData2) d.clear();
    for (auto& s : FImageFilterOP2) s.clear();
    for (auto& s : FImportSoundFile2) s.clear();
  }
  Img.Init();
  Play.Restory(true);
  std::memset(&ImgData, 0, sizeof ImgData);
  TILSaveData& d = ImgData;
  d.FormatVersion = SaveFormatVersion;
  d.MouseX = d.MouseY = NoMouse;
  // A fresh image starts hidden until Show or Enable.
  d.State = isDisable;
  d.EnableFlag = 0;
  d.MoveMode = ABSLinear;
  d.MoveModeParam = 100;
  d.PreMotionNo = -1;
  // Sizes are percentages: 100 is unscaled (RefreshTransform multiplies by 0.01).
  d.SizeX = d.SizeX1 = d.SizeX2 = d.SizeY = d.SizeY1 = d.SizeY2 = d.SizeZ = d.SizeZ1 = d.SizeZ2 = 100;
  d.Alpha = d.Alpha1 = d.Alpha2 = 255;
  d.MulColor = d.MulColor1 = d.MulColor2 = 0xFFFFFF;
  d.WaveInputMul = 100;
  // 256 is full volume; PlaySoundRequest scales each request by Volume/256.
  d.Volume = 256;
  d.TempNo = 2;
  d.PlaySpeed = 100.0f;
  d.AlignRound = 1;
  d.InputMask = d.Outputmask = 255;
  d.SSoundChannel = -1;
  // Effect sounds use the last four channels: with 16 channels the base is 12, and with none it is
  // 0.
  d.DSoundChannel = std::max(0, EffectChannelCount - 4);
  std::memset(d.GotoJumpKey, 255, sizeof d.GotoJumpKey);
  const TMatrix4 id = TMatrix4::Identity();
  // The identity matrix is stored as raw bytes, because the record is packed.
  std::memcpy(d.Matrix, &id.M, sizeof d.Matrix);
  for (TValueGenerator& g : Generator) g.Init();
  StringGenerator.Init();
  FUserStr.fill(std::u16string());
  FUserInt.fill(0);
  FFX = FFY = FF3DZ = FFPri = 0;
  FFSX = FFSY = FFSZ = 100;
  FRotX = FRotY = FRotZ = 0;
  FMatrix = TMatrix4::Identity();
  FHits.Init();
  // Matches PlaySpeed 100, which Step turns into 1.0 through the 0.01 factor.
  Img.FPlaySpeed = 1.0f;
}

// ============================================================ loading

void TImageLib::RefreshWellKnown() {
  // Has to run after every successful load, because motion numbers depend on the loaded data.
  for (int i = 0; i < wmCount; ++i) FWellKnown[size_t(i)] = Img.NameToMotion(WellKnownNames[i]);
}

bool TImageLib::MakeRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
  // The colour is printed as eight "$" hex digits so that RectNumber reads it back with alpha in
  // the top byte, e.g. c 0x80FF0000 gives "rect,x1,y1,x2,y2,$80ff0000". Reload=true always
  // rebuilds the rectangle.
  const std::string s = fmt::format("rect,{},{},{},{},${:08x}", x1, y1, x2, y2, c);
  return Load(std::u16string(s.begin(), s.end()), true);
}

bool TImageLib::Load(const std::u16string& filename, bool Reload, bool SaveLoad) {
  // Cleared first, so it holds only this call's error.
  FLastError.clear();
  if (filename.empty()) {
    // An empty name empties the image, keeping imports only during a saved-state load, and counts
    // as success.
    ResetState(SaveLoad);
    return true;
  }
  // "rect,x1,y1,x2,y2,colour": a solid rectangle.
  std::vector<std::u16string> parts;
  {
    // Splitting a lowercased copy makes "RECT" match too; FBaseFilename keeps the name as given.
    const std::u16string lower = LowerAscii(filename);
    size_t start = 0;
    for (;;) {
      const size_t comma = lower.find(u',', start);
      parts.push_back(lower.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
      if (comma == std::u16string::npos) break;
      start = comma + 1;
    }
  }
  auto trimmed = [](std::u16string s) {
    while (!s.empty() && s.front() == u' ') s.erase(s.begin());
    while (!s.empty() && s.back() == u' ') s.pop_back();
    return s;
  };
  // Exactly six comma parts are needed; "rect,0,0" has three and goes to the file reader as a file
  // name.
  if (parts.size() == 6 && trimmed(parts[0]) == u"rect") {
    // Fields that fail to parse take defaults: x1 and y1 0, x2 800, y2 600, and colour -1, which
    // becomes 0xFFFFFFFF.
    auto num = [&](size_t i, int64_t def) { return RectNumber(trimmed(parts[i])).value_or(def); };
    // Clamping to ±1,000,000 keeps x2 - x1 inside int32.
    const int32_t x1 = int32_t(std::clamp<int64_t>(num(1, 0), -1000000, 1000000));
    const int32_t y1 = int32_t(std::clamp<int64_t>(num(2, 0), -1000000, 1000000));
    const int32_t x2 = int32_t(std::clamp<int64_t>(num(3, 800), -1000000, 1000000));
    const int32_t y2 = int32_t(std::clamp<int64_t>(num(4, 600), -1000000, 1000000));
    const uint32_t c = uint32_t(uint64_t(num(5, -1)));
    Img.Init();
    Img.Data = std::make_shared<TCMOTData10>();
    // The picture size is x2 by y2, and the key spans x2-x1 by y2-y1. Example:
    // "rect,10,20,110,70,$ff0000ff" gives a 110x70 picture and a key at (10,20) sized 100x50, with
    // AddColor 0x0000ff and alpha 255.
    Img.Data->SizeWidth = std::max(x2, 0);
    Img.Data->SizeHeight = std::max(y2, 0);
    TCMOTKey20 k;
    k.BlendMethod = amRect;
    k.BlendMode = abAlpha;
    k.dx1 = x1, k.dy1 = y1;
    k.dx2 = x2 - x1, k.dy2 = y2 - y1, k.dz2 = 100;
    k.AddColor = int32_t(c & 0xFFFFFF);
    // The rectangle's colour is carried in AddColor with MulColor 0, and its alpha comes from the
    // top byte of the colour value.
    k.MulColor = 0;
    k.Alpha = int32_t(c >> 24);
    k.ZPers = 100;
    k.RepImage = {-1, -1, -1, -1};
    TCMOTLayer10 layer;
    layer.Key.push_back(k);
    TCMOTMotion10 motion;
    motion.Layer.push_back(std::move(layer));
    Img.Data->Motion.push_back(std::move(motion));
    Img.FPlayMotion = 0;
    Play.Restory(true);
    // The rectangle path never calls the reader and leaves the imported slots alone.
    FBaseFilename = filename;
    RefreshWellKnown();
    return true;
  }

  const bool engine = StartsWithEngineMark(filename);
  bool replaced = false;
  // Any import forces a real reload, because loading a new base picture clears the import slots.
  for (const auto& s : FImportImageFile2) replaced |= !s.empty();
  for (const auto& s : FImportSoundFile2) replaced |= !s.empty();
  // The same base name without Reload, imports or "$$$" does nothing and still reports success.
  if (!Reload && filename == FBaseFilename && !replaced && !engine) return true;

  // Without a reader, every name is treated as not found.
  std::optional<TBytes> bytes = FReader ? FReader(filename) : std::nullopt;
  if (!bytes) {
    // A failed read leaves the image empty: no motions, no base name, and the error in FLastError.
    FWellKnown.fill(-1);
    Img.Init();
    Play.Restory(true);
    FBaseFilename.clear();
    FLastError = fmt::format("{}: file not found", Utf16ToUtf8(filename));
    return false;
  }
  // A newly loaded picture starts hidden.
  Disable();
  FWellKnown.fill(-1);
  // Outside a saved-state load, a new base picture drops all imported pictures and sounds; filter
  // strings stay.
  if (!SaveLoad) {
    for (auto& s : FImportImageFile2) s.clear();
    for (auto& d : FImportImageData2) d.clear();
    for (auto& s : FImportSoundFile2) s.clear();
  }
  std::u16string id = filename;
  // An engine picture gets a fresh numbered id such as "7_$$$name", and its bytes are kept in the
  // extra slot SlotCount so SaveToStream can embed them; no file can bring them back.
  if (engine) {
    const std::string n = std::to_string(++GEnginePictureCounter) + "_";
    id = std::u16string(n.begin(), n.end()) + filename;
    FImportImageData2[SlotCount] = *bytes;
    FImportImageFile2[SlotCount] = filename;
  }
  TMemoryStream ss(std::move(*bytes));
  const bool ok = Img.Load(ss, id);
  // The player is reset whether or not the data loaded.
  Play.Restory(true);
  if (!ok) {
    FLastError = Img.LastError();
    FBaseFilename.clear();
    return false;
  }
  FBaseFilename = filename;
  RefreshWellKnown();
  // Volume and the temp number live in Img as well as in the record, so they are pushed into the
  // new Img, as are the slots' filter strings.
  SetVolume(ImgData.Volume);
  SetTempNo(ImgData.TempNo);
  RefreshFilterOP2();
  return true;
}

bool TImageLib::LoadImportImage(int32_t n, const std::u16string& f, bool SaveLoad) {
  (void)SaveLoad;
  // Slot SlotCount is reserved for the engine base picture, so scripts reach only 0..SlotCount-1.
  if (n < 0 || n >= SlotCount) return false;
  auto& slots = Img.Image.Data;
  // "@" empties an existing slot without growing the list, and records "@" as its name.
  if (f == u"@") {
    if (size_t(n) < slots.size()) slots[size_t(n)] = std::make_unique<TCMOTImageData10>();
    FImportImageFile2[size_t(n)] = f;
    FImportImageData2[size_t(n)].clear();
    return true;
  }
  std::optional<TBytes> bytes = FReader ? FReader(f) : std::nullopt;
  if (!bytes) {
    FLastError = fmt::format("{}: file not found", Utf16ToUtf8(f));
    return false;
  }
  auto slot = std::make_unique<TCMOTImageData10>();
  slot->SetName(f);
  std::string error;
  // The bytes are kept only for "$$$" names, so SaveToStream can embed them; file-backed pictures
  // are saved by name alone.
  const TBytes copy = StartsWithEngineMark(f) ? *bytes : TBytes{};
  // A name without a known picture extension is tried as a bitmap.
  const uint8_t mode = ImageSaveModeOfExtension(f);
  // A failed decode leaves the slot and its recorded name untouched.
  if (!slot->SetFileData(std::move(*bytes), mode == 0xFF ? uint8_t(smBmp) : mode, f, 0, error)) {
    FLastError = fmt::format("{}: {}", Utf16ToUtf8(f), error);
    return false;
  }
  while (slots.size() <= size_t(n)) slots.push_back(std::make_unique<TCMOTImageData10>());
  slots[size_t(n)] = std::move(slot);
  FImportImageFile2[size_t(n)] = f;
  FImportImageData2[size_t(n)] = copy;
  return true;
}

bool TImageLib::LoadImportSound(int32_t n, const std::u16string& f, bool SaveLoad) {
  (void)SaveLoad;
  if (n < 0 || n >= SlotCount) return false;
  auto& slots = Img.Sound.Data;
  if (f == u"@") {
    if (size_t(n) < slots.size()) slots[size_t(n)] = TCMOTSoundData10{};
    FImportSoundFile2[size_t(n)] = f;
    return true;
  }
  std::optional<TBytes> bytes = FReader ? FReader(f) : std::nullopt;
  if (!bytes) {
    FLastError = fmt::format("{}: file not found", Utf16ToUtf8(f));
    return false;
  }
  TCMOTSoundData10 s;
  s.Name = f;
  // Only a ".ogg" extension selects Ogg; any other name is stored as wave data. Decoding waits
  // until PlaySoundRequest.
  s.SaveMode = uint8_t(LowerExtension(f) == u".ogg" ? TCMOTSoundSaveMode::ssOgg : TCMOTSoundSaveMode::ssWave);
  s.SoundFileData = std::move(*bytes);
  while (slots.size() <= size_t(n)) slots.emplace_back();
  slots[size_t(n)] = std::move(s);
  FImportSoundFile2[size_t(n)] = f;
  return true;
}

void TImageLib::SetSound(TSound* snd) {
  FSND = snd;
  EffectChannelCount = snd ? snd->DS->MaxCount() : 0;
  // Recomputed whenever the sound device changes, overriding any earlier channel base.
  ImgData.DSoundChannel = std::max(0, EffectChannelCount - 4);
}

void TImageLib::PlaySoundRequest(const TCelMotionSoundRequest& r) {
  if (!FSND) return;
  // The request's offset is added to the base, e.g. base 12 and offset 2 play on channel 14.
  const int32_t ch = ImgData.DSoundChannel + r.ChannelOffset;
  if (r.Kind == TCelMotionSoundRequest::Stop) {
    FSND->SoundStop(ch);
    return;
  }
  if (r.Sound < 0 || size_t(r.Sound) >= Img.Sound.Data.size()) return;
  TCMOTSoundData10& slot = Img.Sound.Data[size_t(r.Sound)];
  if (slot.SoundFileData.empty()) return;
  // WaveData caches the decoded samples in the slot, so the file data is decoded only once.
  if (slot.WaveData.empty()) {
    // Decoded once per slot, on first use.
    std::string error;
    const bool ogg = slot.SaveMode == uint8_t(TCMOTSoundSaveMode::ssOgg);
    if (!(ogg ? DecodeOggEffect(slot.SoundFileData, slot.WaveData, error)
              : ReadWave(slot.SoundFileData, slot.WaveData, error))) {
      FLastError = fmt::format("{}: {}", Utf16ToUtf8(slot.Name), error);
      return;
    }
  }
  // The name marks a sound that no file can bring back: after a load the
  // animation asks for it again.
  const std::u16string name = u"$$$" + (slot.HashCode.empty() ? slot.Name : slot.HashCode);
  // Request volume times the image volume over 256: 200 at Volume 128 gives 100. The result is
  // clamped to 0..256.
  const int32_t volume = int32_t(std::clamp<int64_t>(int64_t(r.Volume) * ImgData.Volume / 256, 0, 256));
  // Each play hands the device a new shared copy of the decoded samples.
  FSND->SoundPlayWave(ch, name, std::make_shared<const TBytes>(slot.WaveData), volume, ImgData.TempNo, r.Loop);
}

void TImageLib::SetImageFilterOP(int32_t n, const std::u16string& s) {
  if (n < 0 || n >= SlotCount) return;
  // Only stored here; slots pick it up when RefreshFilterOP2 runs, after Load and LoadFromStream.
  FImageFilterOP2[size_t(n)] = s;
}

void TImageLib::RefreshFilterOP2() {
  for (int32_t n = 0; n < SlotCount; ++n) {
    // Slots with no picture loaded come back null and are skipped.
    TCMOTImageData10* slot = Img.Image.At(n);
    if (slot && slot->FFilterOP != FImageFilterOP2[size_t(n)]) slot->FFilterOP = FImageFilterOP2[size_t(n)];
  }
}

std::u16string TImageLib::GetImportImage(int32_t n) const {
  // Out-of-range slots give an empty string, as the two getters below also do.
  return n >= 0 && n < SlotCount ? FImportImageFile2[size_t(n)] : std::u16string();
}
std::u16string TImageLib::GetImportSound(int32_t n) const {
  return n >= 0 && n < SlotCount ? FImportSoundFile2[size_t(n)] : std::u16string();
}
std::u16string TImageLib::GetImageFilterOP(int32_t n) const {
  return n >= 0 && n < SlotCount ? FImageFilterOP2[size_t(n)] : std::u16string();
}

// ============================================================ moves and look

void TImageLib::Position(int32_t x, int32_t y, int32_t pri, int32_t sw, int32_t sh, int32_t _3dz, int32_t t,
                         int32_t loop) {
  const TILSaveData& d = ImgData;
  // The short form keeps the z scale and rotations at their current targets; its arguments are
  // passed in a different order.
  Position(x, y, _3dz, sw, sh, d.SizeZ2, d.RotX2, d.RotY2, d.RotZ2, pri, t, loop);
}

void TImageLib::Position(int32_t x, int32_t y, int32_t z, int32_t sx, int32_t sy, int32_t sz, int32_t rx, int32_t ry,
                         int32_t rz, int32_t pri, int32_t t, int32_t loop) {
  TILSaveData& d = ImgData;
  // A negative time is ignored. A loop below -1 keeps the current loop count, and -1 repeats
  // forever.
  if (t < 0) return;
  if (loop >= -1) d.PositionLoopCount = loop;
  // A one-shot request equal to the running move is ignored, so repeating the same call does not
  // restart it.
  if (loop == 0 && t == d.MaxMoveTime && x == d.x2 && y == d.y2 && z == d._3dz2 && sx == d.SizeX2 &&
      sy == d.SizeY2 && sz == d.SizeZ2 && rx == d.RotX2 && ry == d.RotY2 && rz == d.RotZ2 && pri == d.pri2)
    return;
  d.x2 = x, d.y2 = y, d._3dz2 = z, d.SizeX2 = sx, d.SizeY2 = sy, d.SizeZ2 = sz;
  d.RotX2 = rx, d.RotY2 = ry, d.RotZ2 = rz, d.pri2 = pri;
  // Zero time jumps straight to the target.
  if (t == 0) {
    d.x = x, d.y = y, d._3dz = z, d.SizeX = sx, d.SizeY = sy, d.SizeZ = sz;
    d.RotX = rx, d.RotY = ry, d.RotZ = rz, d.pri = pri;
  }
  // A new move starts from the current, possibly mid-move, values, so it continues from where the
  // old move stands.
  d.x1 = d.x, d.y1 = d.y, d._3dz1 = d._3dz, d.SizeX1 = d.SizeX, d.SizeY1 = d.SizeY, d.SizeZ1 = d.SizeZ;
  d.RotX1 = d.RotX, d.RotY1 = d.RotY, d.RotZ1 = d.RotZ, d.pri1 = d.pri;
  d.MaxMoveTime = d.MoveTime = t;
  ComputeMove();
}

void TImageLib::ComputeMove() {
  TILSaveData& d = ImgData;
  // Progress in 1/1024 steps, as MoveTime counts down from MaxMoveTime: Max 1000 and MoveTime 250
  // give p = 1024 - 256 = 768, so f = 0.75. A zero duration counts as arrived.
  const int64_t p = d.MaxMoveTime < 1 ? 1024 : 1024 - int64_t(1024) * d.MoveTime / d.MaxMoveTime;
  const int32_t mode = d.MoveMode;
  const double o = d.MoveModeParam * 0.01;
  const double f = double(p) / 1024.0;
  // Modes that have no meaning for a single move arrive at once.
  const bool atOnce = mode == ABSHermite || mode == ABSBezierAuto || mode == ABSBezier1Anc ||
                      mode == ABSBezier2Anc || mode > 20 || mode < 0;
  auto ease = [&](int32_t s, int32_t e, bool randomOffset) -> double {
    if (p >= 1024 || atOnce) return e;
    // p goes negative only when MoveTime exceeds MaxMoveTime.
    if (p < 0) return s;
    if (mode == ABSStep) return s;
    // Random mode follows the Speed curve; only x and y add the random offset.
    if (mode == ABSRandom) {
      const double v = CelMotionShift(ABSSpeed, s, e, f, o);
      return randomOffset ? v + ShiftRandomOffset(f, o) : v;
    }
    return CelMotionShift(mode, s, e, f, o);
  };
  FFX = float(ease(d.x1, d.x2, true));
  FFY = float(ease(d.y1, d.y2, true));
  FF3DZ = float(ease(d._3dz1, d._3dz2, false));
  FFSX = float(ease(d.SizeX1, d.SizeX2, false));
  FFSY = float(ease(d.SizeY1, d.SizeY2, false));
  FFSZ = float(ease(d.SizeZ1, d.SizeZ2, false));
  FRotX = float(ease(d.RotX1, d.RotX2, false));
  FRotY = float(ease(d.RotY1, d.RotY2, false));
  FRotZ = float(ease(d.RotZ1, d.RotZ2, false));
  FFPri = float(ease(d.pri1, d.pri2, false));
  // The float values stay for the transform, and the rounded ints go into the record.
  d.x = RoundInt(FFX), d.y = RoundInt(FFY), d._3dz = RoundInt(FF3DZ);
  d.SizeX = RoundInt(FFSX), d.SizeY = RoundInt(FFSY), d.SizeZ = RoundInt(FFSZ);
  d.RotX = RoundInt(FRotX), d.RotY = RoundInt(FRotY), d.RotZ = RoundInt(FRotZ);
  d.pri = RoundInt(FFPri);
}

void TImageLib::StepMove(int32_t tt) {
  TILSaveData& d = ImgData;
  // Nothing to do once no move is set.
  if (d.MoveTime <= 0 && d.MaxMoveTime <= 0) return;
  // On overshoot the move either stops at its end or wraps, keeping the overshoot: Max 100,
  // MoveTime 30 and tt 50 give -20 and then 80, with one loop used. Each wrap replays the move
  // from its saved start values.
  if (d.MoveTime > 0 || d.PositionLoopCount != 0) {
    d.MoveTime = int32_t(std::clamp<int64_t>(int64_t(d.MoveTime) - tt, INT32_MIN, INT32_MAX));
    if (d.MoveTime <= 0) {
      if (d.PositionLoopCount == 0) {
        d.MoveTime = 0;
      } else {
        if (d.PositionLoopCount > 0) --d.PositionLoopCount;
        d.MoveTime = int32_t(std::clamp<int64_t>(int64_t(d.MoveTime) + d.MaxMoveTime, 0, INT32_MAX));
      }
    }
  }
  ComputeMove();
}

// Colours stay unchanged (-1) and loop -2 keeps the loop count.
void TImageLib::SetAlpha(int32_t a, int32_t t) { SetColor(a, -1, -1, t, -2); }

void TImageLib::SetColor(int32_t alp, int32_t mc, int32_t ac, int32_t t, int32_t loop) {
  TILSaveData& d = ImgData;
  if (t < 0) return;
  if (loop >= -1) d.ColorLoopCount = loop;
  // -1 keeps the current target; any other value is clamped to its range.
  const int32_t a2 = alp == -1 ? int32_t(d.Alpha2) : std::clamp(alp, 0, 255);
  const int32_t m2 = mc == -1 ? int32_t(d.MulColor2) : std::clamp(mc, 0, 0xFFFFFF);
  const int32_t c2 = ac == -1 ? int32_t(d.AddColor2) : std::clamp(ac, 0, 0xFFFFFF);
  if (t == d.MaxAlphaTime && a2 == d.Alpha2 && m2 == d.MulColor2 && c2 == d.AddColor2) return;
  d.Alpha2 = a2, d.MulColor2 = m2, d.AddColor2 = c2;
  if (t == 0) d.Alpha = a2, d.MulColor = m2, d.AddColor = c2;
  d.Alpha1 = d.Alpha, d.MulColor1 = d.MulColor, d.AddColor1 = d.AddColor;
  d.MaxAlphaTime = d.AlphaTime = t;
  ComputeColor();
}

void TImageLib::ComputeColor() {
  TILSaveData& d = ImgData;
  // The same progress measure as ComputeMove. Alpha is interpolated linearly, and the colours use
  // MixColor with weight qc/4; qc 512 gives weight 128, halfway.
  const int64_t q = d.MaxAlphaTime < 1 ? 1024 : 1024 - int64_t(1024) * d.AlphaTime / d.MaxAlphaTime;
  const int64_t qc = std::clamp<int64_t>(q, 0, 1024);
  d.Alpha = RoundInt(double(d.Alpha1) + (double(d.Alpha2) - d.Alpha1) * double(qc) / 1024.0);
  d.MulColor = int32_t(MixColor(uint32_t(d.MulColor1), uint32_t(d.MulColor2), int32_t(qc / 4)));
  d.AddColor = int32_t(MixColor(uint32_t(d.AddColor1), uint32_t(d.AddColor2), int32_t(qc / 4)));
}

void TImageLib::StepColor(int32_t tt) {
  TILSaveData& d = ImgData;
  if (d.AlphaTime <= 0 && d.MaxAlphaTime <= 0) return;
  d.AlphaTime = int32_t(std::clamp<int64_t>(int64_t(d.AlphaTime) - tt, INT32_MIN, INT32_MAX));
  // Only a time below zero ends a cycle here; at exactly 0 the colour sits at its target until the
  // next step pushes the time below zero.
  if (d.AlphaTime < 0) {
    if (d.ColorLoopCount == 0) {
      d.AlphaTime = 0;
    } else {
      if (d.ColorLoopCount > 0) --d.ColorLoopCount;
      d.AlphaTime = int32_t(std::clamp<int64_t>(int64_t(d.AlphaTime) + d.MaxAlphaTime, 0, INT32_MAX));
    }
  }
  ComputeColor();
}

void TImageLib::SetShiftMode(int32_t m, int32_t p) {
  // The parameter is a percentage that ComputeMove multiplies by 0.01.
  ImgData.MoveMode = uint8_t(std::clamp(m, 0, 255));
  ImgData.MoveModeParam = std::clamp(p, 0, 200);
}

void TImageLib::SetHitSize(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The hit rectangle is in picture coordinates and goes through FMatrix in Step. A zero width or
  // height adds no hit quad.
  ImgData.mx1 = x1, ImgData.my1 = y1, ImgData.mx2 = x2, ImgData.my2 = y2;
}

void TImageLib::SetDispSize(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The area is relative to the position and is tested against the mouse in CheckDispArea; a zero
  // width or height means draw always.
  ImgData.dx1 = x1, ImgData.dy1 = y1, ImgData.dx2 = x2, ImgData.dy2 = y2;
}

void TImageLib::SetPlaySpeed(float p) {
  // Non-finite speeds are ignored; the percentage is limited to 0..3000.
  if (!std::isfinite(p)) return;
  ImgData.PlaySpeed = std::clamp(p, 0.0f, 3000.0f);
}

void TImageLib::SetVolume(int32_t v) {
  ImgData.Volume = v;
  Img.FSoundVolume = v;
}

void TImageLib::SetTempNo(int32_t n) {
  ImgData.TempNo = n;
  Img.FTempNo = n;
}

void TImageLib::SetOverrideSoundTime(bool enable, int32_t addTime, int32_t modTime) {
  ImgData.OverrideSoundTime = enable ? 1 : 0;
  ImgData.SoundAddTime = addTime;
  ImgData.SoundModTime = modTime;
}

void TImageLib::SetWaveInputMul(int32_t v) {
  ImgData.WaveInputMul = v;
  // Percent to factor: 100 gives 1.0.
  Img.FWaveInputMul = float(v) * 0.01f;
}

void TImageLib::SetGenerator(int32_t no, int32_t mm, int32_t t, int32_t cycle, float wx, float wy, float wz,
                             int32_t target, int32_t fade, int32_t infinity, bool keep) {
  // Out-of-range numbers are ignored; the mode, target and fade are clamped into their enum
  // ranges, and any nonzero infinity means giInfinity.
  if (no < 0 || no >= int32_t(Generator.size())) return;
  Generator[size_t(no)].SetGenerator(wx, wy, wz, TGeneratorMode(std::clamp(mm, 0, int32_t(gmAbsRandomBezier))), cycle,
                                     t, TGeneratorTarget(std::clamp(target, 0, int32_t(gtRotate))),
                                     TGeneratorFade(std::clamp(fade, 0, int32_t(gfOutInQuart))),
                                     infinity != 0 ? giInfinity : giNone, keep, 0);
}

void TImageLib::InitGenerator(int32_t no) {
  if (no >= 0 && no < int32_t(Generator.size())) Generator[size_t(no)].Init();
}

void TImageLib::SetStringGenerator(const std::u16string& s, bool reload) { StringGenerator.SetText(s, reload); }

int32_t TImageLib::GetSrcWidth() const { return Img.Data ? Img.Data->SizeWidth : 0; }
int32_t TImageLib::GetSrcHeight() const { return Img.Data ? Img.Data->SizeHeight : 0; }

int32_t TImageLib::GetPositionX(bool align) const {
  if (!align) return ImgData.x;
  // The AlignX percentage of the source width is subtracted: width 200 at 50 gives x - 100. With
  // AlignRound 1 the offset is truncated first, so width 101 gives 50, not 50.5.
  double ax = double(GetSrcWidth()) * ImgData.AlignX * 0.01;
  if (ImgData.AlignRound == 1) ax = std::trunc(ax);
  return RoundInt(ImgData.x - ax);
}

int32_t TImageLib::GetPositionY(bool align) const {
  if (!align) return ImgData.y;
  double ay = double(GetSrcHeight()) * ImgData.AlignY * 0.01;
  if (ImgData.AlignRound == 1) ay = std::trunc(ay);
  return RoundInt(ImgData.y - ay);
}

// ============================================================ transform and frame

void TImageLib::RefreshTransform() {
  // Generators update first, so the outputs added below are current.
  for (TValueGenerator& g : Generator) g.Update();
  StringGenerator.Update();
  double ax = double(GetSrcWidth()) * ImgData.AlignX * 0.01, ay = double(GetSrcHeight()) * ImgData.AlignY * 0.01;
  if (ImgData.AlignRound == 1) ax = std::trunc(ax), ay = std::trunc(ay);
  // Generators add to the position (pixels), the size (percent) and the
  // rotation (degrees); the text generator's weights are already in
  // pixels, fractions and turns.
  float px = FFX, py = FFY, pz = FF3DZ;
  float sx = FFSX * 0.01f, sy = FFSY * 0.01f, sz = FFSZ * 0.01f;
  float rx = FRotX / 360.0f, ry = FRotY / 360.0f, rz = FRotZ / 360.0f;
  for (const TValueGenerator& g : Generator) {
    switch (g.Target()) {
      case gtPosition: px += g.OutX, py += g.OutY, pz += g.OutZ; break;
      case gtZoom: sx += g.OutX * 0.01f, sy += g.OutY * 0.01f, sz += g.OutZ * 0.01f; break;
      case gtRotate: rx += g.OutX / 360.0f, ry += g.OutY / 360.0f, rz += g.OutZ / 360.0f; break;
    }
  }
  float ox, oy, oz;
  StringGenerator.Offsets(gtPosition, ox, oy, oz);
  px += ox, py += oy, pz += oz;
  StringGenerator.Offsets(gtZoom, ox, oy, oz);
  sx += ox, sy += oy, sz += oz;
  StringGenerator.Offsets(gtRotate, ox, oy, oz);
  rx += ox, ry += oy, rz += oz;

  // Composed as alignment shift, then scale, then rotation, then position (z negated), then the
  // anchor matrix. Identity factors are skipped.
  TMatrix4 m = TMatrix4::Translate(float(-ax), float(-ay), 0);
  if (sx != 1 || sy != 1 || sz != 1) m = m * TMatrix4::Scale(sx, sy, sz);
  if (rx != 0 || ry != 0 || rz != 0) m = m * FromArray(RotationMatrix(rx, ry, rz, 0));
  m = m * TMatrix4::Translate(px, py, -pz);
  FAnchorPriZ = 0;
  // The anchor callback supplies the parent matrix and priority; if it fails, the image stays
  // unanchored with FAnchorPriZ 0.
  if (!FAnchorName.empty() && FOnAnchorEvent) {
    TMatrix4 am;
    int32_t apri = 0;
    if (FOnAnchorEvent(FAnchorName, am, apri)) {
      m = m * am;
      FAnchorPriZ = float(apri);
    }
  }
  FMatrix = m;
  // Kept in the record so a save stores the last matrix.
  std::memcpy(ImgData.Matrix, &FMatrix.M, sizeof ImgData.Matrix);
}

// Step ignores dest and the mask.
void TImageLib::TimeMove(TARGB8888CellDraw* dest, uint32_t m, int32_t tt) { Step(dest, m, tt, false); }

// Skipping advances time but keeps hits and the motion-change callback untouched.
void TImageLib::TimeSkip(int32_t tt) { Step(nullptr, 0xFFFFFFFFu, tt, true); }

void TImageLib::Step(TARGB8888CellDraw*, uint32_t, int32_t tt, bool skipping) {
  StepMove(tt);
  StepColor(tt);
  RefreshTransform();
  // A hidden image still advances its moves and colour, but not its animation, sounds, generators
  // or hits.
  if (ImgData.State == isDisable) return;
  Img.FPlaySpeed = ImgData.PlaySpeed * 0.01f;
  Play.GotoSkipFlag = {};
  // The jump flags and keys are copied into the player every step, so script changes reach it.
  for (size_t i = 0; i < 32; ++i) Play.GotoSkipFlag[i] = ImgData.GotoSkipFlag[i];
  for (size_t i = 0; i < 32; ++i) Play.GotoJumpKey[i] = ImgData.GotoJumpKey[i];
  Play.TimeMove(ImgData.TimeMovePause ? 0.0 : double(tt));
  // Sound requests go to FOnSound when it is set; otherwise they are played here.
  for (const TCelMotionSoundRequest& r : Play.TakeSoundRequests()) {
    if (FOnSound)
      FOnSound(r);
    else
      PlaySoundRequest(r);
  }
  for (TValueGenerator& g : Generator) g.TimeMove(tt);
  StringGenerator.TimeMove(tt);
  // A "*Disable" motion played by Hide ends the display when it ends.
  if (!ImgData.EnableFlag && FWellKnown[wmDisable] >= 0 && Img.FPlayMotion == FWellKnown[wmDisable] &&
      Play.GetEndOfMotion())
    Disable();
  if (skipping) return;
  FHits.Init();
  const TILSaveData& d = ImgData;
  // Quad corners run (mx1,my1), (mx2,my1), (mx2,my2), (mx1,my2) through FMatrix; depth is the
  // priority plus the anchor's.
  if (d.mx1 != d.mx2 && d.my1 != d.my2) {
    TCollusionData h;
    const float xs[4] = {float(d.mx1), float(d.mx2), float(d.mx2), float(d.mx1)};
    const float ys[4] = {float(d.my1), float(d.my1), float(d.my2), float(d.my2)};
    for (int i = 0; i < 4; ++i) FMatrix.Apply(xs[i], ys[i], h.x[i], h.y[i]);
    h.z = float(d.pri) + FAnchorPriZ;
    h.Self = &Img;
    h.Owner = this;
    FHits.Push(h);
  }
  // -1 only when the lines above have just disabled the image, since hidden steps return earlier;
  // FOnAction fires once per change.
  const int32_t now = ImgData.State == isDisable ? -1 : Img.FPlayMotion;
  if (now != ImgData.PreMotionNo) {
    ImgData.PreMotionNo = now;
    if (FOnAction) FOnAction();
  }
}

void TImageLib::Draw(TARGB8888CellDraw& dest, uint32_t m, const TMatrix4& mat, int32_t Alp, uint32_t AddCol,
                     uint32_t MulCol, int32_t tfilter) {
  const TILSaveData& d = ImgData;
  // Nothing is drawn when the mask shares no bit with Outputmask, the image is hidden, or its
  // alpha is 0. The display area is tested against the stored mouse position.
  if ((m & d.Outputmask) == 0 || d.State == isDisable || d.Alpha == 0) return;
  if (!CheckDispArea(m, d.MouseX, d.MouseY)) return;
  RefreshTransform();
  TCelMotionDrawParams p;
  p.Matrix = ToArray(FMatrix * mat);
  p.Dz = float(d.pri) + FAnchorPriZ;
  // The caller's alpha scales the image's: 128 and 128 give 128*128/255 = 64.
  p.Alpha = int32_t(int64_t(std::clamp(Alp, 0, 255)) * d.Alpha / 255);
  p.AddColor = AddColorChannels(uint32_t(d.AddColor), AddCol);
  p.MulColor = MulColorChannels(uint32_t(d.MulColor), MulCol);
  // Out-of-range blend and filter modes fall back to 0; a nonzero tfilter argument overrides the
  // image's filter.
  p.BlendMode = d.BlendMode >= 15 || d.BlendMode < 0 ? 0 : d.BlendMode;
  p.TexFilter = tfilter != 0 ? tfilter : (d.FilterMode > 4 || d.FilterMode < 0 ? 0 : d.FilterMode);
  p.Hits = &FHits;
  p.Owner = this;
  CelMotionRun(&dest, Play, p);
}

bool TImageLib::CheckDispArea(uint32_t, int32_t x, int32_t y) const {
  const TILSaveData& d = ImgData;
  if (d.dx1 == d.dx2 || d.dy1 == d.dy2) return true;
  // Half-open ranges relative to the position: x 100 with dx1 0 and dx2 50 accepts 100..149. The
  // mask is unused.
  return x >= d.x + d.dx1 && x < d.x + d.dx2 && y >= d.y + d.dy1 && y < d.y + d.dy2;
}

bool TImageLib::CheckHitArea(uint32_t m, int32_t x, int32_t y, bool ForceSelf) const {
  if ((m & ImgData.InputMask) == 0) return false;
  // An override callback replaces the quad test unless ForceSelf is set.
  if (FOnOverrideCheckHit && !ForceSelf) return FOnOverrideCheckHit(m, x, y);
  return FHits.Hit(float(x), float(y));
}

// ============================================================ mouse, motions, display

void TImageLib::MouseMove(uint32_t mask, uint32_t shift, int32_t X, int32_t Y) {
  if (X != RealMouseLimit) FPreMX = X, FPreMY = Y;
  const bool shares = (mask & ImgData.InputMask) != 0;
  if (shares) {
    // At the left button's press edge, the press point and whether it hit are remembered; release
    // clears both. A press that began on the image stays "held" while dragged off it.
    const bool down = (shift & ShiftLeft) != 0, wasDown = (FPreShiftState & ShiftLeft) != 0;
    if (down && !wasDown && !FMouseDownKeep) {
      FDownX = X, FDownY = Y;
      FMouseDownKeep = true;
      FMouseDownFlag = CheckHitArea(0xFFFFFFFFu, X, Y);
    }
    if (!down) FMouseDownKeep = FMouseDownFlag = false;
    FPreShiftState = shift;
  }
  ImgData.MouseX = X, ImgData.MouseY = Y;
  // Only enabled images that share the input mask change motion.
  if (GetEnable() && shares) MouseStateUpdate();
}

void TImageLib::MouseStateUpdate() {
  const bool held = FMouseDownFlag;
  // Held counts as a hit, so the press motion continues outside the area.
  const bool hit = CheckHitArea(0xFFFFFFFFu, ImgData.MouseX, ImgData.MouseY) || held;
  const int32_t onMouse = FWellKnown[wmOnMouse], onDown = FWellKnown[wmOnMouseDown], off = FWellKnown[wmOffMouse];
  if (hit) {
    FHit = true;
    if (held)
      SetMotion(onDown >= 0 ? onDown : onMouse, false);
    else
      SetMotion(onMouse, false);
  } else {
    FHit = false;
    const int32_t now = Img.FPlayMotion;
    // OffMouse plays only when leaving one of the two hover motions, so other motions are not
    // interrupted.
    if ((now == onMouse && onMouse >= 0) || (now == onDown && onDown >= 0)) SetMotion(off, false);
  }
}

void TImageLib::SetMotion(int32_t n, bool r) {
  if (n < 0) return;
  // The same motion is not restarted unless r is set; a failed player switch leaves the record's
  // motion unchanged.
  if (n == Img.FPlayMotion && !r) return;
  if (!GetEnable()) Disable();
  if (!Play.SetMotion(n, false)) return;
  ImgData.Motion = n;
}

void TImageLib::SetMotion(std::u16string_view name, bool r) { SetMotion(Img.NameToMotion(name), r); }

void TImageLib::Enable() {
  ImgData.State = isEnable;
  ImgData.EnableFlag = 1;
}

void TImageLib::Disable() {
  ImgData.State = isDisable;
  ImgData.EnableFlag = 0;
}

void TImageLib::Show(bool reset) {
  // Already shown without reset does nothing. "*Enable" plays only when the image was hidden, so a
  // reset while shown just re-enables.
  if (GetEnable() && !reset) return;
  const bool was = GetEnable();
  Enable();
  if (!was && FWellKnown[wmEnable] >= 0) SetMotion(FWellKnown[wmEnable], true);
}

void TImageLib::Hide(bool reset) {
  if (!GetEnable() && !reset) return;
  // With a "*Disable" motion, only EnableFlag is cleared; Step disables the image when that motion
  // ends.
  if (GetEnable() && FWellKnown[wmDisable] >= 0) {
    SetMotion(FWellKnown[wmDisable], true);
    ImgData.EnableFlag = 0;
    return;
  }
  Disable();
}

void TImageLib::SetLayerVisible(int32_t l, bool on) {
  // Layers 0..255 that exist in the playing motion; other values are ignored.
  if (l < 0 || l > 255 || !Img.Data || Img.FPlayMotion < 0 || Img.FPlayMotion >= Img.Data->FMotionCount()) return;
  if (size_t(l) >= Img.Data->Motion[size_t(Img.FPlayMotion)].Layer.size()) return;
  Img.MakeDataPrivate();
  Img.Data->Motion[size_t(Img.FPlayMotion)].Layer[size_t(l)].Visible = on;
}

bool TImageLib::GetLayerVisible(int32_t l) const {
  const TCMOTMotion10* mo = Play.PlayingMotion();
  return mo && l >= 0 && size_t(l) < mo->Layer.size() && mo->Layer[size_t(l)].Visible;
}

// ============================================================ saved state

namespace {

// LoadFromStream refuses any embedded picture longer than 64 MiB.
constexpr size_t MaxEmbeddedPicture = 64u << 20;

}  // namespace

bool TImageLib::SaveToStream(TBinaryWriter& w) const {
  // Written as a copy with live player values filled in: motion, 256 layer and stop times (0 past
  // LayerCount) and rounded external values. The order here must match LoadFromStream exactly.
  TILSaveData d = ImgData;
  d.FormatVersion = SaveFormatVersion;
  d.Motion = Img.FPlayMotion;
  for (int32_t l = 0; l < 256; ++l) {
    d.LayerTime[l] = l < Play.LayerCount() ? RoundInt(Play.GetLayerTime(l)) : 0;
    d.StopTime[l] = l < Play.LayerCount() ? RoundInt(Play.GetLayerStopTime(l)) : 0;
  }
  for (int32_t i = 0; i < 32; ++i) d.ExtendValue[i] = RoundInt(Play.ExternalValue[size_t(i)]);
  d.dammy_PlaySpeed = RoundInt(d.PlaySpeed);
  d.MotionPlayTime = RoundInt(Img.MotionPlayTime);
  w.Bytes(&d, sizeof d);
  SaveString(w, FBaseFilename);
  // Runs through SlotCount inclusive, so the engine base picture is included.
  for (int32_t i = 0; i <= SlotCount; ++i) {
    const TBytes& data = FImportImageData2[size_t(i)];
    std::u16string name = FImportImageFile2[size_t(i)];
    if (data.empty()) {
      SaveString(w, name);
      w.I32(0);
      continue;
    }
    // In-memory pictures go as PNG, which keeps their alpha; a copy that is
    // PNG already is written as it is.
    TBytes png;
    // If conversion fails, png stays empty: the original name is saved with length 0 and the
    // picture is not embedded.
    if (data.size() >= 8 && std::memcmp(data.data(), PngSignature, 8) == 0) {
      png = data;
    } else {
      TARGB8888 pic;
      std::string error;
      TMemoryStream in(data);
      TMemoryStream out;
      if (pic.LoadFromStream(in, name, error) && pic.SavePngToStream(out, 6, false, error))
        png.assign(out.View().begin(), out.View().end());
    }
    const size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos) name.erase(dot);
    // The last extension becomes ".png", e.g. "$$$shot.bmp" is saved as "$$$shot.png".
    SaveString(w, png.empty() ? FImportImageFile2[size_t(i)] : name + u".png");
    w.I32(int32_t(png.size()));
    w.Bytes(png);
  }
  for (const auto& s : FImportSoundFile2) SaveString(w, s);
  for (const auto& s : FImageFilterOP2) SaveString(w, s);
  uint8_t vis[256]{};
  if (const TCMOTMotion10* mo = Play.PlayingMotion())
    for (size_t l = 0; l < std::min<size_t>(256, mo->Layer.size()); ++l) vis[l] = mo->Layer[l].Visible ? 1 : 0;
  w.Bytes(vis, sizeof vis);
  for (const TValueGenerator& g : Generator) g.SaveToStream(w);
  StringGenerator.SaveToStream(w);
  for (int i = 0; i < 8; ++i) {
    w.I32(FUserInt[size_t(i)]);
    SaveString(w, FUserStr[size_t(i)]);
  }
  SaveString(w, FAnchorName);
  return true;
}

namespace {

// A loaded record's values limited to what the image ever stores, so that
// a damaged save cannot push later arithmetic out of range.
void LimitLoadedRecord(TILSaveData& d) {
  // The record is packed: fields are read and written through memcpy.
  uint8_t* base = reinterpret_cast<uint8_t*>(&d);
  // Reads the int32 at a byte offset, clamps it and writes it back.
  auto lim = [base](size_t at, int32_t lo, int32_t hi) {
    int32_t v;
    std::memcpy(&v, base + at, sizeof v);
    v = std::clamp(v, lo, hi);
    std::memcpy(base + at, &v, sizeof v);
  };
  constexpr int32_t Time = 1 << 30, Coord = 1 << 24;
  for (size_t at : {offsetof(TILSaveData, MoveTime), offsetof(TILSaveData, MaxMoveTime),
                    offsetof(TILSaveData, AlphaTime), offsetof(TILSaveData, MaxAlphaTime)})
    lim(at, 0, Time);
  lim(offsetof(TILSaveData, PositionLoopCount), -1, INT32_MAX);
  lim(offsetof(TILSaveData, ColorLoopCount), -1, INT32_MAX);
  for (size_t at : {offsetof(TILSaveData, Alpha), offsetof(TILSaveData, Alpha1), offsetof(TILSaveData, Alpha2)})
    lim(at, 0, 255);
  for (size_t at : {offsetof(TILSaveData, MulColor), offsetof(TILSaveData, MulColor1), offsetof(TILSaveData, MulColor2),
                    offsetof(TILSaveData, AddColor), offsetof(TILSaveData, AddColor1), offsetof(TILSaveData, AddColor2)})
    lim(at, 0, 0xFFFFFF);
  // Positions, depths, rotations, sizes, alignment and the areas: x .. SizeZ2
  // are one run of int32 fields, as are mx1 .. AlignY and the mouse and
  // select points.
  for (size_t at = offsetof(TILSaveData, x); at <= offsetof(TILSaveData, SizeZ2); at += 4) lim(at, -Coord, Coord);
  for (size_t at = offsetof(TILSaveData, mx1); at <= offsetof(TILSaveData, AlignY); at += 4) lim(at, -Coord, Coord);
  for (size_t at : {offsetof(TILSaveData, MouseX), offsetof(TILSaveData, MouseY), offsetof(TILSaveData, SelectAX),
                    offsetof(TILSaveData, SelectAY)})
    lim(at, -Coord, Coord);
  lim(offsetof(TILSaveData, MoveModeParam), 0, 200);
  float speed;
  std::memcpy(&speed, base + offsetof(TILSaveData, PlaySpeed), sizeof speed);
  // A non-finite speed becomes the default 100.
  speed = std::isfinite(speed) ? std::clamp(speed, 0.0f, 3000.0f) : 100.0f;
  std::memcpy(base + offsetof(TILSaveData, PlaySpeed), &speed, sizeof speed);
  // The 16 floats of the matrix: non-finite entries become 0.
  for (size_t at = offsetof(TILSaveData, Matrix); at < offsetof(TILSaveData, Matrix) + 64; at += 4) {
    float m;
    std::memcpy(&m, base + at, sizeof m);
    if (!std::isfinite(m)) m = 0.0f;
    std::memcpy(base + at, &m, sizeof m);
  }
}

}  // namespace

bool TImageLib::LoadFromStream(TBinaryReader& r) {
  TILSaveData d;
  // Everything is read into locals first; a bad version or a short read returns false before the
  // image changes.
  if (!r.Bytes(&d, sizeof d)) return false;
  if (d.FormatVersion < 1 || d.FormatVersion > SaveFormatVersion) return false;
  LimitLoadedRecord(d);
  const std::u16string base = LoadString(r);
  std::array<std::u16string, SlotCount + 1> files;
  std::array<TBytes, SlotCount + 1> datas;
  for (int32_t i = 0; i <= SlotCount; ++i) {
    files[size_t(i)] = LoadString(r);
    const int32_t len = r.I32();
    // Negative, oversized or past-the-end lengths fail before any allocation.
    if (!r.Ok() || len < 0 || size_t(len) > MaxEmbeddedPicture || size_t(len) > r.Remaining()) return false;
    if (len > 0) {
      TBytes b(static_cast<size_t>(len));
      if (!r.Bytes(b.data(), b.size())) return false;
      datas[size_t(i)] = std::move(b);
    }
  }
  std::array<std::u16string, SlotCount> sounds, filters;
  for (auto& s : sounds) s = LoadString(r);
  for (auto& s : filters) s = LoadString(r);
  uint8_t vis[256];
  if (!r.Bytes(vis, sizeof vis)) return false;
  std::array<TValueGenerator, 4> gens;
  for (TValueGenerator& g : gens)
    if (!g.LoadFromStream(r)) return false;
  TStringValueGenerator sgen;
  if (!sgen.LoadFromStream(r)) return false;
  std::array<int32_t, 8> ui{};
  std::array<std::u16string, 8> us;
  for (int i = 0; i < 8; ++i) {
    ui[size_t(i)] = r.I32();
    us[size_t(i)] = LoadString(r);
  }
  const std::u16string anchor = LoadString(r);
  if (!r.Ok()) return false;

  // Everything was read: the image takes the saved state.  Pictures kept
  // in memory are served to the loader from their saved copies.
  TImageFileReader outer = FReader;
  // Names that match an embedded slot get its saved bytes; other names fall through to the real
  // reader. The lambda captures locals by reference, so it is replaced at the restore below before
  // they go out of scope.
  FReader = [&](std::u16string_view name) -> std::optional<TBytes> {
    for (int32_t i = 0; i <= SlotCount; ++i)
      if (!datas[size_t(i)].empty() && name == files[size_t(i)]) return datas[size_t(i)];
    return outer ? outer(name) : std::nullopt;
  };
  ResetState(false);
  std::u16string baseName = base;
  // An embedded base picture loads by its stored name, e.g. a "$$$" picture no file provides.
  if (!datas[SlotCount].empty()) baseName = files[SlotCount];
  // Load failures are not checked; the rest of the saved state is still applied.
  if (!baseName.empty()) Load(baseName, true, true);
  for (int32_t i = 0; i < SlotCount; ++i) {
    if (!files[size_t(i)].empty()) LoadImportImage(i, files[size_t(i)], true);
    if (!sounds[size_t(i)].empty()) LoadImportSound(i, sounds[size_t(i)], true);
    if (!filters[size_t(i)].empty()) SetImageFilterOP(i, filters[size_t(i)]);
  }
  RefreshFilterOP2();
  FReader = outer;
  // The saved copies replace whatever Load kept, so embedded pictures survive the next save.
  FImportImageData2 = datas;
  // The record is copied only after loading, because ResetState, Load and Disable rewrite ImgData.
  ImgData = d;
  FBaseFilename = base.empty() ? baseName : base;
  Generator = gens;
  StringGenerator = std::move(sgen);
  FUserInt = ui;
  FUserStr = us;
  FAnchorName = anchor;
  // The animation resumes where it was.
  if (Img.Data && d.Motion >= 0 && d.Motion < Img.Data->FMotionCount()) Play.SetMotion(d.Motion, false);
  for (int32_t l = 0; l < Play.LayerCount() && l < 256; ++l) {
    Play.SetLayerTime(l, d.LayerTime[l]);
    Play.SetLayerStopTime(l, d.StopTime[l]);
  }
  for (int32_t l = 0; l < 256; ++l)
    if (GetLayerVisible(l) != (vis[l] != 0)) SetLayerVisible(l, vis[l] != 0);
  for (int32_t i = 0; i < 32; ++i) Play.ExternalValue[size_t(i)] = d.ExtendValue[i];
  Play.Restory(false);
  SetVolume(d.Volume);
  SetTempNo(d.TempNo);
  SetWaveInputMul(d.WaveInputMul);
  FFX = float(d.x), FFY = float(d.y), FF3DZ = float(d._3dz), FFPri = float(d.pri);
  // The current values and the matrix are rebuilt from the restored times and targets.
  ComputeMove();
  ComputeColor();
  RefreshTransform();
  return true;
}

}  // namespace kel
