// TCelMotion: a layered key-frame animation as stored in ".b" files (and
// single pictures loaded as one-image animations).  This unit holds the
// data model and loading/saving; playing and drawing build on it.
//
// File layout (".b"): a 16-byte tag "cmot12" (older "cmot11" and "cmot10"
// files have the same chunks after the tag and are upgraded after loading),
// then the data chunk (the motion tree), the image list chunk and the sound
// list chunk; see CelMotionData.h and CelMotionImage.h.
//
// Loading parses into a new tree and replaces this animation's content only
// when the whole file was read; on failure the animation is left empty and
// LastError() says why.  Key image numbers outside the image table are
// turned into -1 (no image) when loading, so that every number a loaded key
// holds is -1 or a valid slot; DroppedImageReferences() counts them.
//
// Outside edit mode the motion tree of a ".b" file comes from the shared
// cache (CelMotionDataCache.h): animations loaded from the same file hold
// the same Data, which must then be treated as read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "archive/BinaryStream.h"
#include "media/CelMotionData.h"
#include "media/CelMotionDataCache.h"
#include "media/CelMotionImage.h"

namespace kel {

class TCelMotion : public TCMOTBaseClass {
 public:
  explicit TCelMotion(bool EditMode = false);
  ~TCelMotion();
  TCelMotion(const TCelMotion&) = delete;
  TCelMotion& operator=(const TCelMotion&) = delete;

  // Empties the animation (no motions, images or sounds).
  void Init();
  // A deep copy of src's content (the motion tree, image and sound slots;
  // pictures copied, nested animations copied).
  void Assign(const TCelMotion& src);

  // By extension: ".b" this format; ".bt" its text form; ".bmp", ".jpg", ".jpeg", ".png",
  // ".argb" a single picture as a one-image animation.
  bool Load(const std::u16string& filename);
  // The bytes from ss's position to its end, as a file named ID (for ".bt"
  // the side files are looked for in ID's folder).
  bool Load(TMemoryStream& ss, std::u16string_view ID);
  // A ".b" file's bytes; depth: nesting level (0 for a top-level file).
  bool LoadFromBytes(std::span<const uint8_t> bytes, std::u16string_view ID, int depth, std::string& error);
  // A single picture file's bytes as a one-image animation.
  bool LoadPicture(std::span<const uint8_t> bytes, std::u16string_view ID, std::string& error);

  // The text form (".bt"): one JSON object on the first line; image and
  // sound files are separate files in the same folder ("srcfile", a plain
  // file name: names with folders or ".." are refused).  Import replaces
  // the content only when everything was read; export writes the side
  // files "<name>_image<n><ext>" and "<name>_sound<n><ext>" next to it.
  bool ImportTextFormat(const std::u16string& filename);
  bool ExportTextFormat(const std::u16string& filename);
  // The first line of text as a ".bt" file whose side files are in folder.
  bool ImportText(std::string_view text, const std::u16string& folder, std::string& error);

  // The current version only.  False, nothing written, when a part cannot
  // be stored (more than 255 motions, layers, keys, images or sounds, or a
  // text longer than a string record holds).
  bool Save(const std::u16string& filename);
  bool Save(TMemoryStream& ss);

  // ---- lookups
  int32_t NameToMotion(std::u16string_view name) const;
  // The motion's name, empty for a number outside the table.
  std::u16string MotionToName(int32_t no) const;
  // The index of the image slot named s (ignoring ASCII case), or -1.
  int32_t SerchImageData(std::u16string_view s) const;
  // The index of the layer named name in motion, or -1.
  int32_t SerchLayerName(std::u16string_view name, int32_t motion) const;

  // Same stored content as b (what Save would write).
  bool SameContent(const TCelMotion& b) const;

  const std::string& LastError() const { return FLastError; }
  int32_t DroppedImageReferences() const { return FDroppedImageReferences; }

  // ---- the animation
  std::shared_ptr<TCMOTData10> Data;  // the motion tree (shared when cached)
  // Whether Data came from the shared cache.
  bool DataFromCache() const { return FCachedData != nullptr; }
  // Gives this animation its own copy of a shared motion tree, so that it
  // can change it (layer visibility ...) without touching the others.
  void MakeDataPrivate();
  TCMOTImage10 Image;
  TCMOTSound10 Sound;

  // ---- playing state (evaluated by playback)
  int32_t FPlayMotion = 0;
  int32_t FPreMotion = -1;
  int32_t FSoundVolume = 100;
  int32_t FTempNo = 0;
  float FPlaySpeed = 1.0f;
  float FWaveInputMul = 1.0f;
  int32_t FRandomInt = 0;
  float MotionPlayTime = 0.0f;

 private:
  // Old-file steps run after loading a "cmot11" or "cmot10" file.
  static void UpgradeOldFile(TCMOTData10& data, bool version10);
  // Turns image numbers outside the table into -1; returns how many.
  static int32_t DropDanglingImageNumbers(TCMOTData10& data, int32_t imageCount);

  // Lets go of the cache entry whose tree Data holds, if any.
  void ReleaseCachedData();

  std::string FLastError;
  int32_t FDroppedImageReferences = 0;
  const TCMOTDataCacheEntry* FCachedData = nullptr;  // attached cache entry
};

}  // namespace kel
