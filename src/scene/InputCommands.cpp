/*
 * Dispatches the script commands of "inp" objects. MakeInputCommandHandler returns a closure that
 * takes only dtInp objects, looks the command code up in kInputCommands and runs the matching
 * function on a TInputCall. A TInputCall holds the script thread, the arguments, the borrowed
 * TInput and the object manager, so each command reads its arguments with Int, Str and Given and
 * answers through the thread's result slots. Key and pointer commands go to TInput; selection and
 * hit commands go to the manager; settings commands write the thread's GameData.
 */
#include "scene/InputCommands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "scene/ButtonObject.h"
#include "scene/CommandCall.h"
#include "scene/CommandTable.h"
#include "scene/Input.h"
#include "scene/ScrollBarObject.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"

namespace kel {

namespace {

// Caps on answer length: "k2" and "kl2" stop after 16 true codes, and "?hit" stops after 8 names.
constexpr size_t kMaxKeyResults = 16;
constexpr size_t kMaxHitResults = 8;
// "kl2" looks at no more codes than there are keys, modifiers and modes.
constexpr int64_t kMaxKeyRange = 0x100000;

// ============================================================ one call

class TInputCall : public TCommandCall {
 public:
  TInputCall(TKelScript& s, const std::vector<std::u16string>& args, TInput& inp, TKelObjectManager& m)
      : TCommandCall(s, args), Inp(inp), M(m) {}

  TInput& Inp;
  TKelObjectManager& M;

  // Clears every result, then puts codes[i] in ResultInt i; an empty list leaves the results
  // cleared.
  void AnswerCodes(const std::vector<int32_t>& codes) {
    S.ClearResults();
    for (size_t i = 0; i < codes.size(); ++i) S.SetResultInt(int32_t(i), codes[i]);
  }
};

using TInputCommand = void (*)(TInputCall&);

// ============================================================ keys

void CmdInit(TInputCall& c) { c.Inp.Init(c.Int(1, TInput::DefaultDisableTime)); }

// "k2": the codes given, up to the first blank one, that are true now.
void CmdKeys(TInputCall& c) {
  std::vector<int32_t> hits;
  // Reads arguments from 1 on and stops at the first one not given or at 16 hits. For example,
  // arguments 13, 27, 32 with only 27 true answer ResultInt 0 = 27.
  for (size_t i = 1; c.Given(i) && hits.size() < kMaxKeyResults; ++i) {
    const int32_t code = c.Int(i);
    if (c.Inp.GetKey(code)) hits.push_back(code);
  }
  c.AnswerCodes(hits);
}

// "kl2": the codes from..to that are true now.
void CmdKeyRange(TInputCall& c) {
  std::vector<int32_t> hits;
  // Clamps to so that at most 0x100000 codes are tested; from 0 and to 0x7FFFFFFF give to =
  // 0xFFFFF. Widening to int64 keeps from + range from overflowing int32, and a to below from
  // tests nothing.
  const int64_t from = c.Int(1), to = std::min<int64_t>(c.Int(2), int64_t(c.Int(1)) + kMaxKeyRange - 1);
  for (int64_t k = from; k <= to && hits.size() < kMaxKeyResults; ++k)
    if (c.Inp.GetKey(int32_t(k))) hits.push_back(int32_t(k));
  c.AnswerCodes(hits);
}

// The answer is 1 while the thread's click counter is above 0; "sc" and "?sc" share this function.
void QueryClick(TInputCall& c) { c.Answer({c.S.InputClickEventCounter() > 0 ? 1 : 0}); }
void CmdSetKey(TInputCall& c) { c.Inp.SetKey(c.Int(1)); }

// ============================================================ clicked objects

void AnswerClicked(TInputCall& c, const std::u16string& name, const std::array<int32_t, 8>& ints,
                   const std::array<std::u16string, 8>& strs) {
  // Clears the results, then puts the name in ResultObj 0 and the first four user ints and strings
  // in ResultInt 0..3 and ResultStr 0..3.
  c.S.ClearResults();
  c.S.SetResultObj(0, name);
  for (int32_t i = 0; i < 4; ++i) {
    c.S.SetResultInt(i, ints[size_t(i)]);
    c.S.SetResultStr(i, strs[size_t(i)]);
  }
}

// "gbc": the first clicked button takes its click.
void CmdButtonClicked(TInputCall& c) {
  // Walks the manager in index order, so the clicked button with the lowest index answers first.
  for (size_t i = 0; i < c.M.Count(); ++i) {
    auto* b = dynamic_cast<TKelButtonObject*>(c.M.At(i));
    if (!b || b->Button().BtnData.EventCounter <= 0) continue;
    // Zeroing the counter consumes the click, so the next call answers the next clicked button or
    // nothing.
    b->Button().BtnData.EventCounter = 0;
    AnswerClicked(c, b->Name(), b->Button().FUserInt, b->Button().FUserStr);
    return;
  }
  // When no button was clicked, the results are only cleared.
  c.S.ClearResults();
}

// "gsc": the first scroll bar the player moved; its counter runs down by itself.
void CmdScrollBarChanged(TInputCall& c) {
  for (size_t i = 0; i < c.M.Count(); ++i) {
    auto* b = dynamic_cast<TKelScrollBarObject*>(c.M.At(i));
    // Unlike "gbc", the counter is left alone, so repeated calls answer the same bar while its
    // counter stays above 0.
    if (!b || b->ScrollBar().Data.EventCounter <= 0) continue;
    AnswerClicked(c, b->Name(), b->ScrollBar().FUserInt, b->ScrollBar().FUserStr);
    return;
  }
  c.S.ClearResults();
}

// "?hit": the objects under a point (the pointer unless both are given).
void QueryHit(TInputCall& c) {
  int32_t x = c.Inp.MX(), y = c.Inp.MY();
  // The pointer position is the default; one coordinate given alone is ignored.
  if (c.Given(1) && c.Given(2)) {
    x = c.Int(1);
    y = c.Int(2);
  }
  // Hits are filtered by the thread's InputMask across every selection class.
  const auto hits = c.M.CheckHitObject(c.S.GameData.InputMask, x, y, AllSelectTypes);
  std::vector<std::u16string> names;
  for (TKelObjectHandle h : hits) {
    if (names.size() >= kMaxHitResults) break;
    // Handles that no longer resolve are skipped and take no slot in the answer.
    if (const TKelObjectDataCustom* o = c.M.Resolve(h)) names.push_back(o->Name());
  }
  c.S.ClearResults();
  // ResultInt 0 holds the count, and ResultObj 0..n-1 hold the names.
  c.S.SetResultInt(0, int32_t(names.size()));
  for (size_t i = 0; i < names.size(); ++i) c.S.SetResultObj(int32_t(i), names[i]);
}

// ============================================================ pointer

void QueryMousePosition(TInputCall& c) { c.Answer({c.Inp.MX(), c.Inp.MY()}); }

void CmdMousePosition(TInputCall& c) {
  // If either coordinate is given, the pointer moves, and a missing coordinate reads as 0. If
  // neither is given, "mp" and "smp" act as the query.
  if (c.Given(1) || c.Given(2))
    c.Inp.SetMousePosition(c.Int(1), c.Int(2));
  else
    QueryMousePosition(c);
}

void QueryWheel(TInputCall& c) { c.Answer({c.Inp.LastWheel()}); }

void CmdShowCursor(TInputCall& c) {
  // Only exactly 1 shows the cursor; the flag is stored in GameData before it is passed to the
  // device.
  c.S.GameData.ShowMouseCursor = c.Int(1) == 1;
  c.Inp.ShowMouseCursor(c.S.GameData.ShowMouseCursor, true);
}

// "bs": the pointer goes to the next selectable image in a direction or in
// tab order.
void CmdButtonSelect(TInputCall& c) {
  struct TMove {
    const char16_t* Name;
    int32_t AX, AY;
    bool Tab;
  };
  static constexpr TMove kMoves[] = {
      {u"up", 0, -1, false},       {u"down", 0, 1, false},        {u"left", -1, 0, false},
      {u"right", 1, 0, false},     {u"tabnext", 1, 0, true},      {u"tabprev", -1, 0, true},
      {u"tab100next", 100, 0, true}, {u"tab100prev", -100, 0, true},
  };
  // Matches the direction word ignoring ASCII case; an unknown word does nothing.
  const std::u16string dir = LowerAscii(c.Str(1));
  const auto it = std::find_if(std::begin(kMoves), std::end(kMoves), [&](const TMove& m) { return dir == m.Name; });
  if (it == std::end(kMoves)) return;
  const int32_t x = c.Inp.MX(), y = c.Inp.MY();
  const int32_t w = c.M.ScreenWidth(), h = c.M.ScreenHeight();
  const uint32_t mask = c.S.GameData.InputMask;
  // Tab moves pass only AX as the step (1, -1, 100 or -100); directional moves pass the unit
  // vector.
  const TKelPoint p = it->Tab ? c.M.SelectTabOrderMove(x, y, it->AX, w, h, mask)
                              : c.M.SelectMove(x, y, it->AX, it->AY, w, h, mask);
  // Sets the pointer only when the chosen point differs from the current one.
  if (p.X != x || p.Y != y) c.Inp.SetMousePosition(p.X, p.Y);
}

// ============================================================ interpreter settings

void CmdSelectVec(TInputCall& c) {
  c.S.GameData.ButtonSelectVec = c.Int(1);
  c.S.GameData.ButtonSelectAntVec = c.Int(2);
}
void QuerySelectVec(TInputCall& c) { c.Answer({c.S.GameData.ButtonSelectVec, c.S.GameData.ButtonSelectAntVec}); }
void CmdGestureEnable(TInputCall& c) { c.S.GameData.MouseGestureEnable = c.Int(1); }
void QueryGestureEnable(TInputCall& c) { c.Answer({c.S.GameData.MouseGestureEnable}); }
void CmdSwipeEnable(TInputCall& c) {
  c.S.GameData.SwipeEnable = c.Int(1);
  // Easing defaults to 1 when the second argument isn't given.
  c.S.GameData.SwipeEasingEnable = c.Int(2, 1);
}
void QuerySwipeEnable(TInputCall& c) { c.Answer({c.S.GameData.SwipeEnable, c.S.GameData.SwipeEasingEnable}); }

// ============================================================ gestures and swipes

void QueryGesture(TInputCall& c) {
  int32_t downx, downy, mx, my, key, no;
  // The first argument becomes a flag that is true only for exactly 1; the six values are answered
  // in this order.
  c.Inp.GetGestureInfo(c.Int(1) == 1, downx, downy, mx, my, key, no);
  c.Answer({downx, downy, mx, my, key, no});
}

void CmdSwipe(TInputCall& c) {
  // Only an argument of exactly 1 stops the swipe easing; any other value does nothing.
  if (c.Int(1) == 1) c.Inp.SwipeEasingStop();
}

void QuerySwipe(TInputCall& c) {
  int32_t downx, downy, mx, my, key, dir, ax, ay;
  c.Inp.GetSwipeInfo(c.Int(1) == 1, downx, downy, mx, my, key, dir, ax, ay);
  c.Answer({downx, downy, mx, my, key, dir, ax, ay});
}

// ============================================================ command table

constexpr TCommandEntry<TInputCommand> kInputCommands[] = {
    {CommandCodeOf("i"), CmdInit},
    {CommandCodeOf("k2"), CmdKeys},
    {CommandCodeOf("kl2"), CmdKeyRange},
    {CommandCodeOf("sc"), QueryClick},
    {CommandCodeOf("?sc"), QueryClick},
    {CommandCodeOf("gbc"), CmdButtonClicked},
    {CommandCodeOf("gsc"), CmdScrollBarChanged},
    {CommandCodeOf("?hit"), QueryHit},
    {CommandCodeOf("sk"), CmdSetKey},
    {CommandCodeOf("mp"), CmdMousePosition},
    {CommandCodeOf("smp"), CmdMousePosition},
    {CommandCodeOf("?mp"), QueryMousePosition},
    {CommandCodeOf("?mw"), QueryWheel},
    {CommandCodeOf("ms"), CmdShowCursor},
    {CommandCodeOf("bs"), CmdButtonSelect},
    {CommandCodeOf("bsv"), CmdSelectVec},
    {CommandCodeOf("?bsv"), QuerySelectVec},
    {CommandCodeOf("mge"), CmdGestureEnable},
    {CommandCodeOf("?mge"), QueryGestureEnable},
    {CommandCodeOf("?mgp"), QueryGesture},
    {CommandCodeOf("swe"), CmdSwipeEnable},
    {CommandCodeOf("?swe"), QuerySwipeEnable},
    {CommandCodeOf("swp"), CmdSwipe},
    {CommandCodeOf("?swp"), QuerySwipe},
};

// Rejects at compile time a table where two words share a code, since Find could not tell them
// apart.
static_assert(UniqueCommandCodes(kInputCommands), "two inp commands share a command code");

}  // namespace

TKelObjectCommandHandler MakeInputCommandHandler(TInput& inp, TKelObjectManager& manager) {
  return [&inp, &manager](TKelScript& thread, uint32_t code, const std::vector<std::u16string>& args,
                          TKelObjectDataCustom& obj) {
    // Objects of other kinds and unknown codes are refused with false.
    if (obj.DataType() != dtInp) return false;
    // The table is built once, on the first call, from the constant entries.
    static const TCommandTable table(kInputCommands);
    const TInputCommand run = table.Find(code);
    if (!run) return false;
    TInputCall call(thread, args, inp, manager);
    run(call);
    return true;
  };
}

}  // namespace kel
