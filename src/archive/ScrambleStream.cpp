/*
 * Implements the two stream modes over byte spans, plus stream-pointer wrappers that put each
 * result into a new memory stream. The text form key-mixes a text, wraps it in a scrambled string
 * record and hex-encodes the record. Restoring undoes these steps in reverse order. In mode 1 the
 * prepended check block lets a wrong seed or damaged data be detected once it is restored.
 */
#include "archive/ScrambleStream.h"

#include <algorithm>
#include <cstring>

#include "archive/CodecConstants.h"
#include "archive/Scramble.h"
#include "archive/StringRecord.h"

namespace kel {

// ---------------------------------------------------------------- streams

std::optional<TBytes> ScrambleBytes(std::span<const uint8_t> source, int32_t mode, uint32_t seed) {
  switch (static_cast<TScrambleMode>(mode)) {
    case TScrambleMode::smPlain:
      return TBytes(source.begin(), source.end());
    case TScrambleMode::smChecked: {
      // The check block is placed first so it is scrambled together with the data, and a wrong
      // seed changes the starting chain value, which already garbles this first block.
      TBytes out(codec::CheckBlockSize + source.size());
      std::memcpy(out.data(), codec::ScrambleCheckBlock.data(), codec::CheckBlockSize);
      if (!source.empty()) std::memcpy(out.data() + codec::CheckBlockSize, source.data(), source.size());
      ScrambleBlock(out, TScrambleDirection::sdScramble, seed);
      return out;
    }
  }
  // Reached for any mode value outside the enumeration, since both cases return.
  return std::nullopt;
}

std::optional<TBytes> RestoreBytes(std::span<const uint8_t> source, int32_t mode, uint32_t seed) {
  switch (static_cast<TScrambleMode>(mode)) {
    case TScrambleMode::smPlain:
      return TBytes(source.begin(), source.end());
    case TScrambleMode::smChecked: {
      // Shorter data cannot hold the check block, and this check also keeps the comparison below
      // inside plain.
      if (source.size() < codec::CheckBlockSize) return std::nullopt;
      TBytes plain(source.begin(), source.end());
      ScrambleBlock(plain, TScrambleDirection::sdRestore, seed);
      if (!std::equal(codec::ScrambleCheckBlock.begin(), codec::ScrambleCheckBlock.end(), plain.begin()))
        return std::nullopt;
      plain.erase(plain.begin(), plain.begin() + codec::CheckBlockSize);
      return plain;
    }
  }
  return std::nullopt;
}

std::unique_ptr<TMemoryStream> ScrambleStream(const TMemoryStream* source, int32_t mode, uint32_t seed) {
  if (!source) return nullptr;
  auto out = ScrambleBytes(source->View(), mode, seed);
  return out ? std::make_unique<TMemoryStream>(std::move(*out)) : nullptr;
}

std::unique_ptr<TMemoryStream> RestoreStream(const TMemoryStream* source, int32_t mode, uint32_t seed) {
  if (!source) return nullptr;
  auto out = RestoreBytes(source->View(), mode, seed);
  return out ? std::make_unique<TMemoryStream>(std::move(*out)) : nullptr;
}

// ---------------------------------------------------------------- texts

std::u16string MixKeyText(std::u16string_view text, std::u16string_view key) {
  std::u16string out(text);
  if (key.empty()) return out;
  // Example: with key u"ab", units 0, 2 and 4 are xor-ed with 'a' and units 1 and 3 with 'b';
  // applying it twice gives back the text.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(out[i] ^ key[i % key.size()]);
  return out;
}

std::u16string ScrambleText(std::u16string_view text, uint32_t code, std::u16string_view key) {
  TMemoryStream record;
  TBinaryWriter w(record);
  SaveStringCode(w, MixKeyText(text, key), code | codec::TextCodeMask);
  static constexpr char16_t Digits[] = u"0123456789ABCDEF";
  std::u16string hex;
  // Two digits per record byte, high nibble first; for example, 0x3C becomes u"3C".
  hex.reserve(2 * record.Size());
  for (uint8_t b : record.Data()) {
    hex.push_back(Digits[b >> 4]);
    hex.push_back(Digits[b & 15]);
  }
  return hex;
}

namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

std::u16string RestoreText(std::u16string_view hex, uint32_t code, std::u16string_view key) {
  // Integer halving drops a trailing odd digit; for example, 5 digits give 2 bytes.
  TBytes bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    bytes[i] = (hi < 0 || lo < 0) ? 0 : static_cast<uint8_t>(hi * 16 + lo);
  }
  TBinaryReader r(bytes);
  return MixKeyText(LoadStringCode(r, code | codec::TextCodeMask), key);
}

std::u16string CodeText(std::u16string_view text, uint32_t code, std::u16string_view key, TTextDirection direction) {
  return direction == TTextDirection::tdRestore ? RestoreText(text, code, key) : ScrambleText(text, code, key);
}

}  // namespace kel
