// TKelSystemControl: applies the settings record to the subsystems whenever
// it changes (at start, after configuration scripts, after the configuration
// dialogs).
//
// The subsystems are reached through the small interfaces below, each
// borrowed and each optional: a refresh step whose target is null is skipped.
// Nothing here owns a subsystem or keeps state of its own except what the
// display was last set up with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/SystemData.h"

namespace kel {

// The sound manager's 32 group volumes.
class ISoundGroupTarget {
 public:
  virtual ~ISoundGroupTarget() = default;
  virtual void GetGroupVolumes(std::array<int32_t, kSoundGroupCount>& volumes) const = 0;
  // Sets all 32 volumes and applies them to the playing sounds.
  virtual void SetGroupVolumes(const std::array<int32_t, kSoundGroupCount>& volumes) = 0;
};

// The game interpreter's message window opacities.
class IMessageAlphaTarget {
 public:
  virtual ~IMessageAlphaTarget() = default;
  virtual void SetMessageAlpha(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
};

// The font slots: re-applies FontName, FontStyle ... of the 16 slots,
// validating the faces against the installed ones and the font table.
class IFontTarget {
 public:
  virtual ~IFontTarget() = default;
  virtual void RefreshFontSlots(const TSystemData& data) = 0;
};

// The picture cache and its two companions.
class ICacheTarget {
 public:
  virtual ~ICacheTarget() = default;
  virtual void SetCacheSizes(int32_t pictureBytes, int32_t secondBytes, int32_t thirdBytes) = 0;
  virtual void ClearCaches() = 0;
};

// The composer's worker pool.
class IWorkerPoolTarget {
 public:
  virtual ~IWorkerPoolTarget() = default;
  virtual bool IsRunning() const = 0;
  virtual int32_t WorkerCount() const = 0;
  virtual void Restart(int32_t workers) = 0;
};

// The mounted archives.
class IArchiveTarget {
 public:
  virtual ~IArchiveTarget() = default;
  virtual void SetCrcCheck(bool verify) = 0;
  virtual void ClearFileCache() = 0;
};

// The JPEG decoder's process-wide switch.
class IJpegTarget {
 public:
  virtual ~IJpegTarget() = default;
  virtual void SetTwoPassDecode(bool twoPass) = 0;
};

// The settings that decide the display mode; a change of any of them needs
// a display mode change.
struct TDisplaySetup {
  int32_t FullScreen = 0;
  int32_t ManualAspectMode = 0;
  int32_t AspectWidth = 0;
  int32_t AspectHeight = 0;
  int32_t NoChangeSizeFullScreenMode = 0;
  int32_t FullScreenDispMode = 0;

  static TDisplaySetup From(const TSystemData& data);
  bool operator==(const TDisplaySetup&) const = default;
};

// A new letter-box background for the display.
struct TBackgroundRequest {
  std::u16string Name;  // BGImageFilename as set; the display remembers it
  // Whether Name is a picture (".bmp", ".jpg", ".png", ignoring case).  Only
  // then the two names below are set: the picture is DiskName in the game
  // folder when that exists, else ArchiveName from the archives.  When it is
  // no picture the display shows no background.
  bool IsPicture = false;
  std::u16string ArchiveName;  // "System\etc\" + Name
  std::u16string DiskName;     // "GameData\System\" + Name
};

// The display bundle.
class IDisplayTarget {
 public:
  virtual ~IDisplayTarget() = default;
  // Re-reads its settings (filter, vertical sync ...) from the record.
  virtual void ReloadSettings() = 0;
  // Changes the display mode (window or full screen, aspect) to match the
  // record; false when that failed.
  virtual bool ChangeDisplayMode(const TDisplaySetup& setup) = 0;
  // The name of the background the display shows now.
  virtual std::u16string BackgroundName() const = 0;
  virtual void SetBackground(const TBackgroundRequest& request) = 0;
};

// The subsystems TKelSystemControl drives; all borrowed, any may be null.
struct TKelSystemControlTargets {
  IDisplayTarget* Display = nullptr;
  ISoundGroupTarget* Sound = nullptr;
  IFontTarget* Font = nullptr;
  IMessageAlphaTarget* Message = nullptr;
  ICacheTarget* Cache = nullptr;
  IJpegTarget* Jpeg = nullptr;
  IWorkerPoolTarget* Workers = nullptr;
  IArchiveTarget* Archive = nullptr;
};

// The largest worker count RefreshOption gives the pool.
inline constexpr int32_t kMaxWorkers = 8;
// The second cache never gets more than this.
inline constexpr int32_t kSecondCacheLimit = 8388608;
// The third cache gets this on top of a quarter of CacheSize.
inline constexpr int32_t kThirdCacheExtra = 8388608;

class TKelSystemControl {
 public:
  // data and every target are borrowed and must outlive this object.
  TKelSystemControl(const TSystemData& data, const TKelSystemControlTargets& targets);

  // Graphic, Sound, Font, Message, Option, System, in that order.
  void RefreshAll();

  // Display settings, display mode (only when one of the TDisplaySetup fields
  // changed since the last successful change, or on the first call), and the
  // background when BGImageFilename differs from what the display shows.
  void RefreshGraphic();
  // Group volumes (Volume[i], or 0 when Mute[i] is 1), set only when any differs.
  void RefreshSound();
  void RefreshFont();
  // SetMessageAlpha(MessageAlpha[0], [1], [3], [2]).
  void RefreshMessage();
  // Cache sizes, the JPEG two-pass switch and the worker count.
  void RefreshOption();
  // Archive checksum verification := CRCCheck = 1.
  void RefreshSystem();
  // Empties the three caches and the archive's file cache.
  void CacheInit();

  // What RefreshGraphic hands the display for a BGImageFilename.
  static TBackgroundRequest BackgroundFor(std::u16string_view name);

 private:
  const TSystemData& FData;
  TKelSystemControlTargets FTargets;
  std::optional<TDisplaySetup> FDisplaySetup;  // none until the first successful change
};

}  // namespace kel
