#include "graphics/PngCodec.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kel {

namespace {

// libpng reports errors by longjmp.  Every function that calls into libpng
// and may be jumped out of (the ones below holding setjmp) has only plain
// locals; the C++ objects (pixel buffers, results) live in the callers.

// The largest ancillary chunk (text, colour profile ...) inflated.
constexpr png_alloc_size_t kChunkMallocMax = 8000000;

struct TPngIo {
  const uint8_t* Data = nullptr;
  size_t Size = 0, Pos = 0;  // reading
  size_t MaxAlloc = 0;       // reading: the largest block libpng may take
  TBytes* Out = nullptr;     // writing
  char Message[256] = {};
};

void OnError(png_structp png, png_const_charp message) {
  auto* io = static_cast<TPngIo*>(png_get_error_ptr(png));
  if (io && io->Message[0] == 0) std::snprintf(io->Message, sizeof io->Message, "%s", message ? message : "?");
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng allocates an ancillary chunk's whole declared length before it
// reads the chunk, and some builds do not apply the chunk limit there: a
// 100-byte file could ask for 2 GB.  No chunk can be longer than the file,
// and everything else libpng allocates itself (rows, inflated text and
// profiles) is far below kChunkMallocMax, so larger requests are refused.
png_voidp OnMalloc(png_structp png, png_alloc_size_t size) {
  auto* io = static_cast<TPngIo*>(png_get_mem_ptr(png));
  if (io && io->MaxAlloc && size > io->MaxAlloc) return nullptr;
  return std::malloc(size);
}

void OnFree(png_structp, png_voidp p) { std::free(p); }

void ReadData(png_structp png, png_bytep dst, size_t n) {
  auto* io = static_cast<TPngIo*>(png_get_io_ptr(png));
  if (n > io->Size - io->Pos) png_error(png, "file truncated");
  std::memcpy(dst, io->Data + io->Pos, n);
  io->Pos += n;
}

void WriteData(png_structp png, png_bytep src, size_t n) {
  auto* io = static_cast<TPngIo*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    io->Out->insert(io->Out->end(), src, src + n);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) png_error(png, "out of memory");
}

void FlushData(png_structp) {}

struct THeaderResult {
  png_uint_32 Width, Height;
  int BitDepth, ColorType;
  bool Transparency;
};

// Reads up to the first image data and sets the transforms that give
// 8-bit B, G, R, A.  False after a libpng error.
bool ReadHeader(png_structp png, png_infop info, THeaderResult* res) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, TALSGBitmap::MaxSide, TALSGBitmap::MaxSide);
  png_set_chunk_malloc_max(png, kChunkMallocMax);
  png_read_info(png, info);
  int interlace = 0;
  png_get_IHDR(png, info, &res->Width, &res->Height, &res->BitDepth, &res->ColorType, &interlace, nullptr, nullptr);
  res->Transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (res->BitDepth == 16) png_set_strip_16(png);
  if (res->ColorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (res->ColorType == PNG_COLOR_TYPE_GRAY && res->BitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (res->Transparency) png_set_tRNS_to_alpha(png);
  if (res->ColorType == PNG_COLOR_TYPE_GRAY || res->ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(res->ColorType & PNG_COLOR_MASK_ALPHA) && !res->Transparency) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(res->Width) * 4) png_error(png, "unexpected row layout");
  return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

bool WriteAll(png_structp png, png_infop info, png_uint_32 w, png_uint_32 h, int colorType, int level,
              png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, w, h, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

std::string MessageOf(const TPngIo& io, const char* fallback) {
  return std::string("PNG: ") + (io.Message[0] ? io.Message : fallback);
}

}  // namespace

bool LoadPng(std::span<const uint8_t> data, TALSGBitmap& out, std::string& error, TPngInfo* info) {
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  TPngIo io;
  io.Data = data.data();
  io.Size = data.size();
  io.MaxAlloc = data.size() + 2 * kChunkMallocMax;
  png_structp png =
      png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning, &io, OnMalloc, OnFree);
  png_infop pinfo = png ? png_create_info_struct(png) : nullptr;
  if (!pinfo) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "PNG: out of memory";
    return false;
  }
  png_set_read_fn(png, &io, ReadData);

  bool ok = false;
  THeaderResult h{};
  TALSGBitmap tmp;
  std::vector<png_bytep> rows;
  if (!ReadHeader(png, pinfo, &h)) {
    error = MessageOf(io, "damaged header");
  } else if (h.Width == 0 || h.Height == 0 || h.Width > uint32_t(TALSGBitmap::MaxSide) ||
             h.Height > uint32_t(TALSGBitmap::MaxSide) ||
             int64_t(h.Width) * int64_t(h.Height) > TALSGBitmap::MaxPixels ||
             !tmp.SetSize(int32_t(h.Width), int32_t(h.Height))) {
    error = "PNG picture too large";
  } else {
    // Rows decode straight into the picture (B, G, R, A = 0xAARRGGBB).
    rows.resize(h.Height);
    for (uint32_t y = 0; y < h.Height; ++y) rows[y] = reinterpret_cast<png_bytep>(tmp.ScanLine(int32_t(y)));
    ok = ReadRows(png, pinfo, rows.data());
    if (!ok) error = MessageOf(io, "damaged image data");
  }
  png_destroy_read_struct(&png, &pinfo, nullptr);
  if (!ok) return false;

  tmp.MakeBorder();
  tmp.AlphaCheck();
  out = std::move(tmp);
  if (info) {
    info->ColorType = TPngColorType(h.ColorType);
    info->BitDepth = h.BitDepth;
    info->Transparency = h.Transparency;
  }
  return true;
}

bool SavePng(const TALSGBitmap& in, int32_t level, TPngSaveFormat format, TBytes& out, std::string& error) {
  const int32_t w = in.Width(), h = in.Height();
  if (w <= 0 || h <= 0) {
    error = "cannot save an empty picture as PNG";
    return false;
  }
  const int channels = format == psfRGBA ? 4 : format == psfRGB ? 3 : 1;
  const int colorType = format == psfRGBA ? PNG_COLOR_TYPE_RGBA : format == psfRGB ? PNG_COLOR_TYPE_RGB
                                                                                   : PNG_COLOR_TYPE_GRAY;
  const size_t rowBytes = size_t(w) * size_t(channels);
  std::vector<uint8_t> pixels(rowBytes * size_t(h));
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* src = in.ScanLine(y);
    uint8_t* p = pixels.data() + rowBytes * size_t(y);
    rows[size_t(y)] = p;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = src[x];
      const uint32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
      if (channels == 1) {
        *p++ = uint8_t((r * 19595 + g * 38470 + b * 7471 + 32768) >> 16);
        continue;
      }
      *p++ = uint8_t(r);
      *p++ = uint8_t(g);
      *p++ = uint8_t(b);
      if (channels == 4) *p++ = uint8_t(c >> 24);
    }
  }

  TBytes result;
  TPngIo io;
  io.Out = &result;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
  png_infop pinfo = png ? png_create_info_struct(png) : nullptr;
  if (!pinfo) {
    png_destroy_write_struct(&png, nullptr);
    error = "PNG: out of memory";
    return false;
  }
  png_set_write_fn(png, &io, WriteData, FlushData);
  const bool ok = WriteAll(png, pinfo, png_uint_32(w), png_uint_32(h), colorType, std::clamp(level, 0, 9),
                           rows.data());
  png_destroy_write_struct(&png, &pinfo);
  if (!ok) {
    error = MessageOf(io, "cannot write");
    return false;
  }
  out = std::move(result);
  return true;
}

}  // namespace kel
