/*
 * Maps game names to disk paths through the borrowed TGamePath, then reads or tests the file
 * there; names that Find rejects count as missing.
 */
#include "platform/LooseFiles.h"

#include <system_error>

namespace kel {

std::optional<TBytes> TLooseFiles::LoadFile(std::u16string_view name) const {
  const auto match = FPaths.Find(name);
  if (!match) return std::nullopt;
  return ReadWholeFile(match->Path);  // refuses folders and other non-files
}

bool TLooseFiles::FileExists(std::u16string_view name) const {
  const auto match = FPaths.Find(name);
  // The error_code overload turns a stat failure into false rather than an exception.
  std::error_code ec;
  return match && std::filesystem::is_regular_file(match->Path, ec);
}

}  // namespace kel
