#include "archive/SaveEnvelope.h"

#include <gtest/gtest.h>

#include "archive/CodecTestData.h"
#include "archive/PackCRC.h"

namespace kel {
namespace {

using codectest::Bytes;
using codectest::Pattern;

TBytes Envelope(const TBytes& payload) {
  TMemoryStream src(payload), dst;
  EXPECT_TRUE(SaveEnvelope(&src, &dst));
  return dst.Data();
}

std::optional<TBytes> Open(const TBytes& b) {
  TBinaryReader r(b);
  return LoadEnvelope(r);
}

TEST(SaveEnvelope, Layout) {
  const TBytes payload = Pattern(16);
  const TBytes e = Envelope(payload);
  // Magic, PackCRC(Pattern(16)) = 0xF7A7D68E, size 16, payload.
  TBytes expected = {0x4E, 0x4D, 0x32, 0xFD, 0x8E, 0xD6, 0xA7, 0xF7, 0x10, 0x00, 0x00, 0x00};
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(e, expected);
  EXPECT_EQ(Open(e), payload);
}

TEST(SaveEnvelope, WritesAtThePositionTheWholePayload) {
  TMemoryStream src(Bytes("payload!")), dst(Bytes("head"));
  src.Seek(5);  // ignored: the whole payload goes in
  dst.Seek(4);
  EXPECT_TRUE(SaveEnvelope(&src, &dst));
  EXPECT_EQ(dst.Size(), 4u + 12 + 8);
  dst.Seek(4);
  auto back = LoadEnvelope(&dst);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Data(), Bytes("payload!"));
  EXPECT_EQ(back->Position(), 0u);
  EXPECT_EQ(dst.Position(), dst.Size());
}

TEST(SaveEnvelope, EmptyPayload) {
  const TBytes e = Envelope({});
  EXPECT_EQ(e, TBytes({0x4E, 0x4D, 0x32, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0}));
  const auto back = Open(e);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->empty());
}

TEST(SaveEnvelope, AbsentStreams) {
  TMemoryStream s;
  EXPECT_FALSE(SaveEnvelope(nullptr, &s));
  EXPECT_FALSE(SaveEnvelope(&s, nullptr));
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_FALSE(LoadEnvelope(static_cast<TMemoryStream*>(nullptr)));
}

TEST(SaveEnvelope, Refusals) {
  const TBytes good = Envelope(Pattern(64));
  struct TCase {
    const char* Name;
    size_t At;
    uint8_t Xor;
  };
  const TCase table[] = {
      {"magic", 0, 0x01}, {"magic top", 3, 0x80}, {"checksum", 4, 0x01}, {"checksum top", 7, 0x80},
      {"size up", 8, 0x01},  // 65: one byte missing
      {"size above 2 GiB", 11, 0x80}, {"payload", 12, 0x01}, {"payload end", 12 + 63, 0x40},
  };
  for (const auto& c : table) {
    TBytes d = good;
    d[c.At] ^= c.Xor;
    EXPECT_FALSE(Open(d).has_value()) << c.Name;
  }
  TMemoryStream s(good);
  s.Seek(1);
  EXPECT_FALSE(LoadEnvelope(&s));
  EXPECT_EQ(s.Position(), 1u);  // left on failure
}

// Every truncation, and every single-byte change of the header or of the
// checksummed payload, is refused.
TEST(SaveEnvelopeCorruption, Table) {
  for (const TBytes& payload : {Pattern(64), codectest::Lcg(256, 5), codectest::Mixed(4096, 2)}) {
    const TBytes good = Envelope(payload);
    ASSERT_EQ(Open(good), payload);
    for (size_t cut = 0; cut < good.size(); ++cut)
      EXPECT_FALSE(Open(TBytes(good.begin(), good.begin() + cut)).has_value()) << "cut at " << cut;
    for (size_t i = 0; i < good.size(); ++i) {
      for (uint8_t f : {uint8_t(0x01), uint8_t(0x10), uint8_t(0x80), uint8_t(0xFF)}) {
        TBytes d = good;
        d[i] ^= f;
        EXPECT_FALSE(Open(d).has_value()) << "flip " << int(f) << " at " << i;
      }
    }
  }
}

// The checksum covers whole eight-byte blocks only: the last (n mod 8) bytes
// of a payload, and all of a payload under 8 bytes, are not protected.  This
// is the file format; loaders that need more check their own contents.
TEST(SaveEnvelope, ChecksumLeavesTheTailUncovered) {
  TBytes d = Envelope(Pattern(13));
  d[12 + 9] ^= 0xFF;
  const auto back = Open(d);
  ASSERT_TRUE(back.has_value());
  EXPECT_NE(*back, Pattern(13));
}

}  // namespace
}  // namespace kel
