// Applies the settings that concern the display: vertical sync, the
// window / full-screen mode and the background picture shown around the
// game picture.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "archive/BinaryStream.h"
#include "shell/KelSystemControl.h"

namespace kel {

class TDirectXPack;
class TSystemData;

class TDisplayControl final : public IDisplayTarget {
 public:
  // Reads a game file by name: the loose file in the game folder (disk)
  // or the archives; nullopt when it is not there.
  using TFileReader = std::function<std::optional<TBytes>(const std::u16string& name, bool disk)>;
  // Reports a background picture that could not be shown.
  using TErrorReport = std::function<void(const std::u16string& text)>;

  TDisplayControl(TDirectXPack& dx, const TSystemData& settings, TFileReader read, TErrorReport report)
      : FDX(dx), FSettings(settings), FRead(std::move(read)), FReport(std::move(report)) {}

  void ReloadSettings() override;
  bool ChangeDisplayMode(const TDisplaySetup& setup) override;
  std::u16string BackgroundName() const override;
  // The picture is the disk file when it exists, else the archived one; a
  // picture that is missing or cannot be decoded is reported and the
  // display shows no background (the name is still taken, so that it is
  // not tried again every refresh).
  void SetBackground(const TBackgroundRequest& request) override;

 private:
  TDirectXPack& FDX;
  const TSystemData& FSettings;
  TFileReader FRead;
  TErrorReport FReport;
};

}  // namespace kel
