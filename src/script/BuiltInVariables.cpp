/*
 * Declares the interpreter's built-in globals on the calculation's global value. These are object
 * handles whose class matches their name, the "snd"/"dsnd" channel arrays sized from the options,
 * and plain result and self variables. Read-only texts and integer constants get their values
 * right after declaration, and only when Entry returns true.
 */
#include "script/BuiltInVariables.h"

#include <algorithm>
#include <string_view>

namespace kel {
namespace {

// kRead marks read-only built-ins; kReadWrite is used only for the Result variables.
constexpr int32_t kRead = vmRead;
constexpr int32_t kReadWrite = vmRead | vmWrite;

// Objects whose class has the variable's name.
constexpr std::u16string_view kObjects[] = {
    u"sys", u"dat",  u"sdat", u"eff",  u"csr",  u"scsr", u"log",  u"cam",  u"camex", u"rep",     u"path", u"mdat",
    u"tdat", u"flog", u"math", u"cfg",  u"misc", u"inp",  u"skey", u"clip", u"dlgs",  u"reg", u"twitter", u"ext"};

// Size is an element count, raised to at least 1 by Size(); Mode is a vmRead/vmWrite mask.
struct TPlain {
  std::u16string_view Name;
  TScriptValueType Type;
  int32_t Size;
  int32_t Mode;
};

// Integer, string and object-reference variables, empty at first.
constexpr TPlain kPlain[] = {
    {u"ResultInt", vtInteger, 16, kReadWrite},     {u"ResultStr", vtString, 16, kReadWrite},
    {u"ResultObj", vtObject, 16, kReadWrite},      {u"ResultStopInt", vtInteger, 1, kReadWrite},
    {u"ResultClkInt", vtInteger, 1, kReadWrite},   {u"ResultBtn", vtObject, 1, kReadWrite},
    {u"ResultBtnInt", vtInteger, 4, kReadWrite},   {u"ResultBtnStr", vtString, 4, kReadWrite},
    {u"ResultSubInt", vtInteger, 4, kReadWrite},   {u"ResultSubStr", vtString, 4, kReadWrite},
    {u"NULL", vtObject, 1, kRead},                 {u"NIL", vtObject, 1, kRead},
    {u"SelfFilePath", vtString, 1, kRead},         {u"SelfFileName", vtString, 1, kRead},
    {u"SelfLoadFileName", vtString, 1, kRead}};

struct TText {
  std::u16string_view Name;
  std::u16string_view Value;
};

constexpr TText kTexts[] = {{u"#quot", u"\""},
                            {u"_SelectSaveFilename", u"SelectSaveData.svd"},
                            {u"_BackUpSaveFilename", u"BackupSaveData.svd"},
                            {u"_QuickSaveFilename", u"QuickSaveData.svd"}};

struct TConstant {
  std::u16string_view Name;
  int32_t Value;
};

constexpr TConstant kConstants[] = {
    // lock bits of the system keys
    {u"_lkScreen", 1}, {u"_lkSave", 2}, {u"_lkLoad", 4}, {u"_lkConfig", 8}, {u"_lkLog", 16}, {u"_lkView", 32},
    {u"_lkAuto", 64}, {u"_lkSkip", 128}, {u"_lkJump", 256}, {u"_lkMenu", 512}, {u"_lkReset", 1024},
    {u"_lkMinimize", 2048},
    // sound types
    {u"_stBGM", 0}, {u"_stVOICE", 1}, {u"_stSE", 2},
    // motion curves
    {u"_mmStep", 0}, {u"_mmLinear", 1}, {u"_mmOutQuart", 3}, {u"_mmInQuart", 4}, {u"_mmOutInQuart", 7},
    {u"_mmInOutQuart", 8}, {u"_mmSquare", 12}, {u"_mmTriangle", 13}, {u"_mmSin", 14}, {u"_mmOutElastic", 15},
    {u"_mmInElastic", 16}, {u"_mmOutBack", 17}, {u"_mmInBack", 18}, {u"_mmOutBounce", 19}, {u"_mmInBounce", 20}};

// The index of the first element, used to set the single value of each text and constant.
constexpr TValueDims kZero{0, 0, 0, 0};

// Every built-in is one-dimensional with at least one element; e.g. a StreamChannels of 0 still
// gives "snd" one element.
TValueDims Size(int32_t n) { return {std::max(n, 1), 1, 1, 1}; }

}  // namespace

void CreateBuiltInVariables(TKelCalculation& sc, const TBuiltInVariableOptions& o) {
  TValue& g = sc.GlobalValue();
  for (std::u16string_view name : kObjects) g.Entry(name, name, vtObject, Size(1), kRead, false);
  // Unlike the kObjects entries, this name differs from its class: "llog" is declared with class
  // "slog".
  g.Entry(u"llog", u"slog", vtObject, Size(1), kRead, false);
  // The arrays follow the sound manager's channel counts, so "snd" has one element per streamed
  // channel and "dsnd" one per mixer channel.
  g.Entry(u"snd", u"snd", vtObject, Size(o.StreamChannels), kRead, false);
  g.Entry(u"dsnd", u"dsnd", vtObject, Size(o.MixerChannels), kRead, false);
  // Only the object-typed plain variables pass true as the last Entry argument.
  for (const TPlain& p : kPlain) g.Entry(p.Name, u"", p.Type, Size(p.Size), p.Mode, p.Type == vtObject);
  for (const TText& t : kTexts)
    if (g.Entry(t.Name, u"", vtString, Size(1), kRead, false))
      g.SetValue(t.Name, kZero, TReturnValue::Str(std::u16string(t.Value)), true);
  if (g.Entry(u"SelfThreadName", u"", vtString, Size(1), kRead, false))
    g.SetValue(u"SelfThreadName", kZero, TReturnValue::Str(o.SelfThreadName), true);
  // Each constant becomes a read-only integer holding its table value, e.g. "_lkSave" holds 2.
  for (const TConstant& c : kConstants)
    if (g.Entry(c.Name, u"", vtInteger, Size(1), kRead, false))
      g.SetValue(c.Name, kZero, TReturnValue::Int(c.Value), true);
}

}  // namespace kel
