// TFontControl: applies the configuration's font settings (the 16 slots'
// faces, styles, sampling and leading, and their face lists from the font
// table) to the process-wide font slots.  A damaged bitmap font is
// reported and its slot falls back to a system face.
#pragma once

#include <functional>
#include <string>

#include "font/FontTable.h"
#include "shell/KelSystemControl.h"

namespace kel {

class TFontControl final : public IFontTarget {
 public:
  TFontControl(TFontTable& fonts, TFontFileReader reader, std::function<void(const std::u16string&)> report)
      : FFonts(fonts), FReader(std::move(reader)), FReport(std::move(report)) {}
  void RefreshFontSlots(const TSystemData& data) override;

 private:
  TFontTable& FFonts;
  TFontFileReader FReader;
  std::function<void(const std::u16string&)> FReport;
};

// The font settings of the configuration, as the font slots take them.
TFontSlotSettings FontSlotSettingsOf(const TSystemData& data);

}  // namespace kel
