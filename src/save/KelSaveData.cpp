/*
 * Builds and parses the game save container for a TKelSaveData object. BuildBytes packs the data,
 * scrambles it under Key, encodes the thumbnail as JPEG, writes header, texts, thumbnail and data
 * into a payload and wraps it with SaveEnvelope; Save and KeepSave go through it. Load removes the
 * envelope, checks the header, then reads texts, thumbnail and data into locals. Members change
 * only after every step succeeds, so a failed Save or Load alters nothing but LastError.
 */
#include "save/KelSaveData.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "archive/BytePairPack.h"
#include "archive/RunLengthPack.h"
#include "archive/SaveEnvelope.h"
#include "archive/Scramble.h"
#include "archive/StringRecord.h"
#include "graphics/JpegCodec.h"
#include "platform/FileIO.h"
#include "save/SaveDate.h"
#include "save/SaveFile.h"

namespace kel {

// ---------------------------------------------------------------------------
// Header

void TScriptSaveDataHed::Write(TBinaryWriter& w) const {
  w.Bytes(hed.data(), hed.size());
  w.Bytes(CheckHash.data(), CheckHash.size());
  w.I32(FormatVersion);
  w.U8(Code);
  w.U8(Compress);
  w.F64(Date);
  w.I32(CompressType);
  w.Bytes(dammy.data(), dammy.size());
}

// Reads into a local copy and assigns *this only when the reader reports no error, so a short
// header leaves Hed untouched.
bool TScriptSaveDataHed::Read(TBinaryReader& r) {
  if (r.Remaining() < ScriptSaveDataHedSize) return false;
  TScriptSaveDataHed h;
  r.Bytes(h.hed.data(), h.hed.size());
  r.Bytes(h.CheckHash.data(), h.CheckHash.size());
  h.FormatVersion = r.I32();
  h.Code = r.U8();
  h.Compress = r.U8();
  h.Date = r.F64();
  h.CompressType = r.I32();
  r.Bytes(h.dammy.data(), h.dammy.size());
  if (!r.Ok()) return false;
  *this = h;
  return true;
}

namespace {

// The check field of a key: the check text scrambled, then zeros.
std::array<uint8_t, SaveCheckFieldSize> CheckField(uint32_t key) {
  // Only the first SaveCheckText.size() bytes are scrambled; the rest of the field stays zero and
  // marks the end of the text.
  std::array<uint8_t, SaveCheckFieldSize> f{};
  std::memcpy(f.data(), SaveCheckText.data(), SaveCheckText.size());
  ScrambleBlock(f.data(), SaveCheckText.size(), TScrambleDirection::sdScramble, key);
  return f;
}

// The stored field, restored under key, read as text up to its first zero.
bool CheckFieldMatches(const std::array<uint8_t, SaveCheckFieldSize>& stored, uint32_t key) {
  std::array<uint8_t, SaveCheckFieldSize> f = stored;
  ScrambleBlock(f.data(), SaveCheckText.size(), TScrambleDirection::sdRestore, key);
  // The text runs up to the first zero byte, or the whole field when there is none, so a nonzero
  // tail in the stored field also makes the check fail.
  const auto end = std::find(f.begin(), f.end(), uint8_t{0});
  return std::string_view(reinterpret_cast<const char*>(f.data()), size_t(end - f.begin())) == SaveCheckText;
}

// A zero-filled magic field holding text.
template <size_t N>
std::array<uint8_t, N> MagicField(std::string_view text) {
  std::array<uint8_t, N> f{};
  // A text longer than N is cut to N bytes; a shorter one is padded with zeros, so two fields
  // compare equal only when built from the same text.
  std::memcpy(f.data(), text.data(), std::min(N, text.size()));
  return f;
}

// Maps Save's compression argument to a packing: 0 none, 1 byte-pair, any other value run-length.
// KeepSave relies on the enum values matching these numbers, e.g. isdcRLPB (2) goes in and comes
// back as isdcRLPB.
TISDCompress ModeOf(int32_t bCompress) {
  if (bCompress == 0) return isdcNone;
  if (bCompress == 1) return isdcLH;
  return isdcRLPB;
}

}  // namespace

// ---------------------------------------------------------------------------
// Filling

TKelSaveData::TKelSaveData(uint32_t aKey) : Key(aKey) { Init(); }

void TKelSaveData::Init() {
  Hed = TScriptSaveDataHed{};
  Hed.Code = 1;
  Hed.Compress = 1;
  Hed.CompressType = 1;
  FSaveType = isdcLH;
  Img.reset();
  Dat.reset();
  for (auto& t : FSaveText) t.clear();
}

void TKelSaveData::SetHedder(std::u16string_view Name0, std::u16string_view Name1, std::u16string_view Name2,
                             std::u16string_view Name3, std::u16string_view Name4, std::u16string_view Name5,
                             std::u16string_view Name6) {
  Hed = TScriptSaveDataHed{};
  Hed.Date = SaveDateNow();
  const std::u16string_view names[] = {Name0, Name1, Name2, Name3, Name4, Name5, Name6};
  for (size_t i = 0; i < 7; ++i) FSaveText[i] = std::u16string(names[i]);
  FSaveText[7].clear();
}

void TKelSaveData::SetData(const TMemoryStream& src, size_t size) {
  const auto v = src.View();
  // A size of 0 or beyond the end copies the whole stream: for a 100-byte stream, size 30 copies
  // 30 bytes and size 200 copies 100.
  SetData(v.first(size == 0 || size > v.size() ? v.size() : size));
}

void TKelSaveData::SetData(std::span<const uint8_t> src) {
  Dat = std::make_unique<TMemoryStream>(TBytes(src.begin(), src.end()));
}

void TKelSaveData::SetImage(const TARGB8888& src) {
  if (src.BMP() == nullptr || src.Width() <= 0 || src.Height() <= 0) {
    Img.reset();
    return;
  }
  Img = std::make_unique<TARGB8888>();
  Img->Assign(src);
}

bool TKelSaveData::Fail(std::string why) {
  FLastError = std::move(why);
  return false;
}

// ---------------------------------------------------------------------------
// Saving

bool TKelSaveData::BuildBytes(int32_t bCompress, TMemoryStream& out) {
  if (!Dat) return Fail("no data to save");
  const TISDCompress mode = ModeOf(bCompress);
  TScriptSaveDataHed h = Hed;
  h.hed = MagicField<SaveHedMagicSize>(SaveHedMagic);
  h.Code = 1;
  h.FormatVersion = SaveFormatVersion;
  // Derived from mode: none gives Compress 0 and CompressType 0, byte-pair 1 and 0, run-length 1
  // and 1; Code is always 1, so Load restores containers written here.
  h.Compress = mode == isdcNone ? 0 : 1;
  h.CompressType = mode == isdcRLPB ? 1 : 0;
  h.CheckHash = CheckField(Key);

  // The data first: it is the part that can fail.
  TBytes data;
  if (mode == isdcLH) {
    auto packed = BpePackBytes(Dat->View());
    if (!packed) return Fail("the data is too large to pack");
    data = std::move(*packed);
  } else if (mode == isdcRLPB) {
    auto packed = RunLengthPackBytes(Dat->View());
    if (!packed) return Fail("the data is too large to pack");
    data = std::move(*packed);
  } else {
    data.assign(Dat->View().begin(), Dat->View().end());
  }
  // Checked on the packed bytes, because this length is written as an int32.
  if (data.size() > 0x7FFFFFFF) return Fail("the data is too large to save");
  ScrambleBlock(data, TScrambleDirection::sdScramble, Key);

  TBytes jpeg;
  // Same picture test as SetImage; a thumbnail that fails to encode fails the whole save.
  if (Img && Img->BMP() != nullptr && Img->Width() > 0 && Img->Height() > 0) {
    std::string error;
    if (!SaveJpeg(*Img->BMP(), SaveThumbnailQuality, jsfColor, jpeg, error)) return Fail("thumbnail: " + error);
  }

  TMemoryStream payload;
  ReserveBytes(payload.Data(), ScriptSaveDataHedSize + jpeg.size() + data.size() + 1024);
  TBinaryWriter w(payload);
  h.Write(w);
  for (const auto& t : FSaveText) SaveString(w, t);
  // Each block is preceded by its int32 length; no thumbnail is written as length 0 with no bytes.
  w.I32(static_cast<int32_t>(jpeg.size()));
  w.Bytes(jpeg);
  w.I32(static_cast<int32_t>(data.size()));
  w.Bytes(data);
  // Hed and FSaveType change only after the envelope is written, so a refused payload leaves the
  // object as it was.
  if (!SaveEnvelope(&payload, &out)) return Fail("the save is too large");
  Hed = h;
  FSaveType = mode;
  return true;
}

bool TKelSaveData::Save(TMemoryStream* stream, int32_t bCompress) {
  if (stream == nullptr) return Fail("no stream to save to");
  TMemoryStream bytes;
  if (!BuildBytes(bCompress, bytes)) return false;
  stream->Write(bytes.Data().data(), bytes.Size());
  return true;
}

bool TKelSaveData::Save(const std::filesystem::path& filename, int32_t bCompress) {
  TMemoryStream bytes;
  if (!BuildBytes(bCompress, bytes)) return false;
  std::string error;
  if (!WriteSaveFile(filename, bytes.View(), &error)) return Fail(error);
  FFilename = filename;
  return true;
}

// FSaveType holds the packing of the last successful save or load (isdcLH after Init), so the
// container keeps its packing.
bool TKelSaveData::KeepSave(TMemoryStream* stream) { return Save(stream, FSaveType); }
bool TKelSaveData::KeepSave(const std::filesystem::path& filename) { return Save(filename, FSaveType); }

// ---------------------------------------------------------------------------
// Loading

bool TKelSaveData::Load(std::span<const uint8_t> bytes, bool /*bHed*/, bool bImg, bool bDat) {
  TBinaryReader outer(bytes);
  const std::optional<TBytes> payload = LoadEnvelope(outer);
  if (!payload) return Fail("not a save file, or damaged (envelope)");
  TBinaryReader r(*payload);

  TScriptSaveDataHed h;
  if (!h.Read(r)) return Fail("damaged save file (header)");
  // Checks run magic, then the key's check field, then format version, so a container from another
  // key is reported as such rather than as damaged.
  if (h.hed != MagicField<SaveHedMagicSize>(SaveHedMagic)) return Fail("not a save file (header)");
  if (!CheckFieldMatches(h.CheckHash, Key)) return Fail("the save file was written with another key");
  if (h.FormatVersion >= SaveFormatVersionRefused) return Fail("the save file is of a newer format");
  // CompressType is checked only when Compress is set; an unpacked container may hold any value
  // there.
  if (h.Compress != 0 && h.CompressType != 0 && h.CompressType != 1) return Fail("unknown packing in the save file");

  std::array<std::u16string, SaveTextCount> texts;
  for (auto& t : texts) t = LoadString(r);
  if (!r.Ok()) return Fail("damaged save file (texts)");

  std::unique_ptr<TARGB8888> img;
  const int32_t n = r.I32();
  // A thumbnail length of zero or below means none; a positive one must fit in the bytes left.
  if (!r.Ok() || (n > 0 && size_t(n) > r.Remaining())) return Fail("damaged save file (thumbnail)");
  const auto jpeg = r.View(n > 0 ? size_t(n) : 0);
  if (bImg) {
    img = std::make_unique<TARGB8888>();
    if (n < 1) {
      // With no stored thumbnail, a black picture of the configured size is made, negative sizes
      // taken as 0.
      img->SetSize(std::max(ThumWidth, 0), std::max(ThumHeight, 0), 0xFF000000u);
    } else {
      TALSGBitmap bmp;
      std::string error;
      if (LoadJpeg(jpeg, bmp, error)) img->Assign(bmp);  // undecodable: an empty picture
    }
  }

  const int32_t m = r.I32();
  if (!r.Ok() || m < 0 || size_t(m) > r.Remaining()) return Fail("damaged save file (data)");
  const auto stored = r.View(size_t(m));
  std::unique_ptr<TMemoryStream> dat;
  // Compress 0 means no packing; otherwise CompressType 0 is byte-pair and 1 run-length, other
  // values having been refused above.
  TISDCompress type = h.Compress == 0 ? isdcNone : (h.CompressType == 0 ? isdcLH : isdcRLPB);
  if (bDat) {
    TBytes data(stored.begin(), stored.end());
    // Code 0 marks unscrambled data; otherwise the data is restored under Key before unpacking,
    // the reverse of BuildBytes.
    if (h.Code != 0) ScrambleBlock(data, TScrambleDirection::sdRestore, Key);
    if (type == isdcLH) {
      auto unpacked = BpeUnpackBytes(data, TBpeHeader::bhAllowLegacy);
      if (!unpacked) return Fail("damaged save file (packed data)");
      data = std::move(*unpacked);
    } else if (type == isdcRLPB) {
      auto unpacked = RunLengthUnpackBytes(data);
      if (!unpacked) return Fail("damaged save file (packed data)");
      data = std::move(*unpacked);
    }
    dat = std::make_unique<TMemoryStream>(std::move(data));
  }

  // All members are replaced together; Img and Dat end up empty when bImg or bDat was false.
  Hed = h;
  FSaveText = std::move(texts);
  Img = std::move(img);
  Dat = std::move(dat);
  FSaveType = type;
  FLastError.clear();
  return true;
}

bool TKelSaveData::Load(TMemoryStream* stream, bool bHed, bool bImg, bool bDat) {
  if (stream == nullptr) return Fail("no stream to load from");
  const auto all = stream->View();
  // A position past the end is clamped, so reading starts on an empty span and fails at the
  // envelope.
  const size_t pos = std::min(stream->Position(), all.size());
  const auto rest = all.subspan(pos);
  if (!Load(rest, bHed, bImg, bDat)) return false;
  // Past the envelope: its header says how long it is.
  TBinaryReader r(rest);
  // Takes the u32 at offset 8 of the envelope header as the payload length and moves the stream
  // past header and payload; reached only after Load succeeded on these bytes.
  r.Skip(8);
  stream->Seek(pos + EnvelopeHeaderSize + r.U32());
  return true;
}

bool TKelSaveData::Load(const std::filesystem::path& filename, bool bHed, bool bImg, bool bDat) {
  const std::optional<TBytes> bytes = ReadWholeFile(filename);
  if (!bytes) return Fail("cannot read " + filename.string());
  if (!Load(*bytes, bHed, bImg, bDat)) return false;
  FFilename = filename;
  return true;
}

}  // namespace kel
