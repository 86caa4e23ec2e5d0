// TFontTable: the process-wide font slots.  32 fonts, all made with the
// default face at start; the configuration assigns faces, styles and
// sampling to the first 16.
//
// Also here: the face lists of the font table ("font[i].list[j]" entries
// such as "base", "system", "x.of", "face:charset"), resolved into the
// faces the font dialog offers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"
#include "font/ARGB8888Font.h"
#include "font/FontHost.h"

namespace kel {

// Reads a game file through the packs; nothing when absent.
using TFontFileReader = std::function<std::optional<TBytes>(std::u16string_view name)>;

// What the font code needs to know about the host's faces (FontHost.h);
// tests put fixed answers in.
struct TFaceHost {
  std::function<bool(const std::u16string& family)> Installed;
  std::function<std::vector<std::u16string>(TFacePitch which)> Faces;
  std::u16string DefaultFace;
  // The installed faces, through FontHost.
  static TFaceHost System();
};

// One entry a face list offers.
struct TFaceListEntry {
  std::u16string Name;  // face, or bitmap font name without ".of"
  int32_t Charset = 0;
  bool IsBitmap = false;
  bool operator==(const TFaceListEntry&) const = default;
};

// What the reserved entries of a face list stand for.
struct TFaceListContext {
  std::vector<TFaceListEntry> Base;  // "base"
  std::vector<std::u16string> ExtFonts;  // "system_ext" (the 16 ExtFont[n]; empty ones skipped)
  int32_t DefaultCharset = 0;  // for entries without ":charset"
};

// The faces of one slot's raw list, in order, each once: "base" the base
// entries, "system" / "system_fix" / "system_pro" every / the fixed-pitch /
// the proportional installed faces, "system_ext" the extra faces,
// "name.of" the bitmap font "name", anything else that face; an entry may
// end in ":n", its character set.  Reserved names and ".of" ignore ASCII
// case; empty entries and "0" add nothing.
std::vector<TFaceListEntry> ResolveFaceList(const std::vector<std::u16string>& raw, const TFaceListContext& ctx,
                                            const TFaceHost& host);

// The configuration of one of the first 16 slots (Font[i].* keys and the
// slot's face list from the font table).
struct TFontSlotConfig {
  std::u16string Name;  // empty: no face chosen
  int32_t Style = 0;    // style bits of MakeDrawStyle
  uint32_t StyleColor = 0;
  int32_t BoldWeight = 700;
  int32_t AA = 1;       // 0..3: 1, 2, 4, 8 times sampling; others 2
  int32_t ILRate = 25;  // internal leading rate, percent
  std::vector<std::u16string> FaceList;  // raw entries
};

struct TFontSlotSettings {
  std::array<TFontSlotConfig, 16> Slots;
  std::u16string DefaultFont;  // the configuration's; empty: the host's default face
  int32_t DefaultCharset = 0;
  std::vector<std::u16string> ExtFonts;
};

// Sampling factor of a configured anti-aliasing choice.
int32_t FontSamplingOfAA(int32_t aa);

class TFontTable {
 public:
  static constexpr int32_t SlotCount = 32;
  static constexpr int32_t ConfigSlotCount = 16;

  // Every slot a system font of the host's default face (or of defaultFace).
  TFontTable();
  explicit TFontTable(const std::u16string& defaultFace);
  // Slot n clamped to 0..31.
  TARGB8888Font& Font(int32_t n);

  // Applies the configuration to slots 0..15: face (with its fallbacks),
  // draw style, sampling and leading.  A slot whose face changed becomes a
  // bitmap font when "system\font\<face>.of" or "system\font\@<face>.of"
  // can be read, else a system font.  A damaged ".of" leaves the slot a
  // system font of the default face; its text goes to *errors.
  void RefreshFromConfig(const TFontSlotSettings& settings, const TFontFileReader& reader,
                         const TFaceHost& host = TFaceHost::System(), std::vector<std::string>* errors = nullptr);

  // The face slot n (0..15) resolved to at the last refresh.
  const std::u16string& SlotFace(int32_t n) const { return FSlotFace[size_t(std::clamp(n, 0, ConfigSlotCount - 1))]; }

 private:
  std::array<std::unique_ptr<TARGB8888Font>, SlotCount> FSlots;
  std::array<std::u16string, ConfigSlotCount> FSlotFace;
};

}  // namespace kel
