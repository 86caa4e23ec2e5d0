/*
 * Reads, writes and decodes the image and sound slots of a layered animation, and maps save modes
 * to file extensions. Each Load parses its chunk into a temporary object and moves it into place
 * only after every read and decode has succeeded, so a failed load leaves the slot or list as it
 * was. Image slots turn their stored bytes into a picture or nested animation through Decode,
 * which SetFileData also uses, rolling back to the old bytes when the new ones fail. Save always
 * writes the newest chunk version, so slots read from older chunks are upgraded when written back.
 */
#include "media/CelMotionImage.h"

#include <fmt/format.h>

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "media/CelMotion.h"

namespace kel {

// Tries every save mode from smBmp to smModel against the lower-cased extension, skipping smPng2
// so that ".png" yields smPng. ".jpeg" is accepted as a second spelling of JPEG, and 0xFF means no
// mode matched, e.g. "a.GIF" gives 0xFF.
uint8_t ImageSaveModeOfExtension(std::u16string_view name) {
  const std::u16string ext = LowerExtension(name);
  for (uint8_t mode = smBmp; mode <= smModel; ++mode) {
    if (mode != smPng2 && ext == ImageSaveModeExtension(mode)) return mode;
  }
  if (ext == u".jpeg") return smJpeg;
  return 0xFF;
}

// Both PNG modes share ".png"; a save mode without a case gives an empty extension.
std::u16string_view ImageSaveModeExtension(uint8_t saveMode) {
  switch (saveMode) {
    case smBmp: return u".bmp";
    case smJpeg: return u".jpg";
    case smPng:
    case smPng2: return u".png";
    case smMotionMovie: return u".m";
    case smArgb: return u".argb";
    case smCelMotion: return u".b";
    case smTheora: return u".ogv";
    case smModel: return u".mdl";
    default: return u"";
  }
}

// Only the two sound modes have extensions; any other byte gives an empty view.
std::u16string_view SoundSaveModeExtension(uint8_t saveMode) {
  switch (saveMode) {
    case uint8_t(TCMOTSoundSaveMode::ssWave): return u".wav";
    case uint8_t(TCMOTSoundSaveMode::ssOgg): return u".ogg";
    default: return u"";
  }
}

namespace {

// Splits at every sep, keeping empty pieces and always returning at least one: "a,,b" gives "a",
// "", "b", and an empty input gives one empty piece.
std::vector<std::u16string> Split(std::u16string_view s, char16_t sep) {
  std::vector<std::u16string> parts;
  size_t begin = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.emplace_back(s.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

bool SaveText(TBinaryWriter& writer, std::u16string_view text, TStringMode mode, std::string_view what,
              std::string& error) {
  // Turns a failed string write into a message naming what could not be stored.
  if (SaveString(writer, text, mode)) return true;
  error = fmt::format("{} is too long to be stored", what);
  return false;
}

// Reads "size u32; size bytes", the size checked against what is left.
bool ReadStoredFile(TBinaryReader& reader, TBytes& out, std::string_view kind, std::string& error) {
  const uint32_t size = reader.U32();
  if (!reader.Ok()) {
    error = fmt::format("{} chunk: file ends before the stored file size", kind);
    return false;
  }
  // The size is checked against the bytes left before anything is viewed, so a damaged size cannot
  // make View reach past the input; Fail puts the reader into its failed state.
  if (size > reader.Remaining()) {
    error = fmt::format("{} chunk: stored file of {} bytes does not fit in the {} bytes left", kind, size,
                        reader.Remaining());
    reader.Fail();
    return false;
  }
  std::span<const uint8_t> bytes = reader.View(size);
  out.assign(bytes.begin(), bytes.end());
  return true;
}

bool WriteStoredFile(TBinaryWriter& writer, const TBytes& bytes, std::string& error) {
  // The size goes out as a u32, so larger files are refused before any byte is written.
  if (bytes.size() > UINT32_MAX) {
    error = "a stored file is too large";
    return false;
  }
  writer.U32(static_cast<uint32_t>(bytes.size()));
  writer.Bytes(bytes);
  return true;
}

}  // namespace

std::array<TCMOTImageOPParam, 4> ParseImageNameParams(std::u16string_view name) {
  std::array<TCMOTImageOPParam, 4> params;
  if (name.size() >= 2 && name[0] != u'*') return params;
  size_t n = 0;
  // Empty pieces from the leading '*' or from "**" are skipped, and pieces past the fourth are
  // dropped. Example: "*Blur,3,x" gives name "blur", paramstr {"3", "x"} and param {3, 0}, since
  // "x" does not parse.
  for (const std::u16string& part : Split(name, u'*')) {
    if (part.empty()) continue;
    if (n == params.size()) break;
    TCMOTImageOPParam& p = params[n++];
    std::vector<std::u16string> fields = Split(part, u',');
    p.Enable = true;
    // Split never returns an empty list, so fields[0] exists even for a piece with no comma.
    p.name = LowerAscii(fields[0]);
    // At most four values are taken; extra fields are ignored and missing ones keep their empty or
    // zero defaults.
    for (size_t i = 0; i < 4 && i + 1 < fields.size(); ++i) {
      p.paramstr[i] = fields[i + 1];
      if (!TryParseInt(fields[i + 1], p.param[i])) p.param[i] = 0;
    }
  }
  return params;
}

// ---- image slot

TCMOTImageData10::TCMOTImageData10() { FCurrentVersion = 15; }
TCMOTImageData10::~TCMOTImageData10() = default;

void TCMOTImageData10::SetName(std::u16string_view name) {
  FName = std::u16string(name);
  // NameParam is recomputed from every new name, so the two cannot disagree.
  NameParam = ParseImageNameParams(name);
}

bool TCMOTImageData10::Decode(std::u16string_view id, int depth, std::string& error) {
  // Everything decoded earlier is dropped first, so after a failure or with an empty stored file
  // no stale picture or animation remains.
  FARGB8888Data.reset();
  FChangedImage.reset();
  FAnimation.reset();
  if (ImageFileData.empty()) return true;
  // The id handed to the loaders is the hash, or id when there is none, plus the mode's extension:
  // slot id "image3" with smPng and no hash gives "image3.png".
  std::u16string fileId(HashCode.empty() ? id : std::u16string_view(HashCode));
  fileId += ImageSaveModeExtension(SaveMode);
  switch (SaveMode) {
    case smBmp:
    case smJpeg:
    case smPng:
    case smPng2:
    case smArgb: {
      auto picture = std::make_unique<TARGB8888>();
      if (!picture->LoadFromStream(ImageFileData.data(), ImageFileData.size(), fileId, error)) return false;
      FARGB8888Data = std::move(picture);
      return true;
    }
    case smCelMotion: {
      // Each nested animation is loaded with depth + 1, so animations stored inside one another
      // stop with an error at CelMotionMaxNesting instead of recursing without end.
      if (depth >= CelMotionMaxNesting) {
        error = fmt::format("{}: animations are nested too deeply", Utf16ToUtf8(fileId));
        return false;
      }
      // The nested animation is made with this slot's FEditMode.
      auto nested = std::make_unique<TCelMotion>(FEditMode);
      if (!nested->LoadFromBytes(ImageFileData, fileId, depth + 1, error)) {
        error = fmt::format("{}: {}", Utf16ToUtf8(fileId), error);
        return false;
      }
      FAnimation = std::move(nested);
      return true;
    }
    case smMotionMovie:
      error = fmt::format("{}: Movieに変換できません (motion movies are not loaded here)", Utf16ToUtf8(fileId));
      return false;
    case smTheora:
      error = fmt::format("{}: OggTheoraに変換できません。 (Theora movies are not loaded here)", Utf16ToUtf8(fileId));
      return false;
    case smModel:
      error = fmt::format("{}: 3DModelに変換できません。 (3D models are not loaded here)", Utf16ToUtf8(fileId));
      return false;
    default:
      error = fmt::format("{}: unknown image save mode {}", Utf16ToUtf8(fileId), SaveMode);
      return false;
  }
}

bool TCMOTImageData10::SetFileData(TBytes bytes, uint8_t saveMode, std::u16string_view id, int depth,
                                   std::string& error) {
  // The old bytes and mode are kept aside so that a failed decode can put them back.
  TBytes oldBytes = std::move(ImageFileData);
  const uint8_t oldMode = SaveMode;
  ImageFileData = std::move(bytes);
  SaveMode = saveMode;
  // PreSaveMode follows SaveMode only when the new data decoded.
  if (Decode(id, depth, error)) {
    PreSaveMode = SaveMode;
    return true;
  }
  // Restores the old stored file and decodes it again so the decoded members match the bytes kept;
  // that second error is dropped, leaving the caller the message about the new data.
  ImageFileData = std::move(oldBytes);
  SaveMode = oldMode;
  std::string ignored;
  Decode(id, depth, ignored);
  return false;
}

bool TCMOTImageData10::Load(TBinaryReader& reader, std::u16string_view id, int depth, std::string& error) {
  const size_t start = reader.Position();
  const std::string tag = ReadChunkTag(reader);
  const int32_t version = ChunkTagVersion(tag, "cmimgdat");
  // Versions 10 to 15 are read; any other tag rewinds the reader to where the chunk began.
  if (version < 10 || version > 15) {
    if (reader.Ok()) reader.Seek(start);
    error = fmt::format("image data chunk: unknown tag");
    return false;
  }
  // Everything is parsed into d; this slot's members are overwritten only after the stored file
  // has been read and decoded, so any failure leaves the slot unchanged.
  TCMOTImageData10 d;
  // d needs FEditMode before Decode, which hands it to a nested animation.
  d.FEditMode = FEditMode;
  d.FLoadVersion = version;
  std::u16string name;
  if (version == 15) {
    // The unused leading int32 of version 15.
    reader.I32();
    name = LoadString(reader);
    d.HashCode = LoadString(reader, TStringMode::smCp932);
    d.SaveMode = reader.U8();
    d.FOffsetX = reader.F32();
    d.FOffsetY = reader.F32();
    d.FOffsetZ = reader.F32();
    d.RenderingTextureMode = reader.U8() != 0;
    d.RenderingTextureBGColor = reader.I32();
  } else {
    // Before version 15 the name is stored in code page 932, and later fields appear version by
    // version as the header lists.
    name = LoadString(reader, TStringMode::smCp932);
    if (version >= 11) d.HashCode = LoadString(reader, TStringMode::smCp932);
    d.SaveMode = reader.U8();
    if (version >= 12) {
      d.FOffsetX = reader.F32();
      d.FOffsetY = reader.F32();
    }
    if (version >= 13) d.FOffsetZ = reader.F32();
    if (version >= 14) reader.Skip(64);
  }
  // Reads past the end of the input are caught here through the reader's failed state, before the
  // stored file is read.
  if (!reader.Ok()) {
    error = "image data chunk: damaged or cut short";
    return false;
  }
  if (!ReadStoredFile(reader, d.ImageFileData, "image data", error)) return false;
  if (!d.Decode(id, depth, error)) return false;
  // The name is set only after decoding, so a file that fails to decode never has its name parsed.
  d.SetName(name);
  d.PreSaveMode = d.SaveMode;

  FLoadVersion = d.FLoadVersion;
  FName = std::move(d.FName);
  NameParam = d.NameParam;
  HashCode = std::move(d.HashCode);
  SaveMode = d.SaveMode;
  PreSaveMode = d.PreSaveMode;
  FOffsetX = d.FOffsetX;
  FOffsetY = d.FOffsetY;
  FOffsetZ = d.FOffsetZ;
  RenderingTextureMode = d.RenderingTextureMode;
  RenderingTextureBGColor = d.RenderingTextureBGColor;
  ImageFileData = std::move(d.ImageFileData);
  FARGB8888Data = std::move(d.FARGB8888Data);
  FChangedImage = std::move(d.FChangedImage);
  FAnimation = std::move(d.FAnimation);
  return true;
}

bool TCMOTImageData10::Save(TBinaryWriter& writer, std::string& error) const {
  // Always writes version 15 whatever version was read, so older chunks are upgraded when saved;
  // the name goes out as UTF-16.
  WriteChunkTag(writer, "cmimgdat15");
  writer.I32(0);
  if (!SaveText(writer, FName, TStringMode::smUtf16, "an image name", error)) return false;
  if (!SaveText(writer, HashCode, TStringMode::smCp932, "an image hash", error)) return false;
  writer.U8(SaveMode);
  writer.F32(FOffsetX);
  writer.F32(FOffsetY);
  writer.F32(FOffsetZ);
  writer.U8(RenderingTextureMode ? 1 : 0);
  writer.I32(RenderingTextureBGColor);
  return WriteStoredFile(writer, ImageFileData, error);
}

bool TCMOTImageData10::SameContent(const TCMOTImageData10& b) const {
  // Compares what Save writes; decoded data, FFilterOP and PreSaveMode are not compared.
  return FName == b.FName && HashCode == b.HashCode && SaveMode == b.SaveMode && FOffsetX == b.FOffsetX &&
         FOffsetY == b.FOffsetY && FOffsetZ == b.FOffsetZ && RenderingTextureMode == b.RenderingTextureMode &&
         RenderingTextureBGColor == b.RenderingTextureBGColor && ImageFileData == b.ImageFileData;
}

// ---- image list

TCMOTImageData10* TCMOTImage10::At(int32_t no) const {
  if (no < 0 || static_cast<size_t>(no) >= Data.size()) return nullptr;
  return Data[static_cast<size_t>(no)].get();
}

bool TCMOTImage10::Load(TBinaryReader& reader, int depth, std::string& error) {
  const size_t start = reader.Position();
  const std::string tag = ReadChunkTag(reader);
  if (tag != "cmimage10") {
    if (reader.Ok()) reader.Seek(start);
    error = "image list chunk: unknown tag";
    return false;
  }
  // The count is one byte, so at most 255 slots are read.
  const size_t count = reader.U8();
  if (!reader.Ok()) {
    error = "image list chunk: file ends before the image count";
    return false;
  }
  std::vector<std::unique_ptr<TCMOTImageData10>> list;
  for (size_t i = 0; i < count; ++i) {
    auto d = std::make_unique<TCMOTImageData10>();
    d->FEditMode = FEditMode;
    // Slots are identified as image0, image1 and so on by position, used when a slot has no hash.
    if (!d->Load(reader, u"image" + IntToU16(static_cast<int64_t>(i)), depth, error)) {
      error = fmt::format("image {}: {}", i, error);
      return false;
    }
    list.push_back(std::move(d));
  }
  FLoadVersion = 10;
  // Data is replaced only when every slot has loaded.
  Data = std::move(list);
  return true;
}

bool TCMOTImage10::Save(TBinaryWriter& writer, std::string& error) const {
  // The count is checked before the tag is written, so a refused list writes nothing.
  if (Data.size() > CelMotionMaxCount) {
    error = fmt::format("{} images cannot be stored: at most {} fit in a file", Data.size(), CelMotionMaxCount);
    return false;
  }
  WriteChunkTag(writer, "cmimage10");
  writer.U8(static_cast<uint8_t>(Data.size()));
  for (size_t i = 0; i < Data.size(); ++i) {
    if (!Data[i]->Save(writer, error)) {
      error = fmt::format("image {}: {}", i, error);
      return false;
    }
  }
  return true;
}

// ---- sounds

bool TCMOTSoundData10::Load(TBinaryReader& reader, std::string& error) {
  const size_t start = reader.Position();
  const std::string tag = ReadChunkTag(reader);
  if (tag != "cmsnddat12") {
    if (reader.Ok()) reader.Seek(start);
    error = "sound data chunk: unknown tag";
    return false;
  }
  TCMOTSoundData10 d;
  d.FLoadVersion = 12;
  reader.I32();
  d.Name = LoadString(reader);
  d.HashCode = LoadString(reader, TStringMode::smCp932);
  d.SaveMode = reader.U8();
  if (!reader.Ok()) {
    error = "sound data chunk: damaged or cut short";
    return false;
  }
  if (!ReadStoredFile(reader, d.SoundFileData, "sound data", error)) return false;
  d.PreSaveMode = d.SaveMode;
  d.FEditMode = FEditMode;
  *this = std::move(d);
  return true;
}

bool TCMOTSoundData10::Save(TBinaryWriter& writer, std::string& error) const {
  WriteChunkTag(writer, "cmsnddat12");
  writer.I32(0);
  if (!SaveText(writer, Name, TStringMode::smUtf16, "a sound name", error)) return false;
  if (!SaveText(writer, HashCode, TStringMode::smCp932, "a sound hash", error)) return false;
  writer.U8(SaveMode);
  return WriteStoredFile(writer, SoundFileData, error);
}

bool TCMOTSoundData10::SameContent(const TCMOTSoundData10& b) const {
  return Name == b.Name && HashCode == b.HashCode && SaveMode == b.SaveMode && SoundFileData == b.SoundFileData;
}

bool TCMOTSound10::Load(TBinaryReader& reader, std::string& error) {
  const size_t start = reader.Position();
  const std::string tag = ReadChunkTag(reader);
  if (tag != "cmsound10") {
    if (reader.Ok()) reader.Seek(start);
    error = "sound list chunk: unknown tag";
    return false;
  }
  const size_t count = reader.U8();
  if (!reader.Ok()) {
    error = "sound list chunk: file ends before the sound count";
    return false;
  }
  // Sounds load into a new vector; Data keeps its old sounds if any of them fails.
  std::vector<TCMOTSoundData10> list(count);
  for (size_t i = 0; i < count; ++i) {
    if (!list[i].Load(reader, error)) {
      error = fmt::format("sound {}: {}", i, error);
      return false;
    }
  }
  FLoadVersion = 10;
  Data = std::move(list);
  return true;
}

bool TCMOTSound10::Save(TBinaryWriter& writer, std::string& error) const {
  if (Data.size() > CelMotionMaxCount) {
    error = fmt::format("{} sounds cannot be stored: at most {} fit in a file", Data.size(), CelMotionMaxCount);
    return false;
  }
  WriteChunkTag(writer, "cmsound10");
  writer.U8(static_cast<uint8_t>(Data.size()));
  for (size_t i = 0; i < Data.size(); ++i) {
    if (!Data[i].Save(writer, error)) {
      error = fmt::format("sound {}: {}", i, error);
      return false;
    }
  }
  return true;
}

}  // namespace kel
