/*
 * Caches coverage bitmaps of host-font glyphs. Get turns a request into a fixed-size byte key and
 * looks it up through a short recently-used list and then a hash array. On a miss it overwrites
 * the next slot of a ring: Rasterise draws the glyph at N times the size through FontHost, Reduce
 * averages the 1-bit drawing into coverage, and a face with no glyph is retried with the default
 * face. A rendering-fix table read from a game text file can rescale and shift characters of a
 * named face. Records of big glyphs are flagged and dropped at intervals.
 */
#include "font/SystemFontCache.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "archive/TextUtil.h"
#include "font/FontHost.h"
#include "platform/TextEncoding.h"

namespace kel {

// ======================================================================
// Rendering fix
// ======================================================================

std::vector<std::u16string> DecodeTextLines(const TBytes& bytes) {
  // The encoding is chosen in order: the BOM's encoding (a failed decode gives no text), valid
  // UTF-8, then CP932, falling back to UTF-8 when CP932 fails.
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::u16string text;
  if (auto bom = DetectBom(raw)) {
    text = DecodeText(raw.substr(bom->Length), bom->Encoding).value_or(std::u16string());
  } else if (IsValidUtf8(raw)) {
    text = Utf8ToUtf16(raw);
  } else {
    auto cp932 = DecodeText(raw, TTextEncoding::teCp932);
    text = cp932 ? std::move(*cp932) : Utf8ToUtf16(raw);
  }
  std::vector<std::u16string> lines;
  size_t start = 0;
  // LF, CR and CRLF each end a line; empty lines inside are kept, but a trailing newline adds no
  // empty last line: "a\n" gives {"a"}, "\n\n" gives {"", ""}.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
      if (i < text.size() || start < i) lines.emplace_back(text, start, i - start);
      if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

uint32_t TSystemFontRenderingFix::GetUnicodeOrd(std::u16string_view s) {
  // Only the first character's code point; anything after it is ignored.
  if (s.empty()) return 0;
  size_t i = 0;
  return FontCharCodePoint(NextFontChar(s, i));
}

void TSystemFontRenderingFix::Load(const std::vector<std::u16string>& lines) {
  FList.clear();
  for (const std::u16string& raw : lines) {
    std::u16string_view line(raw);
    // Everything after "//" is a comment, so "//" cannot appear in a value.
    if (size_t c = line.find(u"//"); c != line.npos) line = line.substr(0, c);
    const size_t eq = line.find(u'=');
    if (eq == line.npos) continue;
    TSystemFontRenderingData d;
    const std::u16string_view left = line.substr(0, eq);
    const std::u16string trimmed = TrimBlanks(left);
    // A blank itself may be the character ("  = ..." is the space).
    const std::u16string_view ch = trimmed.empty() ? left : std::u16string_view(trimmed);
    if (SameText(ch, u"all")) {
      d.all = true;
    } else {
      size_t i = 0;
      if (ch.empty()) continue;
      NextFontChar(ch, i);
      // The left side must be exactly one character (a surrogate pair counts as one) or "all" in
      // any ASCII case; other lines are skipped.
      if (i != ch.size()) continue;  // more than one character
      d.code = GetUnicodeOrd(ch);
    }
    // Items are "key:value" separated by commas, e.g. "width:120, addy:-5, name:abc"; keys ignore
    // ASCII case, and items without a colon, unknown keys and non-numeric values are skipped.
    std::u16string_view rest = line.substr(eq + 1);
    while (!rest.empty()) {
      const size_t comma = rest.find(u',');
      const std::u16string_view item = rest.substr(0, comma);
      rest = comma == rest.npos ? std::u16string_view() : rest.substr(comma + 1);
      const size_t colon = item.find(u':');
      if (colon == item.npos) continue;
      const std::u16string key = LowerAscii(TrimBlanks(item.substr(0, colon)));
      const std::u16string value = TrimBlanks(item.substr(colon + 1));
      int32_t v = 0;
      if (key == u"name") {
        d.fontname = value;
      } else if (TryParseInt(value, v)) {
        if (key == u"width") d.width = std::clamp(v, 1, 1000);
        else if (key == u"height") d.height = std::clamp(v, 1, 1000);
        else if (key == u"addx") d.addx = std::clamp(v, -1000, 1000);
        else if (key == u"addy") d.addy = std::clamp(v, -1000, 1000);
      }
    }
    // A line with a valid left side is kept even when no item parsed, carrying the fields'
    // defaults.
    FList.push_back(std::move(d));
  }
}

bool TSystemFontRenderingFix::LoadFrom(const TRenderingFixReader& reader) {
  // Cleared first, so a missing reader or file leaves no fixes; the two paths are tried in order
  // and the first readable one wins, even when it holds no lines.
  FList.clear();
  if (!reader) return false;
  for (const char16_t* name : {u"system\\font\\RenderingFix.txt", u"GameData\\System\\RenderingFix.txt"}) {
    if (auto bytes = reader(name)) {
      Load(DecodeTextLines(*bytes));
      return true;
    }
  }
  return false;
}

const TSystemFontRenderingData* TSystemFontRenderingFix::Search(std::u16string_view s,
                                                                std::u16string_view fontname) const {
  const uint32_t code = GetUnicodeOrd(s);
  // The first entry in file order wins, so an "all" line placed before a character's own line
  // hides it; the face name must match exactly.
  for (const auto& d : FList)
    if ((d.all || d.code == code) && d.fontname == fontname) return &d;
  return nullptr;
}

// ======================================================================
// Key
// ======================================================================

uint32_t TSystemFontCacheData::DataHash() const {
  uint32_t h = 0;
  // Rotate-and-add over every key byte; stored with the record and compared before the full key.
  for (uint8_t b : Bytes) h = std::rotl(h, 1) + b;
  return h;
}

namespace {

void PutInt(uint8_t*& p, uint32_t v) {
  // Little-endian, four bytes.
  for (int i = 0; i < 4; ++i) *p++ = uint8_t(v >> (8 * i));
}

TSystemFontCacheData MakeKey(const TSystemFontRequest& r, int32_t sw, int32_t sh, int32_t n) {
  TSystemFontCacheData k;
  uint8_t* p = k.Bytes.data();
  // Forty UTF-16 slots, of which only the first 32 characters of the name are used; longer names
  // that share a start get the same key and are told apart by FullName in Find.
  for (size_t i = 0; i < 40; ++i) {
    const char16_t c = i < 32 && i < r.FontName.size() ? r.FontName[i] : 0;
    *p++ = uint8_t(c);
    *p++ = uint8_t(c >> 8);
  }
  PutInt(p, r.Chara);
  PutInt(p, uint32_t(sw));
  PutInt(p, uint32_t(sh));
  PutInt(p, uint32_t(n));
  PutInt(p, uint32_t(r.BoldWeight));
  *p++ = r.Style;
  *p++ = r.LineType;
  *p++ = r.InternalLeading ? 1 : 0;
  return k;
}

std::u16string CharText(uint32_t c) {
  // The packed value holds the high surrogate in its low half, so this rebuilds the pair in text
  // order.
  std::u16string s(1, char16_t(c & 0xFFFF));
  if (c > 0xFFFF) s += char16_t(c >> 16);
  return s;
}

}  // namespace

// ======================================================================
// Reduce: N x N blocks of a 1-bit drawing -> coverage bytes
// ======================================================================

namespace {

// Set bits per byte (a table: the build targets CPUs without a popcount
// instruction).
constexpr std::array<uint8_t, 256> kBitCount = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(std::popcount(unsigned(i)));
  return t;
}();

}  // namespace

void TSystemFontCache::Reduce(const uint8_t* bits, int32_t pitch, int32_t left, int32_t top, int32_t width,
                              int32_t height, int32_t cellW, int32_t cellH, int32_t n, TSystemFontSurfaceData& out) {
  // One output byte per n x n block of the cell, rounded up: cellW 50, n 4 gives 13 columns.
  n = std::clamp(n, 1, MaxQuality);
  const int32_t ow = std::max(1, (cellW + n - 1) / n), oh = std::max(1, (cellH + n - 1) / n);
  out.Width = ow;
  out.Height = oh;
  out.Bitmap.assign(size_t(ow) * size_t(oh), 0);
  // The drawing lies inside the cell, and for blocks starts on a whole
  // byte of the row; anything else (a caller's mistake) stays empty.
  if (left < 0 || top < 0 || (n > 1 && left % 8 != 0)) return;
  width = std::min(width, cellW - left);
  height = std::min(height, cellH - top);
  if (!bits || width <= 0 || height <= 0) return;
  const int32_t bytes = (width + 7) / 8;
  // Without oversampling each set bit becomes full coverage 255.
  if (n == 1) {
    for (int32_t y = 0; y < height && top + y < oh; ++y) {
      const uint8_t* row = bits + size_t(y) * size_t(pitch);
      uint8_t* dst = out.Bitmap.data() + size_t(top + y) * size_t(ow);
      for (int32_t x = 0; x < width && left + x < ow; ++x)
        if (row[x >> 3] & (0x80 >> (x & 7))) dst[left + x] = 255;
    }
    return;
  }
  // Counts per output column; the slack takes the zero padding bits of the
  // last byte of a row.
  std::vector<uint32_t> counts(size_t(ow) + 16);
  const uint32_t area = uint32_t(n * n);
  const int32_t oy1 = top / n, oy2 = std::min(oh, (top + height + n - 1) / n);
  for (int32_t oy = oy1; oy < oy2; ++oy) {
    std::fill(counts.begin(), counts.end(), 0u);
    const int32_t sy1 = std::max(oy * n, top), sy2 = std::min(oy * n + n, top + height);
    for (int32_t sy = sy1; sy < sy2; ++sy) {
      const uint8_t* row = bits + size_t(sy - top) * size_t(pitch);
      switch (n) {
        case 2:
          for (int32_t k = 0; k < bytes; ++k) {
            const unsigned b = row[k];
            if (!b) continue;
            // With n 2 a byte spans 8 source columns, four output columns starting at (left + 8k)
            // / 2; left being a multiple of 8 keeps bytes and blocks aligned.
            uint32_t* c = &counts[size_t((left + 8 * k) >> 1)];
            c[0] += kBitCount[b >> 6];
            c[1] += kBitCount[(b >> 4) & 3u];
            c[2] += kBitCount[(b >> 2) & 3u];
            c[3] += kBitCount[b & 3u];
          }
          break;
        case 4:
          for (int32_t k = 0; k < bytes; ++k) {
            const unsigned b = row[k];
            if (!b) continue;
            uint32_t* c = &counts[size_t((left + 8 * k) >> 2)];
            c[0] += kBitCount[b >> 4];
            c[1] += kBitCount[b & 15u];
          }
          break;
        case 8:
          // With n 8 each byte is exactly one output column.
          for (int32_t k = 0; k < bytes; ++k) counts[size_t((left + 8 * k) >> 3)] += kBitCount[row[k]];
          break;
        default:
          // Other n: each set bit is counted into its column's block one at a time.
          for (int32_t k = 0; k < bytes; ++k) {
            const unsigned b = row[k];
            if (!b) continue;
            for (int32_t i = 0; i < 8; ++i)
              if (b & (0x80u >> i)) ++counts[size_t((left + 8 * k + i) / n)];
          }
          break;
      }
    }
    uint8_t* dst = out.Bitmap.data() + size_t(oy) * size_t(ow);
    // Coverage is rounded: n 4 with 10 of 16 bits set gives (2550 + 8) / 16 = 159.
    for (int32_t ox = 0; ox < ow; ++ox) dst[ox] = uint8_t(std::min<uint32_t>(255, (counts[ox] * 255 + area / 2) / area));
  }
}

// ======================================================================
// Cache
// ======================================================================

TSystemFontCache::TSystemFontCache() : FData(CacheSize) {}
TSystemFontCache::~TSystemFontCache() = default;

// A function-local static, created on first use and shared by every TSystemFont.
TSystemFontCache& SystemFontCache() {
  static TSystemFontCache cache;
  return cache;
}

void TSystemFontCache::Init() {
  for (auto& r : FData) r = TSystemFontRecord{};
  FHashes.fill(0);
  FIndex = 0;
  FBigFontFlag = false;
  FCacheIndex.fill(-1);
}

int32_t TSystemFontCache::Count() const {
  return int32_t(std::count_if(FData.begin(), FData.end(), [](const TSystemFontRecord& r) { return r.Used; }));
}

bool TSystemFontCache::Exists(const std::u16string& fontname, uint32_t u) const {
  return HostFaceHasGlyph(fontname, FontCharCodePoint(u));
}

int32_t TSystemFontCache::Find(const TSystemFontCacheData& key, uint32_t hash, const std::u16string& name) {
  auto same = [&](int32_t i) {
    const TSystemFontRecord& r = FData[size_t(i)];
    return r.Used && r.DataHash == hash && r.Key == key && r.FullName == name;
  };
  // Recently used indices are tried first, most recent first; a hit still needs the full key and
  // the face name to match.
  for (int32_t i : FCacheIndex)
    if (i >= 0 && same(i)) return i;
  // The hashes sit in one compact array: the scan touches 2 KiB, not
  // every record.
  for (int32_t i = 0; i < CacheSize; ++i)
    if (FHashes[size_t(i)] == hash && same(i)) return i;
  return -1;
}

void TSystemFontCache::Remember(int32_t index) {
  // Move to front: [a,b,c,d] with c gives [c,a,b,d]; an index not in the list pushes out the last
  // one: [a,b,c,d] with e gives [e,a,b,c].
  auto it = std::find(FCacheIndex.begin(), FCacheIndex.end(), index);
  if (it == FCacheIndex.end()) it = FCacheIndex.end() - 1;
  std::move_backward(FCacheIndex.begin(), it, it + 1);
  FCacheIndex[0] = index;
}

void TSystemFontCache::DropBigFonts() {
  for (int32_t i = 0; i < CacheSize; ++i) {
    TSystemFontRecord& r = FData[size_t(i)];
    // Both sides must exceed BigFontSize, so a wide but short glyph stays; a cleared record loses
    // its hash and recent entry so Find cannot return it.
    if (r.Used && r.Surface.Width > BigFontSize && r.Surface.Height > BigFontSize) {
      r = TSystemFontRecord{};
      FHashes[size_t(i)] = 0;
      for (int32_t& c : FCacheIndex)
        if (c == i) c = -1;
    }
  }
  FBigFontFlag = false;
}

void TSystemFontCache::Rasterise(const TSystemFontRequest& r, const std::u16string& face,
                                 TSystemFontSurfaceData& out) {
  ++FRasterised;
  // The same clamps as in Get, so the drawing matches its key.
  const int32_t n = std::clamp(r.Quality, 1, MaxQuality);
  const int32_t sw = std::clamp(r.SizeW, 1, MaxSize), sh = std::clamp(r.SizeH, 1, MaxSize);
  const std::u16string plainFace = !face.empty() && face[0] == u'@' ? face.substr(1) : face;
  // Fixes are looked up by the face without '@', so vertical requests use the fixes of the
  // horizontal face.
  const TSystemFontRenderingData* fix = FRenderingFix.Search(CharText(r.Chara), plainFace);

  THostFontDesc desc;
  desc.Face = face;
  // Width only for non-square sizes, halved for fixed-pitch faces: sw 12, sh 24, n 4 gives Height
  // 96 and Width 48 (proportional) or 24 (fixed); square sizes use the face's own proportions.
  int64_t height = int64_t(sh) * n, width = sw != sh ? int64_t(sw) * n / (r.ProportionalSize ? 1 : 2) : 0;
  if (fix) {
    // Percent scaling: height 90 turns 96 into 86; the height never drops below 1.
    height = std::max<int64_t>(1, height * fix->height / 100);
    width = width * fix->width / 100;
  }
  // A negative height asks for the em height, used when the request reports internal leading
  // separately.
  desc.Height = int32_t(r.InternalLeading ? -height : height);
  desc.Width = int32_t(width);
  // The bold style lifts the weight to at least 700.
  desc.Weight = std::clamp((r.Style & fsBold) ? std::max(r.BoldWeight, 700) : r.BoldWeight, 100, 900);
  desc.Italic = (r.Style & fsItalic) != 0;
  desc.Underline = (r.Style & fsUnderline) != 0;
  desc.StrikeOut = (r.Style & fsStrikeOut) != 0;
  // Hinting only without oversampling; for n above 1 the blocks are averaged instead.
  desc.GridFit = n == 1;
  // addx and addy are percent of the character size in oversampled pixels: addx 5, sw 24, n 4
  // gives 4 pixels before reduction, 1 after.
  const int32_t offX = fix ? int32_t(int64_t(fix->addx) * sw * n / 100) : 0;
  const int32_t offY = fix ? int32_t(int64_t(fix->addy) * sh * n / 100) : 0;

  THostGlyph g;
  if (!RasterizeHostGlyph(desc, FontCharCodePoint(r.Chara), offX, offY, n, g) || !g.HasGlyph) {
    out = TSystemFontSurfaceData{};
    // A missing glyph still yields a blank bitmap of the requested size with zero advance, which
    // Get takes as the sign to try the default face.
    Reduce(nullptr, 0, 0, 0, 0, 0, sw * n, sh * n, n, out);
    return;
  }
  // A cell smaller than one block is replaced by the requested size.
  const int32_t cellW = g.CellWidth < n ? sw * n : g.CellWidth;
  const int32_t cellH = g.CellHeight < n ? sh * n : g.CellHeight;
  Reduce(g.Bits, g.Pitch, g.Left, g.Top, g.Width, g.Height, cellW, cellH, n, out);
  // Metrics are divided by n, truncating: an extent of 97 at n 4 gives 24.
  out.Pitchx = g.ExtentX / n;
  out.Pitchy = g.ExtentY / n;
  out.InternalLeading = r.InternalLeading ? g.InternalLeading / n : 0;
  out.OriginX = g.OriginX / n;
  out.OriginY = g.OriginY / n;
}

const TSystemFontSurfaceData* TSystemFontCache::Get(const TSystemFontRequest& r) {
  // Checked on every call, hits included; the drop runs only while the ring position is a multiple
  // of 8 and a big glyph was stored since the last drop.
  if (FIndex % 8 == 0 && FBigFontFlag) DropBigFonts();
  const int32_t n = std::clamp(r.Quality, 1, MaxQuality);
  const int32_t sw = std::clamp(r.SizeW, 1, MaxSize), sh = std::clamp(r.SizeH, 1, MaxSize);
  const TSystemFontCacheData key = MakeKey(r, sw, sh, n);
  const uint32_t hash = key.DataHash();
  if (const int32_t hit = Find(key, hash, r.FontName); hit >= 0) {
    Remember(hit);
    return &FData[size_t(hit)].Surface;
  }

  // Misses overwrite slots in ring order whatever their use; the slot's old index leaves the
  // recent list so Find cannot return it.
  TSystemFontRecord& rec = FData[size_t(FIndex)];
  rec = TSystemFontRecord{};
  for (int32_t& c : FCacheIndex)
    if (c == FIndex) c = -1;
  Rasterise(r, r.FontName, rec.Surface);
  // Retried only when both advances are zero and the face does not resolve to the default; the '@'
  // is kept so vertical stays vertical.
  if (rec.Surface.Pitchx == 0 && rec.Surface.Pitchy == 0 && ResolveFaceName(r.FontName) != DefaultFaceName()) {
    const bool vertical = !r.FontName.empty() && r.FontName[0] == u'@';
    Rasterise(r, (vertical ? u"@" : u"") + DefaultFaceName(), rec.Surface);
  }
  rec.Used = true;
  rec.Key = key;
  rec.DataHash = hash;
  FHashes[size_t(FIndex)] = hash;
  // Stored under the requested name, so later requests for this face and character hit the
  // fallback drawing without retrying.
  rec.FullName = r.FontName;
  const int32_t index = FIndex;
  Remember(index);
  if (rec.Surface.Width > BigFontSize && rec.Surface.Height > BigFontSize) FBigFontFlag = true;
  FIndex = (FIndex + 1) % CacheSize;
  // The pointer is into FData; its contents are replaced when the ring comes back to this slot or
  // at a drop or Init.
  return &FData[size_t(index)].Surface;
}

}  // namespace kel
