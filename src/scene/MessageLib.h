// TMessageLib: a message window.  An image object (TImageLib) that also
// owns a text surface, onto which text is typeset one character per time
// step the way a visual novel reveals a line of dialogue.
//
// Text arrives as a string that mixes visible characters with inline codes
// in square brackets ("[n]" new line, "[rb,base,ruby]" ruby, "[w,500]"
// pause ...).  The window keeps the text of the current page (Mes, with a
// read position), the whole log since the last clear (MesLog), a cursor
// (CursorW along the line, CursorL across lines), the font settings,
// Japanese line-breaking rules (characters that may not start or end a
// line, KinsokuLength slots kept free at the line end for closing marks),
// hanging indents after opening quotes, ruby in three placements, a glyph
// map that draws chosen characters from pictures, and a small state
// machine: mlTextOut (typing), mlNormal (idle), mlScrollWait (the page is
// full and waits for a click to scroll one line).
//
// Horizontal writing runs left to right, lines top to bottom; vertical
// writing runs top to bottom, columns from the right edge leftwards.  The
// surface is the text area plus the margins on each side.
//
// The surface is shown by the window's animation: it is attached to the
// player, and layers whose picture is the message surface show it.  A
// window without a picture file gets the built-in "*MesSurface" animation,
// one layer at the text area's top-left corner.
//
// Saved state: the image part, then the 189-byte record TMLSaveData, five
// string records and the glyph map.  Restoring types the saved page again
// up to the saved read position, so the surface need not be stored.
//
// The environment (font slots, configuration values, the auto-play wait
// counter, error reports) comes in through TMessageEnvironment; a window
// without one uses the defaults noted there.  Main thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "font/FontTypes.h"
#include "graphics/ARGB8888.h"
#include "scene/ImageLib.h"

namespace kel {

class TFontTable;

enum TmlState : uint8_t { mlNormal = 0, mlTextOut = 1, mlScrollWait = 2 };

#pragma pack(push, 1)
struct TMLSaveData {
  int32_t FormatVersion;
  int32_t FontNo, PreFontNo;
  int32_t tx1, ty1, tx2, ty2;
  int32_t CursorW, CursorL;
  int32_t PitchW, PitchL, PrePitchW, PrePitchL;
  int32_t SizeW, SizeL, PreSizeW, PreSizeL;
  int32_t MesPos;
  uint32_t Color, PreColor;
  int32_t RSizeW, RSizeL;
  uint32_t RColor, PreRColor;
  int32_t RFontNo;
  int32_t RPitchW, RPitchL;
  int32_t RBaseW, RBaseL;
  int32_t WaitTime;
  int32_t MessageAlpha, MessageAlphaInc, MessageAlphaIncSpeed;
  int32_t ReturnSpace;
  int32_t UserTextSpeed;
  int32_t KinsokuLength;
  int32_t MargineX, MargineY;
  uint8_t State;             // TmlState
  uint8_t LineType;          // TLineType
  uint8_t AutoScroll;        // boolean
  uint8_t AutoPlayTimeAdder; // boolean
  uint8_t KinsokuDisable;    // boolean
  int32_t NotReturnSpace;
  int32_t FontStyle, PreFontStyle;
  uint8_t Dammy2[20];
};

// One glyph map entry (also the 20-byte record of save files).
struct TMessageGlyphMapData {
  int32_t unicode;  // code point
  int32_t index;    // picture index
  int16_t x, y, width, height;  // cell in the picture
  int16_t pitchx, pitchy;       // advance in design units
};
#pragma pack(pop)
static_assert(sizeof(TMLSaveData) == 189);
static_assert(sizeof(TMessageGlyphMapData) == 20);

struct TMessageGlyphImageData {
  int32_t index = 0;
  std::u16string filename;
  std::unique_ptr<TARGB8888> image;  // none for an entry without picture
};

// Characters drawn from pictures instead of the font.
class TMessageGlyph {
 public:
  void Init();
  // The entry for code point u, or null.
  const TMessageGlyphMapData* Find(uint32_t u) const;
  // Replaces the entry for e.unicode or appends it.
  void Put(const TMessageGlyphMapData& e);
  TMessageGlyphImageData* Image(int32_t idx);
  const TMessageGlyphImageData* Image(int32_t idx) const;
  int32_t FMapCount() const { return int32_t(FMaps.size()); }
  int32_t FImageCount() const { return int32_t(FImages.size()); }
  const std::vector<TMessageGlyphMapData>& Maps() const { return FMaps; }
  const std::vector<TMessageGlyphImageData>& Images() const { return FImages; }
  std::vector<TMessageGlyphImageData>& Images() { return FImages; }
  // A deep copy (pictures included).
  void Assign(const TMessageGlyph& src);

  int32_t FOffsetX = 0, FOffsetY = 0;   // glyph offset in design units
  int32_t FAspectX = 32, FAspectY = 32; // the character size the map is drawn for

 private:
  std::vector<TMessageGlyphMapData> FMaps;
  std::vector<TMessageGlyphImageData> FImages;
  std::unordered_map<uint32_t, size_t> FIndex;  // code point -> FMaps position
};

// What a window needs from outside.  Every member may be left empty.
struct TMessageEnvironment {
  TFontTable* Fonts = nullptr;                     // none: a process-wide table of default fonts
  const int32_t* MessageSpeed = nullptr;           // ms per character (default 10)
  const bool* OldMessageTextCenterPosition = nullptr;  // default true
  const int32_t* AutoPlayClickTime = nullptr;      // default 0
  const int32_t* AutoPlayWaitTime = nullptr;       // default 0
  int32_t* AutoPlayTimer = nullptr;                // the auto-play wait counter (ms)
  // A problem worth the script author's attention: a message key and its
  // parameter ("script_messagecodeerror", code name).  Typing goes on.
  std::function<void(std::u16string_view key, std::u16string_view param)> Report;
};

class TMessageLib : public TImageLib {
 public:
  static constexpr int32_t SaveFormatVersion = 12;
  static constexpr uint32_t BackgroundColor = 0x00888888;
  static constexpr int32_t MaxAreaSize = 4096;
  static constexpr int32_t MaxMargin = 4096;
  static constexpr int32_t MaxStepsPerMove = 4096;
  static constexpr int32_t MaxStepsPerSkip = 4097;

  explicit TMessageLib(TImageFileReader reader = {}, const TMessageEnvironment* env = nullptr);
  ~TMessageLib() override;

  // The environment is borrowed; it must outlive the window.
  void SetEnvironment(const TMessageEnvironment* env) { FEnv = env; }
  const TMessageEnvironment* Environment() const { return FEnv; }

  // The reset: pending text finished, image reset, default settings, an
  // empty 0 x 0 area, a cleared page, glyph map reset, disabled.
  void Init() override;

  // ---- text
  // Appends t (codes included); a CR LF (or a lone CR) becomes "[n]".
  void AddText(const std::u16string& t);
  // Writes the rest of the text at once (pauses cut short).
  void MessageSkip();
  // The player's click: in mlTextOut the rest appears, in mlScrollWait one
  // line scrolls.  Ignored unless ForceClick or m meets the input mask.
  void MessageClick(uint32_t m, bool ForceClick);
  // The page cleared, keeping / resetting the font settings.
  void BufferClear();
  void DefaultBufferClear();
  TmlState GetMessageState() const { return TmlState(MsgData.State); }
  // True when MesLog holds a character outside square brackets.
  bool GetMessageExists() const;
  TFontStyles GetNowFontStyle() const { return TFontStyles(MsgData.FontStyle & 15); }
  // Text with every "[" written as the code "[cc,91]", so that text a
  // player typed shows as it is and runs no codes.
  static std::u16string EscapeText(std::u16string_view s);

  // ---- settings appended as codes (they act in order with the text)
  void CursorPosition(int32_t x, int32_t y);
  void CursorReturn(int32_t n);
  void CursorNoSpaceReturn(int32_t n);
  void SetFontNo(int32_t n);
  void SetFontSize(int32_t w, int32_t l);
  void SetFontColor(uint32_t c);
  void SetFontPitch(int32_t w, int32_t l);
  void SetFontStyle(TFontStyles fs);
  void SetCharCode(int32_t c);
  void SetWaitTime(int32_t t);
  void SetUserTextSpeed(int32_t t);
  void SetRubyColor(uint32_t c);
  void SetRubyFontNo(int32_t n);
  void SetRubyPitch(int32_t w, int32_t l);
  void SetRubySize(int32_t w, int32_t l);
  void SetRubyPosition(int32_t w, int32_t H);

  // ---- settings stored at once
  void SetAutoScroll(bool b) { MsgData.AutoScroll = b ? 1 : 0; }
  void SetAutoPlayTimeAdder(bool e) { MsgData.AutoPlayTimeAdder = e ? 1 : 0; }
  void SetReturnSpace(int32_t n1, int32_t n2) { MsgData.ReturnSpace = n1, MsgData.NotReturnSpace = n2; }
  void SetKinsokuDisable(bool b) { MsgData.KinsokuDisable = b ? 1 : 0; }
  void SetKinsokuLength(int32_t n) { MsgData.KinsokuLength = n; }
  // A change of writing direction clears the page.
  void SetLineType(TLineType t);
  TLineType GetLineType() const { return TLineType(MsgData.LineType); }
  // Fade speed: 1024000 / a for a > 0, else 1024000.
  void SetMessageFadeSpeed(int32_t a);

  // ---- text area
  // (x1, y1)-(x2, y2) in the window's picture; x2 < x1 or y2 < y1 is
  // ignored, an unchanged area does nothing unless forced.  Extents are
  // limited to 4096; the surface is the area plus the margins.
  void SetTextAreaSize(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool FOrceChange);
  void SetTextAreaSize(int32_t w1, int32_t h1, bool FOrceChange = false) { SetTextAreaSize(0, 0, w1, h1, FOrceChange); }
  // Margins (clamped to 0..4096), then a forced SetTextAreaSize.
  void SetTextAreaMargin(int32_t mx, int32_t my);
  int32_t LineExtent() const;
  int32_t PageExtent() const;

  // ---- glyph map
  void InitGlyph();
  void SetGlyphSize(int32_t x, int32_t y);
  void SetGlyphOffset(int32_t x, int32_t y) { FGlyph.FOffsetX = x, FGlyph.FOffsetY = y; }
  // Picture idx from file f (through the image file reader); an empty f
  // leaves the entry without picture.  False when f cannot be read.
  bool AddGlyphImage(int32_t idx, const std::u16string& f);
  // num entries from s's first character on, cells running right then
  // down through picture idx.  False at the first that does not fit.
  bool AddGlyphMap(std::u16string_view s, int32_t idx, int32_t x, int32_t y, int32_t w, int32_t h, int32_t px,
                   int32_t py, int32_t num = 1);
  const TMessageGlyph& Glyph() const { return FGlyph; }

  // ---- image part
  // An empty name gives the built-in surface animation.
  bool Load(const std::u16string& filename, bool Reload = false, bool SaveLoad = false);
  void TimeMove(TARGB8888CellDraw* dest, uint32_t m, int32_t tt) override;
  void Show(bool reset) override;
  void Hide(bool reset) override;
  void Enable() override;
  void Disable() override;

  // ---- copies and saved state
  void CopyFrom(const TMessageLib& src);
  // False when a text was too long for its string record (stored cut short).
  bool SaveToStream(TBinaryWriter& w) const;
  // Parses everything first: on failure the window is unchanged.
  bool LoadFromStream(TBinaryReader& r);

  // ---- state the owner and the scripts reach directly
  TARGB8888 Msg;  // the text surface
  int32_t FSpeed = 50;          // fallback ms per character (buttons -1)
  bool FScroll = true;          // the page check runs at all (buttons false)
  bool FAutoScroll = false;     // a full page scrolls at once (buttons true)
  bool FAutoShow = false;       // adding text shows the window
  bool UseConfigTextSpeed = false;  // the configured message speed applies
  TMLSaveData MsgData{};
  std::u16string Mes;           // the current page, codes included
  std::u16string MesLog;        // everything since the last clear
  std::u16string FKinsokuGyoutou;   // may not begin a line
  std::u16string FKinsokuGyoumatu;  // may not end a line
  std::u16string FReturnSpaceWord;  // opening characters with a hanging indent

  // Read-only views of the typesetting state.
  int32_t TextTime() const { return FTextTime; }
  int32_t WordCount() const { return FWordCount; }
  int32_t LineWordCount() const { return FLineWordCount; }
  int32_t PixelLimit() const { return FPixelLimit; }
  int32_t PixelLimitCount() const { return FPixelLimitCount; }
  int32_t ReturnSpacePixel() const { return FReturnSpacePixel; }
  // Extent of the text since the last clear: (0, 0, right, bottom).
  struct TDrawArea {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TDrawArea&) const = default;
  };
  const TDrawArea& DrawArea() const { return FDrawArea; }
  // ms per character now in force (never negative).
  int32_t TimePerChar() const;

  static const std::u16string DefaultKinsokuGyoutou;
  static const std::u16string DefaultKinsokuGyoumatu;
  static const std::u16string DefaultReturnSpaceWord;

 protected:
  // One text step; s skips pauses.  True when nothing is left.
  bool TextStep(bool s);
  // Writes character ch (packed, FontTypes.h); false when it must be read
  // again at a later step (line or page break, pause).
  bool CharOut(uint32_t ch, bool force);
  // Applies one code group (brackets included).  Returns false for "rb"
  // when the group must be read again.
  bool ApplyCode(std::u16string_view group, bool force, bool& endStep);
  bool Ruby(std::u16string_view base, std::u16string_view ruby);
  // Line and page checks shared by characters and ruby; true when ch may
  // be written now.
  bool LineBreakCheck(uint32_t ch, bool force);
  bool PageCheck();
  void LineStart(uint32_t ch);
  void NewLine(int32_t k, bool indent, bool keepIndent);
  int32_t StandardAdvance();
  void LineScroll();
  // Draws one character at (w, l) in line coordinates; returns its advance
  // along the line.
  int32_t DrawChar(uint32_t ch, int32_t w, int32_t l, int32_t fontNo, int32_t sw, int32_t sl, uint32_t color,
                   TFontStyles style, bool draw);
  int32_t TextWidth(std::u16string_view s, int32_t fontNo, int32_t sw, int32_t sl, int32_t pitch, TFontStyles style);
  int32_t CharWidth(uint32_t ch, int32_t fontNo, int32_t sw, int32_t sl, TFontStyles style);
  void ClearSurface();
  void MakeSurfaceAnimation();
  void ResetMessageData();
  // Types text again up to position upTo with automatic scrolling.
  void Retypeset(const std::u16string& text, int32_t upTo);
  void ReportCode(std::u16string_view name);
  // After retypesetting: the line break and scroll the saved window had
  // already made for the character it was about to write.
  void RestorePending(const TMLSaveData& saved);
  void AddCode(const std::u16string& code);
  TFontTable& Fonts();
  int32_t ConfigValue(const int32_t* p, int32_t def) const { return p ? *p : def; }
  void AddAutoPlayWait(int32_t ms);

  const TMessageEnvironment* FEnv = nullptr;
  TMessageGlyph FGlyph;
  int32_t FTextTime = 0;
  int32_t FWordCount = 0;
  int32_t FLineWordCount = 0;
  int32_t FPixelLimit = 0;
  int32_t FPixelLimitCount = 0;
  int32_t FLineMaxSize = 0;
  int32_t FReturnSpacePixel = 0;
  TDrawArea FDrawArea;
  std::u16string WordTank;
  int32_t WordTankPos = 0;
  bool WordTankForceGyoutouKinsoku = false;
  // Nothing written since the line began: the next character stays on it
  // whatever the line-breaking rules say, so typing always goes on.
  bool FLineFresh = true;
  // Retypesetting reads the page only up to here.
  int32_t FMesReadLimit = INT32_MAX;
};

}  // namespace kel
