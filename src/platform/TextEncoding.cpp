/*
 * Converts between byte strings and UTF-16 for the encodings the header names. UTF-16 is put
 * together one byte pair at a time, and UTF-8 is passed to Utf8ToUtf16. Code page 932 goes through
 * an iconv descriptor owned by TIconv, in both directions. Each conversion drains iconv through a
 * 4096-byte buffer in rounds and skips past a bad character rather than failing. HaveCp932 opens
 * both descriptors once and caches whether they exist.
 */
#include "platform/TextEncoding.h"

#include <iconv.h>

#include <cerrno>

#include "archive/TextUtil.h"

namespace kel {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// An iconv descriptor that closes itself.
class TIconv {
 public:
  // iconv_open returns (iconv_t)-1 on failure, which Valid tests; Get is only meaningful when
  // Valid is true.
  TIconv(const char* to, const char* from) : FCd(iconv_open(to, from)) {}
  ~TIconv() {
    if (Valid()) iconv_close(FCd);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return FCd; }

 private:
  iconv_t FCd;
};

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  // The i + 1 < size bound stops before a lone last byte, so 3 bytes give one unit and the third
  // byte is dropped; 0x41 0x00 gives U+0041 little-endian and U+4100 big-endian.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto b0 = uint8_t(bytes[i]), b1 = uint8_t(bytes[i + 1]);
    out.push_back(bigEndian ? char16_t((b0 << 8) | b1) : char16_t((b1 << 8) | b0));
  }
  return out;
}

// The buffer holds the UTF-16LE that iconv wrote, so each pair is read low byte first.
void AppendUtf16LE(std::u16string& out, const char* bytes, size_t count) {
  for (size_t i = 0; i + 1 < count; i += 2)
    out.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
}

std::optional<std::u16string> DecodeCp932(std::string_view bytes) {
  TIconv cd("UTF-16LE", "CP932");
  if (!cd.Valid()) return std::nullopt;
  std::u16string out;
  out.reserve(bytes.size());
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
    // errno is read at once, before the append below can allocate and change it.
    const int err = rc == size_t(-1) ? errno : 0;
    // What iconv converted before it stopped is kept, even when it stopped on an error.
    AppendUtf16LE(out, buffer, size_t(outPtr - buffer));
    // Success, or E2BIG (the output buffer filled up): go round again with an empty buffer from
    // where iconv stopped.
    if (rc != size_t(-1) || err == E2BIG) continue;
    // A byte that starts no valid character, or a lead byte cut off at the
    // end: one replacement character, then carry on after that byte.
    out.push_back(kReplacement);
    ++in;
    --inLeft;
    // Any other error ends the loop and returns what was decoded so far.
    if (err != EILSEQ && err != EINVAL) break;
  }
  return out;
}

}  // namespace

// The caller is expected to strip Length bytes before DecodeText, since DecodeText takes bytes
// without the mark.
std::optional<TBom> DetectBom(std::string_view bytes) {
  if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF)
    return TBom{TTextEncoding::teUtf8, 3};
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
    return TBom{TTextEncoding::teUtf16LE, 2};
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF)
    return TBom{TTextEncoding::teUtf16BE, 2};
  return std::nullopt;
}

std::optional<std::u16string> DecodeText(std::string_view bytes, TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::teUtf8: return Utf8ToUtf16(bytes);
    case TTextEncoding::teUtf16LE: return DecodeUtf16(bytes, false);
    case TTextEncoding::teUtf16BE: return DecodeUtf16(bytes, true);
    case TTextEncoding::teCp932: return DecodeCp932(bytes);
  }
  // Reached only for a value outside the enum's four names.
  return std::nullopt;
}

std::optional<std::string> EncodeCp932(std::u16string_view text) {
  // Plain "CP932", not "//TRANSLIT": what transliteration produces depends
  // on the locale, and the same text must always give the same bytes.
  TIconv cd("CP932", "UTF-16LE");
  if (!cd.Valid()) return std::nullopt;
  std::string input;
  // Each unit becomes two bytes, low byte first, to match the "UTF-16LE" source opened above.
  input.reserve(text.size() * 2);
  for (char16_t c : text) {
    input.push_back(char(c & 0xFF));
    input.push_back(char(c >> 8));
  }
  std::string out;
  out.reserve(text.size() * 2);
  char buffer[4096];
  char* in = input.data();
  size_t inLeft = input.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
    const int err = rc == size_t(-1) ? errno : 0;
    out.append(buffer, size_t(outPtr - buffer));
    if (rc != size_t(-1) || err == E2BIG) continue;
    // A character code page 932 lacks (or a lone surrogate): '?', and on
    // past the whole character.
    out.push_back('?');
    // A unit that cannot be converted skips two bytes. A valid surrogate pair (D800–DBFF, then
    // DC00–DFFF) skips four, so U+1F600 (D83D DE00) gives one '?' rather than two.
    size_t skip = 2;
    if (inLeft >= 4) {
      const char16_t hi = char16_t(uint8_t(in[0]) | (uint8_t(in[1]) << 8));
      const char16_t lo = char16_t(uint8_t(in[2]) | (uint8_t(in[3]) << 8));
      if (hi >= 0xD800 && hi <= 0xDBFF && lo >= 0xDC00 && lo <= 0xDFFF) skip = 4;
    }
    // Keeps in from passing the end of input when fewer bytes are left than the skip.
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    if (err != EILSEQ && err != EINVAL) break;
  }
  // Flush any shift state (none for code page 932, but harmless).
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, size_t(outPtr - buffer));
  return out;
}

bool HaveCp932() {
  // Runs once on the first call; both directions must open for the answer to be true.
  static const bool have = [] {
    TIconv a("UTF-16LE", "CP932"), b("CP932", "UTF-16LE");
    return a.Valid() && b.Valid();
  }();
  return have;
}

}  // namespace kel
