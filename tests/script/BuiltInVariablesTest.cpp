/*
 * Checks what CreateBuiltInVariables declares in a calculator whose object events keep a
 * name-to-class map, so the objects it owns can be counted and looked up by class. Error keys are
 * collected in Keys, and most checks require that list to stay empty. The first test reads back
 * each declared value's type and text and checks which names scripts may write. The second empties
 * the global store, then declares everything again and checks it all comes back fresh.
 */
#include "script/BuiltInVariables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/TextUtil.h"

namespace kel {
namespace {

// A calculator whose owned objects are counted by name and class.
class BuiltIns : public ::testing::Test {
 protected:
  // C is declared after Objects and Keys, so both already exist when C is built with the events,
  // and when the error event is wired right after.
  BuiltIns() : C(Events()) {
    C.SetErrorEvent([this](std::string_view k, const std::u16string&) { Keys.emplace_back(k); });
  }
  TValueArrayEventSet Events() {
    TValueArrayEventSet ev;
    ev.ObjectCreate = [this](const std::u16string& cls, const std::u16string& name) {
      // emplace reports false for a name already in the map, so creating the same object twice
      // counts as a failed create.
      return Objects.emplace(name, cls).second;
    };
    ev.ObjectDestroy = [this](const std::u16string& name) { return Objects.erase(name) > 0; };
    return ev;
  }

  std::map<std::u16string, std::u16string> Objects;  // name -> class
  std::vector<std::string> Keys;
  TKelCalculation C;
};

TEST_F(BuiltIns, DeclaresValuesAndObjects) {
  CreateBuiltInVariables(C, {u"game", 3, 0});
  EXPECT_TRUE(Keys.empty());
  struct {
    std::u16string Text;
    TScriptValueType Type;
    std::u16string Str;
  } reads[] = {
      {u"SelfThreadName", vtString, u"game"},
      {u"#quot", vtString, u"\""},
      {u"_QuickSaveFilename", vtString, u"QuickSaveData.svd"},
      {u"_BackUpSaveFilename", vtString, u"BackupSaveData.svd"},
      {u"_SelectSaveFilename", vtString, u"SelectSaveData.svd"},
      {u"_lkMinimize | _lkScreen", vtInteger, u"2049"},
      {u"_stSE", vtInteger, u"2"},
      {u"_mmInBounce", vtInteger, u"20"},
      {u"_mmOutInQuart", vtInteger, u"7"},
      {u"ResultStr[15]", vtString, u""},
      {u"ResultBtnInt[3]", vtInteger, u"0"},
      {u"NULL", vtObject, u""},
      {u"ResultObj[15] == NIL", vtInteger, u"1"},
      {u"sys", vtObject, u"0_sys,0"},
      {u"snd[2]", vtObject, u"0_snd,2"},
      {u"SelfFileName", vtString, u""},
  };
  for (const auto& r : reads) {
    const TReturnValue v = C.Calculation(r.Text, 0);
    EXPECT_EQ(v.ValueType(), r.Type) << Utf16ToUtf8(r.Text);
    EXPECT_EQ(v.StrValue(), r.Str) << Utf16ToUtf8(r.Text);
  }
  EXPECT_TRUE(Keys.empty());

  // One object per built-in object element, of the class of its name;
  // "dsnd" has at least one channel.
  EXPECT_EQ(Objects.size(), 24u + 1 + 3 + 1);
  // The object's name "0_llog,0" maps to class "slog": the class is not always the name's own
  // text.
  EXPECT_EQ(Objects[u"0_llog,0"], u"slog");
  EXPECT_EQ(Objects[u"0_twitter,0"], u"twitter");
  EXPECT_EQ(Objects[u"0_dsnd,0"], u"dsnd");
  int32_t d[4];
  // The first dimension of ResultSubStr is 4 long.
  ASSERT_TRUE(C.GetLengthValue(u"ResultSubStr", 0, d[0], d[1], d[2], d[3]));
  EXPECT_EQ(d[0], 4);

  // Result slots are written by scripts; the rest only by the runtime.
  EXPECT_EQ(C.Calculation(u"ResultInt[2] = 5", 0).IntValue(), 1);
  EXPECT_EQ(C.Calculation(u"ResultInt[2]", 0).IntValue(), 5);
  // Each of these targets, a constant, a runtime-only string, an object and the null object, is
  // refused with the write-permission key.
  for (const char16_t* target : {u"_lkSave = 1", u"#quot = 1", u"SelfFilePath = 1", u"NULL = 1", u"sys = 1"}) {
    Keys.clear();
    EXPECT_TRUE(C.Calculation(target, 0).IsError());
    ASSERT_FALSE(Keys.empty());
    EXPECT_EQ(Keys[0], "script_calcwriteautherror");
  }
  // The last argument forces the write past the permission, which is how the runtime fills
  // SelfFilePath.
  EXPECT_TRUE(C.SetValue(u"SelfFilePath", 0, std::u16string_view(u"scr/"), true));
  EXPECT_EQ(C.Calculation(u"SelfFilePath", 0).StrValue(), u"scr/");
}

TEST_F(BuiltIns, RecreatedAfterTheGlobalStoreIsEmptied) {
  CreateBuiltInVariables(C, {u"system", 1, 2});
  ASSERT_TRUE(C.SetValue(u"ResultInt", 0, 9));
  // Emptying the global store destroys every owned object through ObjectDestroy, which is why the
  // map is empty afterwards.
  C.GlobalValue().Init();
  EXPECT_TRUE(Objects.empty());
  // Declaring again raises no duplicate errors, and values written before the emptying, such as
  // ResultInt = 9, come back as 0.
  CreateBuiltInVariables(C, {u"system", 1, 2});
  EXPECT_TRUE(Keys.empty());
  EXPECT_EQ(C.Calculation(u"ResultInt", 0).IntValue(), 0);
  EXPECT_EQ(C.Calculation(u"SelfThreadName", 0).StrValue(), u"system");
  EXPECT_EQ(C.Calculation(u"dsnd[1]", 0).StrValue(), u"0_dsnd,1");
  // With different arguments the object count changes, and dsnd[1] now exists.
  EXPECT_EQ(Objects.size(), 24u + 1 + 1 + 2);
}

}  // namespace
}  // namespace kel
