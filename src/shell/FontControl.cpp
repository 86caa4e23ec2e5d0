/*
 * Copies the configuration's per-slot font fields into the settings the font table takes, then
 * refreshes the table and passes each error it lists to the report callback.
 */
#include "shell/FontControl.h"

#include "archive/TextUtil.h"
#include "shell/SystemData.h"

namespace kel {

TFontSlotSettings FontSlotSettingsOf(const TSystemData& data) {
  TFontSlotSettings s;
  // Stops at the smaller of the slot array's size and kFontSlotCount.
  for (size_t i = 0; i < s.Slots.size() && i < kFontSlotCount; ++i) {
    TFontSlotConfig& c = s.Slots[i];
    c.Name = data.FontName[i];
    c.Style = data.FontStyle[i];
    c.StyleColor = uint32_t(data.FontStyleColor[i]);
    c.BoldWeight = data.FontWeight[i];
    c.AA = data.FontAA[i];
    c.ILRate = data.FontILRate[i];
    c.FaceList = data.FontList[i];
  }
  s.DefaultFont = data.DefaultFont;
  s.DefaultCharset = data.DefaultCharset;
  return s;
}

void TFontControl::RefreshFontSlots(const TSystemData& data) {
  std::vector<std::string> errors;
  FFonts.RefreshFromConfig(FontSlotSettingsOf(data), FReader, TFaceHost::System(), &errors);
  if (FReport)
    for (const std::string& e : errors) FReport(Utf8ToUtf16(e));
}

}  // namespace kel
