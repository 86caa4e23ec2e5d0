// TARGB8888: loading by extension, the two containers, saving, and the
// pixel hash.
#include "graphics/ARGB8888.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/Sha256.h"
#include "archive/TextUtil.h"
#include "graphics/ArgbContainer.h"
#include "graphics/BmpCodec.h"
#include "graphics/DpngContainer.h"
#include "graphics/JpegCodec.h"
#include "graphics/PngCodec.h"
#include "platform/FileIO.h"

namespace kel {

namespace {

constexpr std::string_view kLoadFailed = "の読み込みに失敗しました";

enum TFileKind : uint8_t { fkUnknown, fkBmp, fkJpeg, fkPng, fkArgb };

// Compares against lowercase literals, so the result rests on LowerExtension giving the extension
// in lower case with its dot. ".dpng" also maps to fkPng, because DecodePngOrDpng tells the two
// apart by content.
TFileKind KindOf(std::u16string_view name) {
  const std::u16string ext = LowerExtension(name);
  if (ext == u".bmp") return fkBmp;
  if (ext == u".jpg" || ext == u".jpeg") return fkJpeg;
  if (ext == u".png" || ext == u".dpng") return fkPng;
  if (ext == u".argb") return fkArgb;
  return fkUnknown;
}

// A PNG file or a banded container, told apart by the first four bytes.
bool DecodePngOrDpng(std::span<const uint8_t> data, TALSGBitmap& out, std::string& error,
                     TMultiCoreThreadManager* pool) {
  // IsDpng is asked first, so data it accepts goes to LoadDpng even when it begins like a PNG.
  static constexpr uint8_t kPngStart[4] = {0x89, 'P', 'N', 'G'};
  if (IsDpng(data)) return LoadDpng(data, out, error, pool);
  if (data.size() >= 4 && std::memcmp(data.data(), kPngStart, 4) == 0) return LoadPng(data, out, error);
  error = "neither a PNG file nor a DPNG container";
  return false;
}

// Only std::bad_alloc is caught. It becomes "out of memory" and false, so an oversized picture
// fails the load; any other exception passes through.
bool Decode(TFileKind kind, std::span<const uint8_t> data, TALSGBitmap& out, std::string& error,
            TMultiCoreThreadManager* pool) {
  try {
    switch (kind) {
      case fkBmp: return LoadBmp(data, out, error);
      case fkJpeg: return LoadJpeg(data, out, error);
      case fkPng: return DecodePngOrDpng(data, out, error, pool);
      case fkArgb: return LoadArgb(data, out, error, pool);
      case fkUnknown: break;
    }
    error = "not a picture file type";
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  return false;
}

// The bytes from the stream's position to its end; the stream moves there.
std::span<const uint8_t> RestOf(TMemoryStream& ss) {
  // The position is clamped so that a stream past its end gives an empty span. For example,
  // Position 120 and Size 100 give length 0. The span points into ss.Data() rather than holding a
  // copy.
  const size_t pos = std::min(ss.Position(), ss.Size());
  ss.Seek(ss.Size());
  return std::span<const uint8_t>(ss.Data().data() + pos, ss.Size() - pos);
}

void Write(TMemoryStream& ss, const TBytes& bytes) { ss.Write(bytes.data(), bytes.size()); }

// Builds the UTF-8 name, then kLoadFailed, then the reason in parentheses if there is one, e.g.
// "a.png" + kLoadFailed + " (out of memory)".
std::string LoadFailedText(std::u16string_view filename, const std::string& reason) {
  std::string text = Utf16ToUtf8(filename);
  text += kLoadFailed;
  if (!reason.empty()) text += " (" + reason + ")";
  return text;
}

// A null bitmap, or one with zero width or height, is refused before any encoder runs.
bool HasPixels(const TALSGBitmap* b, std::string& error) {
  if (b && b->Width() > 0 && b->Height() > 0) return true;
  error = "the picture is empty";
  return false;
}

}  // namespace

// The common end of every load. FAttach is cleared either way. On failure Init() resets the
// object, so the previous picture never survives a failed load. On success the decoded bitmap is
// moved into a new heap object that replaces FImage, and then the alpha flag and ID are refreshed.
bool TARGB8888::FinishLoad(bool ok, TALSGBitmap& decoded) {
  FAttach = nullptr;
  if (!ok) {
    Init();
    return false;
  }
  auto image = std::make_unique<TALSGBitmap>(std::move(decoded));
  FImage = std::move(image);
  AlphaFlagRefresh();
  IDRefresh();
  return true;
}

bool TARGB8888::LoadFromFile(std::u16string_view filename, std::string& error, TMultiCoreThreadManager* pool) {
  // An unreadable file still goes through FinishLoad(false), so the object is reset just as it is
  // for a decode failure.
  const std::optional<TBytes> bytes = ReadWholeFile(std::filesystem::path(Utf16ToUtf8(filename)));
  if (!bytes) {
    TALSGBitmap none;
    FinishLoad(false, none);
    error = LoadFailedText(filename, "the file cannot be read");
    return false;
  }
  return LoadFromStream(bytes->data(), bytes->size(), filename, error, pool);
}

bool TARGB8888::LoadFromStream(const uint8_t* data, std::size_t size, std::u16string_view filename,
                               std::string& error, TMultiCoreThreadManager* pool) {
  // The decoder is chosen by the name alone; content is examined only to tell PNG from DPNG.
  const TFileKind kind = KindOf(filename);
  TALSGBitmap decoded;
  std::string reason;
  bool ok = false;
  if (kind == fkUnknown) {
    reason = "unknown picture file type \"" + Utf16ToUtf8(LowerExtension(filename)) + "\"";
  } else {
    // A null data pointer becomes an empty span whatever size says, so the decoders never read
    // through null.
    ok = Decode(kind, std::span<const uint8_t>(data, data ? size : 0), decoded, reason, pool);
  }
  // On success error is left untouched; only a failure writes it, prefixed with the file name.
  if (!FinishLoad(ok, decoded)) {
    error = LoadFailedText(filename, reason);
    return false;
  }
  return true;
}

bool TARGB8888::LoadFromStream(TMemoryStream& ss, std::u16string_view filename, std::string& error,
                               TMultiCoreThreadManager* pool) {
  // The stream ends at its end whether decoding succeeds or not.
  const std::span<const uint8_t> data = RestOf(ss);
  return LoadFromStream(data.data(), data.size(), filename, error, pool);
}

// The typed loaders force one decoder and skip the extension lookup. Their error is the bare
// decoder reason, without the file-name prefix. BMP and JPEG decode without a pool.
bool TARGB8888::LoadBmpFromStream(TMemoryStream& ss, std::string& error) {
  TALSGBitmap decoded;
  return FinishLoad(Decode(fkBmp, RestOf(ss), decoded, error, nullptr), decoded);
}

bool TARGB8888::LoadJpegFromStream(TMemoryStream& ss, std::string& error) {
  TALSGBitmap decoded;
  return FinishLoad(Decode(fkJpeg, RestOf(ss), decoded, error, nullptr), decoded);
}

// fkPng still accepts a DPNG container here.
bool TARGB8888::LoadPngFromStream(TMemoryStream& ss, std::string& error, TMultiCoreThreadManager* pool) {
  TALSGBitmap decoded;
  return FinishLoad(Decode(fkPng, RestOf(ss), decoded, error, pool), decoded);
}

bool TARGB8888::LoadArgbFromStream(TMemoryStream& ss, std::string& error, TMultiCoreThreadManager* pool) {
  TALSGBitmap decoded;
  return FinishLoad(Decode(fkArgb, RestOf(ss), decoded, error, pool), decoded);
}

bool TARGB8888::SaveBmpToStream(TMemoryStream& ss, int32_t pf, std::string& error) const {
  const TALSGBitmap* b = BMP();
  if (!HasPixels(b, error)) return false;
  // Only 24 and 32 are accepted; any other pf fails before encoding and writes nothing to ss.
  if (pf != 24 && pf != 32) {
    error = "unsupported bitmap format of " + std::to_string(pf) + " bits per pixel";
    return false;
  }
  TBytes file;
  if (!SaveBmp(*b, pf == 32 ? bpf32Bit : bpf24Bit, file, error)) return false;
  // The encoder fills a local buffer that reaches ss only on success, so a failed encode leaves ss
  // unchanged.
  Write(ss, file);
  return true;
}

bool TARGB8888::SaveJpegToStream(TMemoryStream& ss, int32_t Level, std::string& error) const {
  const TALSGBitmap* b = BMP();
  if (!HasPixels(b, error)) return false;
  TBytes file;
  if (!SaveJpeg(*b, Level, jsfColor, file, error)) return false;
  Write(ss, file);
  return true;
}

bool TARGB8888::SavePngToStream(TMemoryStream& ss, int32_t Level, bool AlphaOptimize, std::string& error) const {
  const TALSGBitmap* b = BMP();
  if (!HasPixels(b, error)) return false;
  // With AlphaOptimize, every pixel is scanned until one has an alpha byte other than 255, which
  // ends both loops and selects RGBA. A 2x2 picture with one alpha of 254 is saved as RGBA.
  // Without AlphaOptimize the scan never runs and the file is always RGBA.
  bool opaque = AlphaOptimize;
  for (int32_t y = 0; y < b->Height() && opaque; ++y) {
    const uint32_t* row = b->ScanLine(y);
    for (int32_t x = 0; x < b->Width(); ++x)
      if ((row[x] >> 24) != 255) {
        opaque = false;
        break;
      }
  }
  TBytes file;
  if (!SavePng(*b, Level, opaque ? psfRGB : psfRGBA, file, error)) return false;
  Write(ss, file);
  return true;
}

bool TARGB8888::SaveArgbToStream(TMemoryStream& ss, int32_t SaveType, int32_t JPEGLevel, int32_t PNGLevel,
                                 std::string& error) const {
  const TALSGBitmap* b = BMP();
  if (!HasPixels(b, error)) return false;
  // SaveType is a plain int, so it is range-checked against the enum (0..4); 5 is refused.
  if (SaveType < stBMP || SaveType > stPNG_JPEG) {
    error = "unknown save type " + std::to_string(SaveType);
    return false;
  }
  TBytes file;
  if (!SaveArgb(*b, TARGBSaveType(SaveType), JPEGLevel, PNGLevel, file, error)) return false;
  Write(ss, file);
  return true;
}

// A null bitmap gives an empty string. A 0x0 bitmap still hashes its 8 size bytes: width then
// height, each little-endian, so 300x2 gives 2C 01 00 00 02 00 00 00.
std::u16string TARGB8888::GetSHA256Code() const {
  const TALSGBitmap* b = BMP();
  if (!b) return {};
  TSha256 sha;
  uint8_t size[8];
  const uint32_t w = uint32_t(b->Width()), h = uint32_t(b->Height());
  for (int i = 0; i < 4; ++i) {
    size[i] = uint8_t(w >> (8 * i));
    size[4 + i] = uint8_t(h >> (8 * i));
  }
  sha.Load(size, sizeof size);
  // Each row is serialised as B, G, R, A, low byte first, using only Width pixels from each scan
  // line. The digest therefore does not depend on host byte order or row stride.
  std::vector<uint8_t> row(size_t(b->Width()) * 4);
  for (int32_t y = 0; y < b->Height(); ++y) {
    const uint32_t* p = b->ScanLine(y);
    for (int32_t x = 0; x < b->Width(); ++x) {
      const uint32_t c = p[x];
      uint8_t* d = row.data() + size_t(x) * 4;
      d[0] = uint8_t(c), d[1] = uint8_t(c >> 8), d[2] = uint8_t(c >> 16), d[3] = uint8_t(c >> 24);
    }
    sha.Load(row.data(), row.size());
  }
  sha.Final();
  // The digest is returned in lowercase ASCII.
  return LowerAscii(sha.GetDigest());
}

}  // namespace kel
