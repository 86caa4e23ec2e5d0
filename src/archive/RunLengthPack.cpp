// Word run-length packing and unpacking.
//
// The dictionary: 64 entries {hash, word count, position, life}.  Position
// is the offset, in the packed stream (header included), of the first word
// of the literal run that created the entry.  Insertion walks a cursor from
// entry 0: while the entry under it has life > 0, that life is decremented
// and the cursor advances (mod 64); the new entry goes there with life 0 and
// the cursor advances once more.  A reference raises the entry's life to 1.
// The packer inserts every literal run it writes (not the lone word of a
// final single run, which nothing can follow); the unpacker inserts on every
// literal command.  Both therefore hold the same entries at every command.
#include "archive/RunLengthPack.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "archive/LittleEndian.h"

namespace kel {

namespace {

constexpr char Name[] = "runlengthpack";
// The most body bytes one code byte can produce: a reference to a 63-word run.
constexpr uint64_t MaxBytesPerCodeByte = 4 * RunLengthMaxLiteral;

struct TDictEntry {
  uint32_t Hash = 0;
  uint32_t Count = 0;  // words; 0 marks an entry never written
  size_t Position = 0;
  int Life = 0;
};

class TDictionary {
 public:
  void Insert(uint32_t hash, uint32_t count, size_t position) {
    while (FEntries[FCursor].Life > 0) {
      --FEntries[FCursor].Life;
      FCursor = (FCursor + 1) % RunLengthDictionarySize;
    }
    FEntries[FCursor] = {hash, count, position, 0};
    FCursor = (FCursor + 1) % RunLengthDictionarySize;
  }
  void Reference(size_t index) {
    if (FEntries[index].Life < 1) FEntries[index].Life = 1;
  }
  const TDictEntry& operator[](size_t index) const { return FEntries[index]; }

 private:
  std::array<TDictEntry, RunLengthDictionarySize> FEntries{};
  size_t FCursor = 0;
};

// ================================================================ packer

class TRunLengthPacker {
 public:
  TBytes Run(std::span<const uint8_t> source) {
    const size_t tail = source.size() % 4;
    const size_t body = source.size() - tail;
    FOut.reserve(RunLengthHeaderSize + body + body / 16 + 16);
    FOut.assign(RunLengthHeaderSize, 0);
    std::memcpy(FOut.data(), Name, sizeof(Name) - 1);
    StoreLE32(&FOut[16], RunLengthVersion);
    StoreLE32(&FOut[20], static_cast<uint32_t>(body));
    StoreLE32(&FOut[24], static_cast<uint32_t>(tail));
    if (tail > 0) std::memcpy(&FOut[28], source.data() + body, tail);
    StoreLE32(&FOut[32], RunLengthHeaderSize);
    for (size_t i = 0; i < body; i += 4) Feed(LoadLE32(source.data() + i));
    if (FCount > 0) Flush();
    return std::move(FOut);
  }

 private:
  enum class TRunState : uint8_t { rsSingle, rsRepeat, rsLiteral };

  void Feed(uint32_t w) {
    for (;;) {
      if (FCount == 0) {
        FWords[FCount++] = w;
        FState = TRunState::rsSingle;
        return;
      }
      if (FState == TRunState::rsSingle) {
        FState = w == FWords[0] ? TRunState::rsRepeat : TRunState::rsLiteral;
        FWords[FCount++] = w;
        return;
      }
      const auto kind = w == FWords[FCount - 1] ? TRunState::rsRepeat : TRunState::rsLiteral;
      const size_t limit = FState == TRunState::rsRepeat ? RunLengthMaxRepeat : RunLengthMaxLiteral;
      if (kind == FState && FCount < limit) {
        FWords[FCount++] = w;
        return;
      }
      if (FState == TRunState::rsLiteral) {
        const uint32_t back = FWords[--FCount];  // starts the next run
        Flush();
        FWords[0] = back;
        FCount = 1;
        FState = TRunState::rsSingle;
      } else {
        Flush();
      }
    }
  }

  static uint32_t Hash(const uint32_t* words, size_t count) {
    uint32_t h = 0;
    for (size_t i = 0; i < count; ++i) h += ((words[i] >> 16) + (words[i] & 0xFFFF)) << (i & 7);
    return h;
  }

  bool SameWords(size_t position, size_t count) const {
    for (size_t i = 0; i < count; ++i)
      if (LoadLE32(&FOut[position + 4 * i]) != FWords[i]) return false;
    return true;
  }

  void PutWord(uint32_t w) {
    uint8_t b[4];
    StoreLE32(b, w);
    FOut.insert(FOut.end(), b, b + 4);
  }

  void Flush() {
    const size_t m = FCount;
    FCount = 0;
    const uint32_t h = Hash(FWords.data(), m);
    for (size_t i = 0; i < RunLengthDictionarySize; ++i) {
      const TDictEntry& e = FDict[i];
      if (e.Hash == h && e.Count == m && SameWords(e.Position, m)) {
        FOut.push_back(static_cast<uint8_t>(-64 - static_cast<int>(i)));
        FDict.Reference(i);
        return;
      }
    }
    switch (FState) {
      case TRunState::rsSingle:
        FOut.push_back(0xFF);
        PutWord(FWords[0]);
        break;
      case TRunState::rsRepeat:
        FOut.push_back(static_cast<uint8_t>(m));
        PutWord(FWords[0]);
        break;
      case TRunState::rsLiteral:
        FOut.push_back(static_cast<uint8_t>(-static_cast<int>(m)));
        FDict.Insert(h, static_cast<uint32_t>(m), FOut.size());
        for (size_t i = 0; i < m; ++i) PutWord(FWords[i]);
        break;
    }
  }

  TBytes FOut;
  TDictionary FDict;
  std::array<uint32_t, RunLengthMaxRepeat> FWords{};
  size_t FCount = 0;
  TRunState FState = TRunState::rsSingle;
};

// ================================================================ unpacker

bool Unpack(std::span<const uint8_t> source, TBytes& out, size_t* consumed) {
  const uint8_t* src = source.data();
  const size_t n = source.size();
  if (n < RunLengthHeaderSize) return false;
  if (std::memcmp(src, Name, sizeof(Name)) != 0) return false;  // name and its terminating zero
  const uint32_t version = LoadLE32(src + 16);
  const uint32_t body = LoadLE32(src + 20);
  const uint32_t tail = LoadLE32(src + 24);
  const uint32_t headerSize = LoadLE32(src + 32);
  if (version != RunLengthVersion || headerSize != RunLengthHeaderSize || tail > 3 || body % 4 != 0)
    return false;
  if (body > MaxBytesPerCodeByte * (n - RunLengthHeaderSize)) return false;

  ReserveBytes(out, size_t{body} + tail);
  out.resize(size_t{body} + tail);  // reuses out's memory; new bytes are all overwritten
  uint8_t* o = out.data();
  size_t produced = 0, pos = RunLengthHeaderSize;
  TDictionary dict;
  while (produced < body) {
    if (pos >= n) return false;
    const auto k = static_cast<int8_t>(src[pos++]);
    if (k > 0) {  // repeat run
      const size_t bytes = 4 * size_t(k);
      if (n - pos < 4 || bytes > body - produced) return false;
      uint8_t word[4];
      std::memcpy(word, src + pos, 4);
      pos += 4;
      for (size_t i = 0; i < bytes; i += 4) std::memcpy(o + produced + i, word, 4);
      produced += bytes;
    } else if (k >= -RunLengthMaxLiteral && k < 0) {  // literal run
      const size_t words = size_t(-k), bytes = 4 * words;
      if (n - pos < bytes || bytes > body - produced) return false;
      dict.Insert(0, static_cast<uint32_t>(words), pos);
      std::memcpy(o + produced, src + pos, bytes);
      pos += bytes;
      produced += bytes;
    } else if (k <= -64 && k >= -127) {  // dictionary reference
      const size_t index = size_t(-64 - k);
      const TDictEntry& e = dict[index];
      const size_t bytes = 4 * size_t{e.Count};
      if (e.Count == 0 || bytes > body - produced) return false;
      std::memcpy(o + produced, src + e.Position, bytes);  // inside what was read
      produced += bytes;
      dict.Reference(index);
    } else {  // 0 and -128 are no command
      return false;
    }
  }
  if (tail > 0) std::memcpy(o + body, src + 28, tail);
  if (consumed) *consumed = pos;
  return true;
}

}  // namespace

// ================================================================ entry points

std::optional<TBytes> RunLengthPackBytes(std::span<const uint8_t> source) {
  if (source.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return TRunLengthPacker().Run(source);
}

std::optional<TBytes> RunLengthUnpackBytes(std::span<const uint8_t> source, size_t* consumed) {
  TBytes out;
  if (!Unpack(source, out, consumed)) return std::nullopt;
  return out;
}

bool RunLengthUnpackInto(std::span<const uint8_t> source, TBytes& out, size_t* consumed) {
  return Unpack(source, out, consumed);
}

std::unique_ptr<TMemoryStream> RunLengthPack(const TMemoryStream& source) {
  auto packed = RunLengthPackBytes(source.View());
  if (!packed) return nullptr;
  return std::make_unique<TMemoryStream>(std::move(*packed));
}

std::unique_ptr<TMemoryStream> RunLengthUnpack(TMemoryStream& source) {
  if (source.Position() > source.Size()) return nullptr;
  size_t consumed = 0;
  auto unpacked = RunLengthUnpackBytes(source.View().subspan(source.Position()), &consumed);
  if (!unpacked) return nullptr;
  source.Seek(source.Position() + consumed);
  return std::make_unique<TMemoryStream>(std::move(*unpacked));
}

}  // namespace kel
