/*
 * Reads and writes Windows bitmap files. ReadHeader checks the file and info headers and fills
 * THeader. LoadBmp then reads the colour table and sets up one TChannel decoder per mask. It
 * checks that the pixel rows fit in the data and converts them row by row into a temporary
 * picture, which is moved into out only after every row succeeded. SaveBmp writes a fixed header
 * and then bottom-up rows, either 24-bit padded or 32-bit with V4 channel masks.
 */
#include "graphics/BmpCodec.h"

#include <bit>
#include <vector>

namespace kel {

namespace {

constexpr uint16_t kSignature = 0x4D42;  // "BM"
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5,
                   kBiAlphaBitfields = 6;
constexpr uint32_t kLcsSRGB = 0x73524742;  // 'sRGB'

// One colour channel of a 16- or 32-bit pixel, given by a bit mask.
struct TChannel {
  uint32_t Mask = 0;
  int32_t Shift = 0;
  uint32_t Max = 0;  // the largest value after shifting

  // False for a mask that is not one run of bits.
  bool Set(uint32_t mask) {
    // Valid when the mask, shifted down to bit 0, is all ones. 0x03E0 gives Shift 5 and Max 31,
    // and 31 & 32 is 0; 0x0101 gives Max 0x101, and 0x101 & 0x102 is not 0. A zero mask means an
    // absent channel.
    Mask = mask;
    if (mask == 0) return true;
    Shift = std::countr_zero(mask);
    Max = mask >> Shift;
    return (Max & (Max + 1)) == 0;
  }
  // The channel's value scaled to 0..255 (0 when there is no mask), as
  // v * 255 / Max rounded down: 0 and Max map to 0 and 255 exactly, and a
  // 5-bit 4 reads 32, as other common decoders read it.
  uint32_t Get(uint32_t px) const {
    if (Mask == 0) return 0;
    const uint32_t v = (px & Mask) >> Shift;
    if (Max == 255) return v;
    // Uses 64 bits because a full 32-bit mask gives Max 0xFFFFFFFF, and that times 255 overflows
    // 32 bits. Example: a 5-bit 16 reads 4080 / 31 = 131.
    return uint32_t(uint64_t(v) * 255 / Max);
  }
};

struct THeader {
  int32_t Width = 0, Height = 0;
  bool TopDown = false;
  uint32_t BitCount = 0, Compression = 0, ColorsUsed = 0;
  uint32_t Masks[4] = {};  // red, green, blue, alpha
  bool HasMasks = false;   // BI_BITFIELDS or BI_ALPHABITFIELDS
  // Byte offset of the pixel rows from the start of the file.
  uint32_t PixelOffset = 0;
};

bool Fail(std::string& error, const char* text) {
  error = text;
  return false;
}

bool ReadHeader(TBinaryReader& r, THeader& h, std::string& error) {
  if (r.Size() < 2 || r.U16() != kSignature) return Fail(error, "not a bitmap file (no \"BM\" signature)");
  r.U32();  // file size: often wrong, not needed
  r.U32();  // reserved
  h.PixelOffset = r.U32();
  const uint32_t headerSize = r.U32();
  if (!r.Ok()) return Fail(error, "bitmap file header truncated");
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
    return Fail(error, "unsupported bitmap header size (only Windows headers of 40, 52, 56, 108, 124 bytes)");
  h.Width = r.I32();
  const int32_t height = r.I32();
  r.U16();  // planes
  h.BitCount = r.U16();
  h.Compression = r.U32();
  r.Skip(12);  // image size, resolution
  h.ColorsUsed = r.U32();
  r.U32();  // important colours
  // Reads only the masks the header holds: mask i needs 40 + 4 * (i + 1) bytes. A 52-byte header
  // gives red, green and blue, 56 or more adds alpha, and a 40-byte header gives none here.
  for (uint32_t i = 0; i < 4 && kInfoHeaderSize + 4 * (i + 1) <= headerSize; ++i) h.Masks[i] = r.U32();
  // Skips the rest of a V4 or V5 header. The colour table, or a 40-byte header's masks, starts at
  // this position.
  r.Seek(kFileHeaderSize + headerSize);
  if (!r.Ok()) return Fail(error, "bitmap info header truncated");

  switch (h.Compression) {
    case kBiRgb: break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (h.BitCount != 16 && h.BitCount != 32) return Fail(error, "bit field masks need 16 or 32 bits per pixel");
      h.HasMasks = true;
      // A plain info header is followed by the masks.
      if (headerSize == kInfoHeaderSize) {
        const uint32_t n = h.Compression == kBiAlphaBitfields ? 4 : 3;
        // Cleared so that three masks mean no alpha channel.
        h.Masks[3] = 0;
        for (uint32_t i = 0; i < n; ++i) h.Masks[i] = r.U32();
        if (!r.Ok()) return Fail(error, "bitmap bit field masks truncated");
      } else if (h.Compression == kBiBitfields && headerSize < 56) {
        h.Masks[3] = 0;
      }
      break;
    case kBiRle8:
    case kBiRle4: return Fail(error, "run-length compressed bitmaps are not supported");
    case kBiJpeg:
    case kBiPng: return Fail(error, "bitmaps holding JPEG or PNG data are not supported");
    default: return Fail(error, "unknown bitmap compression");
  }
  switch (h.BitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return Fail(error, "unsupported bits per pixel in bitmap");
  }
  if (h.Width <= 0 || height == 0) return Fail(error, "bitmap has no pixels");
  // Computed in 64 bits so that INT32_MIN negates without overflow.
  const int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
  if (h.Width > TALSGBitmap::MaxSide || rows > TALSGBitmap::MaxSide ||
      int64_t(h.Width) * rows > TALSGBitmap::MaxPixels)
    return Fail(error, "bitmap too large");
  h.Height = int32_t(rows);
  h.TopDown = height < 0;
  return true;
}

}  // namespace

bool LoadBmp(std::span<const uint8_t> data, TALSGBitmap& out, std::string& error, TBmpInfo* info) {
  TBinaryReader r(data);
  THeader h;
  if (!ReadHeader(r, h, error)) return false;

  // Colour table, right after the header (and its masks).
  std::vector<uint32_t> palette;
  if (h.BitCount <= 8) {
    const uint32_t full = 1u << h.BitCount;
    // Zero or an oversized count means a full table: an 8-bit file declaring 300 colours reads
    // 256.
    const uint32_t n = h.ColorsUsed == 0 || h.ColorsUsed > full ? full : h.ColorsUsed;
    if (size_t(n) * 4 > r.Remaining()) return Fail(error, "bitmap colour table truncated");
    // Indices past the table read opaque black.
    palette.assign(full, 0xFF000000u);
    // Each entry's fourth byte is replaced by opaque alpha.
    for (uint32_t i = 0; i < n; ++i) palette[i] = r.U32() | 0xFF000000u;
  }

  TChannel ch[4];
  if (h.HasMasks) {
    // A 16-bit pixel has only 16 bits, so a mask above them is refused.
    for (int i = 0; i < 4; ++i)
      if (!ch[i].Set(h.Masks[i]) || (h.BitCount == 16 && h.Masks[i] > 0xFFFF))
        return Fail(error, "invalid bitmap bit field mask");
  } else if (h.BitCount == 16) {
    // Plain 16-bit data is 5-5-5 with no alpha mask, so it decodes as opaque.
    ch[0].Set(0x7C00);
    ch[1].Set(0x03E0);
    ch[2].Set(0x001F);
  }

  const uint64_t rowBits = uint64_t(h.Width) * h.BitCount;
  // Rows are padded to 4 bytes: width 3 at 24 bits gives rowBits 72, stride 12 and rowBytes 9.
  const uint64_t stride = (rowBits + 31) / 32 * 4;
  const uint64_t rowBytes = (rowBits + 7) / 8;
  // Only rowBytes of the last row must exist, so its padding may be missing. Testing PixelOffset
  // first keeps data.size() - PixelOffset from wrapping.
  if (h.PixelOffset > data.size() ||
      stride * uint64_t(h.Height - 1) + rowBytes > data.size() - h.PixelOffset)
    return Fail(error, "bitmap pixel data truncated");

  TALSGBitmap tmp;
  if (!tmp.SetSize(h.Width, h.Height)) return Fail(error, "bitmap too large");
  bool alphaSeen = false;  // some 32-bit BI_RGB pixel has a non-zero fourth byte
  for (int32_t i = 0; i < h.Height; ++i) {
    r.Seek(size_t(h.PixelOffset + stride * uint64_t(i)));
    const std::span<const uint8_t> row = r.View(size_t(rowBytes));
    if (!r.Ok()) return Fail(error, "bitmap pixel data truncated");
    // Bottom-up files store the last picture row first.
    uint32_t* dst = tmp.ScanLine(h.TopDown ? i : h.Height - 1 - i);
    const uint8_t* p = row.data();
    const int32_t w = h.Width;
    switch (h.BitCount) {
      case 1:
        // Reads the most significant bit first: x = 9 reads byte 1, shift 6.
        for (int32_t x = 0; x < w; ++x) dst[x] = palette[(p[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case 4:
        for (int32_t x = 0; x < w; ++x) dst[x] = palette[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        break;
      case 8:
        // palette has 256 entries here, so every byte value indexes inside it.
        for (int32_t x = 0; x < w; ++x) dst[x] = palette[p[x]];
        break;
      case 24:
        for (int32_t x = 0; x < w; ++x, p += 3) dst[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        break;
      case 16:
      case 32:
        // For 32-bit BI_RGB the fourth byte is kept as alpha for now, and alphaSeen notes whether
        // any is non-zero.
        if (h.BitCount == 32 && !h.HasMasks) {
          for (int32_t x = 0; x < w; ++x, p += 4) {
            dst[x] = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            alphaSeen |= p[3] != 0;
          }
          break;
        }
        for (int32_t x = 0; x < w; ++x) {
          uint32_t px;
          if (h.BitCount == 16) {
            // Assembled little-endian byte by byte, whatever the host's order.
            px = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            p += 2;
          } else {
            px = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            p += 4;
          }
          const uint32_t a = ch[3].Mask ? ch[3].Get(px) : 255;
          dst[x] = a << 24 | ch[0].Get(px) << 16 | ch[1].Get(px) << 8 | ch[2].Get(px);
        }
        break;
    }
  }
  const bool plain32 = h.BitCount == 32 && !h.HasMasks;
  // When every fourth byte is zero, the bytes count as unused and the picture is made opaque.
  if (plain32 && !alphaSeen)
    for (int32_t y = 0; y < h.Height; ++y) {
      uint32_t* row = tmp.ScanLine(y);
      for (int32_t x = 0; x < h.Width; ++x) row[x] |= 0xFF000000u;
    }

  tmp.MakeBorder();
  tmp.AlphaCheck();
  out = std::move(tmp);
  if (info) {
    info->BitCount = int32_t(h.BitCount);
    // For plain 32-bit data, alpha counts as kept only when some fourth byte was non-zero; for
    // every other format, only when an alpha mask exists.
    info->HasAlpha = plain32 ? alphaSeen : ch[3].Mask != 0;
  }
  return true;
}

bool SaveBmp(const TALSGBitmap& in, TBmpPixelFormat format, TBytes& out, std::string& error) {
  const int32_t w = in.Width(), h = in.Height();
  if (w <= 0 || h <= 0) return Fail(error, "cannot save an empty picture as a bitmap");
  const bool alpha = format == bpf32Bit;
  const uint32_t headerSize = alpha ? kV4HeaderSize : kInfoHeaderSize;
  // 32-bit rows are already a multiple of 4 bytes. 24-bit rows are rounded up: width 5 gives 15 +
  // 3 = 18, masked down to 16.
  const uint32_t stride = alpha ? uint32_t(w) * 4 : (uint32_t(w) * 3 + 3) & ~3u;
  // At most MaxPixels * 4 bytes: well inside 32 bits.
  const uint32_t imageSize = stride * uint32_t(h);
  const uint32_t offset = kFileHeaderSize + headerSize;

  TMemoryStream s;
  ReserveBytes(s.Data(), size_t(offset) + imageSize);
  TBinaryWriter wr(s);
  wr.U16(kSignature);
  wr.U32(offset + imageSize);
  wr.U32(0);
  wr.U32(offset);
  wr.U32(headerSize);
  wr.I32(w);
  wr.I32(h);  // positive: bottom-up
  wr.U16(1);
  wr.U16(alpha ? 32 : 24);
  // 32 bits uses BI_BITFIELDS with the masks below, so LoadBmp keeps the alpha channel.
  wr.U32(alpha ? kBiBitfields : kBiRgb);
  wr.U32(imageSize);
  wr.I32(2835);  // 72 dots per inch
  wr.I32(2835);
  wr.U32(0);
  wr.U32(0);
  if (alpha) {
    // Red, green, blue and alpha masks, in the order ReadHeader fills Masks.
    wr.U32(0x00FF0000);
    wr.U32(0x0000FF00);
    wr.U32(0x000000FF);
    wr.U32(0xFF000000);
    wr.U32(kLcsSRGB);
    for (int i = 0; i < 9 + 3; ++i) wr.U32(0);  // end points, gamma: unused for sRGB
  }
  // Zeroed once. Each row overwrites only pixel bytes, so the 24-bit padding stays zero.
  std::vector<uint8_t> row(stride, 0);
  // Bottom-up: the last picture row is written first, matching the positive height.
  for (int32_t y = h - 1; y >= 0; --y) {
    const uint32_t* src = in.ScanLine(y);
    uint8_t* p = row.data();
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = src[x];
      *p++ = uint8_t(c);
      *p++ = uint8_t(c >> 8);
      *p++ = uint8_t(c >> 16);
      if (alpha) *p++ = uint8_t(c >> 24);
    }
    wr.Bytes(row.data(), row.size());
  }
  out = s.Release();
  return true;
}

}  // namespace kel
