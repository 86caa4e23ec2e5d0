// TKelScript's save files: game saves (files and memory streams), their
// thumbnails, and the system data.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "archive/TextUtil.h"
#include "graphics/ARGB8888.h"
#include "graphics/ARGB8888CellDraw.h"
#include "platform/FileIO.h"
#include "save/KelSaveData.h"
#include "save/SaveFile.h"
#include "save/SystemDataFile.h"
#include "script/KelScript.h"

namespace kel {

namespace {

// The system data file used when no name is given.
constexpr std::u16string_view kSystemDataName = u"SystemData.dat";
// The payload stream starts this large, as most saves fit.
constexpr size_t kPayloadReserve = 2u << 20;

bool FileExists(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code form yields false, without throwing, for missing or unreadable paths and for
  // directories.
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

std::optional<std::filesystem::path> TKelScript::SaveFilePath(const std::u16string& filename) const {
  // Gives no path for an empty name or when the host has no save folder hook.
  if (filename.empty() || !FHost.SavePath) return std::nullopt;
  return FHost.SavePath(filename);
}

bool TKelScript::SaveFileExists(const std::u16string& filename) const {
  const auto path = SaveFilePath(filename);
  return path && FileExists(*path);
}

TKelSaveData TKelScript::SaveContainer() const {
  // Each save or load builds a fresh container with the host's code key and thumbnail size.
  TKelSaveData data(FHost.CodeKey);
  data.ThumWidth = FHost.ThumWidth;
  data.ThumHeight = FHost.ThumHeight;
  return data;
}

void TKelScript::ReportLoadError(const std::u16string& name, const std::string& why) {
  const std::u16string text = Text("gamedata_loaderror") + u":" + name;
  // The log gets the reason, but the user sees only the short text.
  ReportWarning(text + (why.empty() ? u"" : u" (" + Utf8ToUtf16(why) + u")"));
  if (FHost.ShowError) FHost.ShowError(text);
}

// ============================================================ thumbnails

bool TKelScript::MakeThumbnail(TARGB8888& out) {
  TARGB8888CellDraw* cell = FHost.Cell;
  const int32_t w = FHost.ThumWidth, h = FHost.ThumHeight;
  // Without a cell, or with either size at 0 or below, no thumbnail is made.
  if (!cell || w <= 0 || h <= 0 || cell->Width() <= 0 || cell->Height() <= 0) return false;
  // The scene as the frame shows it, up to the thumbnail depth and through
  // its output mask, composed whole; the next frame is presented whole so
  // that nothing of this drawing stays on screen.
  const uint32_t mask = GameData.SaveDataThumDispMask != 0 ? uint32_t(GameData.SaveDataThumDispMask)
                                                           : GameData.OutputMask;
  FObjects->Draw(*cell, mask, false);
  cell->AllRefresh();
  cell->Rendering(FBGColor, false, 0, 0, 1, 1, alTexPass, GameData.SaveDataThumPriorityZ);
  AllRefresh();
  // The thumbnail starts as opaque black, and the whole cell is reduced into its w × h.
  if (!out.SetSize(w, h, 0xFF000000)) return false;
  cell->Surface().NearReduction(out, 0, 0, w, h, 0, 0, cell->Width(), cell->Height(), 0, h);
  return true;
}

// ============================================================ game saves

bool TKelScript::GameDataSave(const std::u16string& filename, int compress, TMemoryStream* ss,
                              int32_t disableFlag) {
  // disableFlag bits: 4 skips saving system data, 1 is passed on to the stack save, and 8 skips
  // the thumbnail.
  if (filename.empty() && !ss) return false;
  if ((disableFlag & 4) == 0) SystemDataSave(u"", 2);

  TMemoryStream payload;
  ReserveBytes(payload.Data(), kPayloadReserve);
  bool ok = true;
  WriteSavePayload(payload, ok, (disableFlag & 1) != 0);
  if (!ok) {
    // A text too long for its record was reported by its owner.
    ReportWarning(Text("gamedata_saveerror") + u":" + filename);
    return false;
  }

  TKelSaveData data = SaveContainer();
  data.SetHedder();
  data.FSaveText = SaveText;
  data.SetData(payload);
  if ((disableFlag & 8) == 0) {
    TARGB8888 thumb;
    if (MakeThumbnail(thumb)) data.SetImage(thumb);
  }
  // Compression modes other than 1 and 2 become 0.
  const int32_t mode = compress == 1 || compress == 2 ? compress : 0;
  bool saved = false;
  // A stream, when given, takes precedence over the file name.
  if (ss) {
    saved = data.Save(ss, mode);
  } else if (const auto path = SaveFilePath(filename)) {
    std::error_code ec;
    // A failure to create the folders is not reported here; the save itself then fails and is
    // reported.
    std::filesystem::create_directories(path->parent_path(), ec);
    saved = data.Save(*path, mode);
  }
  if (!saved) {
    const std::string why = data.LastError().empty() ? "not a name in the save folder" : data.LastError();
    ReportWarning(Text("gamedata_saveerror") + u":" + filename + u" (" + Utf8ToUtf16(why) + u")");
  }
  return saved;
}

bool TKelScript::GameDataLoad(const std::u16string& filename, TMemoryStream* ss) {
  if (filename.empty() && !ss) return false;
  // System data is saved before every load.
  SystemDataSave(u"", 2);
  TKelSaveData data = SaveContainer();
  bool loaded = false;
  if (ss) {
    loaded = data.Load(ss, true, false, true);
  } else {
    const auto path = SaveFilePath(filename);
    if (!path || !FileExists(*path)) return false;
    loaded = data.Load(*path, true, false, true);
  }
  if (!loaded || !data.Dat) {
    ReportLoadError(filename, data.LastError());
    return false;
  }
  // The interpreter's state is read from the start of the payload.
  data.Dat->Seek(0);
  // The interpreter is restored whole or not at all.
  if (!LoadFromStream(*data.Dat)) {
    ReportLoadError(filename, "the saved state does not fit this game");
    return false;
  }
  AllRefresh();
  return true;
}

bool TKelScript::GameDataExists(const std::u16string& filename) {
  const auto path = SaveFilePath(filename);
  if (!path || !FileExists(*path)) return false;
  // The file is checked by parsing it, not only by its presence.
  return SaveContainer().Load(*path, true, false, false);
}

bool TKelScript::GameDataDelete(const std::u16string& filename) {
  const auto path = SaveFilePath(filename);
  if (!path || !FileExists(*path)) return false;
  std::error_code ec;
  return std::filesystem::remove(*path, ec) && !ec;
}

bool TKelScript::GameDataCopy(const std::u16string& f1, const std::u16string& f2) {
  const auto from = SaveFilePath(f1), to = SaveFilePath(f2);
  if (!from || !to || !FileExists(*from)) return false;
  // Only a sound save is copied, and the copy is written as every save is.
  TKelSaveData check = SaveContainer();
  const std::optional<TBytes> bytes = ReadWholeFile(*from);
  if (!bytes) return false;
  const std::span<const uint8_t> view(bytes->data(), bytes->size());
  // The source must parse as a save; its bytes are then written unchanged.
  if (!check.Load(view, true, false, false)) return false;
  std::error_code ec;
  std::filesystem::create_directories(to->parent_path(), ec);
  return WriteSaveFile(*to, view);
}

// ============================================================ system data

bool TKelScript::SystemDataSave(const std::u16string& filename, int compress) {
  // Always fails while FAttachClass is set.
  if (FAttachClass) return false;
  const std::u16string name = filename.empty() ? std::u16string(kSystemDataName) : filename;
  const auto path = SaveFilePath(name);
  if (!path) return false;
  TSystemDataParts parts;
  TMemoryStream vars;
  if (!SC.SystemValue().SaveToStream(vars)) return false;
  parts.Variables.assign(vars.View().begin(), vars.View().end());
  parts.FileLog = FSystemFileLog;
  parts.LabelLog = FSystemLabelLog;
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  std::string error;
  // A compression mode outside 0 to 2 becomes 2.
  const int32_t mode = compress >= 0 && compress <= 2 ? compress : 2;
  if (!SaveSystemDataFile(*path, parts, mode, FHost.SystemCodeKey, &error)) {
    ReportWarning(Text("systemdata_saveerror") + u":" + name + u" (" + Utf8ToUtf16(error) + u")");
    return false;
  }
  return true;
}

bool TKelScript::SystemDataLoad(const std::u16string& filename) {
  if (FAttachClass) return false;
  const std::u16string name = filename.empty() ? std::u16string(kSystemDataName) : filename;
  const auto path = SaveFilePath(name);
  if (!path || !FileExists(*path)) return false;
  // The whole file is checked before anything changes; the variables then
  // replace the old ones in one step (a damaged block changes nothing), and
  // only then are the logs' tables taken.
  const auto apply = [this](const std::filesystem::path& p, std::string& error) {
    std::optional<TSystemDataParts> parts = LoadSystemDataFile(p, FHost.SystemCodeKey, &error);
    if (!parts) return false;
    TMemoryStream ms;
    ms.Write(parts->Variables.data(), parts->Variables.size());
    ms.Seek(0);
    if (!SC.SystemValue().LoadFromStream(ms)) {
      error = "the variables are damaged";
      return false;
    }
    FSystemFileLog = std::move(parts->FileLog);
    FSystemLabelLog = std::move(parts->LabelLog);
    return true;
  };
  std::string error;
  // A sound main file returns at once; a damaged one is reported whether or not its backup
  // restores the data, and the result is whether the backup did.
  if (apply(*path, error)) return true;
  // A damaged file: the copy its last save replaced may still be sound.
  const std::filesystem::path backup = SaveBackupPath(*path);
  std::string backupError;
  const bool restored = FileExists(backup) && apply(backup, backupError);
  ReportWarning(Text("systemdata_loaderror") + u":" + name + u" (" + Utf8ToUtf16(error) + u")" +
                (restored ? u"; " + Text("systemdata_backupused") : u""));
  return restored;
}

}  // namespace kel
