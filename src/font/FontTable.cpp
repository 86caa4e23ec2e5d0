/*
 * Turns configured face names and face lists into what each font slot draws. ResolveFaceList
 * expands the reserved list words against a TFaceHost and a TFaceListContext into distinct
 * entries. RefreshFromConfig builds that context from the settings and picks one face per
 * configured slot: the configured name, else the first list entry, else the default face. It then
 * reads the slot's ".of" files through the reader and makes the slot a bitmap or system font.
 * FSlotFace keeps the face each slot was last given, so a refresh that resolves to the same face
 * only updates style, sampling and leading.
 */
#include "font/FontTable.h"

#include <algorithm>

#include "archive/TextUtil.h"

namespace kel {

namespace {

// "name:n" -> name and n; without a numeric suffix the whole entry is the name.
void SplitCharset(std::u16string_view entry, std::u16string& name, std::optional<int32_t>& charset) {
  // Cleared first so an entry without a suffix reports no charset and the caller falls back to
  // ctx.DefaultCharset. The last colon counts: "a:b:12" gives name "a:b" and charset 12, while a
  // non-numeric suffix such as "x:y" leaves the whole trimmed entry as the name.
  charset.reset();
  const size_t colon = entry.rfind(u':');
  int32_t n = 0;
  if (colon != std::u16string_view::npos && TryParseInt(entry.substr(colon + 1), n)) {
    name = TrimBlanks(entry.substr(0, colon));
    charset = n;
  } else {
    name = TrimBlanks(entry);
  }
}

// The suffix ignores ASCII case, so "abc.OF" is a bitmap entry; a bare ".of" leaves an empty name,
// which AddEntry drops.
bool EndsWithOf(std::u16string_view name) {
  return name.size() >= 3 && SameText(name.substr(name.size() - 3), u".of");
}

// Duplicates are judged by name and kind only, so the first charset given for a face wins, and a
// bitmap entry and a face entry of the same name are both kept.
void AddEntry(std::vector<TFaceListEntry>& out, TFaceListEntry e) {
  if (e.Name.empty()) return;
  const bool seen = std::any_of(out.begin(), out.end(), [&](const TFaceListEntry& o) {
    return o.IsBitmap == e.IsBitmap && o.Name == e.Name;
  });
  if (!seen) out.push_back(std::move(e));
}

std::u16string BitmapFileName(const std::u16string& face, bool vertical) {
  // E.g. face "abc", vertical: "system\font\@abc.of".
  return std::u16string(u"system\\font\\") + (vertical ? u"@" : u"") + face + u".of";
}

std::string Utf8(const std::u16string& s) { return Utf16ToUtf8(s); }

}  // namespace

TFaceHost TFaceHost::System() {
  TFaceHost h;
  // The lambdas ask FontHost at each call, while DefaultFace is copied once here.
  h.Installed = [](const std::u16string& family) { return FaceInstalled(family); };
  h.Faces = [](TFacePitch which) { return InstalledFaceNames(which); };
  h.DefaultFace = DefaultFaceName();
  return h;
}

std::vector<TFaceListEntry> ResolveFaceList(const std::vector<std::u16string>& raw, const TFaceListContext& ctx,
                                            const TFaceHost& host) {
  std::vector<TFaceListEntry> out;
  for (const std::u16string& entry : raw) {
    std::u16string name;
    std::optional<int32_t> charset;
    SplitCharset(entry, name, charset);
    const int32_t cs = charset.value_or(ctx.DefaultCharset);
    // Tested after splitting, so "0:128" adds nothing either.
    if (name.empty() || name == u"0") continue;
    const auto addFaces = [&](const std::vector<std::u16string>& faces) {
      for (const auto& f : faces) AddEntry(out, {f, cs, false});
    };
    if (SameText(name, u"base")) {
      // Base entries keep their own charset, not the one written after "base".
      for (const auto& b : ctx.Base) AddEntry(out, b);
    } else if (SameText(name, u"system")) {
      if (host.Faces) addFaces(host.Faces(TFacePitch::fpAll));
    } else if (SameText(name, u"system_fix")) {
      if (host.Faces) addFaces(host.Faces(TFacePitch::fpFixed));
    } else if (SameText(name, u"system_pro")) {
      if (host.Faces) addFaces(host.Faces(TFacePitch::fpProportional));
    } else if (SameText(name, u"system_ext")) {
      // Extra faces are trimmed and take the entry's charset; empty ones vanish in AddEntry.
      for (const auto& f : ctx.ExtFonts) AddEntry(out, {TrimBlanks(f), cs, false});
    } else if (EndsWithOf(name)) {
      AddEntry(out, {TrimBlanks(name.substr(0, name.size() - 3)), cs, true});
    } else {
      AddEntry(out, {name, cs, false});
    }
  }
  return out;
}

int32_t FontSamplingOfAA(int32_t aa) {
  switch (aa) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    default: return 2;
  }
}

TFontTable::TFontTable() : TFontTable(DefaultFaceName()) {}

TFontTable::TFontTable(const std::u16string& defaultFace) {
  for (auto& f : FSlots) {
    f = std::make_unique<TARGB8888Font>();
    f->SetSysFont(defaultFace);
  }
  // Slots start recorded as the default face, so a first refresh that resolves a slot to the
  // default face keeps the slot as built and reads no files.
  FSlotFace.fill(defaultFace);
}

TARGB8888Font& TFontTable::Font(int32_t n) { return *FSlots[size_t(std::clamp(n, 0, SlotCount - 1))]; }

void TFontTable::RefreshFromConfig(const TFontSlotSettings& settings, const TFontFileReader& reader,
                                   const TFaceHost& host, std::vector<std::string>* errors) {
  // A configured default made only of blanks counts as none, and the host's default is used.
  const std::u16string defaultFace = !TrimBlanks(settings.DefaultFont).empty() ? TrimBlanks(settings.DefaultFont)
                                                                                : host.DefaultFace;
  TFaceListContext ctx;
  ctx.DefaultCharset = settings.DefaultCharset;
  ctx.ExtFonts = settings.ExtFonts;
  // The configured default comes first, then the host default when it differs, so "base" offers
  // both.
  ctx.Base = {{defaultFace, settings.DefaultCharset, false}};
  if (!host.DefaultFace.empty() && host.DefaultFace != defaultFace)
    ctx.Base.push_back({host.DefaultFace, settings.DefaultCharset, false});

  const auto readFile = [&](const std::u16string& face, bool vertical) -> std::optional<TBytes> {
    if (!reader || face.empty()) return std::nullopt;
    return reader(BitmapFileName(face, vertical));
  };
  // Without an Installed callback no face counts as installed, so every configured name is probed
  // through the file reader.
  const auto installed = [&](const std::u16string& face) { return host.Installed && host.Installed(face); };

  for (int32_t i = 0; i < ConfigSlotCount; ++i) {
    const TFontSlotConfig& cfg = settings.Slots[size_t(i)];
    TARGB8888Font& font = *FSlots[size_t(i)];

    // The face: the configured one when it can be used, else the first of
    // the slot's list (unless that is "0"), else the default face.
    std::u16string face = TrimBlanks(cfg.Name);
    std::optional<TBytes> h, v;
    bool filesRead = false;
    // A slot already drawing this face as a bitmap font needs no probe: the unchanged-face check
    // below skips it anyway.
    const bool keepsBitmap = face == FSlotFace[size_t(i)] && font.IsBitmapFont();
    // Only a name that is neither installed nor a kept bitmap is probed now; when neither file
    // exists the name is dropped in favour of the list fallback, and files that were read are
    // reused below.
    if (!face.empty() && !installed(face) && !keepsBitmap) {
      h = readFile(face, false);
      v = readFile(face, true);
      filesRead = true;
      if (!h && !v) face.clear();
    }
    if (face.empty()) {
      // Only the first list entry is tried: "system" gives the first installed face, "x.of" gives
      // "x" (its files are read below), and an empty list or "0" goes straight to the default
      // face.
      const bool noFallback = cfg.FaceList.empty() || TrimBlanks(cfg.FaceList.front()) == u"0";
      const std::vector<TFaceListEntry> list = noFallback ? std::vector<TFaceListEntry>{}
                                                          : ResolveFaceList({cfg.FaceList.front()}, ctx, host);
      face = list.empty() ? defaultFace : list.front().Name;
      // The fallback face has files of its own, so they are read again below.
      filesRead = false;
    }

    // Style, sampling and leading are applied on every refresh, before the unchanged-face
    // shortcut; a bold weight below 100 is raised to 100.
    font.MakeDrawStyle(cfg.Style, cfg.StyleColor, std::max(cfg.BoldWeight, 100));
    font.FontAA = FontSamplingOfAA(cfg.AA);
    font.InternalLeadingRate = cfg.ILRate;

    if (face == FSlotFace[size_t(i)]) continue;
    FSlotFace[size_t(i)] = face;
    // Installed faces are read here as well, so a readable ".of" of the same name takes precedence
    // over the installed face.
    if (!filesRead) {
      h = readFile(face, false);
      v = readFile(face, true);
    }
    if (h || v) {
      // Characters the bitmap font lacks come from the default face.
      font.SetSysFont(defaultFace);
      if (font.SetBmpFont(face, h, v)) continue;
      if (errors) errors->push_back("font slot " + std::to_string(i) + ": damaged bitmap font \"" + Utf8(face) + "\"");
      continue;
    }
    font.SetSysFont(face);
  }
}

}  // namespace kel
