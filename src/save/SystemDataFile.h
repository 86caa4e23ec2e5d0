// The system data file ("SystemData.dat"): the data that outlives one
// play-through, as three byte blobs the caller makes and consumes (the
// system variables, the file log's table, the label log's table).
//
// The file is an envelope (archive/SaveEnvelope.h) around:
//   0    16   "KELSYSDATA12", zero-filled
//   16   40   the check text (SaveConstants.h) scrambled under the system
//             key, then 8 zero bytes
//   56   i32  the compression mode it was written with (0, 1 or 2)
//   60   64   zero
//   124  i32 n1, n1 bytes: the variables, packed (modes 0 and 1 byte-pair,
//             mode 2 run-length), then scrambled under the system key
//   ...  i32 n2, n2 bytes: the file log's table, stored as given
//   ...  i32 n3, n3 bytes: the label log's table, stored as given
// (the tables are hash-table files the log writes with the same mode).
//
// Parsing checks everything first and returns the parts only when the whole
// file is sound.  Loading the system data must therefore parse first and
// clear and replace the system variables and the logs only after the parse
// succeeded: a damaged, cut-short or foreign file then changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "archive/BinaryStream.h"

namespace kel {

struct TSystemDataParts {
  TBytes Variables;  // the system variables as written by their owner
  TBytes FileLog;    // the file log's table file
  TBytes LabelLog;   // the label log's table file
  int32_t Compress = 2;  // the mode the file was written with (on parse)
};

// The whole file (envelope included); nullopt for a mode outside 0..2 or
// parts too large to store, with the reason in error.
std::optional<TBytes> BuildSystemDataFile(const TSystemDataParts& parts, int32_t compress, uint32_t systemCodeKey,
                                          std::string* error = nullptr);
// nullopt, with the reason in error, unless the whole file is sound.
std::optional<TSystemDataParts> ParseSystemDataFile(std::span<const uint8_t> file, uint32_t systemCodeKey,
                                                    std::string* error = nullptr);

// The same on a file; saving goes through WriteSaveFile (atomic, one
// backup kept as name + ".bak").
bool SaveSystemDataFile(const std::filesystem::path& path, const TSystemDataParts& parts, int32_t compress,
                        uint32_t systemCodeKey, std::string* error = nullptr);
std::optional<TSystemDataParts> LoadSystemDataFile(const std::filesystem::path& path, uint32_t systemCodeKey,
                                                   std::string* error = nullptr);

}  // namespace kel
