// Shared by the fuzz targets that damage a valid saved state instead of
// building one from nothing (random bytes would rarely pass the first
// header): the input either cuts the save short or changes bytes of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/BinaryStream.h"
#include "archive/SaveEnvelope.h"
#include "graphics/ARGB8888.h"

namespace kel::fuzz {

inline void CheckSave(bool ok) {
  if (!ok) __builtin_trap();
}

// With an even first byte (cutMask bits of it clear) and at least three
// bytes, blob is cut to the length bytes 1..2 give as a fraction of it;
// otherwise every following byte triple (position hi, lo, XOR value)
// changes one byte at or after from.
inline void DamageSave(TBytes& blob, const uint8_t* data, size_t size, uint8_t cutMask = 1, size_t from = 0) {
  if (size >= 3 && (data[0] & cutMask) == 0) {
    blob.resize((size_t(data[1]) << 8 | data[2]) * blob.size() / 65536);
    return;
  }
  if (from >= blob.size()) return;
  const size_t span = blob.size() - from;
  for (size_t i = 1; i + 2 < size; i += 3) blob[from + (size_t(data[i]) << 8 | data[i + 1]) * span / 65536] ^= data[i + 2];
}

// The file of a save in an envelope that a fuzz input stands for: after a
// first byte 0xFF the rest of the input as it is, otherwise the valid file
// of the mode the second byte picks (Modes of them, made once by
// makeFile(mode)) with its payload damaged by the input and wrapped in an
// intact envelope again, so the damage reaches the parser.
template <int Modes, typename MakeFile>
TBytes EnvelopedFuzzFile(const uint8_t* data, size_t size, MakeFile makeFile) {
  static const std::array<TBytes, Modes> payloads = [&] {
    std::array<TBytes, Modes> p;
    for (int m = 0; m < Modes; ++m) {
      const TBytes file = makeFile(m);
      TBinaryReader r(file);
      std::optional<TBytes> inner = LoadEnvelope(r);
      CheckSave(inner.has_value());
      p[size_t(m)] = std::move(*inner);
    }
    return p;
  }();
  if (size > 0 && data[0] == 0xFF) return TBytes(data + 1, data + size);
  TBytes payload = payloads[size_t(size > 1 ? data[1] % Modes : 0)];
  DamageSave(payload, data, size);
  TMemoryStream src(payload), dst;
  SaveEnvelope(&src, &dst);
  return dst.Data();
}

// A PNG file of a w x h picture filled with colour c, the one game file a
// target's reader answers for (nothing when it cannot be made).
inline std::optional<TBytes> SolidPng(int32_t w, int32_t h, uint32_t c) {
  TARGB8888 pic;
  pic.SetSize(w, h, c);
  TMemoryStream png;
  std::string error;
  if (!pic.SavePngToStream(png, 1, false, error)) return std::nullopt;
  return TBytes(png.View().begin(), png.View().end());
}

// The bytes obj.SaveToStream writes.
template <class T>
TBytes SavedBytes(const T& obj) {
  TMemoryStream ss;
  TBinaryWriter w(ss);
  obj.SaveToStream(w);
  return TBytes(ss.View().begin(), ss.View().end());
}

}  // namespace kel::fuzz
