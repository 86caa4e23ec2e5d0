// Effects: the WAV reader against sox's own conversion, chunks it must step
// over, files it must refuse, the full Ogg decode and the effect cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SoundToolFiles.h"
#include "sound/WaveDataManager.h"

namespace kel {
namespace {

using namespace soundtest;

// Packs v as four little-endian bytes, low byte first; for example, 3 becomes {3, 0, 0, 0}.
std::vector<uint8_t> Le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Lays out a RIFF chunk: the four-byte id, the body size as Le32, then the body. An odd body gets
// a zero pad byte unless pad is false, and the size field never counts that pad. For example, a
// 7-byte JUNK chunk takes 4 + 4 + 7 + 1 = 16 bytes.
std::vector<uint8_t> Chunk(const char* id, std::vector<uint8_t> body, bool pad = true) {
  std::vector<uint8_t> c(id, id + 4);
  const std::vector<uint8_t> n = Le32(uint32_t(body.size()));
  c.insert(c.end(), n.begin(), n.end());
  c.insert(c.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) c.push_back(0);
  return c;
}

// Builds the 16-byte fmt body: format tag, channels, rate, byte rate, block align and bits. For 2
// channels, 44,100 Hz and 16 bits, the byte rate is 176,400 and the block align is 4.
std::vector<uint8_t> Fmt(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::vector<uint8_t> b;
  auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
  u16(format);
  u16(channels);
  u32(rate);
  u32(rate * channels * bits / 8);
  u16(uint16_t(channels * bits / 8));
  u16(bits);
  return Chunk("fmt ", b);
}

// Wraps the chunks after "WAVE" in one RIFF chunk, so the RIFF size field is 4 plus the bytes of
// every chunk given.
std::vector<uint8_t> Riff(std::initializer_list<std::vector<uint8_t>> chunks) {
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("RIFF", body);
}

// Reads the reader's output bytes back as little-endian 16-bit samples.
std::vector<int16_t> Pcm(const TBytes& b) { return Samples(std::vector<uint8_t>(b.begin(), b.end())); }

// Samples 1, -2, 3, -4 ... as 16-bit little-endian bytes.
std::vector<uint8_t> Ramp(size_t samples) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i < samples; ++i) {
    // Sample i is i + 1 with its sign flipped on odd i: i = 0 gives 1, i = 1 gives -2, i = 2 gives
    // 3.
    const int16_t v = int16_t((i % 2 ? -1 : 1) * int(i + 1));
    b.push_back(uint8_t(v));
    // The high byte is taken from the unsigned value, so -2 (0xFFFE) gives the bytes FE FF.
    b.push_back(uint8_t(uint16_t(v) >> 8));
  }
  return b;
}

// The JUNK chunk comes before fmt and a LIST chunk comes after data, so skipping must work on both
// sides. The 6 data samples at 44,100 Hz stereo must come out unchanged.
TEST(WaveReadTest, ChunksOtherThanFormatAndDataAreSkipped) {
  const std::vector<uint8_t> list = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0});
  const std::vector<uint8_t> cue = Chunk("cue ", std::vector<uint8_t>(28, 0));
  const std::vector<uint8_t> junk = Chunk("JUNK", std::vector<uint8_t>(7, 0xEE));  // odd size, padded
  const std::vector<uint8_t> fact = Chunk("fact", Le32(3));
  const std::vector<uint8_t> file =
      Riff({junk, Fmt(1, 2, 44100, 16), list, fact, cue, Chunk("data", Ramp(6)), Chunk("LIST", {1, 2})});
  TBytes out;
  std::string error;
  ASSERT_TRUE(ReadWave(file, out, error)) << error;
  EXPECT_EQ(Pcm(out), (std::vector<int16_t>{1, -2, 3, -4, 5, -6}));
}

TEST(WaveReadTest, RatesAndChannelsBecomeStereo44k) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    std::vector<int16_t> want;
  };
  // Mono copies each sample to both channels, so 1, -2 becomes 1, 1, -2, -2. At 22,050 Hz each
  // frame is also written twice: mono 1 gives 1, 1, 1, 1, and the stereo frame (1, -2) appears
  // twice.
  const Case cases[] = {{1, 44100, {1, 1, -2, -2}},
                        {1, 22050, {1, 1, 1, 1, -2, -2, -2, -2}},
                        {2, 22050, {1, -2, 1, -2}}};
  for (const Case& c : cases) {
    TBytes out;
    std::string error;
    ASSERT_TRUE(ReadWave(Riff({Fmt(1, c.channels, c.rate, 16), Chunk("data", Ramp(2))}), out, error)) << error;
    EXPECT_EQ(Pcm(out), c.want) << c.channels << " " << c.rate;
  }
}

TEST(WaveReadTest, DamagedAndUnsupportedFilesAreRefused) {
  // The good file puts the 12-byte RIFF header first and the 24-byte fmt chunk at offsets 12 to
  // 35. The data id sits at 36 and its size at 40 to 43, so bigData turns the data size from 16
  // into 255.
  const std::vector<uint8_t> good = Riff({Fmt(1, 2, 44100, 16), Chunk("data", Ramp(8))});
  std::vector<uint8_t> bigData = good;  // data chunk claims more than is present
  bigData[40] = 0xFF;
  // The LIST chunk sits at offset 12 with its size at bytes 16 to 19. Setting bytes 16 and 19
  // turns that size from 4 into 0x7F0000F0.
  std::vector<uint8_t> hugeChunk = Riff({Chunk("LIST", {1, 2, 3, 4}), Fmt(1, 2, 44100, 16), Chunk("data", Ramp(8))});
  hugeChunk[16] = 0xF0;
  hugeChunk[19] = 0x7F;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // Cutting at 38 ends the file in the middle of the data id at offsets 36 to 39. The 3-channel
  // case uses Ramp(9) so its data still holds whole frames, and only the channel count is wrong.
  const Case cases[] = {
      {"empty", {}},
      {"truncated data", std::vector<uint8_t>(good.begin(), good.end() - 3)},
      {"data size beyond the file", bigData},
      {"chunk size beyond the file", hugeChunk},
      {"cut inside a chunk header", std::vector<uint8_t>(good.begin(), good.begin() + 38)},
      {"not RIFF", std::vector<uint8_t>(good.size(), 'x')},
      {"8 bits", Riff({Fmt(1, 2, 44100, 8), Chunk("data", Ramp(8))})},
      {"48000 Hz", Riff({Fmt(1, 2, 48000, 16), Chunk("data", Ramp(8))})},
      {"float", Riff({Fmt(3, 2, 44100, 16), Chunk("data", Ramp(8))})},
      {"3 channels", Riff({Fmt(1, 3, 44100, 16), Chunk("data", Ramp(9))})},
      {"short format", Riff({Chunk("fmt ", {1, 0, 2, 0}), Chunk("data", Ramp(8))})},
      {"data before format", Riff({Chunk("data", Ramp(8)), Fmt(1, 2, 44100, 16)})},
      {"no data", Riff({Fmt(1, 2, 44100, 16)})},
  };
  for (const Case& c : cases) {
    // The output starts as {9, 9} to show that a refused read leaves it untouched and always sets
    // an error message.
    TBytes out = {9, 9};
    std::string error;
    EXPECT_FALSE(ReadWave(c.file, out, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(out, (TBytes{9, 9})) << c.name;
  }
}

// Skips each test when a tool is missing. Dir is a new temporary folder for each test, removed
// with its contents afterwards.
class WaveToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MissingTool({"sox", "oggenc", "oggdec"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  }
  TTempDir Dir;
};

TEST_F(WaveToolTest, SoxWavesWithExtraChunksReadAsSoxDecodesThem) {
  // sox's WAV with LIST, JUNK and cue chunks spliced in before its data; sox's
  // own raw output is the reference (frames doubled at 22,050 Hz, mono to both).
  struct Case {
    // rep is how many times each source frame must appear to reach 44,100 Hz.
    int rate, channels, rep;
  };
  for (const Case c : {Case{44100, 2, 1}, Case{22050, 1, 2}}) {
    const auto wav = Dir / "w.wav";
    ASSERT_TRUE(Shell("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b 16 " +
                      Q(wav) + " synth 0.3 sine 300 gain -6"));
    ASSERT_TRUE(Shell("sox " + Q(wav) + " -t raw " + Q(Dir / "w.raw")));
    // The test requires sox's 44-byte header with "data" at offset 36. The extra chunks are then
    // spliced in at that offset, between fmt and data.
    std::vector<uint8_t> file = ReadAll(wav);
    ASSERT_GT(file.size(), 44u);
    ASSERT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);
    std::vector<uint8_t> extra = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 3, 0, 0, 0, 'h', 'i', 0});
    for (const auto& ch : {Chunk("JUNK", std::vector<uint8_t>(5, 0)), Chunk("cue ", std::vector<uint8_t>(28, 1))})
      extra.insert(extra.end(), ch.begin(), ch.end());
    file.insert(file.begin() + 36, extra.begin(), extra.end());
    // After the splice, the RIFF size at offset 4 must again equal the file size minus the 8 bytes
    // of id and size field.
    const std::vector<uint8_t> riffSize = Le32(uint32_t(file.size() - 8));
    std::copy(riffSize.begin(), riffSize.end(), file.begin() + 4);

    std::vector<int16_t> want;
    const std::vector<int16_t> ref = Samples(ReadAll(Dir / "w.raw"));
    // Takes the first and the last channel of each frame, which for mono is the same sample twice,
    // and writes the pair rep times.
    for (size_t i = 0; i + size_t(c.channels) <= ref.size(); i += size_t(c.channels))
      for (int k = 0; k < c.rep; ++k) {
        want.push_back(ref[i]);
        want.push_back(ref[i + size_t(c.channels) - 1]);
      }
    TBytes out;
    std::string error;
    ASSERT_TRUE(ReadWave(file, out, error)) << c.rate << ": " << error;
    // 0.3 s at 44,100 Hz is 13,230 frames, so 26,460 samples are expected.
    EXPECT_EQ(want.size(), size_t(0.3 * 44100) * 2);
    EXPECT_TRUE(Pcm(out) == want) << c.rate;
  }
}

TEST_F(WaveToolTest, ManagerDecodesSharesAndBypasses) {
  // A 0.25 s mono sine at 22,050 Hz. oggdec's mono samples are the reference.
  ASSERT_TRUE(MakeSine(Dir, "e", 22050, 1, 0.25));
  const std::vector<int16_t> ref = OggDecReference(Dir, "e");
  const std::vector<uint8_t> ogg = ReadAll(Dir / "e.ogg");
  const std::vector<uint8_t> wav = ReadAll(Dir / "e.wav");
  TWaveDataManager m;

  TMemoryStream ss(TBytes(ogg.begin(), ogg.end()));
  TMemoryStream* a = m.Load(&ss, -1, u"se\\e.ogg", u"se\\e.ogg");
  ASSERT_TRUE(a) << m.LastError();
  // The full decode: oggdec's samples doubled, then zeros to a multiple of
  // 1024 bytes and at least 0x8000.
  const std::vector<int16_t> got = Pcm(a->Data());
  EXPECT_EQ(a->Size() % 1024, 0u);
  EXPECT_GE(a->Size(), 0x8000u);
  // Each mono reference sample becomes two stereo frames at 44,100 Hz, that is four output
  // samples. Indexes 4i and 4i+3 are the left sample of the first copy and the right sample of the
  // second.
  ASSERT_GE(got.size(), ref.size() * 4);
  for (size_t i = 0; i < ref.size(); ++i) {
    ASSERT_EQ(got[4 * i], ref[i]) << i;
    ASSERT_EQ(got[4 * i + 3], ref[i]) << i;
  }
  for (size_t i = ref.size() * 4; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;

  ss.Seek(0);
  // A name differing only in letter case returns the same cached stream.
  EXPECT_EQ(m.Load(&ss, -1, u"SE\\E.OGG", u""), a);  // shared
  ss.Seek(0);
  // Names ending in "$$$" give a new stream on every call, though the decoded data matches the
  // shared one.
  TMemoryStream* b = m.Load(&ss, -1, u"se\\e.ogg$$$", u"");
  ss.Seek(0);
  TMemoryStream* c = m.Load(&ss, -1, u"se\\e.ogg$$$", u"");
  ASSERT_TRUE(b && c);
  EXPECT_NE(b, a);
  EXPECT_NE(b, c);
  EXPECT_EQ(b->Data(), a->Data());

  TMemoryStream ws(TBytes(wav.begin(), wav.end()));
  // For the 22,050 Hz mono WAV, each 2-byte sample after the 44-byte header becomes 8 output
  // bytes. No padding to 1024 is expected here.
  TMemoryStream* w = m.Load(&ws, int64_t(wav.size()), u"e.wav", u"");
  ASSERT_TRUE(w) << m.LastError();
  EXPECT_EQ(w->Size(), wav.size() > 44 ? (wav.size() - 44) * 4 : 0u);

  // Refused files: nothing cached, the reason told.
  TMemoryStream bad(TBytes(ogg.begin(), ogg.begin() + 50));
  // Only the first 50 bytes of the Ogg file. The error must name the file, and Serch must then
  // find no cached entry.
  EXPECT_EQ(m.Load(&bad, -1, u"bad.ogg", u""), nullptr);
  EXPECT_NE(m.LastError().find("bad.ogg"), std::string::npos);
  TMemoryStream shortStream(TBytes(10, 0));
  // The declared size of 100 exceeds the 10 bytes the stream holds.
  EXPECT_EQ(m.Load(&shortStream, 100, u"short.wav", u""), nullptr);
  EXPECT_EQ(m.Serch(u"bad.ogg"), -1);
}

}  // namespace
}  // namespace kel
