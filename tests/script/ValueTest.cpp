/*
 * Exercises the TValue variable store through its public calls. Names are matched without regard
 * to case, and a remembered lookup position must stay correct after entries are deleted. A store
 * emptied and declared again with the same layout keeps its version. Each access returns a status
 * code decided by the variable's mode, the bounds and the type, and passing true as the last
 * argument skips the mode checks. Further tests pin sorting, reference assignment and the exact
 * saved byte layout. A truncated store must fail to load without touching the current contents,
 * and a save that holds an over-long text must write nothing.
 */
#include "script/Value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/StringHash.h"

namespace kel {
namespace {

// Serves both as the position of element 0 and, when passed to Entry, as dimensions of zero
// length.
const TValueDims Zero{0, 0, 0, 0};

TEST(Value, LookupSurvivesDeletesAndIgnoresCase) {
  // The first constructor argument is the store's own index; a loaded store gives that index to
  // each of its items.
  TValue v(0, nullptr, nullptr);
  for (const char16_t* n : {u"Alpha", u"beta", u"gamma"})
    ASSERT_TRUE(v.Entry(n, u"", vtInteger, {1, 1, 1, 1}, 255, false));
  // A name that differs only in case counts as a duplicate, so Entry refuses it even though the
  // type is different.
  EXPECT_FALSE(v.Entry(u"ALPHA", u"", vtString, {1, 1, 1, 1}, 255, false));
  // The stored hash is taken from the lower-case name, which is how lookups ignore case.
  EXPECT_EQ(v.Item(0).Hash, StringHash(u"alpha"));
  ASSERT_EQ(v.SetValue(u"GAMMA", Zero, TReturnValue::Int(3), false), vsOk);
  // Position 2 is the third entry declared.
  EXPECT_EQ(v.Serch(u"gamma"), 2);  // now cached
  // Deleting the first entry moves "gamma" from position 2 to position 1, so the cached 2 is now
  // stale.
  ASSERT_EQ(v.Delete(u"alpha", false), vsOk);
  // The cached position moved: the lookup must still find the right one.
  TReturnValue out;
  ASSERT_EQ(v.GetValue(u"gamma", Zero, false, out), vsOk);
  EXPECT_EQ(out.IntValue(), 3);
  // A missing name gives -1 from Serch, and deleting it a second time gives vsNotFound.
  EXPECT_EQ(v.Serch(u"alpha"), -1);
  EXPECT_EQ(v.Delete(u"alpha", false), vsNotFound);
}

// A store emptied and filled again with the same variables in the same
// order (a routine's frame, call after call) reuses its arrays and takes its
// old version back, so positions remembered under that version still hold.
// Anything else gives a version never seen before, and reused arrays start
// empty.
TEST(Value, RedeclaredLayoutKeepsItsVersion) {
  // Again is the layout declared after Init; SameVersion says whether the version from before Init
  // must come back.
  struct TCase {
    const char* What;
    std::vector<std::pair<const char16_t*, TScriptValueType>> Again;
    bool SameVersion;
  };
  // Each variable has four elements, so element 3 is the last valid one.
  const std::vector<std::pair<const char16_t*, TScriptValueType>> first = {{u"a", vtInteger}, {u"s", vtString}};
  const TCase cases[] = {
      {"same", first, true},
      {"other order", {{u"s", vtString}, {u"a", vtInteger}}, false},
      {"other type", {{u"a", vtString}, {u"s", vtString}}, false},
      {"fewer", {{u"a", vtInteger}}, false},
      {"more", {{u"a", vtInteger}, {u"s", vtString}, {u"t", vtInteger}}, false},
  };
  for (const TCase& c : cases) {
    // A new store for each case keeps one case's versions from affecting another.
    TValue v(1, nullptr, nullptr);
    for (const auto& [n, t] : first) ASSERT_TRUE(v.Entry(n, u"", t, {4, 1, 1, 1}, 255, false));
    // Non-default values in the last element reveal whether any data survives Init.
    ASSERT_EQ(v.SetValue(u"a", {3, 0, 0, 0}, TReturnValue::Int(7), false), vsOk);
    ASSERT_EQ(v.SetValue(u"s", {3, 0, 0, 0}, TReturnValue::Str(u"x"), false), vsOk);
    const uint64_t before = v.Version();
    v.Init();
    // The case name is printed with any failure.
    for (const auto& [n, t] : c.Again) ASSERT_TRUE(v.Entry(n, u"", t, {4, 1, 1, 1}, 255, false)) << c.What;
    EXPECT_EQ(v.Version() == before, c.SameVersion) << c.What;
    for (const auto& [n, t] : c.Again) {
      TReturnValue out;
      // Every case reads the type's empty value back ("0" or ""), including the same-layout case:
      // the arrays are reused but their contents are not.
      ASSERT_EQ(v.GetValue(n, {3, 0, 0, 0}, false, out), vsOk) << c.What;
      EXPECT_EQ(out.StrValue(), t == vtInteger ? u"0" : u"") << c.What;
    }
  }
}

// A deleted variable's array is freed: a later store of the same layout
// must not bring an old version back.
TEST(Value, DeleteForgetsTheKeptLayout) {
  // A one-element integer layout is declared, emptied with Init, then declared again, so its
  // version is kept before the Delete.
  TValue v(1, nullptr, nullptr);
  ASSERT_TRUE(v.Entry(u"a", u"", vtInteger, {1, 1, 1, 1}, 255, false));
  const uint64_t before = v.Version();
  v.Init();
  ASSERT_TRUE(v.Entry(u"a", u"", vtInteger, {1, 1, 1, 1}, 255, false));
  EXPECT_EQ(v.Version(), before);
  ASSERT_EQ(v.Delete(u"a", false), vsOk);
  ASSERT_TRUE(v.Entry(u"a", u"", vtInteger, {1, 1, 1, 1}, 255, false));
  // After the Delete, the same layout gets a new version instead of the old one.
  EXPECT_NE(v.Version(), before);
}

TEST(Value, StatusesOfAccesses) {
  TValue v(0, nullptr, nullptr);
  // With vmRead only, reads are allowed and writes, resets and resizes are refused.
  ASSERT_TRUE(v.Entry(u"r", u"", vtInteger, {2, 1, 1, 1}, vmRead, false));
  TReturnValue out;
  // Dimension length 2 allows indices 0 and 1 only.
  EXPECT_EQ(v.GetValue(u"r", {2, 0, 0, 0}, false, out), vsOutOfRange);
  EXPECT_EQ(v.SetValue(u"r", Zero, TReturnValue::Int(1), false), vsWriteAuth);
  EXPECT_EQ(v.InitValue(u"r", false), vsWriteAuth);
  EXPECT_EQ(v.SetValueLength(u"r", {3, 1, 1, 1}, false), vsDeleteAuth);
  EXPECT_EQ(v.SetValueLength(u"r", {3, 1, 1, 1}, true), vsOk);
  TValueDims d{};
  ASSERT_EQ(v.GetValueLength(u"r", d), vsOk);
  EXPECT_EQ(d, (TValueDims{3, 1, 1, 1}));
  // Zero dimensions are accepted by Entry. With vmWrite only, reading is refused.
  ASSERT_TRUE(v.Entry(u"w", u"", vtInteger, Zero, vmWrite, false));
  EXPECT_EQ(v.GetValue(u"w", Zero, false, out), vsReadAuth);
  // Skipping the checks does not help a name that does not exist.
  EXPECT_EQ(v.GetValue(u"nope", Zero, true, out), vsNotFound);
  TValueStatus s = vsOk;
  // INT32_MAX times 2 elements is too large, so Entry fails and reports vsTooLarge through the
  // optional status pointer.
  EXPECT_FALSE(v.Entry(u"huge", u"", vtInteger, {INT32_MAX, 2, 1, 1}, 255, false, &s));
  EXPECT_EQ(s, vsTooLarge);
  // Only "r" and "w" were added; the refused "huge" was not.
  EXPECT_EQ(v.Count(), 2);
}

// Reads element e of the first dimension as text with the mode checks skipped. A failed status is
// recorded by EXPECT, but the text is still returned.
std::u16string Element(TValue& v, std::u16string_view name, int32_t e) {
  TReturnValue out;
  EXPECT_EQ(v.GetValue(name, {e, 0, 0, 0}, true, out), vsOk);
  return out.StrValue();
}

// Each case fills one variable, sorts it and reads the elements back in order.
TEST(Value, SortOrdersOneVariable) {
  struct {
    const char* Label;
    TScriptValueType Type;
    std::vector<std::u16string> In;
    bool Descending;
    std::vector<std::u16string> Out;
  } cases[] = {
      {"integers_by_value", vtInteger, {u"10", u"-3", u"2", u"-2147483648", u"2147483647"}, false,
       {u"-2147483648", u"-3", u"2", u"10", u"2147483647"}},
      {"integers_descending", vtInteger, {u"1", u"3", u"2"}, true, {u"3", u"2", u"1"}},
      // Ordinal ignoring ASCII case; equal texts keep their order.
      {"strings_ignore_case", vtString, {u"b", u"B2", u"a", u"A", u"10", u"9"}, false,
       {u"10", u"9", u"a", u"A", u"b", u"B2"}},
      {"strings_descending_stable", vtString, {u"x", u"Y", u"X", u"y"}, true, {u"Y", u"y", u"x", u"X"}},
      {"references_by_name", vtObject, {u"pic2", u"Pic1", u""}, false, {u"", u"Pic1", u"pic2"}},
  };
  // SCOPED_TRACE tags every failure in the loop with the case label.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TValue v(0, nullptr, nullptr);
    const int32_t n = int32_t(c.In.size());
    // For object types, a true last argument makes the elements references, as the SetValueObj
    // test shows.
    ASSERT_TRUE(v.Entry(u"a", u"", c.Type, {n, 1, 1, 1}, 255, true));
    for (int32_t i = 0; i < n; ++i)
      v.SetValue(u"a", {i, 0, 0, 0}, TReturnValue::Both(c.Type, IntReading(c.In[size_t(i)]), c.In[size_t(i)]), true);
    // The upper-case name "A" still finds "a". Mode 255 grants the write right that Sort needs.
    ASSERT_EQ(v.Sort(u"A", c.Descending, false), vsOk);
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(Element(v, u"a", i));
    EXPECT_EQ(out, c.Out);
  }
  TValue v(0, nullptr, nullptr);
  // The variable can be read and deleted but not written, and Sort needs the write right.
  ASSERT_TRUE(v.Entry(u"ro", u"", vtInteger, {2, 1, 1, 1}, vmRead | vmDelete, false));
  EXPECT_EQ(v.Sort(u"ro", false, false), vsWriteAuth);
  EXPECT_EQ(v.Sort(u"ro", false, true), vsOk);
  EXPECT_EQ(v.Sort(u"nope", false, true), vsNotFound);
}

TEST(Value, SetValueObjOnlyForReferences) {
  TValue v(0, nullptr, nullptr);
  // "ref" is read-only, so SetValueObj only succeeds on it when the checks are skipped.
  ASSERT_TRUE(v.Entry(u"ref", u"", vtObject, {3, 1, 1, 1}, vmRead, true));
  // "own" has no reference flag and names the class "img", so its element is owned.
  ASSERT_TRUE(v.Entry(u"own", u"img", vtObject, {1, 1, 1, 1}, 255, false));
  ASSERT_TRUE(v.Entry(u"i", u"", vtInteger, {1, 1, 1, 1}, 255, false));
  EXPECT_EQ(v.SetValueObj(u"ref", {2, 0, 0, 0}, u"pic", false), vsWriteAuth);
  EXPECT_EQ(v.SetValueObj(u"ref", {2, 0, 0, 0}, u"pic", true), vsOk);
  TReturnValue out;
  ASSERT_EQ(v.GetValue(u"ref", {2, 0, 0, 0}, false, out), vsOk);
  EXPECT_EQ(out.ValueType(), vtObject);
  EXPECT_EQ(out.StrValue(), u"pic");
  // Three elements allow indices 0 to 2, so index 3 is out of range.
  EXPECT_EQ(v.SetValueObj(u"ref", {3, 0, 0, 0}, u"pic", true), vsOutOfRange);
  // An owned element names its own object; it cannot be pointed elsewhere.
  EXPECT_EQ(v.SetValueObj(u"own", {0, 0, 0, 0}, u"pic", true), vsWrongType);
  // Non-object variables also give vsWrongType.
  EXPECT_EQ(v.SetValueObj(u"i", {0, 0, 0, 0}, u"pic", true), vsWrongType);
  EXPECT_EQ(v.SetValueObj(u"nope", {0, 0, 0, 0}, u"pic", true), vsNotFound);
  v.Init();
}

// n = 7 (int, mode 3), s = "hi" (str, mode 1), r[2] = {"a", ""} (references
// of class img, mode 255).
const uint8_t kTinyStore[] = {
    3, 0, 0, 0,                                      // variables
    0, 0, 0, 0, 3, 0, 0, 0, 0xDC, 0, 0, 0,           // n: Index, Mode, Hash
    0, 0, 0, 0, 0, 0,                                // integers, not locked, FIndex
    1, 0, 'n', 0, 0, 0,                              // "n", ""
    1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  // dimensions
    1, 0, 0, 0, 7, 0, 0, 0,                          // count, 7
    0, 0, 0, 0, 1, 0, 0, 0, 0xE6, 0, 0, 0,           // s
    1, 0, 0, 0, 0, 0,                                // strings
    1, 0, 's', 0, 0, 0,                              //
    1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  //
    1, 0, 0, 0, 2, 0, 'h', 0, 'i', 0,                // count, "hi"
    0, 0, 0, 0, 255, 0, 0, 0, 0xE4, 0, 0, 0,         // r
    2, 1, 0, 0, 0, 0,                                // objects, references
    1, 0, 'r', 0, 3, 0, 'i', 0, 'm', 0, 'g', 0,      // "r", "img"
    2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  //
    2, 0, 0, 0, 1, 0, 'a', 0, 0, 0,                  // count, "a", ""
};

// Builds the store that kTinyStore describes and checks that saving produces exactly those bytes.
TEST(Value, SavedLayoutIsPinned) {
  TValue v(0, nullptr, nullptr);
  ASSERT_TRUE(v.Entry(u"n", u"", vtInteger, {1, 1, 1, 1}, 3, false));
  ASSERT_TRUE(v.Entry(u"s", u"", vtString, {1, 1, 1, 1}, 1, false));
  ASSERT_TRUE(v.Entry(u"r", u"img", vtObject, {2, 1, 1, 1}, 255, true));
  v.SetValue(u"n", Zero, TReturnValue::Int(7), true);
  v.SetValue(u"s", Zero, TReturnValue::Str(u"hi"), true);
  // Only element 0 of "r" is set; element 1 stays an empty reference.
  v.SetValue(u"r", Zero, TReturnValue::Object(u"a"), true);
  TMemoryStream ss;
  ASSERT_TRUE(v.SaveToStream(ss));
  EXPECT_EQ(ss.Data(), TBytes(std::begin(kTinyStore), std::end(kTinyStore)));
  // Saving leaves the stream positioned just past the last byte.
  EXPECT_EQ(ss.Position(), sizeof kTinyStore);

  // Loading recomputes the hashes and takes the frame index of the store.
  TBytes bytes(std::begin(kTinyStore), std::end(kTinyStore));
  // Loading into w, which is built with index 0, gives Item(0).Index 0, not the 9 written here.
  bytes[4] = 9;            // Index of n
  bytes[12] = bytes[13] = 0x55;  // Hash of n
  TMemoryStream in(bytes);
  TValue w(0, nullptr, nullptr);
  // A successful load consumes the whole stream.
  ASSERT_TRUE(w.LoadFromStream(in));
  EXPECT_EQ(in.Position(), bytes.size());
  EXPECT_EQ(w.Item(0).Hash, StringHash(u"n"));
  EXPECT_EQ(w.Item(0).Index, 0);
  // Looking up "N" finds "n", so the recomputed hashes work for case-insensitive lookup.
  EXPECT_EQ(Element(w, u"N", 0), u"7");
  EXPECT_EQ(Element(w, u"s", 0), u"hi");
  EXPECT_EQ(Element(w, u"r", 0), u"a");
  // The mode, the class name and the reference flag given when "r" was declared are all restored.
  EXPECT_EQ(w.Item(1).Mode, 1);
  EXPECT_EQ(w.Item(2).ValueClass->ObjectName(), u"img");
  EXPECT_TRUE(w.Item(2).ValueClass->ObjectCreateLock());
}

TEST(Value, DamagedStoreChangesNothing) {
  std::vector<std::string> keys;
  // Records the key of each reported error so the count can be checked after the loop.
  TValueErrorEvent onError = [&](std::string_view k, const std::u16string&) { keys.emplace_back(k); };
  TValue v(0, nullptr, &onError);
  ASSERT_TRUE(v.Entry(u"keep", u"", vtInteger, {1, 1, 1, 1}, 255, false));
  v.SetValue(u"keep", Zero, TReturnValue::Int(42), true);
  // Every strict prefix is tried, from zero bytes up to all but the last byte.
  for (size_t cut = 0; cut < sizeof kTinyStore; ++cut) {
    TMemoryStream in(TBytes(kTinyStore, kTinyStore + cut));
    in.Seek(0);
    ASSERT_FALSE(v.LoadFromStream(in)) << cut;
    // A failed load leaves the stream position at 0 and keeps the existing "keep" variable and its
    // value.
    EXPECT_EQ(in.Position(), 0u);
    ASSERT_EQ(v.Count(), 1);
    EXPECT_EQ(Element(v, u"keep", 0), u"42");
  }
  // Each failed load reports exactly one error, and every error uses the same key.
  EXPECT_EQ(keys, std::vector<std::string>(sizeof kTinyStore, "script_calcloaderror"));
}

TEST(Value, TooLongTextRefusesTheSave) {
  std::vector<std::pair<std::string, std::u16string>> errors;
  TValueErrorEvent onError = [&](std::string_view k, const std::u16string& c) { errors.emplace_back(k, c); };
  TValue v(0, nullptr, &onError);
  ASSERT_TRUE(v.Entry(u"ok", u"", vtString, {1, 1, 1, 1}, 255, false));
  ASSERT_TRUE(v.Entry(u"long", u"", vtString, {2, 1, 1, 1}, 255, false));
  // 32768 characters, one more than the limit, go into element 1 of "long".
  v.SetValue(u"long", {1, 0, 0, 0}, TReturnValue::Str(std::u16string(32768, u'x')), true);
  TMemoryStream ss;
  EXPECT_FALSE(v.SaveToStream(ss));
  // Nothing is written, not even the valid "ok" variable declared before "long".
  EXPECT_EQ(ss.Size(), 0u);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, "script_savestringtoolong");
  // The message gives the variable name, the length found and the limit.
  EXPECT_EQ(errors[0].second, u"long: 32768 characters, at most 32767");
  // The longest text that fits is saved.
  v.SetValue(u"long", {1, 0, 0, 0}, TReturnValue::Str(std::u16string(32767, u'x')), true);
  EXPECT_TRUE(v.SaveToStream(ss));
}

}  // namespace
}  // namespace kel
