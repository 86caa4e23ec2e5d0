// Fixed texts and numbers of the save files: the game save container
// (KelSaveData.h), the system data file (SystemDataFile.h) and the memory
// save stacks (KelStackSaveData.h).  Pinned by tests/save/SaveConstantsTest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kel {

// The check text stored (scrambled under the file's key) in every game save
// and system data file; exactly 32 ASCII characters.
inline constexpr std::string_view SaveCheckText = "KELBRIGHT-save-check:7Q2mZ9xLw4T";
static_assert(SaveCheckText.size() == 32);
// The check field: the scrambled text followed by 8 zero bytes.
inline constexpr size_t SaveCheckFieldSize = 40;

// Game save container header.
inline constexpr std::string_view SaveHedMagic = "KELSAVE110";
inline constexpr size_t SaveHedMagicSize = 16;
inline constexpr int32_t SaveFormatVersion = 11;
// Containers of this format version or later are refused.
inline constexpr int32_t SaveFormatVersionRefused = 12;
inline constexpr size_t ScriptSaveDataHedSize = 138;
inline constexpr size_t SaveTextCount = 8;
inline constexpr int32_t SaveThumbnailQuality = 94;

// System data file header.
inline constexpr std::string_view SystemDataMagic = "KELSYSDATA12";
inline constexpr size_t SystemDataHeaderSize = 124;
inline constexpr size_t SystemDataReservedSize = 64;

// Memory save stack record.
inline constexpr int32_t StackSaveFormatVersion = 10;
inline constexpr size_t StackSaveRecordSize = 68;
inline constexpr size_t StackSaveReservedSize = 60;

// The one backup a file write keeps of the file it replaces: name + this.
inline constexpr std::string_view SaveBackupSuffix = ".bak";

}  // namespace kel
