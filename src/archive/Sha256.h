// TSha256: SHA-256 (FIPS 180-4) over bytes fed in any number of pieces.
//
// Used for the executable's hash in the version report, the pixel hash of
// pictures and the script host's text and file hashes.  The digest is the
// eight state words as 64 upper-case hexadecimal digits, word 0 first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kel {

// The eight state words (32 bytes).
using TSHA256Table = std::array<uint32_t, 8>;

class TSha256 {
 public:
  TSha256() { Init(); }

  // Starts a new message: initial hash values, nothing hashed yet.
  void Init();
  // Feeds bytes.  False (and nothing hashed) for a missing buffer, and after
  // Final until the next Init: appending to a finished message would give a
  // wrong digest.
  bool Load(const void* buffer, size_t size);
  bool Load(std::span<const uint8_t> bytes) { return Load(bytes.data(), bytes.size()); }
  // Pads and processes the last block.  A second call does nothing.
  void Final();

  // The state as 64 upper-case hexadecimal digits (the digest after Final).
  std::u16string GetDigest() const;
  TSHA256Table GetTable() const { return m_dwH; }

 private:
  void ProcessBlocks(const uint8_t* data, size_t blocks);

  TSHA256Table m_dwH{};
  uint64_t m_qwNumBytes = 0;  // message length so far, in bytes
  std::array<uint8_t, 64> m_aBlock{};
  size_t m_nNumChr = 0;  // bytes waiting in m_aBlock
  bool m_bFinal = false;
};

// The digest of one block of memory.
std::u16string Sha256Digest(const void* buffer, size_t size);
inline std::u16string Sha256Digest(std::span<const uint8_t> bytes) { return Sha256Digest(bytes.data(), bytes.size()); }

}  // namespace kel
