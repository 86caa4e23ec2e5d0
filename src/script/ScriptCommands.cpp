/*
 * Dispatches script commands by code: declarations first, then the variable, string,
 * regular-expression and system groups, each returning false for codes it does not own so Execute
 * tries the next. Commands read arguments through S (Arg gives the evaluated value, RawArg the
 * text as written) and answer through numbered result slots, cleared before results are set.
 * Variables live in the SC store of the target interpreter at its current frame; errors are
 * reported by key, and the command still counts as handled.
 */
#include "script/ScriptCommands.h"

#include <algorithm>

#include "archive/TextFunctions.h"
#include "archive/TextUtil.h"
#include "archive/WidthConversion.h"
#include "script/KelScript.h"
#include "script/ScriptSyntax.h"
#include "script/StringCommands.h"

namespace kel {

namespace {

// Number of result slots that div and the regular-expression commands fill; items beyond it are
// dropped.
constexpr int32_t kResultSlots = 16;

}  // namespace

bool TScriptCommands::Execute(uint32_t code) {
  switch (code) {
    case CommandCodeOf("var"): return Declare(ptLocal);
    case CommandCodeOf("gvar"): return Declare(ptGlobal);
    case CommandCodeOf("svar"): return Declare(ptSystem);
    default: break;
  }
  // Stops at the first group that recognizes the code; false means no group knows it.
  return VariableCommand(code) || StringCommand(code) || RegExpCommand(code) || SystemCommand(code);
}

// '\var,type,name,...': "int", "str" and "obj" declare values (obj: object
// references); any other word is a kind whose objects each element owns.
bool TScriptCommands::Declare(int scope) {
  TKelScript& t = S.Target();
  // The type word is trimmed and lowercased, so " INT " declares integers.
  const std::u16string type = LowerAscii(TrimScriptLine(S.RawArg(1)));
  TScriptValueType vt = vtObject;
  std::u16string cls;
  bool createLock = true;
  // mode and createLock go to EntryValue unchanged: values get 255 with a create lock, owning
  // kinds 253 without one.
  int32_t mode = 255;
  if (type == u"int") {
    vt = vtInteger;
  } else if (type == u"str") {
    vt = vtString;
  } else if (type != u"obj") {
    // A system variable cannot own objects of a kind; the error is reported and none of the names
    // is declared.
    if (scope == ptSystem) {
      S.ReportError("script_shardobjectcreate", type);
      return true;
    }
    cls = type;
    createLock = false;
    mode = 253;
  }
  for (size_t i = 2; i < S.Args().size(); ++i) {
    const std::u16string_view name = TrimScriptLine(S.Args()[i]);
    if (name.empty()) continue;
    const TKelValuePositionType found = t.SC.CheckValue(name, t.FrameIndex());
    // System variables outlive the play (the system data brings them back
    // at start): declaring one that is there already keeps it.
    if (found == ptSystem && scope == ptSystem) continue;
    // Any other name that already exists is an error for that name only; the remaining names are
    // still declared.
    if (found != ptNone) {
      S.ReportError("script_valueentryerror", std::u16string(name));
      continue;
    }
    t.SC.EntryValue(name, cls, t.FrameIndex(), vt, TKelValuePositionType(scope), mode, createLock);
  }
  return true;
}

bool TScriptCommands::VariableCommand(uint32_t code) {
  TKelScript& t = S.Target();
  const int32_t frame = t.FrameIndex();
  const auto eachName = [&](auto&& f) {
    // Starts at argument 1 because these commands take only names; blank arguments are skipped.
    for (size_t i = 1; i < S.Args().size(); ++i) {
      const std::u16string_view name = TrimScriptLine(S.Args()[i]);
      if (!name.empty()) f(name);
    }
  };
  switch (code) {
    case CommandCodeOf("init"):
      eachName([&](std::u16string_view n) { t.SC.InitValue(n, frame); });
      return true;
    case CommandCodeOf("del"):
      eachName([&](std::u16string_view n) { t.SC.DeleteValue(n, frame); });
      return true;
    case CommandCodeOf("sarr"):
      eachName([&](std::u16string_view n) { t.SC.SetLengthValue(n, frame); });
      return true;
    case CommandCodeOf("garr"): {
      int32_t d[4] = {0, 0, 0, 0};
      const bool ok = t.SC.GetLengthValue(TrimScriptLine(S.RawArg(1)), frame, d[0], d[1], d[2], d[3]);
      // Cleared even when the lookup fails, so a failed garr leaves no stale sizes.
      S.ClearResults();
      if (ok)
        for (int32_t i = 0; i < 4; ++i) S.SetResultInt(i, d[i]);
      return true;
    }
    case CommandCodeOf("vexs"): {
      const bool exists = t.SC.CheckValue(TrimScriptLine(S.RawArg(1)), frame) != ptNone;
      S.ClearResults();
      S.SetResultInt(0, exists ? 1 : 0);
      return true;
    }
    case CommandCodeOf("fobj"): {
      const std::u16string name = S.Arg(1).StrValue();
      S.ClearResults();
      // An unknown name or a value that is not an object leaves the slots cleared.
      if (t.SC.CheckValue(name, frame) == ptNone) return true;
      const TReturnValue v = t.SC.GetValue(name, frame);
      if (v.ValueType() == vtObject) S.SetResultObj(0, v.StrValue());
      return true;
    }
    case CommandCodeOf("swap"):
      Swap();
      return true;
    case CommandCodeOf("vget"):
    case CommandCodeOf("vset"):
      CopyBetween(code == CommandCodeOf("vget"));
      return true;
    case CommandCodeOf("cal"):
      // Each given argument is evaluated; the first whose value is an error is reported and the
      // loop stops.
      for (size_t i = 1; i < S.Args().size(); ++i) {
        if (!S.ArgGiven(i)) continue;
        if (S.Arg(i).IsError()) {
          S.ReportError("script_calcerror", S.Args()[i]);
          break;
        }
      }
      return true;
    default:
      return false;
  }
}

void TScriptCommands::Swap() {
  const int32_t frame = S.FrameIndex();
  const std::u16string_view a = TrimScriptLine(S.RawArg(1)), b = TrimScriptLine(S.RawArg(2));
  const TReturnValue va = S.SC.GetValue(a, frame), vb = S.SC.GetValue(b, frame);
  // An error value on either side ends the swap without a further report.
  if (va.IsError() || vb.IsError()) return;
  if (va.ValueType() != vb.ValueType()) {
    S.ReportError("script_swapobjecterror");
    return;
  }
  // Both values are read before either write, so b receives a's old value; if the first write
  // fails, the second is not tried.
  const bool ok = S.SC.SetValue(a, frame, vb) && S.SC.SetValue(b, frame, va);
  if (!ok && va.ValueType() == vtObject) S.ReportError("script_swaperror");
}

// '\vget,local,remote' and '\vset,remote,local': values cross between the
// two interpreters; both sides must hold the same type.
void TScriptCommands::CopyBetween(bool get) {
  // Without an attached interpreter both sides are S itself.
  TKelScript& other = S.FAttachClass ? *S.FAttachClass : S;
  TKelScript& from = get ? other : S;
  TKelScript& to = get ? S : other;
  const std::u16string_view dest = TrimScriptLine(S.RawArg(1));
  // For vget the source is evaluated by the other interpreter, so its names resolve there; for
  // vset S evaluates it.
  const TReturnValue v = get ? other.Calculation(S.RawArg(2)) : S.Arg(2);
  if (v.IsError()) return;
  (void)from;
  const TReturnValue current = to.SC.GetValue(dest, to.FrameIndex());
  if (current.IsError()) return;
  // The destination must already exist: its current value fixes the type, so copying a string into
  // an integer variable is refused.
  if (current.ValueType() != v.ValueType()) {
    S.ReportError("script_diffobjecttypeerror", std::u16string(dest));
    return;
  }
  if (v.ValueType() == vtObject) {
    // Copying an object's state needs its kind's copy rule; no kind has one
    // until the object manager is attached.
    S.ReportError("script_unsupportobjecttype", v.StrValue());
    return;
  }
  to.SC.SetValue(dest, to.FrameIndex(), v);
}

bool TScriptCommands::StringCommand(uint32_t code) {
  const auto str = [&](size_t i) -> const std::u16string& { return S.Arg(i).StrValue(); };
  const auto num = [&](size_t i) { return S.Arg(i).IntValue(); };
  const auto intResult = [&](int32_t v) {
    S.ClearResults();
    S.SetResultInt(0, v);
  };
  const auto strResult = [&](std::u16string_view v) {
    S.ClearResults();
    S.SetResultStr(0, v);
  };
  switch (code) {
    // Length in UTF-16 units, clamped to INT32_MAX; elen counts code points and hlen display width
    // instead.
    case CommandCodeOf("len"): intResult(int32_t(std::min<size_t>(str(1).size(), INT32_MAX))); return true;
    case CommandCodeOf("elen"): intResult(CodePointCount(str(1))); return true;
    case CommandCodeOf("hlen"): intResult(DisplayWidth(str(1))); return true;
    case CommandCodeOf("pos"): intResult(PosIgnoreAsciiCase(str(1), str(2))); return true;
    case CommandCodeOf("epos"): intResult(CodePointPos(str(1), str(2))); return true;
    case CommandCodeOf("cpy"):
    case CommandCodeOf("copy"): strResult(CopyUnits(str(1), num(2), num(3))); return true;
    case CommandCodeOf("ecpy"): strResult(CopyCharacters(str(1), num(2), num(3))); return true;
    case CommandCodeOf("lowc"): strResult(LowerAscii(str(1))); return true;
    case CommandCodeOf("upc"): strResult(UpperAscii(str(1))); return true;
    case CommandCodeOf("trim"): strResult(TrimControls(str(1))); return true;
    case CommandCodeOf("char"): strResult(CharText(num(1))); return true;
    case CommandCodeOf("zenc"): strResult(ToFullWidth(str(1))); return true;
    case CommandCodeOf("hanc"): strResult(ToHalfWidth(str(1))); return true;
    case CommandCodeOf("rep"): strResult(ReplaceAllText(str(1), str(2), str(3))); return true;
    case CommandCodeOf("stid"): {
      const TReturnValue& v = S.Arg(1);
      if (v.ValueType() != vtString) {
        S.ReportError("script_valuetypestring");
        return true;
      }
      int32_t n = 0;
      // Falls back to argument 2 when the text is not an integer.
      intResult(ReadIntegerText(v.StrValue(), n) ? n : num(2));
      return true;
    }
    case CommandCodeOf("div"): {
      const std::vector<std::u16string> pieces = DivideText(str(1), str(2), num(3) == 1, num(4) == 1);
      // A blank fifth argument puts the piece count in integer slot 0; otherwise each integer slot
      // gets its piece read as a number, or argument 5 when the piece is missing or unreadable.
      const bool counted = TrimScriptLine(S.RawArg(5)).empty();
      const int32_t def = num(5);
      S.ClearResults();
      const int32_t count = int32_t(std::min<size_t>(pieces.size(), INT32_MAX));
      // In both modes the string slots get the first pieces, up to 16.
      for (int32_t i = 0; i < kResultSlots && i < count; ++i) S.SetResultStr(i, pieces[size_t(i)]);
      if (counted) {
        S.SetResultInt(0, count);
      } else {
        for (int32_t i = 0; i < kResultSlots; ++i) {
          int32_t n = def;
          if (i < count && !ReadIntegerText(pieces[size_t(i)], n)) n = def;
          // With a default of 0, slots past the last piece stay cleared instead of being set to 0.
          if (i < count || def != 0) S.SetResultInt(i, n);
        }
      }
      return true;
    }
    case CommandCodeOf("fmt"): {
      std::u16string out;
      // Arguments come in pairs, format then value; a pair with a blank or empty format is
      // skipped, and a value FormatValue refuses adds nothing.
      for (size_t i = 1; i < S.Args().size(); i += 2) {
        if (TrimScriptLine(S.Args()[i]).empty()) continue;
        const std::u16string format = str(i);
        if (format.empty()) continue;
        std::u16string piece;
        if (FormatValue(format, S.Arg(i + 1), piece)) out += piece;
      }
      strResult(out);
      return true;
    }
    default:
      return false;
  }
}

bool TScriptCommands::RegExpCommand(uint32_t code) {
  std::vector<std::u16string> items;
  std::u16string error;
  bool ok = false;
  switch (code) {
    case CommandCodeOf("bmat"):
      ok = MatchItems(S.Arg(1).StrValue(), S.Arg(2).StrValue(), S.Arg(3).IntValue() == 1, items, &error);
      break;
    case CommandCodeOf("bspl"):
      ok = SplitItems(S.Arg(1).StrValue(), S.Arg(2).StrValue(), items, &error);
      break;
    case CommandCodeOf("bsub"):
    case CommandCodeOf("btra"): {
      std::u16string out;
      // Both codes do the same replacement and report no error: result string 0 gets out as
      // ReplaceRegExp left it.
      ReplaceRegExp(S.Arg(1).StrValue(), S.Arg(2).StrValue(), S.Arg(3).StrValue(), out, &error);
      S.ClearResults();
      S.SetResultStr(0, out);
      return true;
    }
    default:
      return false;
  }
  S.ClearResults();
  if (!ok) {
    S.ReportError("script_regexperror", error);
    return true;
  }
  // Integer slot 0 holds the full item count even beyond 16 items; only the first 16 texts are
  // stored.
  S.SetResultInt(0, int32_t(std::min<size_t>(items.size(), INT32_MAX)));
  for (size_t i = 0; i < items.size() && i < size_t(kResultSlots); ++i) S.SetResultStr(int32_t(i), items[i]);
  return true;
}

bool TScriptCommands::SystemCommand(uint32_t code) {
  switch (code) {
    case CommandCodeOf("exop"):
      S.Target().DecodeText(S.Arg(1).StrValue());
      return true;
    case CommandCodeOf("tsub"): {
      // The label runs in the attached interpreter when there is one, otherwise in S.
      TKelScript& t = S.FAttachClass ? *S.FAttachClass : S;
      const std::u16string label = S.LabelArg(1);
      const bool given = !TrimScriptLine(S.RawArg(2)).empty();
      const TReturnValue value = S.Arg(2);
      // The value travels as a value; its text is never run as a statement.
      const bool called = t.RunFunction(label, u"", given ? &value : nullptr, true);
      S.ClearResults();
      S.SetResultInt(0, called ? 1 : 0);
      return true;
    }
    case CommandCodeOf("lexs"): {
      TKelScript& t = S.Target();
      const std::u16string label = S.LabelArg(1);
      S.ClearResults();
      // An empty label counts as absent without a lookup.
      S.SetResultInt(0, !label.empty() && t.SR.GetLabelIndex(label) >= 0 ? 1 : 0);
      return true;
    }
    case CommandCodeOf("fexs"): {
      const TKelScriptHost& host = S.Target().Host();
      const std::u16string name = S.Arg(1).StrValue();
      std::u16string found = host.ResolveFile ? host.ResolveFile(name) : std::u16string();
      // When the host does not resolve the name, a file under GameData\Movie on disk is accepted,
      // and that path becomes the result text.
      if (found.empty() && host.DiskFileExists) {
        const std::u16string movie = u"GameData\\Movie\\" + name;
        if (host.DiskFileExists(movie)) found = movie;
      }
      S.ClearResults();
      if (!found.empty()) {
        S.SetResultInt(0, 1);
        S.SetResultStr(0, found);
      }
      return true;
    }
    case CommandCodeOf("thrd"): {
      const int32_t n = S.Arg(1).IntValue();
      // Only 0 (game thread) and 1 (system thread) are acted on; other values do nothing.
      if (n != 0 && n != 1) return true;
      S.FErrorStr = S.LabelArg(2);
      S.RaiseRequest(n == 0 ? seGameThread : seSystemThread);
      return true;
    }
    case CommandCodeOf("derr"):
      if (S.FHost.Errors) S.FHost.Errors->Write(S.Arg(1).StrValue());
      return true;
    case CommandCodeOf("draw"):
      S.SetDrawTime(S.Arg(1).IntValue());
      return true;
    case CommandCodeOf("zero"):
      S.SetNoTime();
      return true;
    case CommandCodeOf("skip"):
      S.AddNextTime(S.Arg(1).IntValue());
      return true;
    case CommandCodeOf("srct"):
      S.GameData.SrcTarget = S.Arg(1).IntValue();
      return true;
    case CommandCodeOf("scp"): {
      TKelScript& t = S.Target();
      TScriptRoutine& routine = S.Current();
      routine.ScopeInit();
      // Argument k fills Scope[k - 1]; arguments past the scope's size are ignored, and blank ones
      // leave their entry as ScopeInit set it.
      for (size_t k = 1; k < S.Args().size() && k <= routine.Scope.size(); ++k) {
        if (TrimScriptLine(S.Args()[k]).empty()) continue;
        // When the target is another interpreter the argument is evaluated there, so its names
        // resolve in the target.
        const TReturnValue v = &t == &S ? S.Arg(k) : t.Calculation(S.Args()[k]);
        // Only object and string values name a scope; they are stored lowercased, so "Player"
        // becomes "player".
        if (v.ValueType() == vtObject || v.ValueType() == vtString)
          routine.Scope[k - 1] = LowerAscii(v.StrValue());
        else
          S.ReportError("script_unobjectscope", S.Args()[k]);
      }
      return true;
    }
    case CommandCodeOf("dbrk"):
    case CommandCodeOf("ddlg"):
    case CommandCodeOf("dmon"):
    case CommandCodeOf("dout"):
    case CommandCodeOf("dthm"):
      return true;  // debugger hooks: accepted, nothing to do
    default:
      return false;
  }
}

}  // namespace kel
