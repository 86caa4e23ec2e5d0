/*
 * Computes SHA-256 incrementally. Init sets the state, and Load may be called any number of times,
 * keeping an unfinished 64-byte block in m_aBlock with its fill count in m_nNumChr. Final pads and
 * processes the last one or two blocks, and GetDigest formats the eight state words. The running
 * byte count feeds the length field at the end. After Final, Load fails and a second Final does
 * nothing. Sha256Digest runs the load, final and digest steps for one buffer.
 */
#include "archive/Sha256.h"

#include <algorithm>
#include <cstring>

namespace kel {

namespace {

// These are the initial hash values of the SHA-256 standard, and the next table holds its round
// constants.
constexpr TSHA256Table kInitialHash = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Every call passes n between 2 and 25, and n must stay between 1 and 31 because a shift by 32 is
// undefined.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadBigEndian(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

void TSha256::Init() {
  m_dwH = kInitialHash;
  m_qwNumBytes = 0;
  m_nNumChr = 0;
  m_bFinal = false;
}

// One round; the eight working variables rotate by renaming instead of
// moving, so eight rounds in a row leave them where they started.
#define KEL_SHA256_ROUND(a, b, c, d, e, f, g, h, k, w)                                   \
  do {                                                                                 \
    const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + (k) + (w); \
    const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));     \
    d += t1;                                                                           \
    h = t1 + t2;                                                                       \
  } while (0)

void TSha256::ProcessBlocks(const uint8_t* data, size_t blocks) {
  uint32_t w[64];
  for (; blocks > 0; --blocks, data += 64) {
    // The first 16 message words are read big-endian, and the other 48 are expanded from them.
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(data + 4 * t);
    for (int t = 16; t < 64; ++t) {
      const uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = m_dwH[0], b = m_dwH[1], c = m_dwH[2], d = m_dwH[3];
    uint32_t e = m_dwH[4], f = m_dwH[5], g = m_dwH[6], h = m_dwH[7];
    for (int t = 0; t < 64; t += 8) {
      KEL_SHA256_ROUND(a, b, c, d, e, f, g, h, kRoundConstants[t + 0], w[t + 0]);
      KEL_SHA256_ROUND(h, a, b, c, d, e, f, g, kRoundConstants[t + 1], w[t + 1]);
      KEL_SHA256_ROUND(g, h, a, b, c, d, e, f, kRoundConstants[t + 2], w[t + 2]);
      KEL_SHA256_ROUND(f, g, h, a, b, c, d, e, kRoundConstants[t + 3], w[t + 3]);
      KEL_SHA256_ROUND(e, f, g, h, a, b, c, d, kRoundConstants[t + 4], w[t + 4]);
      KEL_SHA256_ROUND(d, e, f, g, h, a, b, c, kRoundConstants[t + 5], w[t + 5]);
      KEL_SHA256_ROUND(c, d, e, f, g, h, a, b, kRoundConstants[t + 6], w[t + 6]);
      KEL_SHA256_ROUND(b, c, d, e, f, g, h, a, kRoundConstants[t + 7], w[t + 7]);
    }
    // The block's result is added to the state it began with.
    m_dwH[0] += a;
    m_dwH[1] += b;
    m_dwH[2] += c;
    m_dwH[3] += d;
    m_dwH[4] += e;
    m_dwH[5] += f;
    m_dwH[6] += g;
    m_dwH[7] += h;
  }
}

#undef KEL_SHA256_ROUND

bool TSha256::Load(const void* buffer, size_t size) {
  // Input is refused after Final, since the padding is already in the state.
  if (m_bFinal || (buffer == nullptr && size > 0)) return false;
  if (size == 0) return true;
  const auto* p = static_cast<const uint8_t*>(buffer);
  m_qwNumBytes += size;
  // A partly filled block is topped up first; if the input runs out before 64 bytes, it stays
  // buffered.
  if (m_nNumChr > 0) {
    const size_t take = std::min(size, m_aBlock.size() - m_nNumChr);
    std::memcpy(m_aBlock.data() + m_nNumChr, p, take);
    m_nNumChr += take;
    p += take;
    size -= take;
    if (m_nNumChr < m_aBlock.size()) return true;
    ProcessBlocks(m_aBlock.data(), 1);
    m_nNumChr = 0;
  }
  // Whole blocks are hashed straight from the input without copying. At most 63 bytes remain, and
  // the buffer is empty here, so they go to its start.
  const size_t blocks = size / 64;
  ProcessBlocks(p, blocks);
  p += blocks * 64;
  size -= blocks * 64;
  if (size > 0) {
    std::memcpy(m_aBlock.data(), p, size);
    m_nNumChr = size;
  }
  return true;
}

void TSha256::Final() {
  if (m_bFinal) return;
  // The byte count times 8, taken modulo 2^64.
  const uint64_t bits = m_qwNumBytes * 8;
  m_aBlock[m_nNumChr++] = 0x80;
  // Example: with 56 bytes buffered, the marker makes 57 and leaves no room for the 8-byte length,
  // so this block is zero-filled and hashed and the length goes into a fresh one. With 55
  // buffered, the marker makes 56 and everything fits.
  if (m_nNumChr > 56) {
    std::memset(m_aBlock.data() + m_nNumChr, 0, 64 - m_nNumChr);
    ProcessBlocks(m_aBlock.data(), 1);
    m_nNumChr = 0;
  }
  std::memset(m_aBlock.data() + m_nNumChr, 0, 56 - m_nNumChr);
  // The bit count is stored big-endian in the last 8 bytes.
  for (int k = 0; k < 8; ++k) m_aBlock[56 + k] = uint8_t(bits >> (56 - 8 * k));
  ProcessBlocks(m_aBlock.data(), 1);
  m_nNumChr = 0;
  m_bFinal = true;
}

std::u16string TSha256::GetDigest() const {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string digest;
  digest.reserve(64);
  for (const uint32_t word : m_dwH)
    for (int shift = 28; shift >= 0; shift -= 4) digest += kHex[(word >> shift) & 0xF];
  return digest;
}

std::u16string Sha256Digest(const void* buffer, size_t size) {
  TSha256 sha;
  sha.Load(buffer, size);
  sha.Final();
  return sha.GetDigest();
}

}  // namespace kel
