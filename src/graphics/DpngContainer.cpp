/*
 * Reads and writes the DPNG container. LoadDpng has ReadLayout check every header and collect each
 * band's PNG bytes before any pixels are allocated. It then creates the full picture, decodes the
 * bands in batches, serially or as pool jobs, and copies each batch into the picture in file
 * order. Only then is the picture bordered and moved into out. SaveDpng cuts each band out of the
 * picture and encodes it as PNG, then writes the header, the band headers and the PNGs in order;
 * the second overload builds full-width bands and calls the first.
 */
#include "graphics/DpngContainer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "graphics/MultiCoreThreadManager.h"
#include "graphics/PngCodec.h"

namespace kel {

namespace {

// A band as its header describes it, checked against the image.
struct TBandHeader {
  int32_t X, Y, Width, Height;
  bool Clear;
  std::span<const uint8_t> Png;
};

// One band being decoded (possibly on a worker).
struct TBandSlot {
  const TBandHeader* Band = nullptr;
  TALSGBitmap Picture;
  std::string Error;
  bool Ok = false;
};

std::string BandText(size_t i) { return "DPNG: band " + std::to_string(i); }

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The size a PNG file declares in its IHDR chunk, which a PNG file must
// start with.  False when the bytes do not begin like a PNG file.
bool PngDeclaredSize(std::span<const uint8_t> png, uint32_t& w, uint32_t& h) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The check needs 24 bytes: the 8-byte signature, the 4-byte chunk length and the 4-byte type
  // IHDR, followed by width and height of 4 bytes each at offsets 16 and 20.
  if (png.size() < 24 || std::memcmp(png.data(), kSignature, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    return false;
  w = BigEndian32(png.data() + 16);
  h = BigEndian32(png.data() + 20);
  return true;
}

void DecodeBand(TBandSlot& s) {
  try {
    s.Ok = LoadPng(s.Band->Png, s.Picture, s.Error);
  } catch (const std::bad_alloc&) {
    s.Ok = false;
    s.Error = "out of memory";
  }
}

// Reads and checks the file header and every band header; no pixel memory
// is taken here.
bool ReadLayout(std::span<const uint8_t> data, int32_t& width, int32_t& height, std::vector<TBandHeader>& bands,
                std::string& error) {
  TBinaryReader r(data);
  const std::span<const uint8_t> sig = r.View(4);
  const int32_t version = r.I32();
  const int32_t count = r.I32();
  width = r.I32();
  height = r.I32();
  if (!r.Ok()) {
    error = "DPNG: the header is cut short";
    return false;
  }
  if (std::memcmp(sig.data(), DpngSignature, 4) != 0) {
    error = "not a DPNG container";
    return false;
  }
  if (version < 0 || version > DpngVersion) {
    error = "DPNG: unsupported version " + std::to_string(version);
    return false;
  }
  if (width < 1 || height < 1 || width > TALSGBitmap::MaxSide || height > TALSGBitmap::MaxSide ||
      int64_t(width) * height > TALSGBitmap::MaxPixels) {
    error = "DPNG: unsupported picture size " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  // The count is bounded by how many 28-byte band headers the rest of the file could hold, e.g.
  // 100 bytes left allow at most 3, so reserve below never asks for more than the file can
  // justify.
  if (count < 0 || size_t(count) > r.Remaining() / DpngBandHeaderSize) {
    error = "DPNG: band count " + std::to_string(count) + " beyond the file";
    return false;
  }
  bands.clear();
  bands.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    TBandHeader b;
    b.X = r.I32();
    b.Y = r.I32();
    b.Width = r.I32();
    b.Height = r.I32();
    const int32_t length = r.I32();
    b.Clear = r.U8() == 1;
    r.Skip(7);
    if (!r.Ok()) {
      error = BandText(size_t(i)) + ": the header is cut short";
      return false;
    }
    // The sums are made in 64 bits so that a large X or Y cannot wrap around and pass the picture
    // check.
    if (b.X < 0 || b.Y < 0 || b.Width < 1 || b.Height < 1 || int64_t(b.X) + b.Width > width ||
        int64_t(b.Y) + b.Height > height) {
      error = BandText(size_t(i)) + " (" + std::to_string(b.X) + ", " + std::to_string(b.Y) + ", " +
              std::to_string(b.Width) + " x " + std::to_string(b.Height) + ") is empty or lies outside the picture";
      return false;
    }
    if (length < 0 || size_t(length) > r.Remaining()) {
      error = BandText(size_t(i)) + ": PNG length " + std::to_string(length) + " does not fit in the file";
      return false;
    }
    b.Png = r.View(size_t(length));
    uint32_t pw = 0, ph = 0;
    if (!PngDeclaredSize(b.Png, pw, ph)) {
      error = BandText(size_t(i)) + " is not a PNG file";
      return false;
    }
    // Comparing the declared size here rejects a mismatched band before any pixel memory is taken.
    if (pw != uint32_t(b.Width) || ph != uint32_t(b.Height)) {
      error = BandText(size_t(i)) + ": the PNG is " + std::to_string(pw) + " x " + std::to_string(ph) +
              ", the band " + std::to_string(b.Width) + " x " + std::to_string(b.Height);
      return false;
    }
    bands.push_back(b);
  }
  return true;
}

}  // namespace

bool IsDpng(std::span<const uint8_t> data) {
  return data.size() >= 4 && std::memcmp(data.data(), DpngSignature, 4) == 0;
}

bool LoadDpng(std::span<const uint8_t> data, TALSGBitmap& out, std::string& error, TMultiCoreThreadManager* pool) {
  int32_t width = 0, height = 0;
  std::vector<TBandHeader> bands;
  if (!ReadLayout(data, width, height, bands, error)) return false;

  TALSGBitmap image;
  if (!image.SetSize(width, height)) {
    error = "DPNG: picture too large";
    return false;
  }
  const bool parallel = pool && pool->ThreadCount() > 1;
  // Bands are decoded in batches whose pixels together stay within the
  // picture's (at least one band each), so overlapping bands cannot make a
  // small file hold many picture-sized temporaries at once.  Each batch is
  // copied in file order before the next one starts.
  const int64_t budget = int64_t(width) * height;
  std::vector<TBandSlot> slots;
  for (size_t first = 0; first < bands.size();) {
    size_t last = first;
    int64_t pixels = 0;
    // The do-while always takes one band, then adds more while the batch's total stays within the
    // picture's pixels. E.g. in a 100 x 100 picture, bands of 100 x 40 go two to a batch, since a
    // third would make 12000 > 10000.
    do {
      pixels += int64_t(bands[last].Width) * bands[last].Height;
      ++last;
    } while (last < bands.size() && pixels + int64_t(bands[last].Width) * bands[last].Height <= budget);

    slots.clear();
    // Each batch gets fresh slots (Ok false, no error). The vector is not resized while jobs run,
    // so the slot pointers handed to the pool stay valid.
    slots.resize(last - first);
    for (size_t i = first; i < last; ++i) slots[i - first].Band = &bands[i];
    if (parallel && slots.size() > 1) {
      for (TBandSlot& s : slots) {
        // The job weight is the band's pixels in units of 1024, kept between 1 and 2^20, e.g. 100
        // x 40 gives 3.
        const int64_t weight = std::clamp<int64_t>((int64_t(s.Band->Width) * s.Band->Height) >> 10, 1, 1 << 20);
        pool->Add([](void* p) { DecodeBand(*static_cast<TBandSlot*>(p)); }, &s, int32_t(weight));
      }
      pool->Start(false);
      // The slots are read only after Sync returns.
      pool->Sync();
    } else {
      for (TBandSlot& s : slots) DecodeBand(s);
    }

    for (size_t i = first; i < last; ++i) {
      const TBandSlot& s = slots[i - first];
      const TBandHeader& b = bands[i];
      // The first failed band in file order fails the whole load; image is a local, so out keeps
      // its old contents.
      if (!s.Ok) {
        error = BandText(i) + ": " + (s.Error.empty() ? "the PNG could not be decoded" : s.Error);
        return false;
      }
      if (s.Picture.Width() != b.Width || s.Picture.Height() != b.Height) {
        error = BandText(i) + ": the PNG is not of the band's size";
        return false;
      }
      // The clear fill comes before the band's own copy, so the band's pixels land over it, while
      // the rest of those rows across the width keep DpngClearColor.
      if (b.Clear) image.StorePixels(0, b.Y, width, b.Y + b.Height, DpngClearColor);
      image.Copy(s.Picture, b.X, b.Y, 0, 0, b.Width, b.Height, 0);
    }
    first = last;
  }
  image.MakeBorder();
  image.AlphaCheck(pool);
  out = std::move(image);
  return true;
}

bool SaveDpng(const TALSGBitmap& in, std::span<const TDpngBand> bands, int32_t pngLevel, TBytes& out,
              std::string& error) {
  const int32_t w = in.Width(), h = in.Height();
  if (w <= 0 || h <= 0) {
    error = "cannot save an empty picture as DPNG";
    return false;
  }
  // The band count and each PNG length are written as int32, hence these limits.
  if (bands.size() > size_t(INT32_MAX)) {
    error = "DPNG: too many bands";
    return false;
  }
  std::vector<TBytes> pngs(bands.size());
  for (size_t i = 0; i < bands.size(); ++i) {
    const TDpngBand& b = bands[i];
    if (b.X < 0 || b.Y < 0 || b.Width < 1 || b.Height < 1 || int64_t(b.X) + b.Width > w ||
        int64_t(b.Y) + b.Height > h) {
      error = BandText(i) + " is empty or lies outside the picture";
      return false;
    }
    TALSGBitmap part;
    if (!part.SetSize(b.Width, b.Height)) {
      error = BandText(i) + " is too large";
      return false;
    }
    part.Copy(in, 0, 0, b.X, b.Y, b.X + b.Width, b.Y + b.Height, 0);
    bool opaque = true;
    // The scan stops at the first pixel whose alpha byte is not 255.
    for (int32_t y = 0; y < b.Height && opaque; ++y)
      for (int32_t x = 0; x < b.Width; ++x)
        if ((part.Pixel(x, y) >> 24) != 255) {
          opaque = false;
          break;
        }
    if (!SavePng(part, pngLevel, opaque ? psfRGB : psfRGBA, pngs[i], error)) return false;
    if (pngs[i].size() > size_t(INT32_MAX)) {
      error = BandText(i) + " is too large";
      return false;
    }
  }
  TMemoryStream ms;
  TBinaryWriter wr(ms);
  wr.Bytes(DpngSignature, 4);
  wr.I32(DpngVersion);
  wr.I32(int32_t(bands.size()));
  wr.I32(w);
  wr.I32(h);
  // Seven zero bytes pad the band header to 28: five int32 fields make 20, plus the flag byte,
  // plus these 7.
  static constexpr uint8_t kUnused[7] = {};
  for (size_t i = 0; i < bands.size(); ++i) {
    const TDpngBand& b = bands[i];
    wr.I32(b.X);
    wr.I32(b.Y);
    wr.I32(b.Width);
    wr.I32(b.Height);
    wr.I32(int32_t(pngs[i].size()));
    wr.U8(b.Clear ? 1 : 0);
    wr.Bytes(kUnused, sizeof kUnused);
    wr.Bytes(pngs[i]);
  }
  out = ms.Release();
  return true;
}

bool SaveDpng(const TALSGBitmap& in, int32_t bandHeight, int32_t pngLevel, TBytes& out, std::string& error) {
  if (bandHeight < 1) {
    error = "DPNG: the band height must be at least 1";
    return false;
  }
  std::vector<TDpngBand> bands;
  // The step is the band's own height, e.g. 250 rows with bandHeight 100 give bands at 0, 100 and
  // 200, the last 50 rows high. A picture with no rows gives no bands, and the call below then
  // fails on the empty picture.
  for (int32_t y = 0; y < in.Height(); y += std::min(bandHeight, in.Height() - y))
    bands.push_back(TDpngBand{0, y, in.Width(), std::min(bandHeight, in.Height() - y), false});
  return SaveDpng(in, bands, pngLevel, out, error);
}

}  // namespace kel
