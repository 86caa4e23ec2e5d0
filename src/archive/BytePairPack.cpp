// Byte-pair packing and unpacking.
//
//   Packer    Gage's byte-pair encoding: 8192-byte blocks of at most 200
//             distinct byte values, an 8192-slot pair-count hash table,
//             replacement threshold 3.
//   Unpacker  validates each block's pair table (no code past 255, no
//             cycles), sizes every block before writing it, and expands
//             codes of up to 16 bytes from a per-block table with one
//             fixed-size copy each.
#include "archive/BytePairPack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "archive/LittleEndian.h"

namespace kel {

namespace {

inline void PutLE32(TBytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// ================================================================ packer

constexpr size_t HashSize = 8192;
constexpr int MaxChars = 200;
constexpr int Threshold = 3;
constexpr size_t SlotWords = HashSize / 64;

class TBpePacker {
 public:
  explicit TBpePacker(std::span<const uint8_t> source) : FSource(source) {}

  TBytes Run() {
    TBytes out;
    out.reserve(FSource.size() + FSource.size() / 8 + 64);
    PutLE32(out, BpeMagic);
    PutLE32(out, BpeFlag16BitLengths);
    PutLE32(out, static_cast<uint32_t>(FSource.size()));
    while (FNext < FSource.size()) {
      const size_t start = FNext;
      bool plain = !ReadBlock();
      if (!plain) plain = !CompressBlock();
      if (plain)
        WritePlainBlock(out, FSource.subspan(start, FNext - start));
      else
        WriteBlock(out);
    }
    return out;
  }

 private:
  // --- the pair-count hash table ----------------------------------------
  // A slot is found by probing forward from (left xor (right shl 5)) until it
  // holds the pair or its counter is 0.  Counters never return to 0, so the
  // table can fill up during compression: after HashSize probes the lookup
  // gives up (-1) and the block is stored plain.
  int Lookup(uint8_t a, uint8_t b) {
    size_t index = (a ^ (size_t{b} << 5)) & (HashSize - 1);
    for (size_t probes = 0; probes < HashSize; ++probes) {
      if ((FLeft[index] == a && FRight[index] == b) || FCount[index] == 0) {
        FLeft[index] = a;
        FRight[index] = b;
        return static_cast<int>(index);
      }
      index = (index + 1) & (HashSize - 1);
    }
    return -1;
  }

  // Counter updates keep FHot, the set of slots whose counter is at least
  // the threshold: only those can be chosen, so the search visits them alone.
  void SetCount(int index, uint8_t v) {
    const bool wasHot = FCount[index] >= Threshold, isHot = v >= Threshold;
    FCount[index] = v;
    if (wasHot != isHot) FHot[index / 64] ^= uint64_t{1} << (index % 64);
  }
  bool Increment(uint8_t a, uint8_t b) {
    const int index = Lookup(a, b);
    if (index < 0) return false;
    if (FCount[index] < 255) SetCount(index, FCount[index] + 1);
    return true;
  }
  bool Decrement(uint8_t a, uint8_t b) {
    const int index = Lookup(a, b);
    if (index < 0) return false;
    if (FCount[index] > 1) SetCount(index, FCount[index] - 1);
    return true;
  }

  // --- one block ----------------------------------------------------------
  // Reads input until the block holds BpeBlockSize bytes or MaxChars distinct
  // values, counting adjacent pairs.  False when the table filled (never in
  // practice: a block has fewer pairs than slots).
  bool ReadBlock() {
    FCount.fill(0);
    FHot.fill(0);
    FPresent.fill(false);
    for (int c = 0; c < 256; ++c) {
      FLeftCode[c] = static_cast<uint8_t>(c);
      FRightCode[c] = 0;
    }
    FSize = 0;
    int used = 0;
    bool ok = true;
    while (FSize < BpeBlockSize && used < MaxChars && FNext < FSource.size()) {
      const uint8_t c = FSource[FNext++];
      if (FSize > 0 && ok) ok = Increment(FBuffer[FSize - 1], c);
      FBuffer[FSize++] = c;
      if (!FPresent[c]) {
        FPresent[c] = true;
        ++used;
      }
    }
    return ok;
  }

  // The first slot, in slot order, with the highest counter above 2; -1 when
  // no counter reaches the threshold.
  int BestPair() const {
    int best = Threshold - 1, bestIndex = -1;
    for (size_t w = 0; w < SlotWords; ++w) {
      for (uint64_t bits = FHot[w]; bits; bits &= bits - 1) {
        const int index = static_cast<int>(w * 64 + std::countr_zero(bits));
        if (FCount[index] > best) {
          best = FCount[index];
          bestIndex = index;
        }
      }
    }
    return bestIndex;
  }

  // Replaces pairs by unused codes until no code is free or no pair occurs
  // three times.  False when the hash table filled (store the block plain).
  bool CompressBlock() {
    int code = 256;
    for (;;) {
      for (--code; code >= 0; --code)
        if (FLeftCode[code] == code && !FPresent[code]) break;
      if (code < 0) return true;
      const int best = BestPair();
      if (best < 0) return true;
      const uint8_t lch = FLeft[best], rch = FRight[best];
      const auto cd = static_cast<uint8_t>(code);

      const size_t oldSize = FSize - 1;
      size_t w = 0, r = 0;
      for (; r < oldSize; ++r) {
        if (FBuffer[r] == lch && FBuffer[r + 1] == rch) {
          if (r > 0) {
            if (!Decrement(FBuffer[w - 1], lch) || !Increment(FBuffer[w - 1], cd)) return false;
          }
          if (r < oldSize - 1) {
            if (!Decrement(rch, FBuffer[r + 2]) || !Increment(cd, FBuffer[r + 2])) return false;
          }
          FBuffer[w++] = cd;
          ++r;
          --FSize;
        } else {
          FBuffer[w++] = FBuffer[r];
        }
      }
      if (r == oldSize) FBuffer[w] = FBuffer[r];

      FLeftCode[code] = lch;
      FRightCode[code] = rch;
      const int index = Lookup(lch, rch);
      if (index < 0) return false;
      SetCount(index, 1);
    }
  }

  // The pair table in run format, the 16-bit block length and the bytes.
  void WriteBlock(TBytes& out) const {
    int c = 0;
    while (c < 256) {
      int len;
      if (c == FLeftCode[c]) {
        len = 1;
        ++c;
        while (len < 127 && c < 256 && c == FLeftCode[c]) {
          ++len;
          ++c;
        }
        out.push_back(static_cast<uint8_t>(len + 127));
        len = 0;
        if (c == 256) break;
      } else {
        len = 0;
        ++c;
        while ((len < 127 && c < 256 && c != FLeftCode[c]) || (len < 125 && c < 254 && c + 1 != FLeftCode[c + 1])) {
          ++len;
          ++c;
        }
        out.push_back(static_cast<uint8_t>(len));
        c -= len + 1;
      }
      for (int i = 0; i <= len; ++i, ++c) {
        out.push_back(FLeftCode[c]);
        if (c != FLeftCode[c]) out.push_back(FRightCode[c]);
      }
    }
    out.push_back(static_cast<uint8_t>(FSize & 0xFF));
    out.push_back(static_cast<uint8_t>(FSize >> 8));
    out.insert(out.end(), FBuffer.begin(), FBuffer.begin() + static_cast<ptrdiff_t>(FSize));
  }

  // The identity pair table (every code stands for itself) and the bytes.
  static void WritePlainBlock(TBytes& out, std::span<const uint8_t> bytes) {
    static constexpr uint8_t Identity[] = {127 + 127, 127, 127 + 127, 255};
    out.insert(out.end(), std::begin(Identity), std::end(Identity));
    out.push_back(static_cast<uint8_t>(bytes.size() & 0xFF));
    out.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }

  std::span<const uint8_t> FSource;
  size_t FNext = 0;

  std::array<uint8_t, BpeBlockSize> FBuffer{};
  size_t FSize = 0;
  std::array<uint8_t, 256> FLeftCode{}, FRightCode{};
  std::array<bool, 256> FPresent{};
  std::array<uint8_t, HashSize> FLeft{}, FRight{}, FCount{};
  std::array<uint64_t, SlotWords> FHot{};
};

// ================================================================ unpacker

// Codes expanding to at most this many bytes are copied from a table.
constexpr size_t ShortExpansion = 16;
// Output slack so that a short expansion is always one fixed-size copy.
constexpr size_t Slack = ShortExpansion;
// Expansion lengths saturate here (far above any valid size).
constexpr uint64_t LengthCap = uint64_t{1} << 40;

class TBpeUnpacker {
 public:
  TBpeUnpacker() {
    for (int c = 0; c < 256; ++c) {
      FLeftCode[c] = static_cast<uint8_t>(c);
      FLength[c] = 1;
      FShort[c].fill(0);
      FShort[c][0] = static_cast<uint8_t>(c);
    }
  }

  // Unpacks into out, reusing its memory; false on failure (out is then
  // left with unspecified contents).
  bool Run(std::span<const uint8_t> src, TBpeHeader header, TBytes& out) {
    const uint8_t* p = src.data();
    const size_t n = src.size();
    size_t pos;
    uint32_t flags, size;
    if (n >= 4 && LoadLE32(p) == BpeMagic) {
      if (n < BpeHeaderSize) return false;
      flags = LoadLE32(p + 4);
      size = LoadLE32(p + 8);
      pos = BpeHeaderSize;
    } else {
      if (header == TBpeHeader::bhRequireMagic || n < 4) return false;
      flags = 0;
      size = LoadLE32(p);
      pos = 4;
    }
    if (size > BpeMaxUnpackedSize) return false;
    const size_t lengthWidth = (flags & BpeFlag16BitLengths) ? 2 : 4;

    // Memory grows with the output actually produced, not with the claim.
    FOut = &out;
    const size_t first = std::min<size_t>(size, std::max<size_t>(size_t{1} << 16, 8 * n)) + Slack;
    if (out.size() < first) {
      ReserveBytes(out, first);
      out.resize(first);
    }
    FTarget = size;
    FProduced = 0;

    while (pos < n) {
      if (!ReadTable(p, n, pos)) return false;
      if (n - pos < lengthWidth) return false;
      const size_t len = lengthWidth == 2 ? size_t{p[pos]} | (size_t{p[pos + 1]} << 8) : LoadLE32(p + pos);
      pos += lengthWidth;
      if (len > n - pos) return false;
      if (!ExpandBlock(p + pos, len)) return false;
      pos += len;
    }
    if (FProduced != FTarget) return false;
    out.resize(FTarget);
    return true;
  }

 private:
  // Reads the run-format pair table at p[pos..n), then checks that the pairs
  // form no cycle and tables each code's expansion length.
  bool ReadTable(const uint8_t* p, size_t n, size_t& pos) {
    for (int i = 0; i < FPairCount; ++i) ResetCode(FPairCodes[i]);
    FPairCount = 0;
    int c = 0;
    for (;;) {
      if (pos >= n) return false;
      int count = p[pos++];
      if (count > 127) {
        c += count - 127;
        count = 0;
        if (c > 256) return false;
        if (c == 256) break;
      }
      for (int i = 0; i <= count; ++i, ++c) {
        if (c >= 256 || pos >= n) return false;
        const uint8_t left = p[pos++];
        if (left != c) {
          if (pos >= n) return false;
          FLeftCode[c] = left;
          FRightCode[c] = p[pos++];
          FPairCodes[FPairCount++] = static_cast<uint8_t>(c);
        }
      }
      if (c == 256) break;
    }
    return ResolvePairs();
  }

  void ResetCode(uint8_t c) {
    FLeftCode[c] = c;
    FLength[c] = 1;
    FShort[c][0] = c;
  }

  bool IsPair(uint8_t c) const { return FLeftCode[c] != c; }

  // Depth-first over the pair codes: a code is resolved once both halves
  // are.  A code met again while it waits on the stack closes a cycle, which
  // would expand for ever: the table is refused.  Each code enters the stack
  // at most once, so the stack never holds more than 256 codes.
  bool ResolvePairs() {
    std::array<uint8_t, 256> state{};  // 0 open, 1 on the stack, 2 resolved
    for (int c = 0; c < 256; ++c)
      if (!IsPair(static_cast<uint8_t>(c))) state[c] = 2;
    std::array<uint8_t, 256> stack;
    for (int i = 0; i < FPairCount; ++i) {
      const uint8_t root = FPairCodes[i];
      if (state[root] == 2) continue;
      size_t depth = 0;
      stack[depth++] = root;
      state[root] = 1;
      while (depth > 0) {
        const uint8_t t = stack[depth - 1];
        const uint8_t l = FLeftCode[t], r = FRightCode[t];
        if (state[l] != 2 || state[r] != 2) {
          const uint8_t open = state[l] != 2 ? l : r;
          if (state[open] == 1) return false;  // a cycle
          state[open] = 1;
          stack[depth++] = open;
          continue;
        }
        FLength[t] = std::min(FLength[l] + FLength[r], LengthCap);
        if (FLength[t] <= ShortExpansion) {
          std::memcpy(FShort[t].data(), FShort[l].data(), FLength[l]);
          std::memcpy(FShort[t].data() + FLength[l], FShort[r].data(), FLength[r]);
        }
        state[t] = 2;
        --depth;
      }
    }
    return true;
  }

  // Sizes the block first, then expands it without further checks.
  bool ExpandBlock(const uint8_t* src, size_t len) {
    uint64_t total = 0;
    if (FPairCount == 0) {
      total = len;
    } else {
      for (size_t i = 0; i < len; ++i) total += FLength[src[i]];  // at most 8192 * 2^40
    }
    if (total > FTarget - FProduced) return false;
    Reserve(static_cast<size_t>(total));
    uint8_t* out = FOut->data() + FProduced;
    if (FPairCount == 0) {
      std::memcpy(out, src, len);
    } else {
      for (size_t i = 0; i < len; ++i) {
        const uint8_t c = src[i];
        const uint64_t l = FLength[c];
        if (l <= ShortExpansion) {
          std::memcpy(out, FShort[c].data(), ShortExpansion);
          out += l;
        } else {
          out = ExpandLong(c, out);
        }
      }
    }
    FProduced += static_cast<size_t>(total);
    return true;
  }

  // Expands a long code with an explicit stack; the pairs are acyclic, so
  // the stack holds at most one pending right half per level (256).
  uint8_t* ExpandLong(uint8_t code, uint8_t* out) const {
    std::array<uint8_t, 257> stack;
    size_t depth = 0;
    stack[depth++] = code;
    while (depth > 0) {
      const uint8_t c = stack[--depth];
      if (FLength[c] <= ShortExpansion) {
        std::memcpy(out, FShort[c].data(), ShortExpansion);
        out += FLength[c];
      } else {
        stack[depth++] = FRightCode[c];
        stack[depth++] = FLeftCode[c];
      }
    }
    return out;
  }

  void Reserve(size_t more) {
    const size_t need = FProduced + more + Slack;
    if (need <= FOut->size()) return;
    const size_t grown = std::min(size_t{FTarget} + Slack, std::max(need, 2 * FOut->size()));
    ReserveBytes(*FOut, grown);
    FOut->resize(grown);
  }

  std::array<uint8_t, 256> FLeftCode{}, FRightCode{};
  std::array<uint64_t, 256> FLength{};
  std::array<std::array<uint8_t, ShortExpansion>, 256> FShort{};
  std::array<uint8_t, 256> FPairCodes{};
  int FPairCount = 0;

  TBytes* FOut = nullptr;
  uint32_t FTarget = 0;
  size_t FProduced = 0;
};

}  // namespace

// ================================================================ entry points

std::optional<TBytes> BpePackBytes(std::span<const uint8_t> source) {
  if (source.size() > BpeMaxUnpackedSize) return std::nullopt;
  return std::make_unique<TBpePacker>(source)->Run();
}

std::optional<TBytes> BpeUnpackBytes(std::span<const uint8_t> source, TBpeHeader header) {
  TBytes out;
  if (!BpeUnpackInto(source, header, out)) return std::nullopt;
  return out;
}

bool BpeUnpackInto(std::span<const uint8_t> source, TBpeHeader header, TBytes& out) {
  return std::make_unique<TBpeUnpacker>()->Run(source, header, out);
}

std::unique_ptr<TMemoryStream> BpePack(const TMemoryStream& source) {
  auto packed = BpePackBytes(source.View());
  if (!packed) return nullptr;
  return std::make_unique<TMemoryStream>(std::move(*packed));
}

std::unique_ptr<TMemoryStream> BpePack(std::unique_ptr<TMemoryStream> source) {
  if (!source) return nullptr;
  return BpePack(*source);
}

std::unique_ptr<TMemoryStream> BpeUnpack(TMemoryStream& source, TBpeHeader header) {
  if (source.Position() > source.Size()) return nullptr;
  auto unpacked = BpeUnpackBytes(source.View().subspan(source.Position()), header);
  if (!unpacked) return nullptr;
  source.Seek(source.Size());
  return std::make_unique<TMemoryStream>(std::move(*unpacked));
}

std::unique_ptr<TMemoryStream> BpeUnpack(std::unique_ptr<TMemoryStream> source, TBpeHeader header) {
  if (!source) return nullptr;
  return BpeUnpack(*source, header);
}

}  // namespace kel
