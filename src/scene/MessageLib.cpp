/*
 * Turns text with bracketed codes into a typed page on the surface Msg, layered over the image
 * library that shows that surface, with line breaking, page scrolling, ruby text and a glyph map
 * that draws characters from picture cells. AddText and AddCode append to Mes, the text still to
 * read, and to MesLog, the page as written. TimeMove runs the clock and calls TextStep, which
 * reads WordTank before Mes, sends each code group to ApplyCode and each character through
 * CharOut, LineBreakCheck, PageCheck and DrawChar. The packed record MsgData holds the cursor, the
 * settings and the state, which moves between mlTextOut, mlNormal and mlScrollWait. Saving writes
 * the record and the texts; loading checks the whole stream on a copy first, then rebuilds the
 * page by typing the saved text again up to the saved read position.
 */
#include "scene/MessageLib.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "font/ARGB8888Font.h"
#include "font/FontTable.h"
#include "graphics/ALSGBitmap.h"
#include "media/CelMotionData.h"
#include "media/CelMotionImage.h"
#include "media/CelMotionKey.h"

namespace kel {

// Default set for FKinsokuGyoutou: LineBreakCheck lets these characters stay on the current line
// whenever at least one slot is free, even inside the KinsokuLength reserve.
const std::u16string TMessageLib::DefaultKinsokuGyoutou =
    u"\u3000),.>]}、。，＞」〕］｝〉》』】：；:;ゝゞヽヾ々っゃゅょぁぃぅぇぉゎッャュョァィゥェォヮヵヶ・♪♭♯￥＄Σ☆★※！？!?＄～-－－―～";
// Default set for FKinsokuGyoumatu: these characters stay on the line only with one more free slot
// than an ordinary character needs.
const std::u16string TMessageLib::DefaultKinsokuGyoumatu = u"([{<（「〔［｛〈《『【＜";
// Default set for FReturnSpaceWord: a character from it that starts a line leaves the cursor in
// place and sets the hanging indent from its own width (LineStart).
const std::u16string TMessageLib::DefaultReturnSpaceWord = u"「（";

namespace {

// Every input bit; LoadFromStream passes it to TimeMove for its one settling step.
constexpr uint32_t kAllBits = 0xFFFFFFFFu;

// Fields of the packed record are read by value (never bound to a
// reference: they need not be aligned).
template <class T>
T Val(T v) {
  return v;
}
// Swaps through a local copy, so no reference to a member of the packed record is ever formed.
template <class T>
void SwapFields(TMLSaveData& d, T TMLSaveData::*a, T TMLSaveData::*b) {
  const T t = d.*a;
  d.*a = d.*b;
  d.*b = t;
}

// Saturating narrowing: cursor and size sums are done in 64 bits and then clamped, e.g. INT32_MAX
// + 5 gives INT32_MAX rather than wrapping.
int32_t Sat(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Widens each byte to one code unit; the strings passed in are fmt output made of ASCII digits,
// letters, commas and "$".
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The code units of a packed character.
std::u16string CharText(uint32_t c) {
  // A character packed by the "cc" code keeps its first unit in the low 16 bits and an optional
  // second unit in the high 16 bits, e.g. 0xDE00D83D gives D83D then DE00.
  std::u16string s(1, char16_t(c & 0xFFFF));
  if (c > 0xFFFF) s.push_back(char16_t(c >> 16));
  return s;
}

// Zero never matches; a two-unit character matches only where both units stand together in the
// set.
bool InSet(std::u16string_view set, uint32_t c) {
  if (c == 0) return false;
  return set.find(CharText(c)) != std::u16string_view::npos;
}

// Ruby offsets these characters by a quarter of the size instead of half.
bool IsHalfWidth(uint32_t c) {
  return c < 128 || c == 165 || c == 8254 || (c >= 0xFF61 && c <= 0xFF9F);
}

// Counts characters as NextFontChar steps over them, so a multi-unit character counts once.
int32_t CountChars(std::u16string_view s) {
  int32_t n = 0;
  for (size_t i = 0; i < s.size();) {
    NextFontChar(s, i);
    ++n;
  }
  return n;
}

// Drops every code unit at or below space, control characters included, from both ends.
std::u16string Trim(std::u16string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return std::u16string(s.substr(a, b - a));
}

// The end of the token starting at pos: one character, or a whole bracket
// group (nested brackets balanced; an open group runs to the end).
size_t TokenEnd(std::u16string_view s, size_t pos) {
  // Outside a bracket the token is one character as NextFontChar reads it; inside, depth counting
  // makes "[a[b]c]d" from 0 end at 7, after the outer "]".
  if (s[pos] != u'[') {
    size_t i = pos;
    NextFontChar(s, i);
    return i;
  }
  int32_t depth = 0;
  for (size_t i = pos; i < s.size(); ++i) {
    if (s[i] == u'[') ++depth;
    else if (s[i] == u']' && --depth == 0) return i + 1;
  }
  return s.size();
}

// The fields of a code group, split at commas outside (), [], {} and "".
std::vector<std::u16string> CodeFields(std::u16string_view group) {
  // The outer brackets come off only when more than two units remain, so "[n]" gives "n" and
  // "[p,10,(a,b)]" gives "p", "10" and "(a,b)"; quote marks stay in the field text and extra
  // closing brackets never push the depth below zero.
  std::u16string in = Trim(group);
  if (in.size() > 2) in = in.substr(1, in.size() - 2);
  std::vector<std::u16string> out;
  std::u16string cur;
  int32_t depth = 0;
  bool quote = false;
  for (char16_t c : in) {
    if (c == u'"') quote = !quote;
    else if (!quote && (c == u'(' || c == u'[' || c == u'{')) ++depth;
    else if (!quote && (c == u')' || c == u']' || c == u'}')) depth = std::max(0, depth - 1);
    if (c == u',' && depth == 0 && !quote) {
      out.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur.push_back(c);
  }
  out.push_back(std::move(cur));
  return out;
}

// A missing field or one that does not parse gives def; fields are trimmed first, so " 12 " reads
// as 12.
int32_t FieldInt(const std::vector<std::u16string>& f, size_t i, int32_t def) {
  if (i >= f.size()) return def;
  int32_t v = 0;
  return TryParseIntHex(Trim(f[i]), v) ? v : def;
}

// The record is stored as its packed bytes (little-endian fields).
static_assert(std::endian::native == std::endian::little);

// Writes the record as raw bytes; the assertion above keeps that byte order little-endian.
void WriteRecord(TBinaryWriter& w, const TMLSaveData& d) { w.Bytes(&d, sizeof d); }

// Succeeds only if the reader could supply the whole record.
bool ReadRecord(TBinaryReader& r, TMLSaveData& d) { return r.Bytes(&d, sizeof d); }

// Values a damaged save could carry that the window cannot work with.
void LimitRecord(TMLSaveData& d) {
  // Relies on the state and line type enums ending at mlScrollWait and ltVertical; larger values
  // fall back to typing and horizontal lines.
  if (d.State > mlScrollWait) d.State = mlTextOut;
  if (d.LineType > ltVertical) d.LineType = ltHorizen;
  // E.g. a font number of 12 becomes 7 and a size of 0 becomes 4; the pitches and the cursor's
  // line position are not limited here.
  d.FontNo = std::clamp(Val(d.FontNo), 0, 7);
  d.PreFontNo = std::clamp(Val(d.PreFontNo), 0, 7);
  d.RFontNo = std::clamp(Val(d.RFontNo), 0, TFontTable::SlotCount - 1);
  d.MargineX = std::clamp(Val(d.MargineX), 0, TMessageLib::MaxMargin);
  d.MargineY = std::clamp(Val(d.MargineY), 0, TMessageLib::MaxMargin);
  d.MessageAlpha = std::clamp(Val(d.MessageAlpha), 0, 1024);
  for (int32_t TMLSaveData::*v : {&TMLSaveData::SizeW, &TMLSaveData::SizeL, &TMLSaveData::PreSizeW,
                                   &TMLSaveData::PreSizeL, &TMLSaveData::RSizeW, &TMLSaveData::RSizeL})
    d.*v = std::clamp(Val(d.*v), 4, TMessageLib::MaxAreaSize);
  d.MesPos = std::max(Val(d.MesPos), 0);
}

constexpr int32_t kMaxFontSize = 4096;
// Bounds sizes that come from script codes, e.g. "s,2,9000" gives 4 and 4096.
int32_t FontSizeOf(int32_t v) { return std::clamp(v, 4, kMaxFontSize); }

}  // namespace

// ============================================================ glyph map

void TMessageGlyph::Init() {
  FOffsetX = FOffsetY = 0;
  // The reference cell size: DrawChar scales map offsets and pitches by the drawn size over these
  // values.
  FAspectX = FAspectY = 32;
  FMaps.clear();
  FImages.clear();
  FIndex.clear();
}

const TMessageGlyphMapData* TMessageGlyph::Find(uint32_t u) const {
  const auto it = FIndex.find(u);
  // FIndex maps a code point to its position in FMaps.
  return it == FIndex.end() ? nullptr : &FMaps[it->second];
}

void TMessageGlyph::Put(const TMessageGlyphMapData& e) {
  // A code point already present is replaced in place, so FMaps holds no duplicates, keeps first
  // insertion order, and the positions stored in FIndex stay valid.
  const auto it = FIndex.find(uint32_t(e.unicode));
  if (it != FIndex.end()) {
    FMaps[it->second] = e;
    return;
  }
  FIndex.emplace(uint32_t(e.unicode), FMaps.size());
  FMaps.push_back(e);
}

TMessageGlyphImageData* TMessageGlyph::Image(int32_t idx) {
  // Linear search; the first entry with this index wins.
  for (TMessageGlyphImageData& i : FImages)
    if (i.index == idx) return &i;
  return nullptr;
}

const TMessageGlyphImageData* TMessageGlyph::Image(int32_t idx) const {
  for (const TMessageGlyphImageData& i : FImages)
    if (i.index == idx) return &i;
  return nullptr;
}

void TMessageGlyph::Assign(const TMessageGlyph& src) {
  if (&src == this) return;
  // Init empties this map first; maps go through Put and each picture is copied into its own new
  // bitmap, so the two maps share no pixels.
  Init();
  FOffsetX = src.FOffsetX, FOffsetY = src.FOffsetY, FAspectX = src.FAspectX, FAspectY = src.FAspectY;
  for (const TMessageGlyphMapData& e : src.FMaps) Put(e);
  for (const TMessageGlyphImageData& i : src.FImages) {
    TMessageGlyphImageData c;
    c.index = i.index;
    c.filename = i.filename;
    if (i.image) {
      c.image = std::make_unique<TARGB8888>();
      c.image->Assign(*i.image);
    }
    FImages.push_back(std::move(c));
  }
}

// ============================================================ creation and reset

TMessageLib::TMessageLib(TImageFileReader reader, const TMessageEnvironment* env)
    : TImageLib(std::move(reader)), FEnv(env) {
  // The surface starts at 8x8 until SetTextAreaSize, called from Init, gives it the area's size.
  Msg.SetSize(8, 8, BackgroundColor);
  Play.AttachMessageSurface(&Msg);
  Play.MesSurfaceEnable = true;
  // Set before Init because ResetMessageData carries this field across its memset; the value makes
  // a fade take 1 ms (see SetMessageFadeSpeed).
  MsgData.MessageAlphaIncSpeed = 1024000;
  TMessageLib::Init();
}

// Detaches the surface so Play keeps no pointer into Msg once it is destroyed.
TMessageLib::~TMessageLib() { Play.AttachMessageSurface(nullptr); }

TFontTable& TMessageLib::Fonts() {
  // Windows without an environment font table share one static table.
  if (FEnv && FEnv->Fonts) return *FEnv->Fonts;
  static TFontTable fallback;
  return fallback;
}

void TMessageLib::ResetMessageData() {
  // The fade speed is the only field that survives the reset; everything else starts from zero
  // before the defaults below.
  const int32_t speed = MsgData.MessageAlphaIncSpeed;
  std::memset(&MsgData, 0, sizeof MsgData);
  TMLSaveData& d = MsgData;
  d.FormatVersion = SaveFormatVersion;
  d.State = mlTextOut;
  d.LineType = ltHorizen;
  d.SizeW = d.SizeL = d.PreSizeW = d.PreSizeL = 32;
  d.Color = d.PreColor = 0xFFFFFFFFu;
  d.RSizeW = d.RSizeL = 12;
  d.RColor = d.PreRColor = 0xFFFFFFFFu;
  d.RFontNo = 7;
  d.RBaseW = 0, d.RBaseL = -8;
  d.UserTextSpeed = -1;
  d.KinsokuLength = 1;
  d.MessageAlphaIncSpeed = speed;
}

void TMessageLib::Init() {
  // Pending text is typed out at once before anything is reset.
  MessageSkip();
  TImageLib::Init();
  ResetMessageData();
  FKinsokuGyoutou = DefaultKinsokuGyoutou;
  FKinsokuGyoumatu = DefaultKinsokuGyoumatu;
  FReturnSpaceWord = DefaultReturnSpaceWord;
  // The call below also runs BufferClear, so the page and the settings codes are fresh before the
  // glyph map is emptied.
  SetHitSize(0, 0, 0, 0);
  // Forced: the surface is made to fit the empty area even when the
  // stored area was empty before.
  SetTextAreaSize(0, 0, 0, 0, true);
  FDrawArea = {};
  BufferClear();
  FGlyph.Init();
  // Starts hidden: Disable sets the fade level to zero and makes it fall.
  Disable();
  // Nothing to type: the next time step turns this into mlNormal.
  MsgData.State = mlTextOut;
}

bool TMessageLib::Load(const std::u16string& filename, bool Reload, bool SaveLoad) {
  bool ok = true;
  // An empty name clears the image part and builds the surface-only animation instead; its load
  // result is not used.
  if (filename.empty()) {
    TImageLib::Load(filename, Reload, SaveLoad);
    MakeSurfaceAnimation();
  } else {
    ok = TImageLib::Load(filename, Reload, SaveLoad);
  }
  // Reattached after every load so the player keeps drawing this window's text surface.
  Play.AttachMessageSurface(&Msg);
  Play.MesSurfaceEnable = true;
  return ok;
}

// One picture "*MesSurface" (the text surface), one motion with one layer
// showing it at the text area's top-left corner.
void TMessageLib::MakeSurfaceAnimation() {
  auto slot = std::make_unique<TCMOTImageData10>();
  slot->SetName(u"*MesSurface");
  slot->FARGB8888Data = std::make_unique<TARGB8888>();
  // At least 1x1, so a surface of no size still gives a picture to hold.
  slot->FARGB8888Data->SetSize(std::max(Msg.Width(), 1), std::max(Msg.Height(), 1), BackgroundColor);
  auto data = std::make_shared<TCMOTData10>();
  data->SizeWidth = Msg.Width();
  data->SizeHeight = Msg.Height();
  TCMOTKey20 key;
  key.BlendMethod = amBlend;
  key.BlendMode = abAlpha;
  key.ImageNo1 = 0;
  key.ImageNo2 = -1;
  // The one key places the surface at the text area's top-left corner (tx1, ty1).
  key.dx1 = MsgData.tx1;
  key.dy1 = MsgData.ty1;
  key.dx2 = key.dy2 = key.dz2 = 100;
  key.ZPers = 100;
  key.Alpha = 255;
  key.MulColor = static_cast<int32_t>(0xFFFFFFFFu);
  key.RepImage = {-1, -1, -1, -1};
  TCMOTLayer10 layer;
  layer.FName = u"*MesSurface";
  layer.NameOpState = nsEnable;
  layer.Key.push_back(key);
  TCMOTMotion10 motion;
  motion.Layer.push_back(std::move(layer));
  data->Motion.push_back(std::move(motion));
  // Replaces the whole image part with this one motion and one picture, then starts its first
  // motion.
  Img.Init();
  Img.Data = std::move(data);
  Img.Image.Data.push_back(std::move(slot));
  Img.FPlayMotion = 0;
  Play.Restory(true);
  RefreshWellKnown();
}

// ============================================================ environment

int32_t TMessageLib::TimePerChar() const {
  int32_t t;
  // Precedence: a script speed ("spd", when not negative), then the configured speed (10 by
  // default) if UseConfigTextSpeed, then FSpeed; negative results become 0, which types everything
  // at once.
  if (MsgData.UserTextSpeed >= 0) t = MsgData.UserTextSpeed;
  else if (UseConfigTextSpeed) t = ConfigValue(FEnv ? FEnv->MessageSpeed : nullptr, 10);
  else t = FSpeed;
  return std::max(t, 0);
}

void TMessageLib::AddAutoPlayWait(int32_t ms) {
  // Saturating add to the shared auto-play timer; nothing happens without an environment timer.
  if (FEnv && FEnv->AutoPlayTimer) *FEnv->AutoPlayTimer = Sat(int64_t(*FEnv->AutoPlayTimer) + ms);
}

void TMessageLib::ReportCode(std::u16string_view name) {
  // Unknown codes go to the environment's report callback under this key; without one they are
  // silently skipped.
  if (FEnv && FEnv->Report) FEnv->Report(u"script_messagecodeerror", name);
}

// ============================================================ extents

int32_t TMessageLib::LineExtent() const {
  // The length along one line: the area's height when lines run vertically, its width otherwise;
  // PageExtent is the other side.
  return Sat(MsgData.LineType == ltVertical ? int64_t(MsgData.ty2) - MsgData.ty1 : int64_t(MsgData.tx2) - MsgData.tx1);
}

int32_t TMessageLib::PageExtent() const {
  return Sat(MsgData.LineType == ltVertical ? int64_t(MsgData.tx2) - MsgData.tx1 : int64_t(MsgData.ty2) - MsgData.ty1);
}

// ============================================================ adding text

void TMessageLib::AddText(const std::u16string& t) {
  // Either condition restarts the fade-in through Show(true).
  if (FAutoShow) Show(true);
  if (GetEnable()) Show(true);
  std::u16string s;
  s.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    // Each CR becomes a "[n]" code: "a\r\nb" and "a\rb" both give "a[n]b", while a lone LF is kept
    // as an ordinary character.
    if (t[i] == u'\r') {
      s += u"[n]";
      // Only the LF of a CR LF pair goes with the CR.
      if (i + 1 < t.size() && t[i + 1] == u'\n') ++i;
      continue;
    }
    s.push_back(t[i]);
  }
  // Mes is what is still read; MesLog keeps the page as written for saving and GetMessageExists.
  Mes += s;
  MesLog += s;
  MsgData.State = mlTextOut;
  // At speed 0 the whole text is typed at once.
  if (TimePerChar() == 0) MessageSkip();
}

std::u16string TMessageLib::EscapeText(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    // "]" is left as it is: outside a group it reads as a plain character.
    if (c == u'[') out += u"[cc,91]";
    else out.push_back(c);
  }
  return out;
}

bool TMessageLib::GetMessageExists() const {
  // True once any character appears outside brackets: "[n][c,1]" gives false, "[n]a" gives true.
  int32_t depth = 0;
  for (char16_t c : MesLog) {
    if (c == u'[') ++depth;
    else if (c == u']') depth = std::max(0, depth - 1);
    else if (depth == 0) return true;
  }
  return false;
}

void TMessageLib::AddCode(const std::u16string& code) {
  // The whole code is lowercased, arguments included, so any letters in a code's text arrive in
  // lower case.
  const std::u16string s = u"[" + LowerAscii(code) + u"]";
  Mes += s;
  MesLog += s;
  MsgData.State = mlTextOut;
}

void TMessageLib::CursorPosition(int32_t x, int32_t y) { AddCode(Ascii(fmt::format("p,{},{}", x, y))); }
void TMessageLib::CursorReturn(int32_t n) { AddCode(Ascii(fmt::format("n,{}", n))); }
void TMessageLib::CursorNoSpaceReturn(int32_t n) { AddCode(Ascii(fmt::format("nn,{}", n))); }
void TMessageLib::SetFontNo(int32_t n) { AddCode(Ascii(fmt::format("f,{}", n))); }
void TMessageLib::SetFontSize(int32_t w, int32_t l) { AddCode(Ascii(fmt::format("s,{},{}", w, l))); }
// Colours go as eight hex digits after "$", e.g. 0xFF00FF00 gives "[c,$ff00ff00]".
void TMessageLib::SetFontColor(uint32_t c) { AddCode(Ascii(fmt::format("c,${:08x}", c))); }
void TMessageLib::SetFontPitch(int32_t w, int32_t l) { AddCode(Ascii(fmt::format("pi,{},{}", w, l))); }
// Only the low four style bits are passed on, matching the "st" code's mask.
void TMessageLib::SetFontStyle(TFontStyles fs) { AddCode(Ascii(fmt::format("st,{}", fs & 15))); }
void TMessageLib::SetCharCode(int32_t c) {
  const uint32_t u = uint32_t(c);
  // E.g. 0x1F600: v = 0xF600, so the code is "cc,$d83d,$de00"; the "cc" handler packs the second
  // field into the high half, and CharText gives D83D then DE00.
  if (u > 0xFFFF && u <= 0x10FFFF) {
    // A code point beyond the first plane goes as its surrogate pair.
    const uint32_t v = u - 0x10000;
    AddCode(Ascii(fmt::format("cc,${:04x},${:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF))));
    return;
  }
  // Values above 0x10FFFF keep only their low 16 bits.
  AddCode(Ascii(fmt::format("cc,${:04x}", u & 0xFFFF)));
}
void TMessageLib::SetWaitTime(int32_t t) {
  // Under automatic scrolling no pause code is added.
  if (FAutoScroll) return;
  AddCode(Ascii(fmt::format("w,{}", t)));
}
void TMessageLib::SetUserTextSpeed(int32_t t) { AddCode(Ascii(fmt::format("spd,{}", t))); }
void TMessageLib::SetRubyColor(uint32_t c) { AddCode(Ascii(fmt::format("rc,${:08x}", c))); }
void TMessageLib::SetRubyFontNo(int32_t n) { AddCode(Ascii(fmt::format("rf,{}", n))); }
void TMessageLib::SetRubyPitch(int32_t w, int32_t l) { AddCode(Ascii(fmt::format("rpi,{},{}", w, l))); }
void TMessageLib::SetRubySize(int32_t w, int32_t l) { AddCode(Ascii(fmt::format("rs,{},{}", w, l))); }
void TMessageLib::SetRubyPosition(int32_t w, int32_t H) { AddCode(Ascii(fmt::format("rp,{},{}", w, H))); }

void TMessageLib::SetLineType(TLineType t) {
  // Setting the same direction does nothing; a change clears the page through BufferClear.
  if (MsgData.LineType == t) return;
  MsgData.LineType = t;
  BufferClear();
}

// a is the fade time in ms: TimeMove adds dt * Inc / 1000 to a level from 0 to 1024, so a = 500
// gives 2048, 32 per 16 ms tick, full in 500 ms; a of 0 or less gives a 1 ms fade.
void TMessageLib::SetMessageFadeSpeed(int32_t a) { MsgData.MessageAlphaIncSpeed = a > 0 ? 1024000 / a : 1024000; }

// ============================================================ the typing clock

void TMessageLib::TimeMove(TARGB8888CellDraw* dest, uint32_t m, int32_t tt) {
  // A window emptied through the image part alone (the image "l" command
  // with no name) gets its surface animation back.
  if (FBaseFilename.empty() && (!Img.Data || Img.Data->Motion.empty())) MakeSurfaceAnimation();
  // The image part moves first, so motions and input are handled before any text is typed this
  // tick.
  TImageLib::TimeMove(dest, m, tt);
  TMLSaveData& d = MsgData;
  // At most one second of fade per call.
  const int64_t dt = std::min<int64_t>(tt, 1000);
  d.MessageAlpha = int32_t(std::clamp<int64_t>(d.MessageAlpha + dt * d.MessageAlphaInc / 1000, 0, 1024));
  // With nothing to type, one step is still tried, so text added without a state change starts
  // here.
  if (d.State == mlNormal) {
    TextStep(false);
  } else if (d.State == mlTextOut) {
    if (d.WaitTime > 0) {
      // A pause consumes the tick; no typing time builds up while it runs.
      d.WaitTime = Sat(std::max<int64_t>(int64_t(d.WaitTime) - tt, 0));
    } else {
      // Time is banked and spent one character at a time, e.g. 10 ms per character and tt = 35
      // types 3 characters and keeps 5 ms; at speed 0 only MaxStepsPerMove bounds the loop.
      FTextTime = Sat(int64_t(FTextTime) + std::max(tt, 0));
      for (int32_t i = 0; i < MaxStepsPerMove; ++i) {
        const int32_t per = TimePerChar();
        if (per > FTextTime) break;
        FTextTime -= per;
        TextStep(false);
        // A finished page or a scroll wait drops the banked time so it is not spent later.
        if (d.State != mlTextOut) {
          FTextTime = 0;
          break;
        }
        // A pause begun by this step holds the clock.
        if (d.WaitTime > 0) break;
      }
    }
  }
  // While a scroll click is awaited the "*OnScroll" motion plays; once the wait ends, "*OffScroll"
  // replaces it if the picture has one.
  const int32_t onScroll = NameToMotion(u"*OnScroll");
  if (d.State == mlScrollWait) {
    if (onScroll >= 0 && GetMotion() != onScroll) SetMotion(onScroll, false);
  } else if (onScroll >= 0 && GetMotion() == onScroll) {
    const int32_t off = NameToMotion(u"*OffScroll");
    if (off >= 0) SetMotion(off, true);
  }
}

// ============================================================ text steps

bool TMessageLib::TextStep(bool s) {
  TMLSaveData& d = MsgData;
  // The word tank (text queued by "pc", "pr" and "rb") is always read before Mes.
  auto tankLeft = [&] { return size_t(WordTankPos) < WordTank.size(); };
  // FMesReadLimit lets Retypeset stop reading Mes at a saved position.
  auto mesLeft = [&] { return d.MesPos >= 0 && size_t(d.MesPos) < Mes.size() && d.MesPos < FMesReadLimit; };
  // The only true result: nothing is left to read, and the state becomes mlNormal.
  if (!tankLeft() && !mesLeft()) {
    d.State = mlNormal;
    return true;
  }
  d.State = mlTextOut;
  // s is set by skipping: it cancels a pending pause, which otherwise ends the step without
  // reading.
  if (d.WaitTime >= 1) {
    if (!s) return false;
    d.WaitTime = 0;
  }
  // Codes cost nothing; the loop is bounded by the text read.
  for (;;) {
    // Kept so a token that cannot be written yet is read again on the next step.
    const int32_t savedMes = d.MesPos, savedTank = WordTankPos;
    std::u16string_view src;
    bool force = false;
    int32_t* pos;
    if (tankLeft()) {
      src = WordTank;
      pos = &WordTankPos;
      force = WordTankForceGyoutouKinsoku;
    } else if (mesLeft()) {
      src = Mes;
      pos = &d.MesPos;
    } else {
      return false;
    }
    const size_t start = size_t(*pos);
    // The read position moves past the token before it is handled; a refusal below moves it back.
    const size_t end = TokenEnd(src, start);
    const std::u16string token(src.substr(start, end - start));
    *pos = int32_t(end);
    if (token[0] == u'[') {
      bool endStep = false;
      if (!ApplyCode(token, force, endStep)) {
        // Only "cc" and "rb" refuse, when their character needs a new line or page first.
        d.MesPos = savedMes, WordTankPos = savedTank;
        return false;
      }
      // Set by "rb": the ruby and its queued base count as this step's output.
      if (endStep) return false;
      continue;
    }
    size_t i = 0;
    const uint32_t ch = NextFontChar(token, i);
    // A refused character (a wrap, a scroll or a wait) is read again next step; either way one
    // character ends the step.
    if (!CharOut(ch, force)) d.MesPos = savedMes, WordTankPos = savedTank;
    return false;
  }
}

void TMessageLib::MessageSkip() {
  // Forced automatic scrolling lets a full page scroll instead of waiting for a click, and makes
  // "w" codes and SetWaitTime do nothing while the page is typed out.
  const bool saved = FAutoScroll;
  FAutoScroll = true;
  // Bounded by MaxStepsPerSkip, so text still left stays for later steps.
  for (int32_t i = 0; i < MaxStepsPerSkip; ++i) {
    MsgData.WaitTime = 0;
    TextStep(true);
    if (MsgData.State == mlNormal) break;
  }
  FAutoScroll = saved;
  FTextTime = 0;
}

void TMessageLib::MessageClick(uint32_t m, bool ForceClick) {
  // Unless forced, only input bits in the picture's InputMask count.
  if (!ForceClick && (m & ImgData.InputMask) == 0) return;
  if (MsgData.State == mlTextOut) {
    // While typing, a click finishes the page and shows the window at full level.
    MessageSkip();
    MsgData.MessageAlpha = 1024;
    MsgData.MessageAlphaInc = MsgData.MessageAlphaIncSpeed;
  } else if (MsgData.State == mlScrollWait) {
    // While a scroll click is awaited, the page scrolls.
    LineScroll();
  }
}

// ============================================================ line and page

int32_t TMessageLib::StandardAdvance() {
  // The tallest size on the line sets the advance, e.g. sizes 32 then 48 with PitchL 4 give 52.
  FLineMaxSize = std::max(FLineMaxSize, Val(MsgData.SizeL));
  return Sat(int64_t(FLineMaxSize) + MsgData.PitchL);
}

void TMessageLib::NewLine(int32_t k, bool indent, bool keepIndent) {
  TMLSaveData& d = MsgData;
  // A k of 1 or more is an explicit pixel advance; 0 or less uses the standard one.
  const int32_t advance = k >= 1 ? k : StandardAdvance();
  d.CursorW = 0;
  d.CursorL = Sat(int64_t(d.CursorL) + advance);
  FLineMaxSize = 0;
  FLineFresh = true;
  // Without indent the next character runs LineStart again.
  if (!indent) {
    FLineWordCount = 0;
    FReturnSpacePixel = 0;
  } else {
    // A count of 1 keeps LineStart from running on the new line.
    FLineWordCount = 1;
    // Only automatic wraps (indent without keepIndent) start at the hanging indent; "nn" keeps the
    // cursor at 0.
    if (!keepIndent) d.CursorW = FReturnSpacePixel;
  }
}

bool TMessageLib::LineBreakCheck(uint32_t ch, bool force) {
  const TMLSaveData& d = MsgData;
  // A fresh line always takes the character, so one wider than the line cannot wrap forever.
  if (FLineFresh) return true;
  // A slot is at least one pixel wide, whatever the pitch says.
  const int64_t slot = std::max<int64_t>(1, int64_t(d.SizeW) + d.PitchW);
  // r counts whole free slots, e.g. extent 320, CursorW 288, SizeW 32, PitchW 0 gives r = 1.
  const int64_t r = (int64_t(LineExtent()) - d.CursorW) / slot;
  if (r <= 0) return false;
  const int64_t kl = d.KinsokuLength;
  // Forced characters (the tank's queued text, ruby bases) need only one free slot and ignore the
  // reserve.
  if (force) return true;
  if (!d.KinsokuDisable && kl != 0) {
    // With r = 1 and KinsokuLength 1 an ordinary character wraps, a character of this set stays,
    // and one of the next set needs r of at least 3.
    if (InSet(FKinsokuGyoutou, ch)) return true;
    if (InSet(FKinsokuGyoumatu, ch)) return r - kl > 1;
  }
  // With the rules turned off, or KinsokuLength 0, any free slot will do after the reserve.
  return r - kl > 0;
}

bool TMessageLib::PageCheck() {
  TMLSaveData& d = MsgData;
  // With FScroll off the page is never checked, and text past the bottom is still drawn.
  if (!FScroll) return true;
  // The line fits when its full size ends within the page.
  if (int64_t(PageExtent()) >= int64_t(d.CursorL) + d.SizeL) return true;
  if (FAutoScroll || d.AutoScroll) {
    // The character is refused even after scrolling; it is read again next step against the moved
    // cursor.
    LineScroll();
  } else {
    d.State = mlScrollWait;
    // A click is awaited: the configured click time feeds the auto-play wait if this window feeds
    // it.
    if (d.AutoPlayTimeAdder) AddAutoPlayWait(ConfigValue(FEnv ? FEnv->AutoPlayClickTime : nullptr, 0));
  }
  return false;
}

void TMessageLib::LineStart(uint32_t ch) {
  TMLSaveData& d = MsgData;
  // E.g. SizeW 32, PitchW 2 and NotReturnSpace -1 move the cursor 34 pixels, and wrapped lines
  // then start at 34.
  if (!InSet(FReturnSpaceWord, ch)) {
    const int32_t b = d.NotReturnSpace < 0 ? Sat(int64_t(d.SizeW) + d.PitchW) : d.NotReturnSpace;
    d.CursorW = Sat(std::max<int64_t>(int64_t(d.CursorW) + b, 0));
    FReturnSpacePixel = b;
  } else {
    // A character from the set keeps the cursor where it is; its own width, or ReturnSpace when
    // that is not negative, becomes the hanging indent.
    FReturnSpacePixel = d.ReturnSpace < 0 ? CharWidth(ch, d.FontNo, d.SizeW, d.SizeL, GetNowFontStyle()) : d.ReturnSpace;
  }
}

void TMessageLib::LineScroll() {
  TMLSaveData& d = MsgData;
  // At least 1 pixel, whatever the pitch says.
  const int32_t step = std::max<int32_t>(1, Sat(int64_t(d.SizeL) + d.PitchL));
  int64_t dd = 0;
  if (int64_t(d.CursorL) > int64_t(PageExtent()) - d.SizeL) {
    dd = step;
    // Lines this far below the page scroll out in one go when scrolling is
    // automatic (the same page as line by line, without a text step per
    // blank line), or when no player could click that often.
    const int64_t lines = (int64_t(d.CursorL) + d.SizeL - PageExtent() + step - 1) / step;
    if (lines > 1 && (FAutoScroll || d.AutoScroll || lines > MaxStepsPerSkip)) dd = lines * step;
  } else if (d.CursorL < 0) {
    // A cursor placed above the page scrolls back one line.
    dd = -step;
  }
  d.CursorL = Sat(int64_t(d.CursorL) - dd);
  // Typing resumes even when nothing had to scroll.
  d.State = mlTextOut;
  if (dd == 0) return;
  const int32_t w = Msg.Width(), h = Msg.Height();
  if (w <= 0 || h <= 0) return;
  if (d.LineType == ltVertical) {
    // Columns run leftwards: the content moves right.
    const int32_t a = int32_t(std::min<int64_t>(std::abs(dd), w));
    if (dd > 0) {
      Msg.MultiSafeCopy(Msg, a, 0, 0, 0, w - a, h, 0, 0, h);
      Msg.FillPixel(0, 0, a, h, BackgroundColor);
    } else {
      Msg.MultiSafeCopy(Msg, 0, 0, a, 0, w, h, 0, 0, h);
      Msg.FillPixel(w - a, 0, w, h, BackgroundColor);
    }
  } else {
    const int32_t a = int32_t(std::min<int64_t>(std::abs(dd), h));
    if (dd > 0) {
      Msg.MultiSafeCopy(Msg, 0, 0, 0, a, w, h, 0, 0, h);
      // The strip freed at the far edge is filled with the background.
      Msg.FillPixel(0, h - a, w, h, BackgroundColor);
    } else {
      Msg.MultiSafeCopy(Msg, 0, a, 0, 0, w, h - a, 0, 0, h);
      Msg.FillPixel(0, 0, w, a, BackgroundColor);
    }
  }
  // The border and the surface's change mark are redone after every pixel change.
  Msg.MakeBorder();
  Msg.IDRefresh();
}

// ============================================================ characters

bool TMessageLib::CharOut(uint32_t ch, bool force) {
  TMLSaveData& d = MsgData;
  // The result tells whether the character is used up: true when drawn or dropped, false when it
  // must be read again.
  if (LineExtent() <= 0 || PageExtent() <= 0) return true;
  // With a pixel limit set, writing stops once 1.5 cells no longer fit, e.g. limit 100 and cell 32
  // drop every character after 64 pixels.
  if (FPixelLimit != 0 && int64_t(FPixelLimit) < (int64_t(d.SizeW) + d.PitchW) * 3 / 2 + FPixelLimitCount)
    return true;
  if (ch == 0 || d.WaitTime > 0) return false;
  if (!LineBreakCheck(ch, force)) {
    // Wraps and refuses, so the same character tries the new line next step.
    NewLine(0, true, false);
    return false;
  }
  if (!PageCheck()) return false;
  if (FLineWordCount == 0) LineStart(ch);
  const int32_t advance = DrawChar(ch, d.CursorW, d.CursorL, d.FontNo, d.SizeW, d.SizeL, d.Color,
                                   GetNowFontStyle(), true);
  FWordCount = Sat(int64_t(FWordCount) + 1);
  FLineWordCount = Sat(int64_t(FLineWordCount) + 1);
  FLineFresh = false;
  d.CursorW = Sat(int64_t(d.CursorW) + advance + d.PitchW);
  FPixelLimitCount = Sat(int64_t(FPixelLimitCount) + advance + d.PitchW);
  FLineMaxSize = std::max(FLineMaxSize, Val(d.SizeL));
  // Each character feeds the larger of the configured auto-play wait and the message speed.
  if (d.AutoPlayTimeAdder)
    AddAutoPlayWait(std::max(ConfigValue(FEnv ? FEnv->AutoPlayWaitTime : nullptr, 0),
                             ConfigValue(FEnv ? FEnv->MessageSpeed : nullptr, 10)));
  // FDrawArea grows to cover every position written.
  FDrawArea.Right = std::max(FDrawArea.Right, Val(d.CursorW));
  FDrawArea.Bottom = std::max(FDrawArea.Bottom, Sat(int64_t(d.CursorL) + FLineMaxSize));
  return true;
}

int32_t TMessageLib::CharWidth(uint32_t ch, int32_t fontNo, int32_t sw, int32_t sl, TFontStyles style) {
  // Measures by running DrawChar without drawing.
  return DrawChar(ch, 0, 0, fontNo, sw, sl, 0, style, false);
}

int32_t TMessageLib::DrawChar(uint32_t ch, int32_t w, int32_t l, int32_t fontNo, int32_t sw, int32_t sl,
                              uint32_t color, TFontStyles style, bool draw) {
  const bool vertical = MsgData.LineType == ltVertical;
  // Vertical lines are columns from the right edge: width 400, margin 8, l = 0 and sl = 32 give x
  // = 360.
  const int32_t x = vertical ? Sat(int64_t(Msg.Width()) - MsgData.MargineX - l - sl) : Sat(int64_t(w) + MsgData.MargineX);
  const int32_t y = vertical ? Sat(int64_t(w) + MsgData.MargineY) : Sat(int64_t(l) + MsgData.MargineY);
  const TMessageGlyphMapData* g = FGlyph.Find(FontCharCodePoint(ch));
  if (g) {
    // Map cells are scaled by size over the reference cell, e.g. aspect 32 and sw 48 give 1.5.
    const double rw = double(sw) / std::max(FGlyph.FAspectX, 1);
    const double rh = double(sl) / std::max(FGlyph.FAspectY, 1);
    const TMessageGlyphImageData* pic = FGlyph.Image(g->index);
    if (draw && pic && pic->image) {
      // Pixel-edge coordinates: the cell covers exactly sw x sl pixels.
      const double dx = x + std::trunc(FGlyph.FOffsetX * rw + 0.5);
      const double dy = y + std::trunc(FGlyph.FOffsetY * rh + 0.5);
      // The colour's low 24 bits tint the cell and its top byte is passed as the alpha.
      pic->image->StrBlend(Msg, dx, dy, dx + sw, dy + sl, g->x, g->y, g->x + g->width, g->y + g->height, 0,
                           color & 0xFFFFFF, int32_t(color >> 24), alPut, alTexLinear, 0, Msg.Height());
      Msg.IDRefresh();
    }
    // The advance comes from the cell's pitch even when its picture is missing, e.g. pitchx 30 at
    // scale 1.5 gives 45.
    return Sat(int64_t(std::trunc((vertical ? g->pitchy * rh : g->pitchx * rw) + 0.5)));
  }
  TARGB8888Font& font = Fonts().Font(std::clamp(fontNo, 0, TFontTable::SlotCount - 1));
  // Font slots are shared, so the direction is set on the font before every use.
  font.LineType = TLineType(MsgData.LineType);
  const std::u16string s = CharText(ch);
  if (draw) font.TextOut(Msg, x, y, s, sw, sl, color, style);
  const TFontSize size = font.GetSize(s, sw, sl, style);
  return vertical ? size.Y : size.X;
}

int32_t TMessageLib::TextWidth(std::u16string_view s, int32_t fontNo, int32_t sw, int32_t sl, int32_t pitch,
                               TFontStyles style) {
  if (s.empty()) return 0;
  TARGB8888Font& font = Fonts().Font(std::clamp(fontNo, 0, TFontTable::SlotCount - 1));
  font.LineType = TLineType(MsgData.LineType);
  const TFontSize size = font.GetSize(s, sw, sl, style);
  const int64_t w = MsgData.LineType == ltVertical ? size.Y : size.X;
  // Pitch goes between characters only, e.g. "abc" measured as 60 with pitch 2 gives 64.
  return Sat(w + int64_t(pitch) * (CountChars(s) - 1));
}

// ============================================================ codes

bool TMessageLib::ApplyCode(std::u16string_view group, bool force, bool& endStep) {
  TMLSaveData& d = MsgData;
  const std::vector<std::u16string> f = CodeFields(group);
  const size_t nf = f.size();
  // Only the first four letters of the name count, lowercased, so "SPD" works and a longer name is
  // cut to four.
  const std::u16string name = LowerAscii(Trim(f[0])).substr(0, 4);
  auto I = [&](size_t i, int32_t def) { return FieldInt(f, i, def); };
  // The line counts as begun, so LineStart will not run and the wrap check applies to the next
  // character.
  auto markLine = [&] {
    FLineWordCount = std::max(FLineWordCount, 1);
    FLineFresh = false;
  };
  auto toTank = [&](const std::u16string& text) {
    // Queued text goes in at the tank's read point, so it is typed before anything still waiting
    // there; forcing lets it ignore the reserve.
    if (size_t(WordTankPos) >= WordTank.size()) {
      WordTank = text;
      WordTankPos = 0;
    } else {
      WordTank.insert(size_t(WordTankPos), text);
    }
    WordTankForceGyoutouKinsoku = true;
  };
  const int32_t le = LineExtent(), pe = PageExtent();
  const int64_t cell = int64_t(d.SizeW) + d.PitchW, line = int64_t(d.SizeL) + d.PitchL;

  if (name == u"n") {
    // An explicit advance of 0 or less gives the standard one.
    NewLine(nf >= 2 ? I(1, 0) : 0, false, false);
  } else if (name == u"np") {
    // A percentage of the line height, e.g. SizeL 32 with "np,50" gives 16; "np,0" gives the
    // standard advance.
    NewLine(Sat(int64_t(I(1, 100)) * line / 100), false, false);
  } else if (name == u"nn") {
    NewLine(nf >= 2 ? I(1, 0) : 0, true, true);
  } else if (name == u"nnp") {
    NewLine(Sat(int64_t(I(1, 0)) * line / 100), true, true);
  } else if (name == u"p" || name == u"pp") {
    int64_t x = 0, y = 0;
    // Both coordinates are needed; any other count puts the cursor at 0,0.
    if (nf == 3) {
      x = I(1, 0), y = I(2, 0);
      // "pp" takes percentages of the extents, e.g. a 400-pixel line and "pp,50,0" give 200; both
      // results are clamped into the area.
      if (name == u"pp") x = int64_t(le) * x / 100, y = int64_t(pe) * y / 100;
    }
    d.CursorW = int32_t(std::clamp<int64_t>(x, 0, std::max(le, 0)));
    d.CursorL = int32_t(std::clamp<int64_t>(y, 0, std::max(pe, 0)));
    markLine();
  } else if (name == u"i") {
    d.CursorW = Sat(std::max<int64_t>(int64_t(d.CursorW) + I(1, 0), 0));
    markLine();
  } else if (name == u"ip") {
    // A percentage of one cell, default a whole one; the cursor never goes below 0.
    d.CursorW = Sat(std::max<int64_t>(int64_t(d.CursorW) + int64_t(I(1, 100)) * cell / 100, 0));
    markLine();
  } else if (name == u"pc" || name == u"pr") {
    const std::u16string text = nf >= 2 ? f[1] : std::u16string();
    // The text of field 1 is measured here and typed later from the tank, starting from the
    // computed cursor.
    const int64_t w = TextWidth(text, d.FontNo, d.SizeW, d.SizeL, d.PitchW, GetNowFontStyle());
    const int64_t reserve = int64_t(d.KinsokuLength) * d.SizeW;
    int64_t x;
    if (name == u"pc") {
      const bool old = FEnv && FEnv->OldMessageTextCenterPosition ? *FEnv->OldMessageTextCenterPosition : true;
      x = (int64_t(le) - w - (old ? reserve : 0)) * I(2, 50) / 100 - 2;
    } else {
      x = int64_t(le) - w - reserve - 2;
    }
    d.CursorW = Sat(std::max<int64_t>(x, 0));
    markLine();
    toTank(text);
  } else if (name == u"lim") {
    // A limit of 0 turns it off; the count restarts either way.
    FPixelLimit = I(1, 0);
    FPixelLimitCount = 0;
  } else if (name == u"f") {
    if (nf == 2) {
      const int32_t n = I(1, 0);
      // Font numbers outside 0 to 7 are ignored; without an argument the current and previous
      // fonts swap.
      if (n >= 0 && n <= 7) d.PreFontNo = d.FontNo, d.FontNo = n;
    } else {
      SwapFields(d, &TMLSaveData::FontNo, &TMLSaveData::PreFontNo);
    }
  } else if (name == u"s" || name == u"sp") {
    if (nf == 3) {
      // Any other argument count swaps with the previous sizes; "sp" takes percentages of the
      // current size.
      int32_t w = I(1, name == u"s" ? 32 : 100), h = I(2, name == u"s" ? 32 : 100);
      if (name == u"sp") w = Sat(int64_t(d.SizeW) * w / 100), h = Sat(int64_t(d.SizeL) * h / 100);
      d.PreSizeW = d.SizeW, d.PreSizeL = d.SizeL;
      d.SizeW = FontSizeOf(w), d.SizeL = FontSizeOf(h);
    } else {
      SwapFields(d, &TMLSaveData::SizeW, &TMLSaveData::PreSizeW);
      SwapFields(d, &TMLSaveData::SizeL, &TMLSaveData::PreSizeL);
    }
  } else if (name == u"c") {
    if (nf == 2) {
      d.PreColor = d.Color;
      // An unparsable colour becomes 0xFFFFFFFF.
      d.Color = uint32_t(I(1, -1));
    } else {
      SwapFields(d, &TMLSaveData::Color, &TMLSaveData::PreColor);
    }
  } else if (name == u"pi" || name == u"pip") {
    if (nf == 3) {
      int32_t w = I(1, 32), l = I(2, 32);
      if (name == u"pip") w = Sat(int64_t(d.PitchW) * w / 100), l = Sat(int64_t(d.PitchL) * l / 100);
      d.PrePitchW = d.PitchW, d.PrePitchL = d.PitchL;
      d.PitchW = w, d.PitchL = l;
      // A new line pitch pushes the cursor down to at least the pitch.
      d.CursorL = std::max(Val(d.CursorL), Val(d.PitchL));
    } else {
      SwapFields(d, &TMLSaveData::PitchW, &TMLSaveData::PrePitchW);
      SwapFields(d, &TMLSaveData::PitchL, &TMLSaveData::PrePitchL);
    }
  } else if (name == u"st") {
    if (nf == 2) {
      d.PreFontStyle = d.FontStyle;
      d.FontStyle = I(1, 0) & 15;
    } else {
      // Without an argument the previous style comes back, but unlike "f", "s" and "c" nothing is
      // swapped.
      d.FontStyle = d.PreFontStyle;
    }
  } else if (name == u"w") {
    // Pauses are ignored while skipping or scrolling automatically.
    if (!FAutoScroll) {
      d.State = mlTextOut;
      d.WaitTime = I(1, 100);
    }
  } else if (name == u"spd") {
    // -1, or an unparsable value, hands the speed back to TimePerChar's other sources.
    d.UserTextSpeed = I(1, -1);
  } else if (name == u"cc") {
    // Code 0, or no argument, writes character 95 instead; a positive second field becomes the
    // high half.
    uint32_t ch = uint32_t(I(1, 95)) & 0xFFFF;
    const int32_t c2 = I(2, 0);
    if (c2 > 0) ch |= (uint32_t(c2) & 0xFFFF) << 16;
    // The character is written as part of the code; when it must wait for
    // a new line or page the whole code is read again.
    if (!CharOut(ch == 0 ? 95 : ch, force)) return false;
  } else if (name == u"rb") {
    if (nf >= 3) {
      endStep = true;
      // Only with both a base and a ruby text; otherwise the code does nothing.
      return Ruby(f[1], f[2]);
    }
  } else if (name == u"rc") {
    d.PreRColor = d.RColor;
    // Without an argument each ruby setting returns to its default; the ruby colour's previous
    // value is kept but never swapped back.
    d.RColor = nf == 2 ? uint32_t(I(1, -1)) : 0xFFFFFFFFu;
  } else if (name == u"rf") {
    d.RFontNo = nf == 2 ? std::clamp(I(1, 0), 0, TFontTable::SlotCount - 1) : 7;
  } else if (name == u"rs") {
    if (nf == 3) d.RSizeW = FontSizeOf(I(1, 32)), d.RSizeL = FontSizeOf(I(2, 32));
    else d.RSizeW = d.RSizeL = 12;
  } else if (name == u"rpi") {
    if (nf == 3) d.RPitchW = I(1, 0), d.RPitchL = I(2, 0);
    else d.RPitchW = d.RPitchL = 0;
  } else if (name == u"rp") {
    if (nf == 3) d.RBaseW = I(1, 0), d.RBaseL = I(2, 0);
    else d.RBaseW = 0, d.RBaseL = -12;
  } else {
    // Unknown codes are reported and then skipped.
    ReportCode(Trim(f[0]));
  }
  return true;
}

// ============================================================ ruby

bool TMessageLib::Ruby(std::u16string_view base, std::u16string_view ruby) {
  TMLSaveData& d = MsgData;
  const int32_t le = LineExtent();
  // Dropped like a character when there is no area or the pixel limit is reached; the base is then
  // not typed either.
  if (le <= 0 || PageExtent() <= 0) return true;
  if (FPixelLimit != 0 && int64_t(FPixelLimit) < int64_t(FPixelLimitCount) + d.SizeW) return true;
  const auto toTank = [&] {
    if (size_t(WordTankPos) >= WordTank.size()) {
      WordTank = std::u16string(base);
      WordTankPos = 0;
    } else {
      WordTank.insert(size_t(WordTankPos), base);
    }
    WordTankForceGyoutouKinsoku = true;
  };
  size_t i0 = 0;
  const uint32_t first = base.empty() ? 0 : NextFontChar(base, i0);
  // The base's first character decides the wrap and is forced past the reserve.
  if (!LineBreakCheck(first, true)) {
    NewLine(0, true, false);
    return false;
  }
  if (!PageCheck()) return false;
  // With no ruby text (or no base) only the base is queued.
  if (base.empty() || ruby.empty()) {
    toTank();
    return true;
  }
  if (FLineWordCount == 0) {
    LineStart(first);
    // The base's first character no longer starts the line.
    FLineWordCount = 1;
  }
  const TFontStyles style = GetNowFontStyle();
  const int64_t lb = TextWidth(base, d.FontNo, d.SizeW, d.SizeL, d.PitchW, style);
  const std::u16string padded = u" " + std::u16string(ruby) + u" ";
  const int64_t lr = TextWidth(padded, d.RFontNo, d.RSizeW, d.RSizeL, d.RPitchW, 0);
  const int32_t nb = CountChars(base), nr = CountChars(ruby);
  // t insets the ruby from the base's ends, a quarter of the size for half-width characters and
  // half otherwise.
  const int64_t t = IsHalfWidth(first) ? d.SizeW / 4 : d.SizeW / 2;
  // Equal counts place one ruby character over each base character; a base wide enough places the
  // padded ruby across it; anything else centres the ruby at its own pitch.
  const bool modeA = nb == nr;
  const bool modeB = !modeA && lb - d.SizeW >= 4 * int64_t(d.RSizeW) + lr;
  int64_t left, right;
  const int64_t at = int64_t(d.CursorW) + d.RBaseW;
  if (modeA || modeB) {
    // E.g. two base characters, SizeW 32, width 64 at cursor 0: t = 16, so left = 16 and right =
    // 48.
    left = at + t;
    right = at + lb - t;
  } else {
    // E.g. base 32 wide, ruby 60: left = -14, which the steps below turn into 0 to 60.
    left = at - (lr - lb) / 2;
    right = left + lr;
  }
  const int64_t over = right - (int64_t(le) - d.RSizeW);
  // The ruby is kept at least one ruby size from the line's end, then moved right off the left
  // edge.
  if (over > 0) left -= over, right -= over;
  if (left < 0) right -= left, left = 0;
  // RBaseL is the ruby's offset across the line; its defaults are negative.
  const int32_t rl = Sat(int64_t(d.CursorL) + d.RBaseL + d.RPitchL);
  if (modeA || modeB) {
    const std::u16string_view text = modeA ? ruby : std::u16string_view(padded);
    const int32_t n = CountChars(text);
    int32_t k = 0;
    for (size_t i = 0; i < text.size(); ++k) {
      const uint32_t c = NextFontChar(text, i);
      // Characters are spread evenly from left to right (a single one at the middle); with RSizeW
      // 12 two of them over the example above land at 10 and 42.
      const double q = n < 2 ? 0.5 : double(k) / double(n - 1);
      const int64_t x = int64_t(std::trunc((1.0 - q) * double(left) + q * double(right))) -
                        (IsHalfWidth(c) ? d.RSizeW / 4 : d.RSizeW / 2);
      DrawChar(c, Sat(x), rl, d.RFontNo, d.RSizeW, d.RSizeL, d.RColor, 0, true);
    }
  } else {
    int64_t x = left;
    for (size_t i = 0; i < padded.size();) {
      const uint32_t c = NextFontChar(padded, i);
      const int32_t adv = DrawChar(c, Sat(x), rl, d.RFontNo, d.RSizeW, d.RSizeL, d.RColor, 0, true);
      x += int64_t(adv) + d.RPitchW;
    }
  }
  // The base is then typed from the tank as ordinary forced text.
  toTank();
  return true;
}

// ============================================================ clearing and the area

void TMessageLib::ClearSurface() {
  Msg.FillPixel(0, 0, Msg.Width(), Msg.Height(), BackgroundColor);
  Msg.MakeBorder();
  Msg.IDRefresh();
}

void TMessageLib::BufferClear() {
  // Pending text is typed out first, so the typing state is settled before the page is wiped.
  MessageSkip();
  ClearSurface();
  TMLSaveData& d = MsgData;
  Mes.clear();
  MesLog.clear();
  WordTank.clear();
  // The cursor starts one line pitch down, never above 0.
  d.MesPos = WordTankPos = FPixelLimit = FPixelLimitCount = FLineMaxSize = 0;
  FDrawArea = {};
  d.CursorW = 0;
  d.CursorL = std::max(Val(d.PitchL), 0);
  FLineFresh = true;
  // The current settings are added again as codes, so the new MesLog and anything retyped from it
  // start with the same settings.
  SetFontNo(d.FontNo);
  SetFontColor(d.Color);
  SetFontPitch(d.PitchW, d.PitchL);
  SetFontSize(d.SizeW, d.SizeL);
  SetFontStyle(GetNowFontStyle());
  SetRubyFontNo(d.RFontNo);
  SetRubyColor(d.RColor);
  SetRubyPitch(d.RPitchW, d.RPitchL);
  SetRubySize(d.RSizeW, d.RSizeL);
  SetRubyPosition(d.RBaseW, d.RBaseL);
  // This skip applies those codes at once.
  MessageSkip();
  FWordCount = FLineWordCount = FReturnSpacePixel = 0;
  FLineFresh = true;
  d.MessageAlpha = 0;
  // A cleared page starts at level zero and fades in.
  d.MessageAlphaInc = -d.MessageAlphaIncSpeed;
}

void TMessageLib::DefaultBufferClear() {
  TMLSaveData& d = MsgData;
  d.FontNo = 0;
  d.SizeW = d.SizeL = 32;
  d.Color = 0xFFFFFFFFu;
  d.PitchW = d.PitchL = 0;
  d.UserTextSpeed = -1;
  d.RFontNo = 7;
  d.RSizeW = d.RSizeL = 12;
  // The ruby offset set here differs from the one ResetMessageData uses.
  d.RBaseW = 0, d.RBaseL = -12;
  d.RColor = 0xFFFFFFFFu;
  d.RPitchW = d.RPitchL = 0;
  // The settings codes that BufferClear adds now carry these defaults.
  BufferClear();
}

void TMessageLib::SetTextAreaSize(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool FOrceChange) {
  // An inverted rectangle is ignored.
  if (x2 < x1 || y2 < y1) return;
  TMLSaveData& d = MsgData;
  const int32_t w = int32_t(std::min<int64_t>(int64_t(x2) - x1, MaxAreaSize));
  const int32_t h = int32_t(std::min<int64_t>(int64_t(y2) - y1, MaxAreaSize));
  // Compares with the clamped corners, so a capped area given again counts as unchanged.
  const bool same = d.tx1 == x1 && d.ty1 == y1 && d.tx2 == Sat(int64_t(x1) + w) && d.ty2 == Sat(int64_t(y1) + h);
  if (same && !FOrceChange) return;
  d.tx1 = x1, d.ty1 = y1;
  d.tx2 = Sat(int64_t(x1) + w), d.ty2 = Sat(int64_t(y1) + h);
  // The surface is the area (at least 4 pixels a side) plus both margins, e.g. 300x100 with
  // margins 8 gives 316x116.
  const int64_t sw = int64_t(std::max(w, 4)) + 2 * int64_t(d.MargineX);
  const int64_t sh = int64_t(std::max(h, 4)) + 2 * int64_t(d.MargineY);
  // A size the raster layer refuses keeps the old surface.
  if (sw * sh <= TALSGBitmap::MaxPixels && (sw != Msg.Width() || sh != Msg.Height()))
    Msg.SetSize(int32_t(sw), int32_t(sh), BackgroundColor);
  // Without a picture of its own the surface animation is rebuilt for the new size and corner.
  if (FBaseFilename.empty()) MakeSurfaceAnimation();
  // Every real change clears the page.
  BufferClear();
}

void TMessageLib::SetTextAreaMargin(int32_t mx, int32_t my) {
  MsgData.MargineX = std::clamp(mx, 0, MaxMargin);
  MsgData.MargineY = std::clamp(my, 0, MaxMargin);
  // Forced, since the surface's size depends on the margins even when the area is the same.
  SetTextAreaSize(MsgData.tx1, MsgData.ty1, MsgData.tx2, MsgData.ty2, true);
}

// ============================================================ showing and the fade level

void TMessageLib::Enable() {
  TImageLib::Enable();
  // Enable and Disable set the level at once, where Show and Hide fade from it.
  MsgData.MessageAlpha = 1024;
  MsgData.MessageAlphaInc = MsgData.MessageAlphaIncSpeed;
}

void TMessageLib::Disable() {
  TImageLib::Disable();
  MsgData.MessageAlpha = 0;
  MsgData.MessageAlphaInc = -MsgData.MessageAlphaIncSpeed;
}

void TMessageLib::Show(bool reset) {
  // Without reset, a window already shown is left as it is.
  if (!reset && GetEnable()) return;
  const int64_t level = MsgData.MessageAlpha;
  TImageLib::Show(true);
  MsgData.MessageAlphaInc = MsgData.MessageAlphaIncSpeed;
  // The fade continues from the current level, one millisecond's worth up, e.g. the default speed
  // reaches 1024 at once.
  MsgData.MessageAlpha = int32_t(std::clamp<int64_t>(level + MsgData.MessageAlphaIncSpeed / 1000, 0, 1024));
}

void TMessageLib::Hide(bool reset) {
  if (!reset && !GetEnable()) return;
  const int64_t level = MsgData.MessageAlpha;
  TImageLib::Hide(true);
  MsgData.MessageAlphaInc = -MsgData.MessageAlphaIncSpeed;
  MsgData.MessageAlpha = int32_t(std::clamp<int64_t>(level - MsgData.MessageAlphaIncSpeed / 1000, 0, 1024));
}

// ============================================================ glyph map

void TMessageLib::InitGlyph() { FGlyph.Init(); }

void TMessageLib::SetGlyphSize(int32_t x, int32_t y) {
  // Sizes below 1 are ignored.
  if (x >= 1 && y >= 1) FGlyph.FAspectX = x, FGlyph.FAspectY = y;
}

bool TMessageLib::AddGlyphImage(int32_t idx, const std::u16string& f) {
  // An entry with the same index is reused; its picture is dropped before loading, so a failure
  // leaves the name without a picture.
  TMessageGlyphImageData* e = FGlyph.Image(idx);
  if (!e) {
    FGlyph.Images().push_back({});
    e = &FGlyph.Images().back();
    e->index = idx;
  }
  e->filename = f;
  e->image.reset();
  // An empty name just clears the entry's picture.
  if (f.empty()) return true;
  const std::optional<TBytes> bytes = FReader ? FReader(f) : std::nullopt;
  if (!bytes) return false;
  auto pic = std::make_unique<TARGB8888>();
  std::string error;
  if (!pic->LoadFromStream(bytes->data(), bytes->size(), f, error)) {
    // The loader's message is kept in FLastError.
    FLastError = error;
    return false;
  }
  e->image = std::move(pic);
  return true;
}

bool TMessageLib::AddGlyphMap(std::u16string_view s, int32_t idx, int32_t x, int32_t y, int32_t w, int32_t h,
                              int32_t px, int32_t py, int32_t num) {
  // Maps num cells to consecutive code points starting at the first character of s.
  if (s.empty()) return false;
  const TMessageGlyphImageData* pic = FGlyph.Image(idx);
  if (!pic || !pic->image) return false;
  const int64_t pw = pic->image->Width(), ph = pic->image->Height();
  // A picture under 2x2 takes no cells.
  if (pw < 2 || ph < 2) return false;
  size_t i = 0;
  uint32_t u = FontCharCodePoint(NextFontChar(s, i));
  num = std::max(num, 1);
  int64_t cx = x, cy = y;
  auto clamp16 = [](int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); };
  for (int32_t k = 0; k < num; ++k) {
    // A cell outside the picture (or of no size) ends the batch.
    if (cx < 0 || cy < 0 || w < 1 || h < 1 || cx + w > pw || cy + h > ph || u > 0x10FFFF) return false;
    TMessageGlyphMapData e{};
    e.unicode = int32_t(u);
    e.index = idx;
    e.x = clamp16(cx), e.y = clamp16(cy), e.width = clamp16(w), e.height = clamp16(h);
    e.pitchx = clamp16(px), e.pitchy = clamp16(py);
    FGlyph.Put(e);
    ++u;
    // Cells run left to right and wrap to x 0 of the next row when another cell would not fit,
    // e.g. width 64 and cells 32 wide from 0 go 0, 32, then 0 one row down.
    if (pw >= cx + 2 * int64_t(w)) {
      cx += w;
    } else {
      cx = 0;
      cy += h;
    }
  }
  return true;
}

// ============================================================ saved state

bool TMessageLib::SaveToStream(TBinaryWriter& w) const {
  // The order written here is the order LoadFromStream reads: image part, record, five strings,
  // marker 1, glyph map, picture names.
  if (!TImageLib::SaveToStream(w)) return false;
  TMLSaveData d = MsgData;
  d.FormatVersion = SaveFormatVersion;
  // The version written is always the current one.
  WriteRecord(w, d);
  // A text too long for a string record is stored cut short; the result
  // says so.
  bool whole = true;
  for (const std::u16string* s : {&Mes, &MesLog, &FKinsokuGyoutou, &FKinsokuGyoumatu, &FReturnSpaceWord})
    whole = SaveString(w, *s) && whole;
  w.I32(1);
  w.I32(FGlyph.FOffsetX);
  w.I32(FGlyph.FOffsetY);
  w.I32(FGlyph.FAspectX);
  w.I32(FGlyph.FAspectY);
  w.I32(FGlyph.FMapCount());
  for (const TMessageGlyphMapData& e : FGlyph.Maps()) {
    w.I32(e.unicode);
    w.I32(e.index);
    for (int16_t v : {e.x, e.y, e.width, e.height, e.pitchx, e.pitchy}) w.I16(v);
  }
  w.I32(FGlyph.FImageCount());
  for (const TMessageGlyphImageData& i : FGlyph.Images()) {
    whole = SaveString(w, i.filename) && whole;
    // Only names and indices are stored; pictures are read again by name on load.
    w.I32(i.index);
  }
  return whole;
}

void TMessageLib::Retypeset(const std::u16string& text, int32_t upTo) {
  const bool saved = FAutoScroll;
  // Automatic scrolling makes an overflowing page scroll instead of waiting for a click.
  FAutoScroll = true;
  BufferClear();
  // BufferClear's settings codes have already been applied, so only the given text is read.
  Mes = text;
  MsgData.MesPos = 0;
  const int32_t limit = int32_t(std::min<size_t>(size_t(std::max(upTo, 0)), Mes.size()));
  // Stops reading Mes at the saved read position, clamped to the text, e.g. a position past the
  // end reads it all.
  FMesReadLimit = limit;
  // Each step reads at least one token or breaks a line, so the text length
  // (plus the lines it may need) bounds the loop.
  const int64_t maxSteps = int64_t(Mes.size()) * 4 + MaxStepsPerSkip;
  for (int64_t n = 0; n < maxSteps; ++n) {
    if (!(MsgData.MesPos < limit || size_t(WordTankPos) < WordTank.size())) break;
    MsgData.WaitTime = 0;
    // A true result means everything is read.
    if (TextStep(true)) break;
  }
  // Reading Mes is unlimited again.
  FMesReadLimit = INT32_MAX;
  FAutoScroll = saved;
}

// Retypesetting stops before the character the saved window was about to
// write; that window may already have started its new line (and scrolled
// the page for it).  Those steps write nothing and are made again while the
// cursor differs from the saved one.
void TMessageLib::RestorePending(const TMLSaveData& saved) {
  TMLSaveData& d = MsgData;
  // At most eight repeats; each one only wraps or scrolls and draws nothing.
  for (int32_t n = 0; n < 8 && (d.CursorW != saved.CursorW || d.CursorL != saved.CursorL); ++n) {
    const bool tank = size_t(WordTankPos) < WordTank.size();
    const std::u16string_view src = tank ? std::u16string_view(WordTank) : std::u16string_view(Mes);
    const size_t pos = size_t(tank ? WordTankPos : d.MesPos);
    if (pos >= src.size()) break;
    const std::u16string_view token = src.substr(pos, TokenEnd(src, pos) - pos);
    uint32_t ch;
    bool force = tank && WordTankForceGyoutouKinsoku;
    if (token[0] == u'[') {
      const std::vector<std::u16string> f = CodeFields(token);
      // Only a ruby code's base character can be the pending one; any other code stops the loop.
      if (f.size() < 3 || LowerAscii(Trim(f[0])) != u"rb" || f[1].empty()) break;
      size_t i = 0;
      ch = NextFontChar(f[1], i);
      force = true;
    } else {
      size_t i = 0;
      ch = NextFontChar(token, i);
    }
    if (LineExtent() <= 0 || PageExtent() <= 0) break;
    if (!LineBreakCheck(ch, force)) {
      NewLine(0, true, false);
      continue;
    }
    // Scrolls the way PageCheck would with automatic scrolling.
    if (FScroll && int64_t(PageExtent()) < int64_t(d.CursorL) + d.SizeL) {
      LineScroll();
      continue;
    }
    break;
  }
}

bool TMessageLib::LoadFromStream(TBinaryReader& r) {
  // Everything is parsed before anything changes.
  TBinaryReader probe = r;
  {
    TImageLib scratch(FReader);
    // The image part is checked in a throwaway image library before this window's own is loaded.
    if (!scratch.LoadFromStream(probe)) return false;
  }
  TMLSaveData d{};
  if (!ReadRecord(probe, d)) return false;
  if (d.FormatVersion < 1 || d.FormatVersion > SaveFormatVersion) return false;
  std::array<std::u16string, 5> strings;
  // Strings in order: Mes, MesLog, the two rule sets, the return-space set.
  for (std::u16string& s : strings) s = LoadString(probe);
  if (!probe.Ok()) return false;
  TMessageGlyph glyph;
  std::vector<std::pair<int32_t, std::u16string>> pictures;
  // The glyph map was added in format 12; older saves leave it unchanged.
  if (d.FormatVersion >= 12) {
    const int32_t marker = probe.I32();
    glyph.FOffsetX = probe.I32();
    glyph.FOffsetY = probe.I32();
    glyph.FAspectX = probe.I32();
    glyph.FAspectY = probe.I32();
    const int32_t maps = probe.I32();
    // Each map entry reads 20 bytes, so a count larger than the remaining bytes allow is rejected
    // before any loop.
    if (!probe.Ok() || marker != 1 || maps < 0 || size_t(maps) > probe.Remaining() / sizeof(TMessageGlyphMapData))
      return false;
    for (int32_t k = 0; k < maps; ++k) {
      TMessageGlyphMapData e{};
      e.unicode = probe.I32();
      e.index = probe.I32();
      e.x = probe.I16(), e.y = probe.I16(), e.width = probe.I16(), e.height = probe.I16();
      e.pitchx = probe.I16(), e.pitchy = probe.I16();
      glyph.Put(e);
    }
    const int32_t pics = probe.I32();
    // A picture entry takes at least a string record's length (2 bytes) and
    // an index (4 bytes).
    if (!probe.Ok() || pics < 0 || size_t(pics) > probe.Remaining() / 6) return false;
    for (int32_t k = 0; k < pics; ++k) {
      std::u16string name = LoadString(probe);
      const int32_t idx = probe.I32();
      if (!probe.Ok()) return false;
      pictures.emplace_back(idx, std::move(name));
    }
  }
  if (!probe.Ok()) return false;

  if (!TImageLib::LoadFromStream(r)) return false;
  // The image part is reloaded on r itself, then r moves past everything the probe read.
  r.Seek(probe.Position());
  LimitRecord(d);
  // Saves older than format 11 had one indent setting for both cases.
  if (d.FormatVersion < 11) d.NotReturnSpace = d.ReturnSpace;
  FKinsokuGyoutou = strings[2];
  FKinsokuGyoumatu = strings[3];
  FReturnSpaceWord = strings[4];
  Mes.clear();
  // The old page is dropped, not typed out.
  WordTank.clear();
  WordTankPos = 0;
  MsgData.MesPos = 0;
  if (d.FormatVersion >= 12) {
    FGlyph.Init();
    FGlyph.FOffsetX = glyph.FOffsetX, FGlyph.FOffsetY = glyph.FOffsetY;
    FGlyph.FAspectX = glyph.FAspectX, FGlyph.FAspectY = glyph.FAspectY;
    for (const TMessageGlyphMapData& e : glyph.Maps()) FGlyph.Put(e);
    // A picture that cannot be read again leaves its entry without picture.
    for (const auto& [idx, name] : pictures) AddGlyphImage(idx, name);
  }
  Play.AttachMessageSurface(&Msg);
  Play.MesSurfaceEnable = true;
  // The settings in force when the page began are not stored; the saved
  // ones are the closest, and the page's own codes set the rest.
  TMLSaveData& m = MsgData;
  m.FontNo = d.FontNo, m.PreFontNo = d.PreFontNo;
  m.SizeW = d.SizeW, m.SizeL = d.SizeL, m.PreSizeW = d.PreSizeW, m.PreSizeL = d.PreSizeL;
  m.PitchW = d.PitchW, m.PitchL = d.PitchL, m.PrePitchW = d.PrePitchW, m.PrePitchL = d.PrePitchL;
  m.Color = d.Color, m.PreColor = d.PreColor;
  m.RSizeW = d.RSizeW, m.RSizeL = d.RSizeL, m.RColor = d.RColor, m.PreRColor = d.PreRColor;
  m.RFontNo = d.RFontNo, m.RPitchW = d.RPitchW, m.RPitchL = d.RPitchL, m.RBaseW = d.RBaseW, m.RBaseL = d.RBaseL;
  m.FontStyle = d.FontStyle, m.PreFontStyle = d.PreFontStyle;
  m.UserTextSpeed = d.UserTextSpeed;
  m.LineType = d.LineType;
  m.MargineX = d.MargineX, m.MargineY = d.MargineY;
  m.AutoScroll = d.AutoScroll;
  m.ReturnSpace = d.ReturnSpace, m.NotReturnSpace = d.NotReturnSpace;
  m.KinsokuDisable = d.KinsokuDisable, m.KinsokuLength = d.KinsokuLength;
  // Retyping feeds no auto-play wait; the saved flag comes back at the end.
  m.AutoPlayTimeAdder = 0;
  SetTextAreaSize(d.tx1, d.ty1, d.tx2, d.ty2, true);
  // The saved text is typed again up to the saved read position; the rest stays in Mes to be
  // typed.
  Retypeset(strings[0], d.MesPos);
  // "spd" codes in the retyped text may have changed the speed, so the saved one is put back.
  m.UserTextSpeed = d.UserTextSpeed;
  RestorePending(d);
  // The log is restored after retyping, since BufferClear rewrote it.
  MesLog = strings[1];
  // A pause in progress goes on where it was.
  m.WaitTime = std::max(Val(d.WaitTime), 0);
  m.MessageAlpha = d.MessageAlpha;
  m.MessageAlphaInc = d.MessageAlphaInc;
  m.MessageAlphaIncSpeed = d.MessageAlphaIncSpeed;
  m.State = d.State;
  m.AutoPlayTimeAdder = d.AutoPlayTimeAdder;
  // One 1 ms step with every input bit brings the motions in line with the restored state, e.g.
  // "*OnScroll" during a scroll wait.
  TimeMove(nullptr, kAllBits, 1);
  return true;
}

void TMessageLib::CopyFrom(const TMessageLib& src) {
  if (&src == this) return;
  TMemoryStream ms;
  TBinaryWriter w(ms);
  // The image part is copied through an in-memory stream.
  src.TImageLib::SaveToStream(w);
  TBinaryReader r(ms.View());
  TImageLib::LoadFromStream(r);
  const TMLSaveData d = src.MsgData;
  // The whole record comes across, then the page is rebuilt as LoadFromStream does.
  MsgData = d;
  // This window's old page is dropped, not finished, and retyping src's
  // page feeds no auto-play wait (the flag comes back at the end).
  Mes.clear();
  WordTank.clear();
  WordTankPos = 0;
  MsgData.MesPos = 0;
  MsgData.AutoPlayTimeAdder = 0;
  FKinsokuGyoutou = src.FKinsokuGyoutou;
  FKinsokuGyoumatu = src.FKinsokuGyoumatu;
  FReturnSpaceWord = src.FReturnSpaceWord;
  // Glyph pictures are copied into this window's own bitmaps.
  FGlyph.Assign(src.FGlyph);
  Play.AttachMessageSurface(&Msg);
  Play.MesSurfaceEnable = true;
  // Forced: the copied record already names the area, but this window's
  // surface is still the old one.
  SetTextAreaSize(d.tx1, d.ty1, d.tx2, d.ty2, true);
  // src's text is typed again up to src's read position; its unread rest stays in Mes.
  Retypeset(src.Mes, d.MesPos);
  MsgData.UserTextSpeed = d.UserTextSpeed;
  RestorePending(d);
  MesLog = src.MesLog;
  MsgData.WaitTime = std::max(Val(d.WaitTime), 0);
  MsgData.MessageAlpha = d.MessageAlpha;
  MsgData.MessageAlphaInc = d.MessageAlphaInc;
  // The fade speed came with the copied record; level, direction, pause and state are put back
  // after retyping.
  MsgData.State = d.State;
  MsgData.AutoPlayTimeAdder = d.AutoPlayTimeAdder;
}

}  // namespace kel
