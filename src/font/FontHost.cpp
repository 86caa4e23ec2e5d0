#include "font/FontHost.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_BITMAP_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "archive/TextUtil.h"

// fontconfig 2.14 loses a few hundred bytes while parsing its own
// configuration; the leak checker of sanitizer builds is told to ignore
// what that library allocates.  Weak: a program with its own list keeps
// it (and should name libfontconfig.so there).
#if defined(__SANITIZE_ADDRESS__)
#define KEL_LSAN_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_LSAN_HOOK 1
#endif
#endif
#ifdef KEL_LSAN_HOOK
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace kel {

// ======================================================================
// Limits
// ======================================================================

namespace {

// No description may ask for more pixels than this in either direction
// (512-pixel text at 16 times sampling, with room for a rendering fix).
constexpr double kMaxPixels = 12288.0;
// Oblique slant of faces without an italic style (tan 12 degrees, 16.16).
constexpr FT_Fixed kObliqueShear = 0x0366A;

// ======================================================================
// Alias table: Windows face names games use -> installed families
// ======================================================================

struct TAlias {
  const char16_t* Name;
  const char16_t* Candidates[4];  // tried in order, the first installed wins
};

const TAlias kAliases[] = {
    {u"ＭＳ ゴシック", {u"IPAGothic"}},
    {u"ＭＳ　ゴシック", {u"IPAGothic"}},
    {u"MS Gothic", {u"IPAGothic"}},
    {u"ＭＳ Ｐゴシック", {u"IPAPGothic", u"IPAGothic"}},
    {u"ＭＳ　Ｐゴシック", {u"IPAPGothic", u"IPAGothic"}},
    {u"MS PGothic", {u"IPAPGothic", u"IPAGothic"}},
    {u"MS UI Gothic", {u"IPAPGothic", u"IPAGothic"}},
    {u"ＭＳ 明朝", {u"IPAMincho", u"IPAGothic"}},
    {u"ＭＳ　明朝", {u"IPAMincho", u"IPAGothic"}},
    {u"MS Mincho", {u"IPAMincho", u"IPAGothic"}},
    {u"ＭＳ Ｐ明朝", {u"IPAPMincho", u"IPAMincho", u"IPAPGothic", u"IPAGothic"}},
    {u"MS PMincho", {u"IPAPMincho", u"IPAMincho", u"IPAPGothic", u"IPAGothic"}},
    {u"メイリオ", {u"IPAPGothic", u"IPAGothic"}},
    {u"Meiryo", {u"IPAPGothic", u"IPAGothic"}},
    {u"Meiryo UI", {u"IPAPGothic", u"IPAGothic"}},
    {u"游ゴシック", {u"IPAPGothic", u"IPAGothic"}},
    {u"Yu Gothic", {u"IPAPGothic", u"IPAGothic"}},
    {u"Yu Gothic UI", {u"IPAPGothic", u"IPAGothic"}},
    {u"游明朝", {u"IPAPMincho", u"IPAMincho", u"IPAPGothic", u"IPAGothic"}},
    {u"Yu Mincho", {u"IPAPMincho", u"IPAMincho", u"IPAPGothic", u"IPAGothic"}},
    {u"Tahoma", {u"DejaVu Sans"}},
    {u"Arial", {u"Liberation Sans", u"DejaVu Sans"}},
    {u"Verdana", {u"DejaVu Sans"}},
    {u"Segoe UI", {u"DejaVu Sans"}},
    {u"Microsoft Sans Serif", {u"DejaVu Sans"}},
    {u"MS Sans Serif", {u"DejaVu Sans"}},
    {u"Calibri", {u"Carlito", u"DejaVu Sans"}},
    {u"Courier New", {u"Liberation Mono", u"DejaVu Sans Mono"}},
    {u"Consolas", {u"DejaVu Sans Mono"}},
    {u"Lucida Console", {u"DejaVu Sans Mono"}},
    {u"Times New Roman", {u"Liberation Serif", u"DejaVu Serif"}},
    {u"Georgia", {u"DejaVu Serif"}},
};

const char16_t* const kReservedFaces[] = {u"terminal", u"system", u"fixedsys", u"small fonts"};

std::u16string StripVertical(const std::u16string& name) {
  return !name.empty() && name[0] == u'@' ? name.substr(1) : name;
}

// ======================================================================
// Face list (fontconfig)
// ======================================================================

struct TFaceList {
  std::vector<std::u16string> Primary;            // first family name of each family, sorted
  std::map<std::u16string, bool> FixedByName;     // every family name -> fixed pitch
  std::map<std::u16string, std::u16string> Main;  // every family name -> its primary name
};

const TFaceList& FaceList() {
  static const TFaceList list = [] {
    TFaceList l;
    FcInit();
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    std::map<std::u16string, bool> fixed;  // primary -> every face fixed
    std::map<std::u16string, std::vector<std::u16string>> names;
    for (int i = 0; fs && i < fs->nfont; ++i) {
      FcPattern* p = fs->fonts[i];
      FcChar8* first = nullptr;
      if (FcPatternGetString(p, FC_FAMILY, 0, &first) != FcResultMatch || !first) continue;
      const std::u16string primary = Utf8ToUtf16(reinterpret_cast<const char*>(first));
      int spacing = FC_PROPORTIONAL;
      FcPatternGetInteger(p, FC_SPACING, 0, &spacing);
      auto [it, fresh] = fixed.emplace(primary, spacing >= FC_DUAL);
      if (!fresh) it->second = it->second && spacing >= FC_DUAL;
      FcChar8* s = nullptr;
      for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &s) == FcResultMatch; ++k)
        names[primary].push_back(Utf8ToUtf16(reinterpret_cast<const char*>(s)));
    }
    if (fs) FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    for (const auto& [primary, isFixed] : fixed) {
      bool reserved = false;
      for (const char16_t* r : kReservedFaces) reserved = reserved || SameText(primary, r);
      if (reserved) continue;
      l.Primary.push_back(primary);
      for (const auto& n : names[primary]) {
        l.FixedByName.emplace(n, isFixed);
        l.Main.emplace(n, primary);
      }
    }
    return l;
  }();
  return list;
}

bool IsInstalledName(const std::u16string& name) { return FaceList().FixedByName.count(name) != 0; }

const TAlias* FindAlias(const std::u16string& name) {
  for (const TAlias& a : kAliases)
    if (SameText(name, a.Name)) return &a;
  return nullptr;
}

}  // namespace

std::vector<std::u16string> InstalledFaceNames(TFacePitch which) {
  std::vector<std::u16string> out;
  const TFaceList& l = FaceList();
  for (const auto& n : l.Primary) {
    const bool fixed = l.FixedByName.at(n);
    if (which == TFacePitch::fpAll || (which == TFacePitch::fpFixed) == fixed) out.push_back(n);
  }
  return out;
}

const std::u16string& DefaultFaceName() {
  static const std::u16string name = u"IPAGothic";
  return name;
}

std::u16string ResolveFaceName(const std::u16string& name) {
  const std::u16string face = StripVertical(name);
  if (IsInstalledName(face)) return face;
  if (const TAlias* a = FindAlias(face))
    for (const char16_t* c : a->Candidates)
      if (c && IsInstalledName(c)) return c;
  return DefaultFaceName();
}

bool FaceInstalled(const std::u16string& family) {
  const std::u16string face = StripVertical(family);
  if (IsInstalledName(face)) return true;
  if (const TAlias* a = FindAlias(face))
    for (const char16_t* c : a->Candidates)
      if (c && IsInstalledName(c)) return true;
  return false;
}

bool FaceIsProportional(const std::u16string& name) {
  const auto& m = FaceList().FixedByName;
  auto it = m.find(ResolveFaceName(name));
  return it == m.end() || !it->second;
}

// ======================================================================
// Open faces (FreeType, HarfBuzz)
// ======================================================================

namespace {

struct TFaceEntry {
  FT_Face Face = nullptr;
  hb_font_t* Shaper = nullptr;  // for vertical forms
  double Upem = 1000;
  double WinAscent = 0, WinDescent = 0;  // the Windows cell (OS/2 usWin*), else hhea
  double Ascender = 0, Descender = 0;    // hhea, Descender positive
  double AverageWidth = 0;               // OS/2 xAvgCharWidth, 0 when absent
  int32_t Weight = 400;                  // the file's own weight (OS/2, else its bold flag)
  double UnderlinePos = 0, UnderlineThickness = 0;
  double StrikePos = 0, StrikeSize = 0;  // 0 when the face gives none
  FT_F26Dot6 SizeX = -1, SizeY = -1;     // the pixel size last set
};

// The face file chosen for (family, weight, italic) and what the file
// itself lacks and must be made up.
struct TFaceChoice {
  TFaceEntry* Entry = nullptr;
  bool Embolden = false;
  bool Oblique = false;
  int32_t FaceWeight = 400;
};

struct THost {
  FT_Library Library = nullptr;
  std::map<std::pair<std::string, int>, std::unique_ptr<TFaceEntry>> Faces;
  std::map<std::tuple<std::u16string, int32_t, bool>, TFaceChoice> Choices;
  std::vector<uint8_t> Work;

  THost() {
    if (FT_Init_FreeType(&Library) != 0) Library = nullptr;
  }
  ~THost() {
    for (auto& [k, e] : Faces) {
      if (e->Shaper) hb_font_destroy(e->Shaper);
      if (e->Face) FT_Done_Face(e->Face);
    }
    if (Library) FT_Done_FreeType(Library);
  }
};

THost& Host() {
  static THost host;
  return host;
}

TFaceEntry* OpenFile(const std::string& file, int index, std::string* error) {
  THost& h = Host();
  auto key = std::make_pair(file, index);
  if (auto it = h.Faces.find(key); it != h.Faces.end()) return it->second.get();
  if (!h.Library) {
    if (error) *error = "the font engine could not be started";
    return nullptr;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(h.Library, file.c_str(), index, &face) != 0) {
    if (error) *error = "cannot open the font file " + file;
    return nullptr;
  }
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    if (error) *error = "the font file " + file + " has no outlines";
    return nullptr;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  auto e = std::make_unique<TFaceEntry>();
  e->Face = face;
  e->Upem = face->units_per_EM ? face->units_per_EM : 1000;
  e->Ascender = face->ascender;
  e->Descender = -face->descender;
  if (e->Ascender + e->Descender <= 0) e->Ascender = e->Upem * 0.8, e->Descender = e->Upem * 0.2;
  e->Weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  e->WinAscent = e->Ascender;
  e->WinDescent = e->Descender;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    if (os2->usWinAscent + os2->usWinDescent > 0) e->WinAscent = os2->usWinAscent, e->WinDescent = os2->usWinDescent;
    e->AverageWidth = std::max<int>(os2->xAvgCharWidth, 0);
    if (os2->yStrikeoutSize > 0) e->StrikePos = os2->yStrikeoutPosition, e->StrikeSize = os2->yStrikeoutSize;
    if (os2->usWeightClass >= 100 && os2->usWeightClass <= 1000) e->Weight = os2->usWeightClass;
  }
  e->UnderlinePos = face->underline_position;
  e->UnderlineThickness = face->underline_thickness > 0 ? face->underline_thickness : e->Upem / 20;
  hb_face_t* hf = hb_ft_face_create_referenced(face);
  e->Shaper = hb_font_create(hf);
  hb_face_destroy(hf);
  TFaceEntry* raw = e.get();
  h.Faces.emplace(key, std::move(e));
  return raw;
}

bool ChooseFace(const std::u16string& family, int32_t weight, bool italic, TFaceChoice& out, std::string* error) {
  THost& h = Host();
  auto key = std::make_tuple(family, weight, italic);
  if (auto it = h.Choices.find(key); it != h.Choices.end()) {
    out = it->second;
    return true;
  }
  FcInit();
  FcPattern* pat = FcPatternCreate();
  const std::string fam = Utf16ToUtf8(family);
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (!match) {
    if (error) *error = "no installed face matches " + fam;
    return false;
  }
  FcChar8* file = nullptr;
  int index = 0;
  FcPatternGetString(match, FC_FILE, 0, &file);
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  const std::string path = file ? reinterpret_cast<const char*>(file) : "";
  FcPatternDestroy(match);
  TFaceEntry* e = path.empty() ? nullptr : OpenFile(path, index, error);
  if (!e) {
    if (error && error->empty()) *error = "no face file for " + fam;
    return false;
  }
  // What the file itself is (fontconfig's answer already counts the bold
  // and slant it would make up).
  TFaceChoice c;
  c.Entry = e;
  c.FaceWeight = e->Weight;
  c.Embolden = weight >= 600 && c.FaceWeight < 600;
  c.Oblique = italic && !(e->Face->style_flags & FT_STYLE_FLAG_ITALIC);
  h.Choices.emplace(key, c);
  out = c;
  return true;
}

void SetPixelSize(TFaceEntry& e, double emX, double emY) {
  const FT_F26Dot6 x = std::max<FT_F26Dot6>(64, FT_F26Dot6(std::lround(emX * 64)));
  const FT_F26Dot6 y = std::max<FT_F26Dot6>(64, FT_F26Dot6(std::lround(emY * 64)));
  if (x == e.SizeX && y == e.SizeY) return;
  FT_Set_Char_Size(e.Face, x, y, 72, 72);
  e.SizeX = x;
  e.SizeY = y;
}

// Characters that stand upright in vertical writing whatever their width:
// the East Asian wide and full-width blocks.
bool IsWideCharacter(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The glyph HarfBuzz picks for c in top-to-bottom text ("vert"/"vrt2").
uint32_t VerticalGlyph(TFaceEntry& e, uint32_t c, uint32_t horizontal) {
  hb_buffer_t* buf = hb_buffer_create();
  const uint32_t text[1] = {c};
  hb_buffer_add_codepoints(buf, text, 1, 0, 1);
  hb_buffer_set_direction(buf, HB_DIRECTION_TTB);
  hb_buffer_guess_segment_properties(buf);
  hb_feature_t features[2];
  hb_feature_from_string("vert", -1, &features[0]);
  hb_feature_from_string("vrt2", -1, &features[1]);
  hb_shape(e.Shaper, buf, features, 2);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const uint32_t g = n == 1 && info[0].codepoint != 0 ? info[0].codepoint : horizontal;
  hb_buffer_destroy(buf);
  return g;
}

struct TRect {
  int32_t X1, Y1, X2, Y2;  // X1 <= x < X2, Y1 <= y < Y2
  bool Empty() const { return X1 >= X2 || Y1 >= Y2; }
};

TRect Intersect(const TRect& a, const TRect& b) {
  return {std::max(a.X1, b.X1), std::max(a.Y1, b.Y1), std::min(a.X2, b.X2), std::min(a.Y2, b.Y2)};
}
TRect Union(const TRect& a, const TRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.X1, b.X1), std::min(a.Y1, b.Y1), std::max(a.X2, b.X2), std::max(a.Y2, b.Y2)};
}

}  // namespace

// ======================================================================
// Rasterising one character
// ======================================================================
//
// Horizontal writing: the cell is the advance (widened by a right
// overhang) by ascent + descent, the baseline at the ascent.  Vertical
// writing turns that cell 90 degrees clockwise: the line's thickness
// (ascent + descent) across, the advance down, the ascent side on the
// right.  Upright characters are centred across the line with their em
// box from the top.
//
// Underline: the face's underline position and thickness.  Strike-out:
// the face's OS/2 strike-out position and size; a face without them gets
// a line of underline thickness at 0.3 of the ascent above the baseline.
// Both lines run along the advance and turn with the cell.

bool RasterizeHostGlyph(const THostFontDesc& desc, uint32_t codePoint, int32_t offsetX, int32_t offsetY,
                        int32_t overhangStep, THostGlyph& glyph, std::string* error) {
  glyph = THostGlyph{};
  const bool vertical = !desc.Face.empty() && desc.Face[0] == u'@';
  const std::u16string family = ResolveFaceName(desc.Face);
  const int32_t weight = std::clamp(desc.Weight, 100, 900);
  TFaceChoice choice;
  if (!ChooseFace(family, weight, desc.Italic, choice, error)) return false;
  TFaceEntry& e = *choice.Entry;
  FT_Face face = e.Face;

  // Sizes: Windows cell (positive height) or em (negative height).
  const double winSum = e.WinAscent + e.WinDescent;
  const double h = std::clamp(std::abs(double(desc.Height)), 1.0, kMaxPixels);
  double emY, cellLine;
  if (desc.Height > 0) {
    cellLine = h;
    emY = h * e.Upem / winSum;
  } else {
    emY = h;
    cellLine = std::round(h * winSum / e.Upem);
  }
  emY = std::clamp(emY, 1.0, kMaxPixels);
  cellLine = std::clamp(cellLine, 1.0, kMaxPixels);
  double emX = emY;
  if (desc.Width > 0) {
    const bool fixedPitch = !FaceIsProportional(family);
    const double natural = !fixedPitch && e.AverageWidth > 0 ? e.AverageWidth / e.Upem : 0.5;
    emX = std::clamp(std::min(double(desc.Width), kMaxPixels) / natural, 1.0, kMaxPixels);
  }
  SetPixelSize(e, emX, emY);
  const int32_t line = int32_t(cellLine);
  const int32_t ascent = std::clamp(int32_t(std::lround(e.WinAscent * emY / e.Upem)), 0, line);
  const int32_t descent = line - ascent;
  const int32_t leading = std::max(0, line - int32_t(std::lround(emY)));
  const int32_t offX = std::clamp(offsetX, -int32_t(kMaxPixels), int32_t(kMaxPixels));
  const int32_t offY = std::clamp(offsetY, -int32_t(kMaxPixels), int32_t(kMaxPixels));

  FT_UInt gid = FT_Get_Char_Index(face, codePoint);
  if (gid == 0) return true;  // no such character: no advance at all
  // Grid-fitting pays only when the pixels are shown as drawn; a drawing
  // that is averaged afterwards keeps the outline's true shape.
  const FT_Int32 loadFlags = FT_LOAD_NO_BITMAP | (desc.GridFit ? FT_LOAD_TARGET_MONO : FT_LOAD_NO_HINTING);

  bool upright = false;
  if (vertical) {
    FT_Fixed adv = 0;
    FT_Get_Advance(face, gid, loadFlags, &adv);  // 16.16 pixels
    upright = IsWideCharacter(codePoint) || (codePoint >= 0x2000 && double(adv) / 65536.0 >= 0.9 * emX);
    if (upright) gid = VerticalGlyph(e, codePoint, gid);
  }
  if (FT_Load_Glyph(face, gid, loadFlags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    if (error) *error = "the face cannot draw this character";
    return true;
  }
  FT_GlyphSlot slot = face->glyph;
  FT_Outline& outline = slot->outline;
  FT_Pos advance = slot->advance.x;
  if (choice.Embolden) {
    const FT_Pos s = FT_Pos(emY * 64.0 * (weight - std::min(choice.FaceWeight, 400)) / (24.0 * 300.0));
    FT_Outline_EmboldenXY(&outline, s, s / 2);
    advance += s;
  }
  if (desc.Italic && choice.Oblique) {
    FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
    FT_Outline_Transform(&outline, &shear);
  }
  const int32_t adv = int32_t(std::clamp<FT_Pos>((advance + 32) >> 6, 0, FT_Pos(kMaxPixels)));

  // Place the drawing in cell pixels (outline y = -cell y).
  if (!vertical) {
    FT_Outline_Translate(&outline, FT_Pos(offX) * 64, -FT_Pos(ascent + offY) * 64);
  } else if (!upright) {
    FT_Matrix clockwise{0, 0x10000, -0x10000, 0};
    FT_Outline_Transform(&outline, &clockwise);
    FT_Outline_Translate(&outline, FT_Pos(descent + offX) * 64, -FT_Pos(offY) * 64);
  } else {
    const int32_t base = int32_t(std::lround(emY * e.Ascender / (e.Ascender + e.Descender)));
    FT_Outline_Translate(&outline, FT_Pos((line - adv) / 2 + offX) * 64, -FT_Pos(base + offY) * 64);
  }
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const bool hasInk = outline.n_points > 0;
  TRect ink{0, 0, 0, 0};
  if (hasInk)
    ink = {int32_t(std::floor(box.xMin / 64.0)), int32_t(std::floor(-box.yMax / 64.0)),
           int32_t(std::ceil(box.xMax / 64.0)), int32_t(std::ceil(-box.yMin / 64.0))};

  // Underline and strike-out, in the horizontal cell, then turned.
  std::vector<TRect> lines;
  auto addLine = [&](double centreAboveBase, double thickness) {
    const int32_t t = std::max(1, int32_t(std::lround(thickness)));
    const int32_t y1 = ascent - int32_t(std::lround(centreAboveBase + thickness / 2));
    TRect r{0, y1, adv, y1 + t};
    if (vertical) r = {line - r.Y2, r.X1, line - r.Y1, r.X2};
    lines.push_back({r.X1 + offX, r.Y1 + offY, r.X2 + offX, r.Y2 + offY});
  };
  const double unit = emY / e.Upem;
  if (desc.Underline) addLine(e.UnderlinePos * unit, e.UnderlineThickness * unit);
  if (desc.StrikeOut) {
    if (e.StrikeSize > 0)
      addLine((e.StrikePos - e.StrikeSize / 2) * unit, e.StrikeSize * unit);
    else
      addLine(0.3 * ascent, e.UnderlineThickness * unit);
  }

  // Drawing before the start of the advance (a negative left bearing, a
  // slant below the baseline, a fix moving it back) widens the cell on
  // that side, by a multiple of overhangStep, instead of being cut off.
  TRect drawn = ink;
  for (const TRect& r : lines) drawn = Union(drawn, r);
  const int32_t step = std::clamp(overhangStep, 1, 64);
  int32_t before = drawn.Empty() ? 0 : std::clamp(vertical ? -drawn.Y1 : -drawn.X1, 0, int32_t(kMaxPixels));
  before = (before + step - 1) / step * step;
  if (before > 0) {
    const int32_t bx = vertical ? 0 : before, by = vertical ? before : 0;
    FT_Outline_Translate(&outline, FT_Pos(bx) * 64, -FT_Pos(by) * 64);
    ink = {ink.X1 + bx, ink.Y1 + by, ink.X2 + bx, ink.Y2 + by};
    for (TRect& r : lines) r = {r.X1 + bx, r.Y1 + by, r.X2 + bx, r.Y2 + by};
  }

  // The cell: the advance and the drawing on both sides of it, widened
  // by a fix's offsets.
  int32_t cellW, cellH;
  if (!vertical) {
    cellW = std::max(before + adv + std::max(offX, 0), hasInk ? ink.X2 : 0);
    cellH = line + std::max(offY, 0);
    glyph.ExtentX = adv;
    glyph.ExtentY = line;
    glyph.OriginX = before;
  } else {
    cellW = line + std::max(offX, 0);
    cellH = std::max(before + adv + std::max(offY, 0), hasInk ? ink.Y2 : 0);
    glyph.ExtentX = line;
    glyph.ExtentY = adv;
    glyph.OriginY = before;
  }
  cellW = std::clamp(cellW, 1, int32_t(kMaxPixels) * 2);
  cellH = std::clamp(cellH, 1, int32_t(kMaxPixels) * 2);
  glyph.HasGlyph = true;
  glyph.CellWidth = cellW;
  glyph.CellHeight = cellH;
  glyph.InternalLeading = leading;

  // The bitmap: ink and lines, clipped to the cell, left edge on a byte.
  TRect area = ink;
  for (const TRect& r : lines) area = Union(area, r);
  area = Intersect(area, {0, 0, cellW, cellH});
  if (area.Empty()) return true;
  area.X1 &= ~7;
  const int32_t w = area.X2 - area.X1, hgt = area.Y2 - area.Y1, pitch = (w + 7) / 8;
  THost& host = Host();
  host.Work.assign(size_t(pitch) * size_t(hgt), 0);
  if (hasInk) {
    FT_Bitmap bm;
    FT_Bitmap_Init(&bm);
    bm.rows = unsigned(hgt);
    bm.width = unsigned(w);
    bm.pitch = pitch;
    bm.buffer = host.Work.data();
    bm.pixel_mode = FT_PIXEL_MODE_MONO;
    bm.num_grays = 2;
    FT_Outline_Translate(&outline, -FT_Pos(area.X1) * 64, FT_Pos(area.Y2) * 64);
    FT_Outline_Get_Bitmap(host.Library, &outline, &bm);
  }
  for (const TRect& r0 : lines) {
    const TRect r = Intersect(r0, area);
    for (int32_t y = r.Y1; y < r.Y2; ++y) {
      uint8_t* row = host.Work.data() + size_t(y - area.Y1) * size_t(pitch);
      for (int32_t x = r.X1; x < r.X2; ++x) row[(x - area.X1) >> 3] |= uint8_t(0x80 >> ((x - area.X1) & 7));
    }
  }
  glyph.Bits = host.Work.data();
  glyph.Pitch = pitch;
  glyph.Left = area.X1;
  glyph.Top = area.Y1;
  glyph.Width = w;
  glyph.Height = hgt;
  return true;
}

bool HostFaceHasGlyph(const std::u16string& name, uint32_t codePoint) {
  TFaceChoice choice;
  if (!ChooseFace(ResolveFaceName(name), 400, false, choice, nullptr)) return false;
  return FT_Get_Char_Index(choice.Entry->Face, codePoint) != 0;
}

size_t HostWorkBufferCapacity() { return Host().Work.capacity(); }

void ReleaseHostWorkBuffer() { std::vector<uint8_t>().swap(Host().Work); }

}  // namespace kel
