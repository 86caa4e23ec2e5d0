/*
 * Keeps the system-key bindings, the lock byte and the 27 gesture pictures, and writes them to or
 * reads them from a save. Get scans FKey against the input device. GestureTimeMove first rebuilds
 * FLockFlag from the bindings, the lock callback and Data.Lock, then picks each picture's motion
 * and advances it. GestureDraw reads those flags without refreshing them, so it shows what the
 * latest GestureTimeMove decided. LoadFromStream checks a whole record before Init wipes the
 * table, then replays it through Add, GesturePosition and GestureLoad.
 */
#include "scene/KelSystemKey.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "scene/Matrix4.h"

namespace kel {

namespace {

// Key codes can carry flag bits above the low twelve, as GestureTimeMove adds InputModeHeld.
// Comparisons with gesture key numbers mask them off, so a binding made with a flag still maps to
// its gesture key.
constexpr int32_t KeyNumberMask = 0xFFF;
constexpr uint32_t AllMasks = 0xFFFFFFFFu;
// A channel no sound manager has: a larger saved value is damage.
constexpr int32_t MaxSoundChannel = 0xFFFF;

constexpr std::u16string_view ButtonPrefix[3] = {u"l_", u"r_", u"m_"};
constexpr std::u16string_view DirectionName[8] = {u"up",     u"down",    u"left",     u"right",
                                                   u"upleft", u"upright", u"downleft", u"downright"};

int32_t KeyNumber(int32_t code) { return code & KeyNumberMask; }

// The kinds a click lock (Lock bit 1) lets through.
bool ClickKind(std::u16string_view kind) {
  const std::u16string k = LowerAscii(kind);
  return k == u"click" || k == u"keyclick" || k == u"skipclick";
}

// A string record that must be whole: a negative length is never written
// and counts as damage, as does a record cut short.
bool ReadRecord(TBinaryReader& r, std::u16string& out) {
  // Peeks at the int16 length, then rewinds so LoadString reads the record from its start; only
  // the sign is judged here.
  const size_t at = r.Position();
  const int16_t n = r.I16();
  if (!r.Ok() || n < 0) return false;
  r.Seek(at);
  out = LoadString(r);
  return r.Ok();
}

}  // namespace

TKelSystemKey::TKelSystemKey(IInputState* inp, TSound* snd, TImageFileReader reader) : FINP(inp) {
  for (auto& g : GestureObject) {
    g = std::make_unique<TImageLib>(reader);
    g->SetSound(snd);
  }
  Init();
}

TKelSystemKey::~TKelSystemKey() = default;

void TKelSystemKey::Init() {
  FKey.clear();
  std::memset(&Data, 0, sizeof Data);
  FDirectSoundChannel = DefaultSoundChannel;
  FLockFlag.fill(0);
  FLastError.clear();
  GestureInit();
}

// ============================================================ bindings

void TKelSystemKey::Add(int32_t k, const std::u16string& kind, const std::u16string& label,
                        const std::u16string& param, const std::u16string& thread) {
  // Only the first binding of a code counts: a second Add with the same code keeps the old texts.
  if (Serch(k) >= 0) return;
  FKey.push_back(TSystemKeyData{k, {kind, label, param, thread}});
}

void TKelSystemKey::Delete(int32_t k) {
  const int32_t i = Serch(k);
  if (i >= 0) FKey.erase(FKey.begin() + i);
}

int32_t TKelSystemKey::Serch(int32_t k) const {
  for (size_t i = 0; i < FKey.size(); ++i)
    if (FKey[i].keycode == k) return int32_t(i);
  return -1;
}

bool TKelSystemKey::Get(TSystemKeyData& out) const {
  if (!FINP) return false;
  for (const TSystemKeyData& b : FKey) {
    if (!FINP->GetKey(b.keycode)) continue;
    const int32_t key = KeyNumber(b.keycode);
    // Example: with Lock 1, a binding of kind "Menu" on a key below InputKeyGestureLeft that is
    // down yields false. Kind "KeyClick" passes, since ClickKind compares in lower case.
    if ((Data.Lock & LockKeys) && key < InputKeyGestureLeft && !ClickKind(b.str[TSystemKeyData::Kind]))
      return false;
    if ((Data.Lock & LockGestures) && key >= InputKeyGestureLeft) return false;
    out = b;
    return true;
  }
  return false;
}

// ============================================================ gesture pictures

int32_t TKelSystemKey::NameToNo(std::u16string_view s) {
  // Example: "R_Left" lowers to "r_left", matches prefix 1, and its rest "left" is direction 2,
  // giving 8 * 1 + 2 = 10; "m_back" gives 26. A known prefix with an unknown rest returns -1 at
  // once.
  const std::u16string n = LowerAscii(s);
  for (int32_t b = 0; b < 3; ++b) {
    if (!std::u16string_view(n).starts_with(ButtonPrefix[b])) continue;
    const std::u16string_view rest = std::u16string_view(n).substr(2);
    if (rest == u"back") return 24 + b;
    for (int32_t d = 0; d < 8; ++d)
      if (rest == DirectionName[d]) return 8 * b + d;
    return -1;
  }
  return -1;
}

void TKelSystemKey::GestureInit() {
  for (int32_t i = 0; i < GestureCount; ++i) GestureInit(i);
}

void TKelSystemKey::GestureInit(int32_t no) {
  if (no < 0 || no >= GestureCount) return;
  GestureData[size_t(no)] = {};
  GestureObject[size_t(no)]->Init();
}

bool TKelSystemKey::GestureLoad(int32_t no, const std::u16string& filename) {
  if (no < 0 || no >= GestureCount) return false;
  TSystemKeyGestureData& g = GestureData[size_t(no)];
  TImageLib& img = *GestureObject[size_t(no)];
  // The name is stored before loading, so a picture whose file fails still saves under its name.
  g.filename = filename;
  if (filename.empty()) {
    img.Load(u"");
    img.Position(g.x, g.y, g.pri, 100, 100, 0, 0, 0);
    return true;
  }
  if (!img.Load(filename, true)) {
    img.Disable();
    FLastError = img.LastError();
    return false;
  }
  // Placement comes from GestureData, so GesturePosition may run first; LoadFromStream relies on
  // that order.
  img.Position(g.x, g.y, g.pri, 100, 100, 0, 0, 0);
  img.Enable();
  return true;
}

bool TKelSystemKey::GesturePosition(int32_t no, int32_t x1, int32_t y1, int32_t pri1) {
  if (no < 0 || no >= GestureCount) return false;
  TSystemKeyGestureData& g = GestureData[size_t(no)];
  g.x = x1, g.y = y1, g.pri = pri1;
  GestureObject[size_t(no)]->Position(x1, y1, pri1, 100, 100, 0, 0, 0);
  return true;
}

void TKelSystemKey::RefreshLockFlag() {
  // Each button's gestures are switched by one bit of the mask: i 0..7 use bit 0, 8..15 bit 1,
  // 16..23 bit 2. Example: bound key i = 10 with bit value 2 clear gets flag 2 even without any
  // lock.
  const int32_t enabled = FINP ? FINP->MouseGestureEnableBits() : 0;
  for (int32_t i = 0; i < GestureKeyCount; ++i) {
    const TSystemKeyData* bound = nullptr;
    for (const TSystemKeyData& b : FKey)
      if (KeyNumber(b.keycode) == InputKeyGestureLeft + i) {
        bound = &b;
        break;
      }
    uint8_t f = 0;
    if (bound) {
      const bool buttonOff = (enabled & (1 << (i / 8))) == 0;
      const bool locked = (FSystemKeyGetLockEvent && FSystemKeyGetLockEvent(*bound)) || (Data.Lock & LockGestures);
      f = locked || buttonOff ? 2 : 1;
    }
    FLockFlag[size_t(i)] = f;
  }
}

void TKelSystemKey::GestureTimeMove(TARGB8888CellDraw* dest, int32_t t) {
  if (!FINP || !FINP->MouseGestureActive()) return;
  RefreshLockFlag();
  for (int32_t i = 0; i < GestureCount; ++i) {
    TImageLib& img = *GestureObject[size_t(i)];
    const char16_t* motion = nullptr;
    // Back pictures always play "*enable"; an unbound direction picture (flag 0) keeps whatever
    // motion it had but still advances.
    if (i >= GestureKeyCount) {
      motion = u"*enable";
    } else if (FLockFlag[size_t(i)] == 2) {
      motion = u"*onlock";
    } else if (FLockFlag[size_t(i)] == 1) {
      motion = FINP->GetKey((InputKeyGestureLeft + i) | InputModeHeld) ? u"*onmouse" : u"*offmouse";
    }
    if (motion) img.SetMotion(std::u16string_view(motion), false);
    img.SetDSoundChannel(FDirectSoundChannel);
    img.TimeMove(dest, AllMasks, t);
  }
}

void TKelSystemKey::GestureDraw(TARGB8888CellDraw& dest) {
  if (!FINP || !FINP->MouseGestureActive()) return;
  const int32_t held = FINP->HeldButtons();
  // Held bits 4, 2 and 1 are tried in that order: with bits 1 and 2 both set (value 3), b is 1,
  // the right button.
  const int32_t b = (held & 4) ? 2 : (held & 2) ? 1 : (held & 1) ? 0 : -1;
  if (b < 0) return;
  bool anyFree = false;
  // If all eight of the button's keys are unbound or locked, nothing is drawn, not even the back
  // picture.
  for (int32_t d = 0; d < 8; ++d) anyFree |= FLockFlag[size_t(8 * b + d)] == 1;
  if (!anyFree) return;
  const TMatrix4 identity = TMatrix4::Identity();
  GestureObject[size_t(24 + b)]->Draw(dest, AllMasks, identity, 255);
  for (int32_t d = 0; d < 8; ++d) GestureObject[size_t(8 * b + d)]->Draw(dest, AllMasks, identity, 255);
}

// ============================================================ saved state

void TKelSystemKey::SaveToStream(TBinaryWriter& w) const {
  // Works on a copy so the const table is untouched. The written version is always
  // SaveFormatVersion whatever Data holds, while Lock and Reserved go out as stored.
  TSystemKeySaveData d = Data;
  d.FormatVersion = SaveFormatVersion;
  w.I32(d.FormatVersion);
  w.U8(d.Lock);
  w.Bytes(d.Reserved, sizeof d.Reserved);
  w.I32(int32_t(FKey.size()));
  for (const TSystemKeyData& b : FKey) {
    w.I32(b.keycode);
    for (const std::u16string& s : b.str) SaveString(w, s);
  }
  w.I32(FDirectSoundChannel);
  for (const TSystemKeyGestureData& g : GestureData) {
    SaveString(w, g.filename);
    w.I32(g.x);
    w.I32(g.y);
    w.I32(g.pri);
  }
}

bool TKelSystemKey::LoadFromStream(TBinaryReader& r) {
  // Smallest sizes: a binding (code, four empty records) and the part after
  // the bindings (channel, 27 pictures with an empty name).
  constexpr uint64_t MinBinding = 4 + 4 * 2;
  // Example: MinTail is 4 + 27 * 14 = 382 bytes, so a count of 1000 needs at least 12382 bytes
  // remaining. A larger claim is refused before the vector is allocated.
  constexpr uint64_t MinTail = 4 + uint64_t(GestureCount) * (2 + 12);

  TSystemKeySaveData d{};
  d.FormatVersion = r.I32();
  d.Lock = r.U8();
  if (!r.Bytes(d.Reserved, sizeof d.Reserved) || !r.Ok()) return false;
  if (d.FormatVersion < 0 || d.FormatVersion > SaveFormatVersion) return false;

  const int32_t count = r.I32();
  if (!r.Ok() || count < 0 || uint64_t(count) * MinBinding + MinTail > r.Remaining()) return false;
  std::vector<TSystemKeyData> keys(static_cast<size_t>(count));
  for (TSystemKeyData& b : keys) {
    b.keycode = r.I32();
    for (std::u16string& s : b.str)
      if (!ReadRecord(r, s)) return false;
  }
  const int32_t channel = r.I32();
  if (!r.Ok() || channel < 0 || channel > MaxSoundChannel) return false;
  std::array<TSystemKeyGestureData, GestureCount> gestures;
  for (TSystemKeyGestureData& g : gestures) {
    if (!ReadRecord(r, g.filename)) return false;
    g.x = r.I32();
    g.y = r.I32();
    g.pri = r.I32();
  }
  if (!r.Ok()) return false;

  // The table is wiped only after every part has read cleanly; Data keeps the version that was
  // read.
  Init();
  Data = d;
  for (const TSystemKeyData& b : keys)
    Add(b.keycode, b.str[0], b.str[1], b.str[2], b.str[3]);
  FDirectSoundChannel = channel;
  std::string missing;
  for (int32_t i = 0; i < GestureCount; ++i) {
    const TSystemKeyGestureData& g = gestures[size_t(i)];
    GesturePosition(i, g.x, g.y, g.pri);
    // A missing file does not fail the load. Each message is joined with "; " into LastError,
    // which ends empty when every picture loaded.
    if (!GestureLoad(i, g.filename)) missing += (missing.empty() ? "" : "; ") + FLastError;
  }
  FLastError = missing;
  return true;
}

}  // namespace kel
