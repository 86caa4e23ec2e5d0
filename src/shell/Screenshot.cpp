/*
 * Encodes a 32-bit-per-pixel image as an 8-bit RGBA PNG in memory with libpng, then writes it with
 * WriteFileAtomic. libpng calls WriteToString to append its output to a string. It calls
 * OnPngError, which stores the message and longjmps back to the setjmp in SavePng, where the
 * structures are freed.
 */
#include "shell/Screenshot.h"

#include <png.h>

#include <csetjmp>

#include "platform/FileIO.h"

namespace kel {

namespace {

void WriteToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void NoFlush(png_structp) {}

// libpng reports errors by longjmp; keep the message for the caller.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  // The stored message becomes the error that SavePng reports after the longjmp.
  if (error) *error = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool SavePng(const std::filesystem::path& path, int width, int height, const std::vector<uint32_t>& pixels,
             std::string* error) {
  std::string pngError;
  // Example: a 3×2 picture needs exactly 6 pixels. Any other count, or a size that is not
  // positive, fails before libpng is touched.
  if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) {
    if (error) *error = "picture size does not match its pixels";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError, OnPngWarning);
  if (!png) {
    if (error) *error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  std::string encoded;
  std::vector<uint8_t> row(size_t(width) * 4);
  // The longjmp from OnPngError lands here with a non-zero result. An info struct that could not
  // be created takes the same cleanup path.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = pngError.empty() ? "cannot encode PNG" : pngError;
    return false;
  }
  png_set_write_fn(png, &encoded, WriteToString, NoFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint32_t* src = pixels.data() + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = src[x];
      // Pixels are 0xAARRGGBB. For example, 0x80FF0000 becomes the bytes FF 00 00 80 in R, G, B, A
      // order.
      row[size_t(x) * 4 + 0] = uint8_t(p >> 16);
      row[size_t(x) * 4 + 1] = uint8_t(p >> 8);
      row[size_t(x) * 4 + 2] = uint8_t(p);
      row[size_t(x) * 4 + 3] = uint8_t(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The file at path is written only after the whole PNG has been encoded into memory.
  return WriteFileAtomic(path, encoded, error);
}

}  // namespace kel
