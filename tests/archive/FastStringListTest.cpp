/*
 * Checks TFastStringList, a name/value table looked up by case-insensitive name through a
 * lowercase name and its hash stored with each entry. Tests build tables with AddNoCheck (through
 * Make) or SetValue and compare the whole entry list through Entries. A randomized test checks the
 * table against a linear-scan model after each step. Other tests cover the batch match and replace
 * helpers, merging, line loading and saving with the none marker, stream, file and byte round
 * trips across encodings, and JSON output checked by a strict parser.
 */
#include "archive/FastStringList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "StrictJson.h"
#include "archive/StringHash.h"
#include "archive/TextUtil.h"
#include "platform/FileIO.h"
#include "platform/TextEncoding.h"

namespace kel {
namespace {

using testing::TStrictJson;
using TPairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Flattens the table to pairs in stored order, so a comparison catches order as well as content.
TPairs Entries(const TFastStringList& list) {
  TPairs pairs;
  for (const auto& item : list.Items()) pairs.emplace_back(item.Name, item.Value);
  return pairs;
}

// Adds without checks, so names that differ only in case stay as separate entries.
TFastStringList Make(const TPairs& pairs) {
  TFastStringList list;
  for (const auto& [n, v] : pairs) list.AddNoCheck(n, v);
  return list;
}

// SetValue under any case updates the first match and keeps its original name. Index accessors
// return empty or false out of range, and AddNoCheck refuses an empty name.
TEST(FastStringListTest, LooksUpIgnoringCase) {
  TFastStringList list;
  list.SetValue(u"Key", u"1");
  list.SetValue(u"KEY", u"2");  // the same entry
  list.SetValue(u"other", u"x");
  EXPECT_EQ(Entries(list), (TPairs{{u"Key", u"2"}, {u"other", u"x"}}));
  EXPECT_EQ(list.Search(u"kEy"), 0);
  EXPECT_EQ(list.Search(u""), -1);
  EXPECT_EQ(list.Search(u"missing"), -1);
  EXPECT_EQ(list.GetValue(u"missing"), u"");
  EXPECT_EQ(list.Items()[0].LowerName, u"key");
  // The stored hash is StringHash of the lowercase name.
  EXPECT_EQ(list.Items()[0].LowerHash, StringHash(u"key"));

  EXPECT_FALSE(list.AddNoCheck(u"", u"v"));
  EXPECT_EQ(list.Name(5), u"");
  EXPECT_EQ(list.ValueFromIndex(-1), u"");
  EXPECT_FALSE(list.SetValueFromIndex(2, u"v"));
  EXPECT_TRUE(list.SetValueFromIndex(1, u"y"));
  EXPECT_EQ(list.GetValue(u"OTHER"), u"y");
  EXPECT_FALSE(list.Delete(2));
  EXPECT_FALSE(list.Delete(u"missing"));
}

// Without NoneOptimize an empty value is kept as an entry, and ExistsCount counts only entries
// with values. With it, setting an empty value deletes the entry or adds nothing. Clear(true)
// empties values but keeps names and lookup.
TEST(FastStringListTest, EmptyValuesWithAndWithoutNoneOptimize) {
  TFastStringList list;
  list.SetValue(u"a", u"1");
  list.SetValue(u"b", u"2");
  list.SetValue(u"a", u"");  // stays, without a value
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ExistsCount(), 1);
  list.SetValue(u"c", u"");
  EXPECT_EQ(list.Count(), 3);

  list.SetNoneOptimize(true);
  list.SetValue(u"b", u"");  // deletes
  list.SetValue(u"d", u"");  // adds nothing
  EXPECT_EQ(Entries(list), (TPairs{{u"a", u""}, {u"c", u""}}));

  list.SetValue(u"a", u"z");
  list.Clear(true);
  EXPECT_EQ(Entries(list), (TPairs{{u"a", u""}, {u"c", u""}}));
  EXPECT_EQ(list.Search(u"c"), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Search(u"a"), -1);
}

// Duplicates arise only from AddNoCheck; lookups find the first, and after
// it is deleted the next one.
TEST(FastStringListTest, DuplicateNamesAndDeletion) {
  // Deletion shifts later indexes: "X" moves from 2 to 1 and "b" from 3 to 2, and Search must
  // follow.
  TFastStringList list = Make({{u"x", u"1"}, {u"a", u"2"}, {u"X", u"3"}, {u"b", u"4"}});
  EXPECT_EQ(list.Search(u"x"), 0);
  EXPECT_TRUE(list.Delete(u"x"));
  EXPECT_EQ(list.Search(u"x"), 1);
  EXPECT_EQ(list.GetValue(u"x"), u"3");
  EXPECT_EQ(list.Search(u"a"), 0);
  EXPECT_EQ(list.Search(u"b"), 2);
  EXPECT_TRUE(list.Delete(2));
  EXPECT_EQ(list.Search(u"b"), -1);
}

// A simple model of the table (a linear scan) against the hashed one, over
// random operations with colliding names.
TEST(FastStringListTest, AgreesWithALinearModelUnderRandomUse) {
  // A fixed seed makes a failure repeat at the reported step.
  std::mt19937 random(77);
  // Names that differ only in case, plus one with "&&&", exercise both the hash and
  // case-insensitive equality.
  const std::vector<std::u16string> names = {u"a", u"A", u"b", u"Bb", u"bB", u"c&&&d", u"item", u"ITEM", u"e"};
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  TFastStringList list;
  TPairs model;
  // The model's lookup is the first SameText match, which Search must agree with.
  auto find = [&](const std::u16string& n) -> int32_t {
    for (size_t i = 0; i < model.size(); ++i)
      if (SameText(model[i].first, n)) return int32_t(i);
    return -1;
  };
  for (int step = 0; step < 4000; ++step) {
    const std::u16string& name = names[pick(names.size())];
    const std::u16string value = pick(3) == 0 ? u"" : IntToU16(step);
    const bool optimize = pick(2) == 0;
    list.SetNoneOptimize(optimize);
    switch (pick(6)) {
      case 0:
        list.AddNoCheck(name, value);
        model.emplace_back(name, value);
        break;
      case 1: case 2: {
        list.SetValue(name, value);
        const int32_t i = find(name);
        // Mirrors SetValue: an empty value under NoneOptimize deletes the first match, otherwise
        // the first match is updated, and a miss adds unless the value is empty under
        // NoneOptimize.
        if (i >= 0 && optimize && value.empty()) model.erase(model.begin() + i);
        else if (i >= 0) model[size_t(i)].second = value;
        else if (!(optimize && value.empty())) model.emplace_back(name, value);
        break;
      }
      case 3:
        if (!model.empty()) {
          const size_t i = pick(model.size());
          list.Delete(int32_t(i));
          model.erase(model.begin() + int32_t(i));
        }
        break;
      case 4: {
        list.Delete(name);
        const int32_t i = find(name);
        if (i >= 0) model.erase(model.begin() + i);
        break;
      }
      case 5:
        // Sorting is rare, so most steps run on unsorted lists that hold duplicates; the model's
        // stable sort on lowercase names is what Sort must match.
        if (pick(10) == 0) {
          list.Sort();
          std::stable_sort(model.begin(), model.end(),
                           [](const auto& x, const auto& y) { return LowerAscii(x.first) < LowerAscii(y.first); });
        }
        break;
    }
    ASSERT_EQ(Entries(list), model) << "step " << step;
    // Every name is searched after every step, so a lookup index left stale by a delete or sort
    // fails at once.
    for (const auto& n : names) ASSERT_EQ(list.Search(n), find(n)) << "step " << step;
  }
}

TEST(FastStringListTest, SortIgnoresCaseAndKeepsEqualNamesInOrder) {
  // Sort compares lowercase names and keeps equal ones in their earlier order: "A" before "a", "b"
  // before "B", and "a" before "a_".
  TFastStringList list = Make({{u"b", u"1"}, {u"a_", u"2"}, {u"B", u"3"}, {u"A", u"4"}, {u"a", u"5"}});
  list.Sort();
  EXPECT_EQ(Entries(list), (TPairs{{u"A", u"4"}, {u"a", u"5"}, {u"a_", u"2"}, {u"b", u"1"}, {u"B", u"3"}}));
  EXPECT_EQ(list.Search(u"b"), 3);
}

struct TBatchPosCase {
  const char* Label;
  std::u16string Text;
  int32_t Expected;
};

class BatchPosTest : public ::testing::TestWithParam<TBatchPosCase> {};

// Names are keys joined by "&&&", and the last entry whose keys all occur in the text wins,
// ignoring case. The long name places a 1100-character key well past its first separator.
TEST_P(BatchPosTest, FindsTheLastMatchingEntry) {
  const std::u16string longKey(1100, u'k');
  TFastStringList list = Make({{u"apple", u"1"}, {u"red&&&apple", u"2"}, {u"&&&pear", u"3"}, {u"plum&&&", u"4"},
                               {u"x&&&" + longKey + u"&&&tail", u"5"}});
  EXPECT_EQ(list.BatchPos(GetParam().Text), GetParam().Expected);
}

// "Red Apple" matches entry 0 ("apple") and entry 1 (both keys), so the result is the later one,
// 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchPosTest,
    ::testing::Values(TBatchPosCase{"all_keys_occur", u"Red Apple", 1},
                      TBatchPosCase{"only_plain_name", u"green apple", 0},
                      TBatchPosCase{"no_match", u"red pear", -1},  // "&&&pear" has an empty key
                      // One key left: the whole name must occur.
                      TBatchPosCase{"single_key_is_whole_name", u"a plum", -1},
                      TBatchPosCase{"single_key_whole_name_occurs", u"PLUM&&&", 3},
                      // Keys far past the first separator still count.
                      TBatchPosCase{"long_keys_all_required", u"x" + std::u16string(1100, u'k'), -1},
                      TBatchPosCase{"long_keys_all_present", u"x" + std::u16string(1100, u'K') + u"tail", 4}),
    [](const auto& p) { return std::string(p.param.Label); });

struct TBatchReplaceCase {
  const char* Label;
  TPairs Entries;
  std::u16string Text;
  std::u16string Expected;
};

class BatchReplaceTest : public ::testing::TestWithParam<TBatchReplaceCase> {};

// Each case builds its own table; later entries are applied first, so entry order decides the
// result.
TEST_P(BatchReplaceTest, ReplacesFromTheLastEntry) {
  const TBatchReplaceCase& c = GetParam();
  EXPECT_EQ(Make(c.Entries).BatchReplace(c.Text), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchReplaceTest,
    ::testing::Values(TBatchReplaceCase{"value_contains_name", {{u"cat", u"wildcat"}}, u"cat cat", u"wildcat cat"},
                      TBatchReplaceCase{"every_occurrence", {{u"cat", u"dog"}}, u"cat CAT", u"dog dog"},
                      // The last entry goes first; the first then sees its result.
                      TBatchReplaceCase{"chained", {{u"b", u"c"}, {u"a", u"b"}}, u"a", u"c"},
                      TBatchReplaceCase{"not_chained_backwards", {{u"a", u"b"}, {u"b", u"c"}}, u"a", u"b"},
                      TBatchReplaceCase{"empty_value_deletes", {{u"x", u""}}, u"axbx", u"ab"}),
    [](const auto& p) { return std::string(p.param.Label); });

// Combine overwrites matching names with source values and appends new names; its flags copy empty
// values too and stop appending. ReverseCombine fills only names that are missing or empty in the
// target, skips empty source values, and its flag stops appending.
TEST(FastStringListTest, CombineAndReverseCombine) {
  const TFastStringList src = Make({{u"A", u"new"}, {u"b", u""}, {u"c", u"3"}});
  auto target = [] { return Make({{u"a", u"old"}, {u"b", u"keep"}, {u"d", u""}}); };

  TFastStringList t = target();
  t.Combine(src, false, false);
  EXPECT_EQ(Entries(t), (TPairs{{u"a", u"new"}, {u"b", u"keep"}, {u"d", u""}, {u"c", u"3"}}));
  t = target();
  t.Combine(src, true, true);  // empty values too, no new names
  EXPECT_EQ(Entries(t), (TPairs{{u"a", u"new"}, {u"b", u""}, {u"d", u""}}));

  t = target();
  t.ReverseCombine(Make({{u"a", u"x"}, {u"d", u"4"}, {u"e", u"5"}, {u"f", u""}}), false);
  EXPECT_EQ(Entries(t), (TPairs{{u"a", u"old"}, {u"b", u"keep"}, {u"d", u"4"}, {u"e", u"5"}}));
  t = target();
  t.ReverseCombine(Make({{u"d", u"4"}, {u"e", u"5"}}), true);
  EXPECT_EQ(Entries(t), (TPairs{{u"a", u"old"}, {u"b", u"keep"}, {u"d", u"4"}}));

  // With itself, under NoneOptimize, entries without value go and the walk
  // stays on its copy.
  t = target();
  t.SetNoneOptimize(true);
  t.Combine(t, true, false);
  EXPECT_EQ(Entries(t), (TPairs{{u"a", u"old"}, {u"b", u"keep"}}));

  TFastStringList copy;
  copy.SetValue(u"gone", u"1");
  // Assign replaces the whole table and rebuilds the lookup: the old name is gone and "c" is found
  // at its new index.
  copy.Assign(src);
  EXPECT_EQ(Entries(copy), Entries(src));
  EXPECT_EQ(copy.Search(u"gone"), -1);
  EXPECT_EQ(copy.Search(u"c"), 2);
}

TEST(FastStringListTest, ExtractFollowsThePieces) {
  const TFastStringList list = Make({{u"a", u"1"}, {u"f(x,y)", u"2"}});
  // The result keeps "f(x,y)" whole, skips the empty piece, keeps names as written with
  // duplicates, and gives an empty value for an unknown name.
  const auto part = list.Extract(u"f(x,y),,missing,A,a");
  EXPECT_EQ(Entries(*part), (TPairs{{u"f(x,y)", u"2"}, {u"missing", u""}, {u"A", u"1"}, {u"a", u"1"}}));
}

TEST(FastStringListTest, LoadsNameValueLines) {
  TFastStringList list;
  // Lines without '=', or with an empty name, are skipped, and a later duplicate "A=2" loses to
  // the first. A leading "//" after blanks skips the line, the marker reads as empty, and the
  // split is at the first '='.
  EXPECT_TRUE(list.LoadFromStringList({u"a=1", u"no name", u"=x", u"A=2", u"b=%%none%%", u"// note=1",
                                        u"  //k=v", u"url=http://x/y", u"p//q=r", u"e=", u"f=a=b"},
                                       TFastStringList::NoneWord));
  EXPECT_EQ(Entries(list), (TPairs{{u"a", u"1"}, {u"b", u""}, {u"url", u"http://x/y"}, {u"p//q", u"r"},
                                   {u"e", u""}, {u"f", u"a=b"}}));

  list.SetNoneOptimize(true);
  // The load replaces the earlier entries, and under NoneOptimize empty and marker values are
  // dropped.
  list.LoadFromStringList({u"a=", u"b=%%none%%", u"c=3"}, TFastStringList::NoneWord);
  EXPECT_EQ(Entries(list), (TPairs{{u"c", u"3"}}));
}

TEST(FastStringListTest, SavesIntoExistingLines) {
  TFastStringList list = Make({{u"A", u"1"}, {u"b", u""}, {u"new", u"n"}});
  std::vector<std::u16string> sl{u"keep me", u"a=old", u"B=2", u"x=9"};
  // Lines whose names match, ignoring case, are rewritten with the table's name and value, while
  // other lines stay and unmatched entries are appended.
  EXPECT_TRUE(list.SaveToStringList(sl, u""));  // empty value, empty marker: the line goes
  EXPECT_EQ(sl, (std::vector<std::u16string>{u"keep me", u"A=1", u"x=9", u"new=n"}));

  sl.clear();
  // With the marker given, an empty value is written as the marker instead of removing its line.
  EXPECT_TRUE(list.SaveToStringList(sl, TFastStringList::NoneWord));
  EXPECT_EQ(sl, (std::vector<std::u16string>{u"A=1", u"b=%%none%%", u"new=n"}));
}

// Entries that could not be read back as they are: left out (or, for the
// marker, read back empty), and the save says so.
TEST(FastStringListTest, SaveReportsEntriesItCannotKeep) {
  struct TCase {
    std::u16string Name, Value;
    TPairs ReadBack;
  };
  const TPairs others{{u"ok", u"1"}, {u"ok2", u"2"}};
  // Covered: a name with '=', names starting with "//" after blanks, line breaks in a name or
  // value, and a value equal to the marker.
  for (const TCase& c : {TCase{u"a=b", u"1", others}, TCase{u"//c", u"1", others}, TCase{u" \t//c", u"1", others},
                         TCase{u"d", u"x\r\ny=1", others}, TCase{u"e\n", u"1", others},
                         TCase{u"f", u"%%none%%", {{u"ok", u"1"}, {u"f", u""}, {u"ok2", u"2"}}}}) {
    TFastStringList list = Make({{u"ok", u"1"}, {c.Name, c.Value}, {u"ok2", u"2"}});
    std::vector<std::u16string> sl;
    EXPECT_FALSE(list.SaveToStringList(sl, TFastStringList::NoneWord)) << Utf16ToUtf8(c.Name);
    // ErrorText names the entry that could not be kept.
    EXPECT_NE(list.ErrorText().find(Utf16ToUtf8(c.Name)), std::string::npos) << list.ErrorText();

    TMemoryStream stream;
    EXPECT_FALSE(list.SaveToStream(&stream));
    stream.Seek(0);
    TFastStringList back;
    ASSERT_TRUE(back.LoadFromStream(&stream));
    EXPECT_EQ(Entries(back), c.ReadBack) << Utf16ToUtf8(c.Name);  // no half-read entry appears
  }
}

// Saving and loading again gives the same table: names and values with
// "//" in them, blanks, non-ASCII text, surrogates and empty values.
TEST(FastStringListTest, SaveAndReloadIsLossless) {
  const TPairs pairs{{u"url", u"http://example.com/a//b"},
                     {u"path//name", u"c://x"},
                     {u"tail", u"value //"},
                     {u"ends", u"//"},
                     {u" spaced ", u" both ends "},
                     {u"\u65E5\u672C", u"\u30C6\u30B9\u30C8\U0001F600"},
                     {u"empty", u""},
                     {u"eq", u"a=b=c"},
                     {u"tabs", u"\t\t"}};
  const TFastStringList list = Make(pairs);

  TFastStringList copy = list;
  TMemoryStream stream;
  ASSERT_TRUE(copy.SaveToStream(&stream)) << copy.ErrorText();
  ASSERT_GE(stream.Size(), 2u);
  // The stream begins with FF FE, the UTF-16 little-endian byte order mark.
  EXPECT_EQ(stream.Data()[0], 0xFF);
  EXPECT_EQ(stream.Data()[1], 0xFE);
  stream.Seek(0);
  TFastStringList back;
  ASSERT_TRUE(back.LoadFromStream(&stream));
  EXPECT_EQ(Entries(back), pairs);
  // Loading reads the stream through to its end.
  EXPECT_EQ(stream.Position(), stream.Size());

  const auto dir = std::filesystem::path(::testing::TempDir()) / "fast_string_list";
  std::filesystem::create_directories(dir);
  const auto file = dir / "table.txt";
  ASSERT_TRUE(copy.SaveToFile(file)) << copy.ErrorText();
  TFastStringList fromFile;
  ASSERT_TRUE(fromFile.LoadFromFile(file));
  EXPECT_EQ(Entries(fromFile), pairs);

  TFastStringList viaText;
  // Text writes only entries with values, so this path loses the empty entry.
  viaText.SetText(list.Text());
  TPairs withValues;
  for (const auto& p : pairs)
    if (!p.second.empty()) withValues.push_back(p);
  EXPECT_EQ(Entries(viaText), withValues);
  std::filesystem::remove_all(dir);
}

TEST(FastStringListTest, ReadsTheUsualEncodings) {
  auto load = [](std::string bytes) {
    TFastStringList list;
    EXPECT_TRUE(list.LoadFromBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
    return Entries(list);
  };
  const TPairs expected{{u"k", u"\u3042"}, {u"m", u"2"}};
  EXPECT_EQ(load("k=\xE3\x81\x82\r\nm=2"), expected);              // UTF-8, no mark
  EXPECT_EQ(load("\xEF\xBB\xBFk=\xE3\x81\x82\nm=2\n"), expected);  // UTF-8 with mark, LF
  EXPECT_EQ(load(std::string("\xFE\xFF\0k\0=\x30\x42\0\r\0m\0=\0" "2", 16)), expected);  // UTF-16BE, CR
  // The code page 932 case runs only where HaveCp932 reports support for it.
  if (HaveCp932()) {
    EXPECT_EQ(load("k=\x82\xA0\r\nm=2\r\n"), expected);  // code page 932
  }
  // Empty input succeeds and gives an empty table.
  EXPECT_EQ(load(""), TPairs{});
}

// A missing file, or a null stream for loading or saving, returns false and leaves the entries
// alone; the missing file also sets ErrorText.
TEST(FastStringListTest, FailedLoadsLeaveTheListAlone) {
  TFastStringList list = Make({{u"a", u"1"}});
  EXPECT_FALSE(list.LoadFromFile(std::filesystem::path(::testing::TempDir()) / "no_such_table.txt"));
  EXPECT_FALSE(list.ErrorText().empty());
  EXPECT_FALSE(list.LoadFromStream(nullptr));
  EXPECT_FALSE(list.SaveToStream(nullptr));
  EXPECT_EQ(Entries(list), (TPairs{{u"a", u"1"}}));
}

TEST(FastStringListTest, TextHasLinesWithValues) {
  TFastStringList list = Make({{u"a", u"1"}, {u"b", u""}, {u"c", u"3"}});
  // Lines end with CRLF, and the entry without a value is left out.
  EXPECT_EQ(list.Text(), u"a=1\r\nc=3\r\n");
  list.SetText(u"x=%%none%%\ny=2\r\n");
  EXPECT_EQ(Entries(list), (TPairs{{u"x", u""}, {u"y", u"2"}}));
}

// Joins lines as UTF-8 with LF for the strict checker and substring searches.
std::string Joined(const TJsonLines& lines) {
  std::string s;
  for (const auto& l : lines) s += Utf16ToUtf8(l) + "\n";
  return s;
}

TEST(FastStringListJsonTest, EmptyList) {
  TFastStringList list;
  TJsonLines lines;
  // With the last argument true, an empty table writes nothing and returns false; with it false,
  // an empty object is written.
  EXPECT_FALSE(list.SaveToJson(u"  ", u"t", lines, false, true));
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(list.SaveToJson(u"  ", u"t", lines, false, false));
  EXPECT_TRUE(list.SaveToJson(u"  ", u"123", lines, false, false));  // a digit name is quoted as well
  EXPECT_EQ(lines, (TJsonLines{u"  \"t\":{}", u"  \"123\":{}"}));
}

// A value starting with "{tbl}" is written as raw JSON, indented one level deeper, and other
// values are escaped strings. In the one-line form the nested value loses its line breaks.
TEST(FastStringListJsonTest, MembersOnSeveralLinesOrOne) {
  const TFastStringList list =
      Make({{u"a", u"1"}, {u"n", u"{tbl}{\r\n  \"x\": [1, 2]\r\n}"}, {u"q\"k", u"v\\\"/\n"}, {u"e", u""}});
  TJsonLines lines{u"{"};
  ASSERT_TRUE(list.SaveToJson(u"  ", u"tbl", lines, false, false));
  // Appends the outer "}" so the lines form one document for the strict check.
  JsonClose(lines, u"", u"}");
  EXPECT_EQ(lines, (TJsonLines{u"{", u"  \"tbl\":{", u"    \"a\":\"1\",", u"    \"n\":{", u"      \"x\": [1, 2]",
                               u"    },", u"    \"q\\\"k\":\"v\\\\\\\"\\/\\n\",", u"    \"e\":\"\"", u"  }", u"}"}));
  std::string why;
  EXPECT_TRUE(TStrictJson::Check(Joined(lines), &why)) << why;

  TJsonLines one;
  ASSERT_TRUE(list.SaveToJson(u"", u"", one, true, false));
  EXPECT_EQ(one, (TJsonLines{u"{", u"  \"a\":\"1\",\"n\":{  \"x\": [1, 2]},\"q\\\"k\":\"v\\\\\\\"\\/\\n\",\"e\":\"\"",
                             u"}"}));
  EXPECT_TRUE(TStrictJson::Check(Joined(one), &why)) << why;
}

// Nested text that is not one sound JSON value (empty, cut short, two
// values, long) is written as an ordinary string; long sound text whole.
TEST(FastStringListJsonTest, NestedTextKeepsTheDocumentValid) {
  // 20000 items of 7 characters give about 140,000 characters of valid nested JSON, which must be
  // written whole.
  std::u16string big = u"{tbl}[";
  for (int i = 0; i < 20000; ++i) big += u"\"item\",";
  big += u"0]";
  // Both layouts must produce valid JSON.
  for (const bool oneLine : {false, true}) {
    const TFastStringList list = Make({{u"empty", u"{tbl}"}, {u"cut", u"{tbl}{\"a\":"}, {u"two", u"{tbl}1\r\n2"},
                                       {u"ctl", u"{tbl}\"\x01\""}, {u"big", big}, {u"last", u"{tbl}  "}});
    TJsonLines lines;
    ASSERT_TRUE(list.SaveToJson(u"", u"", lines, oneLine, false));
    std::string why;
    ASSERT_TRUE(TStrictJson::Check(Joined(lines), &why)) << why;
    const std::string text = Joined(lines);
    // The cut-short value becomes an escaped string that keeps its "{tbl}" prefix.
    EXPECT_NE(text.find("\"cut\":\"{tbl}{\\\"a\\\":\""), std::string::npos);
    EXPECT_NE(text.find("\"empty\":\"{tbl}\""), std::string::npos);
    EXPECT_NE(text.find(Utf16ToUtf8(big.substr(5))), std::string::npos);  // not cut at 65,536 characters
  }
}

}  // namespace
}  // namespace kel
