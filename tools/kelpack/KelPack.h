// The four kelpack commands.  Each returns the process exit status: 0 done,
// 1 failed (the reason on stderr, one line per problem).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kel::kelpack {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct TCreateOptions {
  std::filesystem::path Out;
  std::filesystem::path Dir;
  int32_t Compress = 0;  // 0 or 1
  int32_t Code = 0;      // 0 or 1
  std::optional<std::filesystem::path> KeyFile;
  bool Hash = false;     // also write the separate ".hash" index
};

// Packs every regular file under Dir, IDs being the paths relative to Dir
// with '\' separators, in sorted order.
int Create(const TCreateOptions& o);
// One line per entry: number, stored size, size, compress, code, CRC, ID.
int List(const std::filesystem::path& pack, const std::optional<std::filesystem::path>& keyFile);
// Reads every entry and checks its checksum and that it restores.
int Verify(const std::filesystem::path& pack, const std::optional<std::filesystem::path>& keyFile);
// Writes every entry below dir; IDs that would leave dir are refused.
int Extract(const std::filesystem::path& pack, const std::filesystem::path& dir,
            const std::optional<std::filesystem::path>& keyFile);

}  // namespace kel::kelpack
