#include "graphics/JpegCodec.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <vector>

namespace kel {

namespace {

// libjpeg reports errors through error_exit, which must not return: ours
// keeps the message and longjmps back to the setjmp of the function that
// called into libjpeg.  Those functions (below, holding setjmp) have only
// plain locals; the C++ objects live in their callers.
struct TJpegError {
  jpeg_error_mgr Pub;
  jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  bool Truncated;  // the data ended early (libjpeg then pads with grey)
};

void OnErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<TJpegError*>(cinfo->err);
  cinfo->err->format_message(cinfo, e->Message);
  longjmp(e->Jump, 1);
}

void OnEmitMessage(j_common_ptr cinfo, int level) {
  // Warnings (level -1) are counted by libjpeg; only an early end matters.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<TJpegError*>(cinfo->err)->Truncated = true;
}

void OnOutputMessage(j_common_ptr) {}

void InitError(TJpegError& e) {
  jpeg_std_error(&e.Pub);
  e.Pub.error_exit = OnErrorExit;
  e.Pub.emit_message = OnEmitMessage;
  e.Pub.output_message = OnOutputMessage;
  e.Message[0] = 0;
  e.Truncated = false;
}

enum THeaderStatus { hsOk, hsError, hsCmyk, hsTooLarge };

THeaderStatus ReadHeader(jpeg_decompress_struct* cinfo, TJpegError* err, const uint8_t* data, size_t size) {
  if (setjmp(err->Jump)) return hsError;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) return hsCmyk;
  if (cinfo->image_width > uint32_t(TALSGBitmap::MaxSide) || cinfo->image_height > uint32_t(TALSGBitmap::MaxSide) ||
      int64_t(cinfo->image_width) * int64_t(cinfo->image_height) > TALSGBitmap::MaxPixels)
    return hsTooLarge;
  cinfo->out_color_space = cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_BGRA;
  jpeg_start_decompress(cinfo);
  return hsOk;
}

// Rows straight into the picture (B, G, R, A = 0xAARRGGBB); a grey row is
// read into grey and spread.
bool ReadRows(jpeg_decompress_struct* cinfo, TJpegError* err, JSAMPROW* rows, JSAMPROW grey) {
  if (setjmp(err->Jump)) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    // The rest would only be grey filler: stop at once.
    if (err->Truncated) return false;
    JSAMPROW row = rows[cinfo->output_scanline];
    if (grey) {
      if (jpeg_read_scanlines(cinfo, &grey, 1) != 1) return false;
      auto* dst = reinterpret_cast<uint32_t*>(row);
      for (JDIMENSION x = 0; x < cinfo->output_width; ++x) dst[x] = 0xFF000000u | 0x010101u * grey[x];
    } else if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
      return false;
    }
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

bool WriteAll(jpeg_compress_struct* cinfo, TJpegError* err, unsigned char** buffer, unsigned long* size,
              JDIMENSION w, JDIMENSION h, bool grey, int quality, JSAMPROW* rows) {
  if (setjmp(err->Jump)) return false;
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, buffer, size);
  cinfo->image_width = w;
  cinfo->image_height = h;
  cinfo->input_components = grey ? 1 : 4;
  cinfo->in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) jpeg_write_scanlines(cinfo, &rows[cinfo->next_scanline], 1);
  jpeg_finish_compress(cinfo);
  return true;
}

std::string MessageOf(const TJpegError& e, const char* fallback) {
  return std::string("JPEG: ") + (e.Message[0] ? e.Message : fallback);
}

}  // namespace

bool LoadJpeg(std::span<const uint8_t> data, TALSGBitmap& out, std::string& error, TJpegInfo* info) {
  if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8) {
    error = "not a JPEG file";
    return false;
  }
  jpeg_decompress_struct cinfo{};
  TJpegError err;
  InitError(err);
  cinfo.err = &err.Pub;

  bool ok = false;
  int32_t components = 0;
  TALSGBitmap tmp;
  switch (ReadHeader(&cinfo, &err, data.data(), data.size())) {
    case hsError: error = MessageOf(err, "damaged header"); break;
    case hsCmyk: error = "CMYK JPEG pictures are not supported"; break;
    case hsTooLarge: error = "JPEG picture too large"; break;
    case hsOk: {
      components = cinfo.num_components;
      // A progressive file has been read to its end already.
      if (err.Truncated) {
        error = "JPEG: file truncated";
        break;
      }
      if (cinfo.output_width == 0 || cinfo.output_height == 0 ||
          !tmp.SetSize(int32_t(cinfo.output_width), int32_t(cinfo.output_height))) {
        error = "JPEG picture too large";
        break;
      }
      std::vector<JSAMPROW> rows(cinfo.output_height);
      for (JDIMENSION y = 0; y < cinfo.output_height; ++y)
        rows[y] = reinterpret_cast<JSAMPROW>(tmp.ScanLine(int32_t(y)));
      std::vector<JSAMPLE> grey(components == 1 ? cinfo.output_width : 0);
      ok = ReadRows(&cinfo, &err, rows.data(), grey.empty() ? nullptr : grey.data()) && !err.Truncated;
      if (err.Truncated) error = "JPEG: file truncated";
      else if (!ok) error = MessageOf(err, "damaged image data");
      break;
    }
  }
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return false;

  tmp.MakeBorder();
  tmp.AlphaCheck();
  out = std::move(tmp);
  if (info) info->Components = components;
  return true;
}

bool SaveJpeg(const TALSGBitmap& in, int32_t quality, TJpegSaveFormat format, TBytes& out, std::string& error) {
  const int32_t w = in.Width(), h = in.Height();
  if (w <= 0 || h <= 0) {
    error = "cannot save an empty picture as JPEG";
    return false;
  }
  const bool grey = format == jsfGrey;
  // Colour rows are read in place (libjpeg does not write to them); grey
  // rows are converted first.
  std::vector<uint8_t> greyPixels(grey ? size_t(w) * size_t(h) : 0);
  std::vector<JSAMPROW> rows(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* src = in.ScanLine(y);
    if (!grey) {
      rows[size_t(y)] = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(src));
      continue;
    }
    uint8_t* p = greyPixels.data() + size_t(w) * size_t(y);
    rows[size_t(y)] = p;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = src[x];
      p[x] = uint8_t((((c >> 16) & 255) * 19595 + ((c >> 8) & 255) * 38470 + (c & 255) * 7471 + 32768) >> 16);
    }
  }

  jpeg_compress_struct cinfo{};
  TJpegError err;
  InitError(err);
  cinfo.err = &err.Pub;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = WriteAll(&cinfo, &err, &buffer, &size, JDIMENSION(w), JDIMENSION(h), grey,
                           std::clamp(quality, 1, 100), rows.data());
  jpeg_destroy_compress(&cinfo);
  if (ok) out.assign(buffer, buffer + size);
  else error = MessageOf(err, "cannot write");
  std::free(buffer);
  return ok;
}

}  // namespace kel
