/*
 * Tests TSha256 and Sha256Digest against the standard SHA-256 examples and, when found on the
 * machine, the NIST byte-oriented response files. Each message is hashed in one call and also
 * through DigestInPieces, which feeds pieces of random length so that buffering across 64-byte
 * blocks is exercised. GetDigest gives upper-case hexadecimal UTF-16, so lower-case expected
 * digests pass through Upper first. Another test fixes the order of calls: after Final, Load is
 * refused until Init.
 */
#include "archive/Sha256.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/TextUtil.h"

namespace kel {
namespace {

std::u16string Upper(std::string hex) {
  // Only 'a' to 'f' need raising, because digits are the same in both cases.
  for (auto& c : hex)
    if (c >= 'a' && c <= 'f') c = char(c - 32);
  return Utf8ToUtf16(hex);
}

// Feeds data in pieces of random length (0 to 130 bytes, so that pieces
// start and end anywhere in a block and cross block ends).
std::u16string DigestInPieces(const std::vector<uint8_t>& data, std::mt19937& random) {
  // One hasher takes every piece, so its state must carry partial blocks between Load calls.
  TSha256 sha;
  std::uniform_int_distribution<size_t> piece(0, 130);
  size_t at = 0;
  while (at < data.size()) {
    // The min keeps the last piece from reading past the end, and a piece of 0 bytes is allowed.
    const size_t n = std::min(piece(random), data.size() - at);
    EXPECT_TRUE(sha.Load(data.data() + at, n));
    at += n;
  }
  // Final is needed before GetDigest gives the finished digest.
  sha.Final();
  return sha.GetDigest();
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A standard example: the message and its lower-case hexadecimal digest.
struct TFipsCase {
  const char* Label;
  std::vector<uint8_t> Message;
  const char* Digest;
};

class Sha256FipsTest : public ::testing::TestWithParam<TFipsCase> {};

TEST_P(Sha256FipsTest, MatchesTheStandardExamples) {
  const TFipsCase& c = GetParam();
  EXPECT_EQ(Sha256Digest(c.Message.data(), c.Message.size()), Upper(c.Digest));
  // A fixed seed keeps the piece lengths the same on every run.
  std::mt19937 random(1234);
  EXPECT_EQ(DigestInPieces(c.Message, random), Upper(c.Digest));
}

// The four examples are the three-byte message, a two-block message, one million 'a' bytes and the
// empty message.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sha256FipsTest,
    ::testing::Values(
        TFipsCase{"abc", Bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        TFipsCase{"two_blocks", Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
                  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        TFipsCase{"one_million_a", std::vector<uint8_t>(1'000'000, 'a'),
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        TFipsCase{"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}),
    [](const auto& p) { return std::string(p.param.Label); });

TEST(Sha256Test, TableAndStateHandling) {
  TSha256 sha;
  sha.Load(Bytes("abc"));
  sha.Final();
  // GetTable gives the eight 32-bit words of the digest.
  const TSHA256Table table = sha.GetTable();
  // The first word equals the first eight hex digits of the digest, and the last word the last
  // eight.
  EXPECT_EQ(table[0], 0xba7816bfu);
  EXPECT_EQ(table[7], 0xf20015adu);
  const std::u16string digest = sha.GetDigest();

  // A finished message takes no more bytes and a second Final changes nothing.
  EXPECT_FALSE(sha.Load(Bytes("more")));
  sha.Final();
  EXPECT_EQ(sha.GetDigest(), digest);

  // Init starts over.
  sha.Init();
  // After Init the same input gives the same digest again.
  EXPECT_TRUE(sha.Load(Bytes("abc")));
  sha.Final();
  EXPECT_EQ(sha.GetDigest(), digest);

  // A null pointer with a non-zero length is refused.
  EXPECT_FALSE(TSha256().Load(nullptr, 4));
  // A null pointer with length 0 is accepted as an empty piece.
  EXPECT_TRUE(TSha256().Load(nullptr, 0));
}

// The NIST byte-oriented test vectors, as Debian's python3-cryptography-vectors
// package ships them.  KEL_SHA256_VECTORS may name another folder.
std::filesystem::path VectorFolder() {
  // Search order: the environment variable, then two fixed paths, then each python3* folder under
  // two library roots. The first folder holding SHA256ShortMsg.rsp wins.
  std::vector<std::filesystem::path> candidates;
  if (const char* env = std::getenv("KEL_SHA256_VECTORS")) candidates.emplace_back(env);
  for (const char* base : {"/usr/lib/python3/dist-packages", "/usr/local/lib/python3/dist-packages"})
    candidates.emplace_back(std::filesystem::path(base) / "cryptography_vectors/hashes/SHA2");
  // The error_code overloads keep missing folders from throwing, and a failed iterator simply
  // yields nothing.
  std::error_code ec;
  for (const auto& lib : {"/usr/lib", "/usr/local/lib"}) {
    for (const auto& entry : std::filesystem::directory_iterator(lib, ec)) {
      const std::string name = entry.path().filename().string();
      // rfind at position 0 tests for a prefix.
      if (name.rfind("python3", 0) != 0) continue;
      for (const char* sub : {"dist-packages", "site-packages"})
        candidates.push_back(entry.path() / sub / "cryptography_vectors/hashes/SHA2");
    }
  }
  for (const auto& c : candidates)
    if (std::filesystem::is_regular_file(c / "SHA256ShortMsg.rsp", ec)) return c;
  // An empty path makes the test skip.
  return {};
}

// One vector: the message bytes and the digest as written in the file.
struct TVector {
  std::vector<uint8_t> Message;
  std::string Digest;
};

// Hex digits in either case. Any other character is read as if it were upper case.
uint8_t HexValue(char c) {
  if (c >= '0' && c <= '9') return uint8_t(c - '0');
  if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
  return uint8_t(c - 'A' + 10);
}

// "Len = bits", "Msg = hex", "MD = hex" triples (Len 0 comes with Msg 00).
std::vector<TVector> ReadVectors(const std::filesystem::path& file) {
  // Each "MD =" line closes a vector, using the latest Len and Msg seen.
  std::vector<TVector> vectors;
  std::ifstream in(file);
  std::string line;
  size_t bits = 0;
  std::string msg;
  // Keeps the text after the first "=", with spaces and a CR from a CRLF file trimmed.
  auto valueOf = [](const std::string& l) {
    std::string v = l.substr(l.find('=') + 1);
    while (!v.empty() && (v.front() == ' ')) v.erase(v.begin());
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
    return v;
  };
  while (std::getline(in, line)) {
    if (line.rfind("Len =", 0) == 0) bits = std::stoul(valueOf(line));
    else if (line.rfind("Msg =", 0) == 0) msg = valueOf(line);
    else if (line.rfind("MD =", 0) == 0) {
      TVector v;
      // Only bits / 8 bytes are taken, so with Len 0 the placeholder "00" message gives zero
      // bytes.
      for (size_t i = 0; i < bits / 8; ++i) v.Message.push_back(uint8_t(HexValue(msg[2 * i]) << 4 | HexValue(msg[2 * i + 1])));
      v.Digest = valueOf(line);
      vectors.push_back(std::move(v));
    }
  }
  return vectors;
}

TEST(Sha256NistTest, ShortAndLongMessages) {
  const std::filesystem::path folder = VectorFolder();
  // Skips rather than fails when the files are absent.
  if (folder.empty())
    GTEST_SKIP() << "NIST SHA-256 vectors not found (install the Debian package python3-cryptography-vectors, "
                    "or set KEL_SHA256_VECTORS to the folder holding SHA256ShortMsg.rsp)";
  // One seeded generator serves both files, so the piece lengths can be reproduced.
  std::mt19937 random(20240601);
  for (const char* name : {"SHA256ShortMsg.rsp", "SHA256LongMsg.rsp"}) {
    const auto vectors = ReadVectors(folder / name);
    // Requiring at least 64 vectors catches a file that was missing or read wrongly and gave few
    // or no vectors.
    EXPECT_GE(vectors.size(), 64u) << name;
    for (size_t i = 0; i < vectors.size(); ++i) {
      const TVector& v = vectors[i];
      // The message in error output is named by file, index and byte count.
      EXPECT_EQ(DigestInPieces(v.Message, random), Upper(v.Digest)) << name << " #" << i << ", " << v.Message.size()
                                                                     << " bytes";
    }
  }
}

}  // namespace
}  // namespace kel
