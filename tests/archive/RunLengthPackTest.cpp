/*
 * Tests the run-length packer and unpacker on byte vectors and streams. As the tests read it, the
 * packed form is a 64-byte header followed by code bytes. The header holds the name
 * "runlengthpack", version 1 at offset 16, body size at 20, tail count at 24, up to three tail
 * bytes at 28, and the header size 64 at 32. Each code is a signed byte: n from 1 to 127 repeats
 * the following 4-byte word n times, -1 to -63 introduces that many literal words, and -64 to -127
 * refers to dictionary entries 0 to 63. The helpers build words and headers so that the refusal
 * tests can change one field at a time.
 */
#include "archive/RunLengthPack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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

// A refused pack is recorded as a test failure, and an empty vector is returned so the test can
// continue.
TBytes PackOk(const TBytes& in) {
  auto p = RunLengthPackBytes(in);
  EXPECT_TRUE(p.has_value());
  return p ? *p : TBytes{};
}

std::optional<TBytes> Unpack(const TBytes& in) { return RunLengthUnpackBytes(in); }

// Each value becomes four little-endian bytes, the unit the packer works in.
TBytes Words(std::initializer_list<uint32_t> words) {
  TBytes b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return b;
}

uint32_t LE32(const TBytes& b, size_t at) {
  // The top byte is widened to uint32 before the 24-bit shift, because a byte of 0x80 or more
  // promoted to int would overflow when shifted.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

void SetLE32(TBytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A header for a body of the given size and no tail.
TBytes Header(uint32_t body, uint32_t tail = 0) {
  // Everything not set here stays zero, including the tail bytes at 28.
  TBytes h(RunLengthHeaderSize, 0);
  std::memcpy(h.data(), "runlengthpack", 13);
  SetLE32(h, 16, 1);
  SetLE32(h, 20, body);
  SetLE32(h, 24, tail);
  SetLE32(h, 32, 64);
  return h;
}

// ---------------------------------------------------------------- golden vectors
// Produced by an independent implementation of the packer.

TEST(RunLengthPack, GoldenSmall) {
  // Words 1 2 3 7 7 7 1 2 3 7 7 7 5, then "xy": a literal run, a repeat run,
  // the literal again as a dictionary reference, the repeat again, a final
  // single word.
  TBytes input = Words({1, 2, 3, 7, 7, 7, 1, 2, 3, 7, 7, 7, 5});
  input.push_back('x');
  input.push_back('y');
  const TBytes expected = {
      0x72, 0x75, 0x6E, 0x6C, 0x65, 0x6E, 0x67, 0x74, 0x68, 0x70, 0x61, 0x63, 0x6B, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x78, 0x79, 0x00, 0x00,
      0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xFD, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x07, 0x00,
      0x00, 0x00, 0xC0, 0x03, 0x07, 0x00, 0x00, 0x00, 0xFF, 0x05, 0x00, 0x00, 0x00};
  // Packing must produce exactly these bytes, and unpacking them must restore the input.
  EXPECT_EQ(PackOk(input), expected);
  EXPECT_EQ(Unpack(expected), input);
}

// These inputs are too large to spell out, so each one is pinned by its packed size and the
// PackCRC of the packed bytes.
TEST(RunLengthPack, GoldenLargerInputsBySizeAndChecksum) {
  struct TCase {
    const char* Name;
    TBytes Input;
    size_t PackedSize;
    uint32_t PackedCrc;
  };
  const TCase table[] = {
      {"pattern 9002", Pattern(9002, 7, 3), 8109, 0xD2DB5390},
      {"4 values", Masked(Lcg(20000, 3), 3), 20105, 0x18717CD6},
      {"sample text", codectest::SampleText(), 390, 0x17F5BA79},
  };
  for (const auto& c : table) {
    const TBytes p = PackOk(c.Input);
    EXPECT_EQ(p.size(), c.PackedSize) << c.Name;
    EXPECT_EQ(PackCRC(p), c.PackedCrc) << c.Name;
    EXPECT_EQ(Unpack(p), c.Input) << c.Name;
  }
}

// ---------------------------------------------------------------- edge cases

TEST(RunLengthPack, SixBytesKeepTwoInTheTail) {
  // Six bytes make one whole word plus 2 tail bytes. The tail goes into the header at 28, padded
  // with zeros.
  const TBytes input = Bytes("abcdef");
  const TBytes p = PackOk(input);
  EXPECT_EQ(LE32(p, 20), 4u);  // body
  EXPECT_EQ(LE32(p, 24), 2u);  // tail count
  EXPECT_EQ(TBytes(p.begin() + 28, p.begin() + 32), TBytes({'e', 'f', 0, 0}));
  EXPECT_EQ(LE32(p, 32), 64u);
  // One word, written as a lone literal word.
  EXPECT_EQ(TBytes(p.begin() + 64, p.end()), TBytes({0xFF, 'a', 'b', 'c', 'd'}));
  EXPECT_EQ(Unpack(p), input);
}

TEST(RunLengthPack, HeaderLayout) {
  const TBytes p = PackOk({});
  ASSERT_EQ(p.size(), 64u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()), 16), std::string("runlengthpack\0\0\0", 16));
  EXPECT_EQ(LE32(p, 16), 1u);
  EXPECT_EQ(LE32(p, 20), 0u);
  EXPECT_EQ(LE32(p, 24), 0u);
  EXPECT_EQ(LE32(p, 32), 64u);
  EXPECT_TRUE(std::all_of(p.begin() + 36, p.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(Unpack(p), TBytes{});
  // Inputs of 1 to 3 bytes have no whole word, so all of their bytes go into the tail and the
  // output is just the header.
  for (size_t n = 1; n < 4; ++n) EXPECT_EQ(PackOk(Pattern(n)).size(), 64u) << n;
}

TEST(RunLengthPack, ThreeHundredEqualWords) {
  TBytes input;
  for (int i = 0; i < 300; ++i) input.insert(input.end(), {9, 8, 7, 6});
  const TBytes p = PackOk(input);
  // A repeat code holds at most 127, so 300 words need three 5-byte commands: 127 + 127 + 46.
  ASSERT_EQ(p.size(), 64u + 3 * 5);
  EXPECT_EQ(p[64], 127);
  EXPECT_EQ(p[69], 127);
  EXPECT_EQ(p[74], 46);
  EXPECT_EQ(Unpack(p), input);
}

TEST(RunLengthPack, RepeatedLiteralBecomesOneCodeByte) {
  const TBytes input = Words({10, 20, 30, 40, 50, 0, 0, 0, 10, 20, 30, 40, 50, 0, 0, 0});
  const TBytes p = PackOk(input);
  // -5 and five words, 3 x word 0, the reference, 3 x word 0 again.
  ASSERT_EQ(p.size(), 64u + 21 + 5 + 1 + 5);
  // 0xFB is -5: a five-word literal taking 1 + 20 bytes. The repeat follows at 64 + 21 = 85, the
  // one-byte reference at 85 + 5 = 90, and the second repeat at 91.
  EXPECT_EQ(p[64], 0xFB);
  EXPECT_EQ(p[85], 3);
  EXPECT_EQ(p[90], 0xC0);  // -64: entry 0
  EXPECT_EQ(p[91], 3);
  EXPECT_EQ(Unpack(p), input);
}

TEST(RunLengthPack, LiteralRunsStopAtSixtyThreeWords) {
  TBytes input;
  // Multiplying by the constant makes 200 distinct words, so nothing can be packed as a repeat or
  // reference.
  for (uint32_t w = 0; w < 200; ++w) {
    const TBytes b = Words({w * 2654435761u});
    input.insert(input.end(), b.begin(), b.end());
  }
  const TBytes p = PackOk(input);
  // The loop walks the codes, skipping 1 + 4k bytes per literal. Every code must be a literal of
  // at most 63 words.
  for (size_t i = 64; i < p.size();) {
    const auto k = static_cast<int8_t>(p[i]);
    ASSERT_TRUE(k < 0 && k >= -63) << i;
    i += 1 + 4 * size_t(-k);
  }
  EXPECT_EQ(Unpack(p), input);
}

// ---------------------------------------------------------------- round trips

TEST(RunLengthPack, RoundTripTable) {
  std::vector<std::pair<std::string, TBytes>> t;
  // Sizes 0 to 17 cover every tail count and the first few words. 8191 to 8193 straddle 8192.
  for (size_t n = 0; n <= 17; ++n) {
    t.push_back({"zeros " + std::to_string(n), TBytes(n, 0)});
    t.push_back({"pattern " + std::to_string(n), Pattern(n)});
    t.push_back({"random " + std::to_string(n), Lcg(n, uint32_t(n))});
  }
  for (size_t n : {8191u, 8192u, 8193u}) {
    t.push_back({"text " + std::to_string(n), Mixed(n)});
    t.push_back({"random " + std::to_string(n), Lcg(n, 5)});
    t.push_back({"4 values " + std::to_string(n), Masked(Lcg(n, 6), 3)});
    t.push_back({"run " + std::to_string(n), TBytes(n, 0x41)});
  }
  TBytes all;
  for (int r = 0; r < 40; ++r)
    for (int v = 0; v < 256; ++v) all.push_back(static_cast<uint8_t>(v * 7 + r));
  t.push_back({"256 values", all});
  t.push_back({"long run", TBytes(1 << 20, 0)});
  t.push_back({"random 100000", Lcg(100000, 9)});
  t.push_back({"mixed 300000", Mixed(300000, 3)});
  TBytes repeats;  // the same few literal runs again and again: many references
  for (int i = 0; i < 3000; ++i) {
    const TBytes w = Words({uint32_t(i % 7), uint32_t(i % 5), uint32_t(i % 3) + 100});
    repeats.insert(repeats.end(), w.begin(), w.end());
  }
  t.push_back({"repeats", repeats});
  for (const auto& [name, input] : t) {
    const TBytes p = PackOk(input);
    const auto u = Unpack(p);
    ASSERT_TRUE(u.has_value()) << name;
    EXPECT_EQ(*u, input) << name;
  }
}

// ---------------------------------------------------------------- refusals

TEST(RunLengthPackFault, HeaderChecks) {
  // Each case overwrites one 32-bit header field of a valid stream, and unpacking must refuse.
  const TBytes good = PackOk(Pattern(40));
  ASSERT_TRUE(Unpack(good).has_value());
  struct TCase {
    const char* Name;
    size_t At;
    uint32_t Value;
  };
  const TCase table[] = {
      {"name", 0, 0x6C6E7552},       // "Runl"
      {"name end", 12, 0x0000006C},  // "runlengthpacl"
      {"name not ended", 12, 0x0000786B},
      {"version 0", 16, 0},
      {"version 2", 16, 2},
      {"tail 4", 24, 4},
      {"tail huge", 24, 0xFFFFFFFF},
      {"body not words", 20, 41},
      {"header size", 32, 65},
      {"body beyond the stream", 20, 0x7FFFFFF0},
      {"body above 2 GiB", 20, 0x80000000},
      {"body near 4 GiB", 20, 0xFFFFFFFC},
  };
  for (const auto& c : table) {
    TBytes d = good;
    SetLE32(d, c.At, c.Value);
    EXPECT_FALSE(Unpack(d).has_value()) << c.Name;
  }
  // A stream shorter than the 64-byte header is refused.
  EXPECT_FALSE(Unpack(TBytes(good.begin(), good.begin() + 63)).has_value());
}

TEST(RunLengthPackFault, CommandChecks) {
  struct TCase {
    const char* Name;
    uint32_t Body;
    TBytes Code;
    bool Ok;
  };
  // Each case has a header with the given body size followed by hand-written codes. For example,
  // repeat 2 fills 8 bytes but repeat 3 would need 12. 0xFE (-2) needs 8 bytes where only 4 fit.
  // 0xC0 names entry 0 before any literal has filled it, and 0x81 is -127, entry 63.
  const TCase table[] = {
      {"repeat", 8, {2, 1, 2, 3, 4}, true},
      {"repeat beyond the body", 8, {3, 1, 2, 3, 4}, false},
      {"literal beyond the body", 4, {0xFE, 1, 2, 3, 4, 5, 6, 7, 8}, false},
      {"code 0", 4, {0x00, 1, 2, 3, 4}, false},
      {"code -128", 4, {0x80}, false},
      {"reference to an empty entry", 4, {0xC0}, false},
      {"reference to entry 63, empty", 4, {0x81}, false},
      {"stream ends in a word", 4, {0x01, 1, 2}, false},
      {"stream ends before the body", 8, {0x01, 1, 2, 3, 4}, false},
      {"reference", 12, {0xFF, 1, 2, 3, 4, 0xC0, 0xC0}, true},
      {"reference beyond the body", 12, {0xFE, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0}, false},
      {"bytes after the body are not read", 4, {0x01, 1, 2, 3, 4, 0x00, 0x80}, true},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.Name);
    TBytes d = Header(c.Body);
    d.insert(d.end(), c.Code.begin(), c.Code.end());
    size_t consumed = 0;
    const auto u = RunLengthUnpackBytes(d, &consumed);
    EXPECT_EQ(u.has_value(), c.Ok) << c.Name;
    if (u) {
      EXPECT_EQ(u->size(), c.Body) << c.Name;
    }
  }
  size_t consumed = 0;
  TBytes d = Header(4);
  d.insert(d.end(), {0x01, 1, 2, 3, 4, 0xAA, 0xBB});
  ASSERT_TRUE(RunLengthUnpackBytes(d, &consumed).has_value());
  // The header (64) plus one 5-byte repeat command give 69. The two bytes after the body are not
  // counted.
  EXPECT_EQ(consumed, 69u);
}

TEST(RunLengthPackFault, DictionaryLifeAndCursor) {
  // Literals 'a', 'b', 'c' take entries 0, 1, 2; a reference gives entry 0
  // life 1.  61 more literals fill entries 3..63; the next one finds entry 0
  // alive, takes its life and goes to entry 1 instead.  Entry 0 still holds
  // 'a', entry 1 now holds 'Z'.
  TBytes code, expected;
  auto literal = [&](uint8_t c) {
    code.insert(code.end(), {0xFF, c, 0, 0, 0});
    expected.insert(expected.end(), {c, 0, 0, 0});
  };
  auto reference = [&](int entry, uint8_t c) {
    // The code for an entry is -64 minus its index: entry 0 gives 0xC0, entry 1 gives 0xBF.
    code.push_back(static_cast<uint8_t>(-64 - entry));
    expected.insert(expected.end(), {c, 0, 0, 0});
  };
  literal('a');
  literal('b');
  literal('c');
  reference(0, 'a');
  // These 61 literals fill entries 3 to 63.
  for (int i = 0; i < 61; ++i) literal(static_cast<uint8_t>(0x30 + i));
  literal('Z');
  reference(0, 'a');
  reference(1, 'Z');
  reference(2, 'c');
  TBytes d = Header(static_cast<uint32_t>(expected.size()));
  d.insert(d.end(), code.begin(), code.end());
  const auto u = Unpack(d);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(*u, expected);
}

// ---------------------------------------------------------------- corruption

void CheckCorruptions(const TBytes& packed, const TBytes& original) {
  const uint32_t body = LE32(packed, 20), tail = LE32(packed, 24);
  // Every truncation must be refused, including an empty stream.
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    const TBytes t(packed.begin(), packed.begin() + cut);
    EXPECT_FALSE(Unpack(t).has_value()) << "cut at " << cut;
  }
  for (size_t i = 0; i < packed.size(); ++i) {
    for (uint8_t f : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      TBytes d = packed;
      d[i] ^= f;
      const auto u = Unpack(d);
      // A flip can leave a stream acceptable, but a flip in the body must never change the output
      // size. Header flips may alter the recorded body or tail counts, so they are only required
      // not to crash.
      if (u && i >= 64) {
        EXPECT_EQ(u->size(), size_t{body} + tail) << "flip at " << i;
      }
    }
  }
  (void)original;
}

TEST(RunLengthPackCorruption, Table) {
  TBytes small = Words({1, 2, 3, 7, 7, 7, 1, 2, 3, 7, 7, 7, 5});
  small.push_back('x');
  CheckCorruptions(PackOk(small), small);
  CheckCorruptions(PackOk(codectest::SampleText()), codectest::SampleText());
  const TBytes mixed = Mixed(6000, 8);
  CheckCorruptions(PackOk(mixed), mixed);
}

// ---------------------------------------------------------------- streams

TEST(RunLengthPackStream, PositionsAndFailures) {
  TMemoryStream src(Mixed(10000, 3));
  src.Seek(77);
  // The source is at offset 77, yet later the unpacked data equals the whole source. Packing
  // therefore reads from the start, and it leaves the source position unchanged.
  auto packed = RunLengthPack(src);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->Position(), 0u);
  EXPECT_EQ(src.Position(), 77u);
  // Put something before and after the packed data.
  TMemoryStream holder;
  holder.Write("ab", 2);
  holder.Write(packed->Data().data(), packed->Size());
  holder.Write("zz", 2);
  holder.Seek(0);
  // At offset 0 the stream starts with "ab", not the name, so unpacking is refused and the
  // position is put back.
  EXPECT_FALSE(RunLengthUnpack(holder));
  EXPECT_EQ(holder.Position(), 0u);  // restored
  holder.Seek(2);
  auto u = RunLengthUnpack(holder);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Data(), src.Data());
  EXPECT_EQ(u->Position(), 0u);
  // A successful unpack leaves the holder right after the packed data, just before "zz".
  EXPECT_EQ(holder.Position(), 2 + packed->Size());
  holder.Seek(holder.Size() + 5);
  // A position past the end is refused.
  EXPECT_FALSE(RunLengthUnpack(holder));
}

// More than 2 GiB of output: sizes are 64-bit inside, 32-bit on disk.  Needs
// about 2.2 GB of memory; runs when KEL_BIG_TESTS is set.
TEST(RunLengthPackBig, BodyAboveTwoGiB) {
  if (!std::getenv("KEL_BIG_TESTS")) GTEST_SKIP() << "set KEL_BIG_TESTS=1 to run";
  // 2^31 / 508 rounds down to 4227330. Adding 3 gives 4227333 commands and a body of 2147485164
  // bytes, which is 1516 past 2^31.
  const size_t commands = (size_t{1} << 31) / (4 * 127) + 3;  // runs of 127 words past 2 GiB
  const auto body = static_cast<uint32_t>(commands * 4 * 127);
  ASSERT_GT(body, 0x80000000u);
  TBytes d = Header(body, 3);
  d[28] = 'x';
  d[29] = 'y';
  d[30] = 'z';
  d.reserve(d.size() + commands * 5);
  // Each command repeats the word (i, 0, 0, 0) 127 times, so the last word's first byte is the low
  // byte of commands - 1.
  for (size_t i = 0; i < commands; ++i) d.insert(d.end(), {127, uint8_t(i), 0, 0, 0});
  auto u = RunLengthUnpackBytes(d);
  ASSERT_TRUE(u.has_value());
  ASSERT_EQ(u->size(), size_t{body} + 3);
  EXPECT_EQ((*u)[size_t{body} - 4], uint8_t(commands - 1));
  EXPECT_EQ((*u)[size_t{body} + 2], 'z');
  // The packed input is freed before repacking to lower peak memory.
  d.clear();
  d.shrink_to_fit();
  // And back: the packer's sizes and dictionary positions survive 2 GiB too.
  auto p = RunLengthPackBytes(*u);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(LE32(*p, 20), body);
  EXPECT_EQ(LE32(*p, 24), 3u);
}

}  // namespace
}  // namespace kel
