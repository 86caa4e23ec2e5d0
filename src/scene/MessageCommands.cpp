/*
 * Runs the script's message-window commands on a TMessageLib object. MakeMessageCommandHandler
 * returns a handler that casts the object to a window and looks the code up in a table built once
 * from kCommands. It then wraps the arguments in a TMessageCall and calls the matching function.
 * Entries registered with "?" answer through Answer or AnswerStr; most others change the window,
 * often by appending markup through AddText. The handler returns false and does nothing when the
 * object is no window or the code is not in the table.
 */
#include "scene/MessageCommands.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "archive/TextUtil.h"
#include "scene/CommandCall.h"
#include "scene/CommandTable.h"
#include "scene/MessageLib.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"

namespace kel {

namespace {

// Widens byte by byte, which is right only for ASCII such as the numbers and tags formatted here.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// One command offered to one window: its arguments, evaluated at most once
// each.
class TMessageCall : public TCommandCall {
 public:
  TMessageCall(TKelScript& s, const std::vector<std::u16string>& args, TMessageLib& w, const TImageFileResolver& r)
      : TCommandCall(s, args), W(w), FResolve(r) {}

  TMessageLib& W;

  // Text arguments: a blank or missing one is empty text.
  std::u16string Str(size_t i) { return Given(i) ? TCommandCall::Str(i) : std::u16string(); }
  // With no resolver the name is used as given; CmdGlyphFile treats an empty result from the
  // resolver as not found.
  std::u16string FindFile(std::u16string_view name) const {
    if (!FResolve) return std::u16string(name);
    return FResolve(name);
  }

 private:
  const TImageFileResolver& FResolve;
};

using TMessageCommand = void (*)(TMessageCall&);

// ============================================================ text

void CmdText(TMessageCall& c) { c.W.AddText(c.Str(1)); }
void CmdTextLiteral(TMessageCall& c) { c.W.AddText(TMessageLib::EscapeText(c.Str(1))); }

// An evaluation error is reported with the argument's raw text and nothing is added. A string
// value goes in as markup, unlike tl, which escapes it; any other type goes in as its integer, so
// 42 becomes "42".
void CmdOutput(TMessageCall& c) {
  const TReturnValue& v = c.Value(1);
  if (v.IsError()) {
    c.S.ReportError("script_calcerror", c.Raw(1));
    return;
  }
  if (v.ValueType() == vtString) c.W.AddText(v.StrValue());
  else c.W.AddText(Ascii(fmt::format("{}", v.IntValue())));
}

// Example: n with 3 appends the tag "[n,3]"; tp with 10 and 20 appends "[p,10,20]".
void CmdNewLine(TMessageCall& c) { c.W.AddText(Ascii(fmt::format("[n,{}]", c.Int(1)))); }
void CmdTextPosition(TMessageCall& c) { c.W.AddText(Ascii(fmt::format("[p,{},{}]", c.Int(1), c.Int(2)))); }
void QueryTextPosition(TMessageCall& c) { c.Answer({c.W.MsgData.CursorW, c.W.MsgData.CursorL}); }
void CmdClear(TMessageCall& c) { c.W.BufferClear(); }
void CmdClick(TMessageCall& c) { c.W.MessageClick(0xFFFFFFFFu, false); }
void QueryClick(TMessageCall& c) { c.Answer({int32_t(c.W.GetMessageState())}); }
void CmdExists(TMessageCall& c) { c.Answer({c.W.GetMessageExists() ? 1 : 0}); }

// ============================================================ area and layout

void CmdTextArea(TMessageCall& c) {
  // A given third argument selects the four-value form; otherwise only the first two are passed.
  if (c.Given(3)) c.W.SetTextAreaSize(c.Int(1), c.Int(2), c.Int(3), c.Int(4), false);
  else c.W.SetTextAreaSize(c.Int(1), c.Int(2), false);
}
void QueryTextArea(TMessageCall& c) {
  const TMLSaveData& d = c.W.MsgData;
  // The differences are taken in unsigned arithmetic and cast back, so they wrap instead of
  // overflowing. For example, tx1 10 and tx2 110 answer 100.
  c.Answer({int32_t(uint32_t(d.tx2) - uint32_t(d.tx1)), int32_t(uint32_t(d.ty2) - uint32_t(d.ty1))});
}
void CmdMargin(TMessageCall& c) { c.W.SetTextAreaMargin(c.Int(1), c.Int(2)); }
void QueryMargin(TMessageCall& c) { c.Answer({c.W.MsgData.MargineX, c.W.MsgData.MargineY}); }
// Only the value 1 selects vertical; any other, including 2, means horizontal. Likewise kwd, as
// and ap turn their setting on only for 1.
void CmdLineType(TMessageCall& c) { c.W.SetLineType(c.Int(1) == 1 ? ltVertical : ltHorizen); }
void QueryLineType(TMessageCall& c) { c.Answer({c.W.MsgData.LineType}); }
void QueryDrawArea(TMessageCall& c) {
  const TMessageLib::TDrawArea& a = c.W.DrawArea();
  c.Answer({a.Left, a.Top, a.Right, a.Bottom});
}

void CmdReturnSpace(TMessageCall& c) {
  const int32_t a = c.Int(1);
  // A single argument serves for both: ns 8 calls SetReturnSpace(8, 8).
  c.W.SetReturnSpace(a, c.Given(2) ? c.Int(2) : a);
}
void QueryReturnSpace(TMessageCall& c) { c.Answer({c.W.MsgData.ReturnSpace}); }
void CmdReturnSpaceWord(TMessageCall& c) { c.W.FReturnSpaceWord = c.Str(1); }
void QueryReturnSpaceWord(TMessageCall& c) { c.AnswerStr(c.W.FReturnSpaceWord); }
void CmdKinsokuBegin(TMessageCall& c) { c.W.FKinsokuGyoutou = c.Str(1); }
void QueryKinsokuBegin(TMessageCall& c) { c.AnswerStr(c.W.FKinsokuGyoutou); }
void CmdKinsokuEnd(TMessageCall& c) { c.W.FKinsokuGyoumatu = c.Str(1); }
void QueryKinsokuEnd(TMessageCall& c) { c.AnswerStr(c.W.FKinsokuGyoumatu); }
void CmdKinsokuDisable(TMessageCall& c) { c.W.SetKinsokuDisable(c.Int(1) == 1); }
void QueryKinsokuDisable(TMessageCall& c) { c.Answer({c.W.MsgData.KinsokuDisable ? 1 : 0}); }
void CmdKinsokuLength(TMessageCall& c) { c.W.SetKinsokuLength(c.Int(1)); }
void QueryKinsokuLength(TMessageCall& c) { c.Answer({c.W.MsgData.KinsokuLength}); }
void CmdAutoScroll(TMessageCall& c) { c.W.SetAutoScroll(c.Int(1) == 1); }
void QueryAutoScroll(TMessageCall& c) { c.Answer({c.W.MsgData.AutoScroll ? 1 : 0}); }
void CmdAutoPlay(TMessageCall& c) { c.W.SetAutoPlayTimeAdder(c.Int(1) == 1); }
void QueryAutoPlay(TMessageCall& c) { c.Answer({c.W.MsgData.AutoPlayTimeAdder ? 1 : 0}); }

// ============================================================ glyph map

void CmdGlyphInit(TMessageCall& c) { c.W.InitGlyph(); }

void CmdGlyphFile(TMessageCall& c) {
  const int32_t idx = c.Int(1);
  const std::u16string name = c.Str(2);
  // A name that trims to nothing clears glyph image idx without an error.
  if (TrimScriptLine(name).empty()) {
    c.W.AddGlyphImage(idx, u"");
    return;
  }
  const std::u16string file = c.FindFile(name);
  // The error carries the name as written, not the resolved path.
  if (file.empty() || !c.W.AddGlyphImage(idx, file)) c.S.ReportError("script_filenotfound", name);
}

void CmdGlyphAdd(TMessageCall& c) {
  const std::u16string ch = c.Str(1);
  std::array<int32_t, 8> a{};
  for (size_t i = 0; i < a.size(); ++i) a[i] = c.Int(i + 2);
  // Arguments 2 to 9 fill a, and the last is raised to at least 1, so 0 or -3 become 1.
  if (!c.W.AddGlyphMap(ch, a[0], a[1], a[2], a[3], a[4], a[5], a[6], std::max(a[7], 1)))
    c.S.ReportError("script_glyphadderror", ch);
}

void CmdGlyphOffset(TMessageCall& c) { c.W.SetGlyphOffset(c.Int(1), c.Int(2)); }
void CmdGlyphSize(TMessageCall& c) { c.W.SetGlyphSize(c.Int(1), c.Int(2)); }

// ============================================================ command table

constexpr TCommandEntry<TMessageCommand> kCommands[] = {
    {CommandCodeOf("t"), CmdText},
    {CommandCodeOf("tl"), CmdTextLiteral},
    {CommandCodeOf("o"), CmdOutput},
    {CommandCodeOf("n"), CmdNewLine},
    {CommandCodeOf("tp"), CmdTextPosition},
    {CommandCodeOf("?tp"), QueryTextPosition},
    {CommandCodeOf("cc"), CmdClear},
    {CommandCodeOf("mc"), CmdClick},
    {CommandCodeOf("?mc"), QueryClick},
    {CommandCodeOf("gt"), CmdExists},
    {CommandCodeOf("ts"), CmdTextArea},
    {CommandCodeOf("?ts"), QueryTextArea},
    {CommandCodeOf("tmg"), CmdMargin},
    {CommandCodeOf("?tmg"), QueryMargin},
    {CommandCodeOf("tlt"), CmdLineType},
    {CommandCodeOf("?tlt"), QueryLineType},
    {CommandCodeOf("?tda"), QueryDrawArea},
    {CommandCodeOf("ns"), CmdReturnSpace},
    {CommandCodeOf("?ns"), QueryReturnSpace},
    {CommandCodeOf("nsw"), CmdReturnSpaceWord},
    {CommandCodeOf("?nsw"), QueryReturnSpaceWord},
    {CommandCodeOf("kwb"), CmdKinsokuBegin},
    {CommandCodeOf("?kwb"), QueryKinsokuBegin},
    {CommandCodeOf("kwe"), CmdKinsokuEnd},
    {CommandCodeOf("?kwe"), QueryKinsokuEnd},
    {CommandCodeOf("kwd"), CmdKinsokuDisable},
    {CommandCodeOf("?kwd"), QueryKinsokuDisable},
    {CommandCodeOf("kwl"), CmdKinsokuLength},
    {CommandCodeOf("?kwl"), QueryKinsokuLength},
    {CommandCodeOf("as"), CmdAutoScroll},
    {CommandCodeOf("?as"), QueryAutoScroll},
    {CommandCodeOf("ap"), CmdAutoPlay},
    {CommandCodeOf("?ap"), QueryAutoPlay},
    {CommandCodeOf("glpi"), CmdGlyphInit},
    {CommandCodeOf("glpf"), CmdGlyphFile},
    {CommandCodeOf("glpa"), CmdGlyphAdd},
    {CommandCodeOf("glpo"), CmdGlyphOffset},
    {CommandCodeOf("glps"), CmdGlyphSize},
};

// Checked at compile time, so the table never holds two entries for one code.
static_assert(UniqueCommandCodes(kCommands), "two message commands share a command code");

TMessageCommand FindCommand(uint32_t code) {
  // Built on the first call and shared afterward; C++ initialises a function-local static once.
  static const TCommandTable table(kCommands);
  return table.Find(code);
}

}  // namespace

TKelObjectCommandHandler MakeMessageCommandHandler(TKelObjectManager& manager, TImageFileResolver resolveFile) {
  (void)manager;
  return [resolve = std::move(resolveFile)](TKelScript& thread, uint32_t code, const std::vector<std::u16string>& args,
                                            TKelObjectDataCustom& obj) {
    // dynamic_cast gives null for any object that is not a message window, which ends in false.
    auto* window = dynamic_cast<TMessageLib*>(obj.ImageLib());
    if (!window) return false;
    const TMessageCommand run = FindCommand(code);
    if (!run) return false;
    // The call lives only for this one command, so its evaluated argument values are never reused
    // by another.
    TMessageCall call(thread, args, *window, resolve);
    run(call);
    return true;
  };
}

}  // namespace kel
