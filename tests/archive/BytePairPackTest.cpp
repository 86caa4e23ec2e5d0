#include "archive/BytePairPack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "archive/CodecTestData.h"
#include "archive/PackCRC.h"

namespace kel {
namespace {

using codectest::Bytes;
using codectest::Lcg;
using codectest::Masked;
using codectest::Mixed;
using codectest::Pattern;

TBytes PackOk(const TBytes& in) {
  auto p = BpePackBytes(in);
  EXPECT_TRUE(p.has_value());
  return p ? *p : TBytes{};
}

std::optional<TBytes> Unpack(const TBytes& in, TBpeHeader h = TBpeHeader::bhRequireMagic) {
  return BpeUnpackBytes(in, h);
}

void PutLE(TBytes& b, uint32_t v, int width = 4) {
  for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A header with the magic, the given flags and size.
TBytes Header(uint32_t size, uint32_t flags = 1) {
  TBytes b;
  PutLE(b, BpeMagic);
  PutLE(b, flags);
  PutLE(b, size);
  return b;
}

// The run-format table in which every code stands for itself.
const TBytes IdentityTable = {0xFE, 0x7F, 0xFE, 0xFF};

// ---------------------------------------------------------------- golden vectors
// Produced by an independent implementation of the packer.

TEST(BytePairPack, GoldenSampleText) {
  const TBytes expected = {
      0x31, 0x50, 0x43, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x45, 0x01, 0x00, 0x00, 0xFE, 0x7F, 0xB5, 0xB7, 0xBA, 0x48,
      0xBC, 0xB9, 0xBF, 0xBF, 0xBE, 0x52, 0xBB, 0x54, 0xBD, 0x48, 0x4B, 0x45, 0x49, 0x47, 0x4C, 0x42, 0xC0, 0xF7,
      0xC1, 0xE5, 0xC5, 0xC2, 0xE0, 0xC3, 0xF9, 0xC4, 0xF5, 0xDA, 0xD3, 0xC6, 0xE4, 0xC7, 0xFE, 0xC8, 0xEF, 0xC9,
      0xF4, 0xCA, 0xD8, 0xCB, 0xE2, 0xCC, 0xE6, 0xCD, 0xFE, 0xCE, 0xFA, 0xCF, 0xE3, 0xD0, 0xE1, 0xD1, 0xFC, 0xD2,
      0xD9, 0xDC, 0x49, 0xD4, 0xFB, 0xD5, 0xEE, 0xD6, 0xFC, 0xD7, 0xEB, 0xDE, 0xF2, 0x70, 0xE9, 0x72, 0xDB, 0x74,
      0xDF, 0x72, 0xDD, 0x74, 0xFD, 0x73, 0xF0, 0x68, 0xFA, 0x69, 0xFF, 0x6B, 0xF1, 0x6B, 0xFF, 0x6C, 0xEC, 0x6C,
      0xE7, 0x6C, 0xEA, 0x6E, 0xE8, 0x6E, 0xED, 0x6F, 0xF8, 0x61, 0x77, 0x65, 0x65, 0x65, 0xF6, 0x62, 0xFD, 0x63,
      0xFB, 0x63, 0x77, 0x61, 0x64, 0x61, 0xFF, 0x67, 0x6F, 0x63, 0xF3, 0x41, 0xF9, 0x20, 0x79, 0x20, 0x67, 0x20,
      0x61, 0x20, 0x2E, 0x20, 0x2C, 0x20, 0x69, 0x6E, 0x74, 0x68, 0x74, 0x20, 0x73, 0x20, 0x65, 0x20, 0x64, 0x20,
      0x72, 0x69, 0x07, 0x00, 0xB8, 0xB8, 0xB6, 0x20, 0xB6, 0x20, 0xB6};
  EXPECT_EQ(PackOk(codectest::SampleText()), expected);
  EXPECT_EQ(Unpack(expected), codectest::SampleText());
}

TEST(BytePairPack, GoldenSmall) {
  const TBytes expected = {0x31, 0x50, 0x43, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0xFE, 0x7F, 0xFC,
                           0xFF, 0x63, 0x01, 0xFF, 0xFF, 0x61, 0x62, 0x05, 0x00, 0xFE, 0xFE, 0xFD, 0xFD, 0xFD};
  EXPECT_EQ(PackOk(Bytes("abababababcabcabc")), expected);
}

TEST(BytePairPack, GoldenLargerInputsBySizeAndChecksum) {
  struct TCase {
    const char* Name;
    TBytes Input;
    size_t PackedSize;
    uint32_t PackedCrc;
  };
  const TCase table[] = {
      {"pattern 9000", Pattern(9000, 7, 3), 9282, 0x3B295A44},
      {"16 values", Masked(Lcg(20000, 3), 15), 12656, 0xE21B4306},
      {"random 3000", Lcg(3000, 4), 3060, 0xEE3FF5D6},
  };
  for (const auto& c : table) {
    const TBytes p = PackOk(c.Input);
    EXPECT_EQ(p.size(), c.PackedSize) << c.Name;
    EXPECT_EQ(PackCRC(p), c.PackedCrc) << c.Name;
    EXPECT_EQ(Unpack(p), c.Input) << c.Name;
  }
}

// ---------------------------------------------------------------- round trips

struct TRoundTrip {
  std::string Name;
  TBytes Input;
};

std::vector<TRoundTrip> RoundTripTable() {
  std::vector<TRoundTrip> t;
  for (size_t n = 0; n <= 17; ++n) {
    t.push_back({"zeros " + std::to_string(n), TBytes(n, 0)});
    t.push_back({"pattern " + std::to_string(n), Pattern(n)});
    t.push_back({"random " + std::to_string(n), Lcg(n, uint32_t(n))});
    t.push_back({"ab " + std::to_string(n), Masked(Pattern(n, 1, 0), 1)});
  }
  for (size_t n : {8191u, 8192u, 8193u}) {
    t.push_back({"text " + std::to_string(n), Mixed(n)});
    t.push_back({"random " + std::to_string(n), Lcg(n, 5)});
    t.push_back({"16 values " + std::to_string(n), Masked(Lcg(n, 6), 15)});
    t.push_back({"run " + std::to_string(n), TBytes(n, 0x41)});
  }
  TBytes all;  // every byte value, many times: more than 200 distinct values per block
  for (int r = 0; r < 40; ++r)
    for (int v = 0; v < 256; ++v) all.push_back(static_cast<uint8_t>(v * 7 + r));
  t.push_back({"256 values", all});
  t.push_back({"long run", TBytes(1 << 20, 0)});
  t.push_back({"random 100000", Lcg(100000, 9)});
  t.push_back({"mixed 300000", Mixed(300000, 3)});
  TBytes runs;
  for (int i = 0; i < 5000; ++i) runs.insert(runs.end(), 1 + i % 300, static_cast<uint8_t>(i));
  t.push_back({"runs", runs});
  return t;
}

TEST(BytePairPack, RoundTripTable) {
  for (const auto& c : RoundTripTable()) {
    const TBytes p = PackOk(c.Input);
    ASSERT_GE(p.size(), BpeHeaderSize) << c.Name;
    const auto u = Unpack(p);
    ASSERT_TRUE(u.has_value()) << c.Name;
    EXPECT_EQ(*u, c.Input) << c.Name;
  }
}

TEST(BytePairPack, Compresses) {
  EXPECT_LT(PackOk(TBytes(100000, 'x')).size(), 100000u / 8);
  EXPECT_LT(PackOk(Mixed(200000, 11)).size(), 200000u * 3 / 4);
  EXPECT_LT(PackOk(codectest::SampleText()).size(), codectest::SampleText().size() * 2 / 3);
}

// ---------------------------------------------------------------- edge cases

TEST(BytePairPack, EmptyIsHeaderOnly) {
  const TBytes p = PackOk({});
  EXPECT_EQ(p, Header(0));
  const auto u = Unpack(p);
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(u->empty());
}

TEST(BytePairPack, HeaderFields) {
  const TBytes p = PackOk(Pattern(100));
  EXPECT_EQ(TBytes(p.begin(), p.begin() + 12), Header(100, 1));
}

TEST(BytePairPack, LegacyFormNeedsPermission) {
  // Size, then blocks with 32-bit lengths.
  TBytes legacy;
  PutLE(legacy, 5);
  legacy.insert(legacy.end(), IdentityTable.begin(), IdentityTable.end());
  PutLE(legacy, 5);
  for (char c : std::string("hello")) legacy.push_back(uint8_t(c));
  EXPECT_FALSE(Unpack(legacy, TBpeHeader::bhRequireMagic).has_value());
  EXPECT_EQ(Unpack(legacy, TBpeHeader::bhAllowLegacy), Bytes("hello"));
  // With the magic present, the legacy permission changes nothing.
  const TBytes p = PackOk(Bytes("hello"));
  EXPECT_EQ(Unpack(p, TBpeHeader::bhAllowLegacy), Bytes("hello"));
}

TEST(BytePairPack, MagicWith32BitLengths) {
  TBytes b = Header(3, 0);
  b.insert(b.end(), IdentityTable.begin(), IdentityTable.end());
  PutLE(b, 3);
  b.insert(b.end(), {'x', 'y', 'z'});
  EXPECT_EQ(Unpack(b), Bytes("xyz"));
}

TEST(BytePairPack, PairTableRuns) {
  // 0x80 = "ab", 0x81 = (0x80, 0x80), 0x83 = (0x81, 'c'); 0x82 stands for itself
  // inside the run of pair codes 0x80..0x83.
  TBytes b = Header(8);
  b.insert(b.end(), {0xFE, 0x7F,                                   // 0..126 themselves, entry for 127
                     0x03, 'a', 'b', 0x80, 0x80, 0x82, 0x81, 'c',  // 4 entries: 128..131
                     0xFB,                                         // 132..255 themselves
                     0x03, 0x00, 0x83, 0x80, 0x82});
  const auto u = Unpack(b);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(*u, Bytes("ababcab\x82"));
}

TEST(BytePairPack, InputAboveLimitIsRefused) {
  // A view only: nothing of this size is allocated.
  static const uint8_t one = 0;
  EXPECT_FALSE(BpePackBytes(std::span<const uint8_t>(&one, size_t{BpeMaxUnpackedSize} + 1)).has_value());
}

// ---------------------------------------------------------------- mended faults

// The de Bruijn-like walk over 91 byte values in which the pair (0, 1) occurs
// 91 times and almost every other pair once: the block's pairs fill nearly
// every counter slot, and replacing (0, 1) creates 182 new pairs.  The slot
// probe must give up and the block be stored plain.
TBytes FullTableBlock() {
  const int K = 91, M = 91;
  std::vector<std::vector<uint8_t>> adj(K);
  adj[0].push_back(0);
  adj[0].insert(adj[0].end(), M, 1);
  for (int u = 0; u < K; ++u) adj[1].push_back(uint8_t(u));
  for (int v = 2; v < K; ++v)
    for (int u = 0; u < K; ++u)
      if (u != 1) adj[v].push_back(uint8_t(u));
  std::vector<size_t> next(K, 0);
  std::vector<uint8_t> stack = {0}, walk;
  while (!stack.empty()) {
    const uint8_t v = stack.back();
    if (next[v] < adj[v].size())
      stack.push_back(adj[v][next[v]++]);
    else {
      walk.push_back(v);
      stack.pop_back();
    }
  }
  return TBytes(walk.rbegin(), walk.rend());
}

TEST(BytePairPackFault, FullPairTableStoresBlockPlain) {
  const TBytes input = FullTableBlock();
  ASSERT_EQ(input.size(), 8194u);
  EXPECT_EQ(PackCRC(input), 0x1958EDA4u);
  const auto start = std::chrono::steady_clock::now();
  const TBytes p = PackOk(input);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // First block: identity table, 8192 plain bytes.
  ASSERT_GE(p.size(), 12u + 4 + 2 + 8192);
  EXPECT_EQ(TBytes(p.begin() + 12, p.begin() + 16), IdentityTable);
  EXPECT_EQ(p[16] | (p[17] << 8), 8192);
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 8192, p.begin() + 18));
  EXPECT_EQ(Unpack(p), input);
}

TEST(BytePairPackFault, CyclicPairTableFails) {
  // 0x80 = (0x81, 'A') and 0x81 = (0x80, 'A'): expands for ever.
  TBytes b = Header(4);
  b.insert(b.end(), {0xFF, 0x01, 0x81, 'A', 0x80, 'A', 0xFD, 0x01, 0x00, 0x80});
  EXPECT_FALSE(Unpack(b).has_value());
  // 0x80 = ('x', 0x80), a pair whose right half is itself: the stack stays small
  // but the output never ends.  (The corruption table once found this one
  // taken for resolved.)
  TBytes s = Header(4);
  s.insert(s.end(), {0xFF, 0x00, 'x', 0x80, 0xFE, 0x01, 0x00, 0x80});
  EXPECT_FALSE(Unpack(s).has_value());
  // 0x80 = (0x80, 0x80).
  TBytes d = Header(4);
  d.insert(d.end(), {0xFF, 0x00, 0x80, 0x80, 0xFE, 0x01, 0x00, 0x80});
  EXPECT_FALSE(Unpack(d).has_value());
}

TEST(BytePairPackFault, DeepAcyclicTableIsBoundedByTheSize) {
  // Code c = (c + 1, c + 1) for c = 0..254: code 0 expands to 2^255 bytes.
  TBytes b = Header(1000);
  b.push_back(0x7E);  // 127 entries: codes 0..126
  for (int c = 0; c < 127; ++c) b.insert(b.end(), {uint8_t(c + 1), uint8_t(c + 1)});
  b.push_back(0x7F);  // 128 entries: codes 127..254, then 255 itself
  for (int c = 127; c < 255; ++c) b.insert(b.end(), {uint8_t(c + 1), uint8_t(c + 1)});
  b.push_back(0x80);
  b.insert(b.end(), {0x01, 0x00, 0x00});
  EXPECT_FALSE(Unpack(b).has_value());
  // Code 246 expands to 2^9 = 512 bytes of 0xFF: the stack handles long codes.
  TBytes ok(b.begin(), b.end() - 3);
  ok.insert(ok.end(), {0x02, 0x00, 246, 0xFF});
  ok[8] = 0x01;  // size 513 = 512 + 1 (little-endian 0x0201)
  ok[9] = 0x02;
  const auto u = Unpack(ok);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(*u, TBytes(513, 0xFF));
}

TEST(BytePairPackFault, OutputMustHaveExactlyTheDeclaredSize) {
  TBytes body = IdentityTable;
  body.insert(body.end(), {0x05, 0x00, 'h', 'e', 'l', 'l', 'o'});
  for (uint32_t declared : {0u, 4u, 6u, 100u}) {
    TBytes b = Header(declared);
    b.insert(b.end(), body.begin(), body.end());
    EXPECT_FALSE(Unpack(b).has_value()) << declared;
  }
  TBytes b = Header(5);
  b.insert(b.end(), body.begin(), body.end());
  EXPECT_EQ(Unpack(b), Bytes("hello"));
  // Header only, but a size is declared.
  EXPECT_FALSE(Unpack(Header(10)).has_value());
}

TEST(BytePairPackFault, SizeLimit) {
  EXPECT_FALSE(Unpack(Header(BpeMaxUnpackedSize + 1)).has_value());
  EXPECT_FALSE(Unpack(Header(0xFFFFFFFFu)).has_value());
  // At the limit the claim alone allocates nothing large and fails as short.
  EXPECT_FALSE(Unpack(Header(BpeMaxUnpackedSize)).has_value());
}

TEST(BytePairPackFault, TableRunningPastCode255Fails) {
  const std::vector<TBytes> tables = {
      {0xFF, 0xFF, 0x80},             // skips to 256, then 128 more
      {0xFE, 0x7F, 0xFD, 0xFD, 0x03, 0x01, 0x02, 0x03, 0x04},  // entries past 255
      {0xFF, 0x7F, 0xFF, 0xFF},       // 128 entries from 128 ... then more
  };
  for (const auto& t : tables) {
    TBytes b = Header(1);
    b.insert(b.end(), t.begin(), t.end());
    b.insert(b.end(), {0x01, 0x00, 'a'});
    EXPECT_FALSE(Unpack(b).has_value());
  }
}

// ---------------------------------------------------------------- corruption

// Every truncation fails; every other damage fails or yields exactly the
// declared size; nothing crashes.
void CheckCorruptions(const TBytes& packed, const TBytes& original) {
  const uint32_t declared = packed[8] | (packed[9] << 8) | (packed[10] << 16) | (uint32_t(packed[11]) << 24);
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    const TBytes t(packed.begin(), packed.begin() + cut);
    EXPECT_FALSE(Unpack(t, TBpeHeader::bhRequireMagic).has_value()) << "cut at " << cut;
    const auto legacy = Unpack(t, TBpeHeader::bhAllowLegacy);
    if (legacy && cut >= 12) {
      EXPECT_NE(*legacy, original);
    }
  }
  const uint8_t flips[] = {0x01, 0x80, 0xFF};
  for (size_t i = 0; i < packed.size(); ++i) {
    for (uint8_t f : flips) {
      TBytes d = packed;
      d[i] ^= f;
      for (auto h : {TBpeHeader::bhRequireMagic, TBpeHeader::bhAllowLegacy}) {
        const auto u = Unpack(d, h);
        if (u && i >= 12) {
          EXPECT_EQ(u->size(), declared) << "flip at " << i;
        }
      }
    }
  }
  TBytes extra = packed;
  extra.push_back(0x00);
  EXPECT_FALSE(Unpack(extra).has_value());
}

TEST(BytePairPackCorruption, Table) {
  CheckCorruptions(PackOk(codectest::SampleText()), codectest::SampleText());
  CheckCorruptions(PackOk(Bytes("abababababcabcabc")), Bytes("abababababcabcabc"));
  const TBytes two = Mixed(9000, 4);  // two blocks
  CheckCorruptions(PackOk(two), two);
}

// ---------------------------------------------------------------- streams

TEST(BytePairPackStream, PackAndUnpackStreams) {
  TMemoryStream src(Mixed(20000, 2));
  src.Seek(123);
  auto packed = BpePack(src);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->Position(), 0u);
  EXPECT_EQ(src.Position(), 123u);  // the whole source is packed, its position untouched
  auto unpacked = BpeUnpack(*packed, TBpeHeader::bhRequireMagic);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(unpacked->Data(), src.Data());
  EXPECT_EQ(unpacked->Position(), 0u);
  EXPECT_EQ(packed->Position(), packed->Size());
}

TEST(BytePairPackStream, UnpackReadsFromThePosition) {
  TBytes prefix = {1, 2, 3};
  const TBytes p = PackOk(Bytes("payload"));
  prefix.insert(prefix.end(), p.begin(), p.end());
  TMemoryStream s(prefix);
  EXPECT_FALSE(BpeUnpack(s, TBpeHeader::bhRequireMagic));
  EXPECT_EQ(s.Position(), 0u);  // left on failure
  s.Seek(3);
  auto u = BpeUnpack(s, TBpeHeader::bhRequireMagic);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Data(), Bytes("payload"));
  s.Seek(1000);
  EXPECT_FALSE(BpeUnpack(s, TBpeHeader::bhRequireMagic));
}

TEST(BytePairPackStream, OwningFormsReleaseTheSource) {
  auto src = std::make_unique<TMemoryStream>(Bytes("free me"));
  auto packed = BpePack(std::move(src));
  ASSERT_TRUE(packed);
  auto out = BpeUnpack(std::move(packed), TBpeHeader::bhRequireMagic);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Data(), Bytes("free me"));
  EXPECT_FALSE(BpePack(std::unique_ptr<TMemoryStream>()));
  EXPECT_FALSE(BpeUnpack(std::unique_ptr<TMemoryStream>(), TBpeHeader::bhAllowLegacy));
  EXPECT_FALSE(BpeUnpack(std::make_unique<TMemoryStream>(Bytes("junk")), TBpeHeader::bhRequireMagic));
}

}  // namespace
}  // namespace kel
