/*
 * Tests the string record format: a signed 16-bit little-endian length followed by UTF-16 units or
 * code page 932 bytes, a key-scrambled variant of it, and lists stored as a 32-bit count followed
 * by that many records. The Record and Read helpers go through TBinaryWriter and TBinaryReader,
 * while other tests use the overloads that take a stream pointer and move its position. Failure
 * shows up as a false return or a failed reader, never as an exception, and the tests check what
 * is left written or read after each failure.
 */
#include "archive/StringRecord.h"

#include <gtest/gtest.h>

#include "archive/CodecConstants.h"

namespace kel {
namespace {

// Writes one record into a fresh memory stream and returns the bytes, so layouts can be compared
// byte for byte.
TBytes Record(std::u16string_view text, TStringMode mode = TStringMode::smUtf16) {
  TMemoryStream s;
  TBinaryWriter w(s);
  SaveString(w, text, mode);
  return s.Data();
}

// Decodes one record from raw bytes; when ok is given, it receives the reader's state after the
// read, which is how the cut-short test sees the failure.
std::u16string Read(const TBytes& b, TStringMode mode = TStringMode::smUtf16, bool* ok = nullptr) {
  TBinaryReader r(b);
  auto s = LoadString(r, mode);
  if (ok) *ok = r.Ok();
  return s;
}

// ---------------------------------------------------------------- plain records

TEST(StringRecord, Utf16Layout) {
  // The length counts UTF-16 units (3), low byte first, and each unit follows low byte first:
  // U+65E5 is stored as E5 65.
  EXPECT_EQ(Record(u"Ab\u65E5"), TBytes({0x03, 0x00, 'A', 0x00, 'b', 0x00, 0xE5, 0x65}));
  EXPECT_EQ(Read(Record(u"Ab\u65E5")), u"Ab\u65E5");
}

TEST(StringRecord, EmptyIsTheLengthOnly) {
  // An empty text is the zero length alone in every mode, and the scrambled form adds no payload
  // for any key.
  EXPECT_EQ(Record(u""), TBytes({0x00, 0x00}));
  EXPECT_EQ(Record(u"", TStringMode::smCp932), TBytes({0x00, 0x00}));
  TMemoryStream s;
  SaveStringCode(&s, u"", 0x12345678);
  EXPECT_EQ(s.Data(), TBytes({0x00, 0x00}));
}

TEST(StringRecord, Cp932) {
  struct TCase {
    std::u16string Text;
    TBytes Bytes;
  };
  const TCase table[] = {
      {u"\u65E5\u672C\u8A9E", {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA}},  // 日本語
      {u"\\~", {0x5C, 0x7E}},                                       // never the yen sign
      {u"\uFF5E", {0x81, 0x60}},                                    // fullwidth tilde
      {u"\u2460", {0x87, 0x40}},                                    // circled one
      {u"\uFF71", {0xB1}},                                          // half-width katakana
  };
  for (const auto& c : table) {
    // In code page 932 mode the length field counts bytes, not characters: 日本語 gives 6, the
    // half-width katakana gives 1.
    TBytes expected = {static_cast<uint8_t>(c.Bytes.size()), 0};
    expected.insert(expected.end(), c.Bytes.begin(), c.Bytes.end());
    EXPECT_EQ(Record(c.Text, TStringMode::smCp932), expected);
    EXPECT_EQ(Read(expected, TStringMode::smCp932), c.Text);
  }
  // What code page 932 lacks becomes '?'; undecodable bytes become U+FFFD.
  EXPECT_EQ(Record(u"A\u00E9", TStringMode::smCp932), TBytes({0x02, 0x00, 'A', '?'}));
  // Length 3 covers 82 A0, which decodes to U+3042, and a lone lead byte 0x81, which has no trail
  // byte and becomes U+FFFD.
  EXPECT_EQ(Read({0x03, 0x00, 0x82, 0xA0, 0x81}, TStringMode::smCp932), u"\u3042\uFFFD");
}

TEST(StringRecord, NegativeLengthIsEmptyAndReadsNothingElse) {
  // 0xFFFF is -1 as a signed 16-bit length; the bytes after it belong to no record, so the
  // position must stay at 2.
  const TBytes b = {0xFF, 0xFF, 'x', 0x00, 0x02, 0x00, 'o', 0x00, 'k', 0x00};
  for (auto mode : {TStringMode::smUtf16, TStringMode::smCp932}) {
    TBinaryReader r(b);
    EXPECT_EQ(LoadString(r, mode), u"");
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Position(), 2u);
  }
  TBinaryReader r(b);
  // The scrambled reader keeps the same negative-length rule whatever the key.
  EXPECT_EQ(LoadStringCode(r, 5), u"");
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Position(), 2u);
  // -32768 also reads as empty, and the next record is read straight after the two length bytes.
  TMemoryStream s(TBytes({0x00, 0x80, 0x01, 0x00, 'z', 0x00}));  // -32768, then "z"
  EXPECT_EQ(LoadString(&s), u"");
  EXPECT_EQ(s.Position(), 2u);
  EXPECT_EQ(LoadString(&s), u"z");
}

TEST(StringRecord, CutShortFailsTheReader) {
  const TBytes full = Record(u"hello");
  // Every cut, from zero bytes up to one byte short, must fail the reader and yield an empty text;
  // the stream overload instead ends at the end of the stream.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    bool ok = true;
    EXPECT_EQ(Read(TBytes(full.begin(), full.begin() + cut), TStringMode::smUtf16, &ok), u"");
    EXPECT_FALSE(ok) << cut;
    TMemoryStream s(TBytes(full.begin(), full.begin() + cut));
    EXPECT_EQ(LoadString(&s), u"");
    EXPECT_EQ(s.Position(), s.Size());
  }
}

TEST(StringRecord, AbsentStream) {
  // A null stream makes every save return false and every load return empty; the list load leaves
  // the list untouched, even with llAppend.
  EXPECT_FALSE(SaveString(static_cast<TMemoryStream*>(nullptr), u"x"));
  EXPECT_EQ(LoadString(static_cast<TMemoryStream*>(nullptr)), u"");
  EXPECT_FALSE(SaveStringCode(static_cast<TMemoryStream*>(nullptr), u"x", 1));
  EXPECT_EQ(LoadStringCode(static_cast<TMemoryStream*>(nullptr), 1), u"");
  std::vector<std::u16string> list = {u"keep"};
  EXPECT_FALSE(SaveStringList(static_cast<TMemoryStream*>(nullptr), list));
  EXPECT_FALSE(LoadStringList(static_cast<TMemoryStream*>(nullptr), list, TListLoad::llAppend));
  EXPECT_EQ(list.size(), 1u);
}

TEST(StringRecord, LongestTextsAreCut) {
  // Exactly MaxStringRecordLength units fit: two length bytes plus two bytes per unit.
  const std::u16string fits(MaxStringRecordLength, u'a');
  TMemoryStream s;
  EXPECT_TRUE(SaveString(&s, fits));
  EXPECT_EQ(s.Size(), 2 + 2 * MaxStringRecordLength);
  s.Clear();
  // One unit over makes SaveString return false, yet it still writes the text cut at the limit, as
  // the reload shows.
  EXPECT_FALSE(SaveString(&s, fits + u"b"));
  s.Seek(0);
  EXPECT_EQ(LoadString(&s), fits);
  // A surrogate pair across the limit is left out whole.
  std::u16string pair(MaxStringRecordLength - 1, u'a');
  // The high surrogate sits at the limit and the low one past it; both are dropped, so the record
  // holds MaxStringRecordLength - 1 units.
  pair += u"\U0001F600";
  s.Clear();
  EXPECT_FALSE(SaveString(&s, pair));
  s.Seek(0);
  EXPECT_EQ(LoadString(&s), std::u16string(MaxStringRecordLength - 1, u'a'));
  // Code page 932: a double-byte character across the limit is left out whole.
  std::u16string sjis(MaxStringRecordLength - 1, u'a');
  // In code page 932 the limit counts bytes: the a's take MaxStringRecordLength - 1 bytes and 日
  // would need two more, so both bytes are dropped.
  sjis += u"\u65E5";
  s.Clear();
  EXPECT_FALSE(SaveString(&s, sjis, TStringMode::smCp932));
  s.Seek(0);
  EXPECT_EQ(LoadString(&s, TStringMode::smCp932), std::u16string(MaxStringRecordLength - 1, u'a'));
}

// ---------------------------------------------------------------- scrambled records

TEST(StringRecord, ScrambledGoldenVectors) {
  // Produced by an independent implementation.
  TMemoryStream s;
  // The payload bytes are scrambled, but the length field stays plain: 05 00 for the five units.
  SaveStringCode(&s, u"Hello", 0x01020304);
  EXPECT_EQ(s.Data(), TBytes({0x05, 0x00, 0x9B, 0x65, 0xF1, 0xE4, 0xF1, 0xDA, 0x8A, 0x8A, 0x40, 0x0D}));
  s.Clear();
  SaveStringCode(&s, u"\u3053\u3093\u306B\u3061\u306F\u3001\u4E16\u754C", 0xFFFFFFFF);  // こんにちは、世界
  EXPECT_EQ(s.Data(), TBytes({0x08, 0x00, 0xA2, 0x44, 0xA1, 0x6F, 0x50, 0x81, 0xE5, 0x71, 0xA2, 0xF3, 0x17, 0xE6,
                              0x49, 0x26, 0xE4, 0x8F}));
  s.Seek(0);
  EXPECT_EQ(LoadStringCode(&s, 0xFFFFFFFF), u"\u3053\u3093\u306B\u3061\u306F\u3001\u4E16\u754C");
}

TEST(StringRecord, ScrambledRoundTripsAndDependsOnTheKey) {
  // The keys include zero and values on each side of the 16-bit boundary; each unit is i * 40503 +
  // key cut to 16 bits, so the text changes with the key.
  for (uint32_t key : {0u, 1u, 0xFFFFu, 0x10000u, 0xDEADBEEFu}) {
    for (size_t n : {1u, 2u, 7u, 100u, 32767u}) {
      std::u16string text;
      for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char16_t>(i * 40503u + key));
      TMemoryStream s;
      EXPECT_TRUE(SaveStringCode(&s, text, key));
      s.Seek(0);
      EXPECT_EQ(LoadStringCode(&s, key), text);
      s.Seek(0);
      // With one unit the test does not require key ^ 1 to decode differently; from two units on
      // it does.
      if (n > 1) {
        EXPECT_NE(LoadStringCode(&s, key ^ 1), text);
      }
    }
  }
}

// ---------------------------------------------------------------- string lists

TEST(StringList, RoundTrip) {
  const std::vector<std::u16string> list = {u"one", u"", u"\u4E09", std::u16string(300, u'x')};
  TMemoryStream s;
  EXPECT_TRUE(SaveStringList(&s, list));
  // The list starts with a 32-bit little-endian count, here 4.
  EXPECT_EQ(TBytes(s.Data().begin(), s.Data().begin() + 4), TBytes({4, 0, 0, 0}));
  s.Seek(0);
  std::vector<std::u16string> back = {u"old"};
  // By default loading replaces the old contents; llAppend keeps "old" and adds the four loaded
  // strings after it.
  EXPECT_TRUE(LoadStringList(&s, back));
  EXPECT_EQ(back, list);
  EXPECT_EQ(s.Position(), s.Size());
  s.Seek(0);
  back = {u"old"};
  EXPECT_TRUE(LoadStringList(&s, back, TListLoad::llAppend));
  EXPECT_EQ(back.size(), 5u);
  EXPECT_EQ(back[0], u"old");
}

TEST(StringList, Counts) {
  struct TCase {
    int32_t Count;
    bool Ok;
  };
  // -1 and 0 load as empty lists; -2, INT32_MIN, 65536 and INT32_MAX are refused. In every case
  // the list, which starts as {"x"}, ends up empty.
  const TCase table[] = {{-1, true}, {0, true}, {-2, false}, {INT32_MIN, false}, {65536, false}, {INT32_MAX, false}};
  for (const auto& c : table) {
    TMemoryStream s;
    TBinaryWriter(s).I32(c.Count);
    s.Seek(0);
    std::vector<std::u16string> list = {u"x"};
    EXPECT_EQ(LoadStringList(&s, list), c.Ok) << c.Count;
    EXPECT_TRUE(list.empty()) << c.Count;
  }
  // 65535 is the largest count: here the records run out first.
  TMemoryStream s;
  TBinaryWriter w(s);
  // A count of 65535 is accepted, but only two records follow, so loading fails after the third
  // read.
  w.I32(65535);
  SaveString(w, u"a");
  SaveString(w, u"b");
  s.Seek(0);
  std::vector<std::u16string> list;
  EXPECT_FALSE(LoadStringList(&s, list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"a", u"b"}));  // what was read stays
}

TEST(StringList, FullCountLoads) {
  // 65535 strings save and load in full; a 65536th makes the save return false while the first
  // 65535 are still stored and load back.
  std::vector<std::u16string> list(65535, u"");
  list.back() = u"last";
  TMemoryStream s;
  EXPECT_TRUE(SaveStringList(&s, list));
  s.Seek(0);
  std::vector<std::u16string> back;
  EXPECT_TRUE(LoadStringList(&s, back));
  EXPECT_EQ(back, list);
  list.push_back(u"one too many");
  s.Clear();
  EXPECT_FALSE(SaveStringList(&s, list));  // stores the first 65535
  s.Seek(0);
  EXPECT_TRUE(LoadStringList(&s, back));
  EXPECT_EQ(back.size(), 65535u);
}

}  // namespace
}  // namespace kel
