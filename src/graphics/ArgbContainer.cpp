/*
 * Reads and writes the ".argb" container. LoadArgb parses the header, checks the signature, type
 * and lengths, and maps the type to a pair of stream kinds. Each half is decoded by DecodeHalf, in
 * parallel on the pool when there is a second stream. The blue byte of stream B then becomes the
 * alpha of stream A. SaveArgb encodes the colour and alpha streams with the codecs, using
 * AlphaImage for the grey alpha picture, and writes the header followed by both streams.
 */
#include "graphics/ArgbContainer.h"

#include <algorithm>

#include "archive/TextUtil.h"
#include "graphics/BmpCodec.h"
#include "graphics/JpegCodec.h"
#include "graphics/MultiCoreThreadManager.h"
#include "graphics/PngCodec.h"

namespace kel {

namespace {

constexpr size_t kSignatureSize = 16;

enum TStreamKind : uint8_t { skBmp32, skPngAlpha, skJpegColour, skPngColour, skJpegGrey, skPngGrey, skNone };

// One stream's job. It is self-contained so that each half can run on its own worker; its results
// are read only after both halves finish.
struct THalf {
  std::span<const uint8_t> Data;
  TStreamKind Kind = skNone;
  TALSGBitmap Picture;
  std::string Error;
  bool Ok = false;
};

// Decodes one stream and checks it is of the kind the type promises.
void DecodeHalf(THalf& h) {
  // skNone succeeds with an empty Picture. Only colour kinds are checked for their variant; alpha
  // streams are taken in whatever form the decoder gives.
  switch (h.Kind) {
    case skBmp32: {
      TBmpInfo info;
      h.Ok = LoadBmp(h.Data, h.Picture, h.Error, &info);
      if (h.Ok && info.BitCount != 32) h.Ok = false, h.Error = "the colour bitmap is not 32-bit";
      break;
    }
    case skPngAlpha:
    case skPngColour:
    case skPngGrey: {
      TPngInfo info;
      h.Ok = LoadPng(h.Data, h.Picture, h.Error, &info);
      if (h.Ok && h.Kind == skPngColour && info.ColorType != pctRGB) h.Ok = false, h.Error = "the colour PNG is not RGB";
      break;
    }
    case skJpegColour:
    case skJpegGrey: {
      TJpegInfo info;
      h.Ok = LoadJpeg(h.Data, h.Picture, h.Error, &info);
      if (h.Ok && h.Kind == skJpegColour && info.Components != 3) h.Ok = false, h.Error = "the colour JPEG is not RGB";
      break;
    }
    case skNone: h.Ok = true; break;
  }
}

// The grey picture of in's alpha.
TALSGBitmap AlphaImage(const TALSGBitmap& in) {
  TALSGBitmap g;
  g.SetSize(in.Width(), in.Height());
  for (int32_t y = 0; y < in.Height(); ++y)
    for (int32_t x = 0; x < in.Width(); ++x) {
      const uint32_t a = in.Pixel(x, y) >> 24;
      // Alpha is copied into blue, green and red with full opacity: an alpha of 0x80 gives
      // 0xFF808080.
      g.SetPixel(x, y, 0xFF000000u | a << 16 | a << 8 | a);
    }
  return g;
}

}  // namespace

bool LoadArgb(std::span<const uint8_t> data, TALSGBitmap& out, std::string& error, TMultiCoreThreadManager* pool) {
  TBinaryReader r(data);
  const std::span<const uint8_t> sig = r.View(kSignatureSize);
  const uint8_t type = r.U8();
  const int32_t lenA = r.I32(), lenB = r.I32();
  // One check after all four reads covers a header that is shorter than 25 bytes.
  if (!r.Ok()) {
    error = "the container is cut short";
    return false;
  }
  if (!SameText(std::string_view(reinterpret_cast<const char*>(sig.data()), kSignatureSize),
                std::string_view(ArgbSignature, kSignatureSize))) {
    error = "not an ARGB container";
    return false;
  }
  // type is unsigned, so only the upper bound is tested; it indexes the five rows of kinds below.
  if (type > stPNG_JPEG) {
    error = "unknown save type " + std::to_string(type);
    return false;
  }
  // lenA is subtracted only after it is known to be no more than Remaining, so the unsigned
  // difference cannot wrap. For example, Remaining 100, lenA 60 and lenB 50 is refused. Bytes
  // after stream B are allowed.
  if (lenA < 0 || lenB < 0 || size_t(lenA) > r.Remaining() || size_t(lenB) > r.Remaining() - size_t(lenA)) {
    error = "stream lengths beyond the file";
    return false;
  }
  THalf a, b;
  a.Data = r.View(size_t(lenA));
  b.Data = r.View(size_t(lenB));
  // Rows are indexed by save type; the columns are stream A (colour) and stream B (alpha).
  static constexpr TStreamKind kinds[5][2] = {{skBmp32, skNone},
                                              {skPngAlpha, skNone},
                                              {skJpegColour, skJpegGrey},
                                              {skJpegColour, skPngGrey},
                                              {skPngColour, skJpegGrey}};
  a.Kind = kinds[type][0];
  b.Kind = kinds[type][1];
  // a and b live in this frame and are handed to the workers by address, so Sync must return
  // before they are read or destroyed. With no stream B, a single job goes unthreaded.
  if (pool && pool->ThreadCount() >= 2 && b.Kind != skNone) {
    pool->Add([](void* p) { DecodeHalf(*static_cast<THalf*>(p)); }, &a);
    pool->Add([](void* p) { DecodeHalf(*static_cast<THalf*>(p)); }, &b);
    pool->Start(false);
    pool->Sync();
  } else {
    DecodeHalf(a);
    DecodeHalf(b);
  }
  // The first failing half is reported, A before B.
  for (const THalf* h : {&a, &b})
    if (!h->Ok) {
      error = h->Error.empty() ? "a stream could not be decoded" : h->Error;
      return false;
    }
  TALSGBitmap picture = std::move(a.Picture);
  if (b.Kind != skNone) {
    if (b.Picture.Width() != picture.Width() || b.Picture.Height() != picture.Height()) {
      error = "the alpha image has another size";
      return false;
    }
    for (int32_t y = 0; y < picture.Height(); ++y)
      for (int32_t x = 0; x < picture.Width(); ++x)
        picture.SetPixel(x, y, (picture.Pixel(x, y) & 0xFFFFFF) | (b.Picture.Pixel(x, y) & 0xFF) << 24);
  }
  // out is assigned only here, so every failure above leaves it as it was.
  picture.MakeBorder();
  picture.AlphaCheck();
  out = std::move(picture);
  return true;
}

bool SaveArgb(const TALSGBitmap& in, TARGBSaveType type, int32_t jpegLevel, int32_t pngLevel, TBytes& out,
              std::string& error) {
  TBytes a, b;
  bool ok = false;
  switch (type) {
    case stBMP: ok = SaveBmp(in, bpf32Bit, a, error); break;
    case stPNG: ok = SavePng(in, pngLevel, psfRGBA, a, error); break;
    case stJPEG:
      // With &&, a failed first encode skips the second one, and error keeps the first reason.
      ok = SaveJpeg(in, jpegLevel, jsfColor, a, error) && SaveJpeg(AlphaImage(in), jpegLevel, jsfColor, b, error);
      break;
    case stJPEG_PNG:
      ok = SaveJpeg(in, jpegLevel, jsfColor, a, error) && SavePng(AlphaImage(in), pngLevel, psfRGB, b, error);
      break;
    case stPNG_JPEG:
      // Only stPNG_JPEG writes the alpha as a greyscale JPEG; stJPEG stores the grey image as a
      // colour JPEG.
      ok = SavePng(in, pngLevel, psfRGB, a, error) && SaveJpeg(AlphaImage(in), jpegLevel, jsfGrey, b, error);
      break;
    default: error = "unknown save type"; return false;
  }
  if (!ok) return false;
  TMemoryStream ms;
  TBinaryWriter w(ms);
  w.Bytes(ArgbSignature, kSignatureSize);
  w.U8(type);
  // The header fields are written in the order LoadArgb reads them: signature, type, then both
  // lengths before the streams.
  w.I32(int32_t(a.size()));
  w.I32(int32_t(b.size()));
  w.Bytes(a);
  w.Bytes(b);
  // Only the first Size() bytes of the stream's buffer are copied.
  out.assign(ms.Data().begin(), ms.Data().begin() + ptrdiff_t(ms.Size()));
  return true;
}

}  // namespace kel
