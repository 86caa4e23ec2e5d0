/*
 * Builds and parses the system data file. Building packs the variables, scrambles them under the
 * key, and writes a fixed header: the magic, the scrambled check text, the mode and reserved
 * zeros. Three length-prefixed parts follow, and the whole payload is wrapped in the envelope.
 * Parsing undoes these steps in the same order and returns the parts only after every check has
 * passed. Save and Load add only the file reading and the atomic write around these two.
 */
#include "save/SystemDataFile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/BytePairPack.h"
#include "archive/RunLengthPack.h"
#include "archive/SaveEnvelope.h"
#include "archive/Scramble.h"
#include "platform/FileIO.h"
#include "save/SaveConstants.h"
#include "save/SaveFile.h"

namespace kel {

namespace {

// Stores the reason only when the caller asked for one; std::nullopt converts to any std::optional
// return type, so every failure in Build and Parse is a single return.
std::nullopt_t Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return std::nullopt;
}

// The int32 cast is safe here only because BuildSystemDataFile has already rejected any part
// larger than 0x7FFFFFFF bytes.
void WritePart(TBinaryWriter& w, std::span<const uint8_t> part) {
  w.I32(static_cast<int32_t>(part.size()));
  w.Bytes(part);
}

// int32 length, then that many bytes; empty and failed when they are not there.
std::span<const uint8_t> ReadPart(TBinaryReader& r) {
  const int32_t n = r.I32();
  // A negative length, or one past the remaining bytes (n = 10 with 6 left), marks the reader
  // failed, so Parse can test r.Ok() once after all three parts.
  if (!r.Ok() || n < 0 || size_t(n) > r.Remaining()) {
    r.Fail();
    return {};
  }
  // A view into the payload, not a copy: Parse must copy each part before the payload goes out of
  // scope.
  return r.View(size_t(n));
}

}  // namespace

std::optional<TBytes> BuildSystemDataFile(const TSystemDataParts& parts, int32_t compress, uint32_t key,
                                          std::string* error) {
  // Modes 0 and 1 both use byte-pair packing; only mode 2 uses run-length.
  if (compress < 0 || compress > 2) return Fail(error, "unknown compression mode");
  auto packed = compress == 2 ? RunLengthPackBytes(parts.Variables) : BpePackBytes(parts.Variables);
  if (!packed) return Fail(error, "the system variables are too large to pack");
  // Scrambling comes after packing, and the size check below measures the packed, scrambled bytes,
  // because those are what is stored.
  ScrambleBlock(*packed, TScrambleDirection::sdScramble, key);
  // Each part's length is written as an int32, so anything above 0x7FFFFFFF bytes could not be
  // read back.
  for (const TBytes* p : std::array<const TBytes*, 3>{&*packed, &parts.FileLog, &parts.LabelLog}) {
    if (p->size() > 0x7FFFFFFF) return Fail(error, "the system data is too large to save");
  }

  TMemoryStream payload;
  TBinaryWriter w(payload);
  // The magic constant is copied into a zeroed 16-byte field, so a shorter constant is
  // zero-padded; Parse builds the same padded array to compare against.
  std::array<uint8_t, 16> magic{};
  std::memcpy(magic.data(), SystemDataMagic.data(), SystemDataMagic.size());
  w.Bytes(magic.data(), magic.size());
  std::array<uint8_t, SaveCheckFieldSize> check{};
  std::memcpy(check.data(), SaveCheckText.data(), SaveCheckText.size());
  // Only the text's own bytes are scrambled; the rest of the field stays zero, and Parse relies on
  // that zero to find where the text ends.
  ScrambleBlock(check.data(), SaveCheckText.size(), TScrambleDirection::sdScramble, key);
  w.Bytes(check.data(), check.size());
  w.I32(compress);
  const std::array<uint8_t, SystemDataReservedSize> reserved{};
  w.Bytes(reserved.data(), reserved.size());
  WritePart(w, *packed);
  WritePart(w, parts.FileLog);
  WritePart(w, parts.LabelLog);

  TMemoryStream file;
  // The envelope is what LoadEnvelope checks and strips on parse.
  if (!SaveEnvelope(&payload, &file)) return Fail(error, "the system data is too large to save");
  return file.Release();
}

std::optional<TSystemDataParts> ParseSystemDataFile(std::span<const uint8_t> file, uint32_t key, std::string* error) {
  TBinaryReader outer(file);
  const std::optional<TBytes> payload = LoadEnvelope(outer);
  if (!payload) return Fail(error, "not a system data file, or damaged (envelope)");
  TBinaryReader r(*payload);
  // Checking the header size up front lets the fixed-size reads below skip individual checks.
  if (r.Remaining() < SystemDataHeaderSize) return Fail(error, "damaged system data file (header)");

  std::array<uint8_t, 16> magic{};
  r.Bytes(magic.data(), magic.size());
  std::array<uint8_t, 16> expected{};
  std::memcpy(expected.data(), SystemDataMagic.data(), SystemDataMagic.size());
  if (magic != expected) return Fail(error, "not a system data file (header)");
  std::array<uint8_t, SaveCheckFieldSize> check{};
  r.Bytes(check.data(), check.size());
  // Restoring under a different key yields different bytes, so the comparison below fails with the
  // 'another key' reason.
  ScrambleBlock(check.data(), SaveCheckText.size(), TScrambleDirection::sdRestore, key);
  // The text ends at the first zero byte, or at the end of the field when there is none.
  const auto end = std::find(check.begin(), check.end(), uint8_t{0});
  if (std::string_view(reinterpret_cast<const char*>(check.data()), size_t(end - check.begin())) != SaveCheckText) {
    return Fail(error, "the system data file was written with another key");
  }
  const int32_t compress = r.I32();
  if (compress < 0 || compress > 2) return Fail(error, "unknown compression mode in the system data file");
  r.Skip(SystemDataReservedSize);

  const auto p1 = ReadPart(r);
  const auto p2 = ReadPart(r);
  const auto p3 = ReadPart(r);
  if (!r.Ok()) return Fail(error, "damaged system data file (parts)");

  // The variables are copied because ScrambleBlock restores in place, while p1 is a read-only view
  // of the payload.
  TBytes vars(p1.begin(), p1.end());
  ScrambleBlock(vars, TScrambleDirection::sdRestore, key);
  // Modes 0 and 1 both unpack as byte-pair, also accepting the legacy header.
  auto unpacked = compress == 2 ? RunLengthUnpackBytes(vars) : BpeUnpackBytes(vars, TBpeHeader::bhAllowLegacy);
  if (!unpacked) return Fail(error, "damaged system data file (system variables)");

  // The parts are filled only here, after every check has passed, so a caller never receives a
  // partly read file.
  TSystemDataParts parts;
  parts.Variables = std::move(*unpacked);
  parts.FileLog.assign(p2.begin(), p2.end());
  parts.LabelLog.assign(p3.begin(), p3.end());
  parts.Compress = compress;
  return parts;
}

bool SaveSystemDataFile(const std::filesystem::path& path, const TSystemDataParts& parts, int32_t compress,
                        uint32_t key, std::string* error) {
  const auto bytes = BuildSystemDataFile(parts, compress, key, error);
  // When building fails, no file is touched and error already holds the reason.
  return bytes && WriteSaveFile(path, *bytes, error);
}

std::optional<TSystemDataParts> LoadSystemDataFile(const std::filesystem::path& path, uint32_t key,
                                                   std::string* error) {
  const auto bytes = ReadWholeFile(path);
  if (!bytes) {
    // A read failure names the path; the parse reasons below do not.
    if (error) *error = "cannot read " + path.string();
    return std::nullopt;
  }
  return ParseSystemDataFile(*bytes, key, error);
}

}  // namespace kel
