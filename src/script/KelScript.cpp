/*
 * Runs one script thread. Statements come from the reader SR, arguments are evaluated through SC,
 * and calls and blocks live on the routine stack in Thread. Prepare parses each statement once and
 * caches it by text and by buffer line, so ExecuteNext can often skip both reading and parsing.
 * Run hands a statement to the block, flow, wait, global or object command tables and remembers
 * which one took it. CallSub pushes a routine whose bottom block holds the return position, and
 * Return jumps back to it. RunFunction runs a label to its return inside the current command,
 * under a guard that preserves the running statement.
 */
#include "script/KelScript.h"

#include <algorithm>

#include "archive/StringHash.h"
#include "archive/TextUtil.h"
#include "graphics/ARGB8888CellDraw.h"
#include "script/BuiltInVariables.h"
#include "script/ScriptCommands.h"
#include "script/ScriptSyntax.h"

namespace kel {

namespace {

// Arguments of '\sub' and its kin: command, label, file, 16 parameters.
constexpr size_t kSubArgumentCount = 19;
// At most 16 values reach ParamInt/ParamStr; kSubArgumentCount is 3 (command, label, file) plus
// these 16.
constexpr int32_t kParamCount = 16;

// Only the integer 1 is true: 2, -1 and the string "1" all count as false for loops.
bool IsTrue(const TReturnValue& v) { return v.ValueType() == vtInteger && v.IntValue() == 1; }

// The text a condition keeps in a block: the decimal form of an integer.
std::u16string DecimalText(int32_t v) { return IntToU16(int64_t(v)); }

// How the error report shows an evaluated argument.
std::u16string ParamText(const TReturnValue& v) {
  // Used only by ReportError: integers as decimal text, strings in quotes, objects with an "(obj)"
  // suffix, any other type as "(error)".
  switch (v.ValueType()) {
    case vtInteger: return DecimalText(v.IntValue());
    case vtString: return u"\"" + v.StrValue() + u"\"";
    case vtObject: return v.StrValue() + u"(obj)";
    default: return u"(error)";
  }
}

// Arg returns this shared default by reference for any index past the argument list, so callers
// always get a reference that stays valid.
const TReturnValue& EmptyValue() {
  static const TReturnValue v;
  return v;
}

}  // namespace

// ============================================================ construction

TKelScript::TKelScript(std::u16string threadName, TKelScriptHost host)
    : SR(host.Files),
      SC(TValueArrayEventSet{
          [this](const std::u16string& cls, const std::u16string& name) { return FObjects->Create(cls, name); },
          [this](const std::u16string& name) { return FObjects->Destroy(name); },
          [this](TMemoryStream& ss, const std::u16string& name) { FObjects->SaveObject(ss, name); },
          [this](TMemoryStream& ss, const std::u16string& cls, const std::u16string& name) {
            return FObjects->LoadObject(ss, cls, name);
          }}),
      Thread(threadName),
      FThreadName(std::move(threadName)),
      FHost(std::move(host)) {
  // The object table is the host factory's result if it makes one, else an owned table when the
  // host lends none, else the host's borrowed table; FObjects points at whichever applies.
  if (FHost.MakeObjects) FOwnObjects = FHost.MakeObjects();
  if (!FOwnObjects && !FHost.Objects) FOwnObjects = std::make_unique<TScriptObjectTable>();
  FObjects = FOwnObjects ? FOwnObjects.get() : FHost.Objects;
  // Shared state (skip, fast and autoplay flags) is the host's when it provides one, else this
  // interpreter's own copy.
  FShared = FHost.Shared ? FHost.Shared : &FOwnShared;
  FConsolePanel.SetFonts(FHost.Fonts);
  FCommands = std::make_unique<TScriptCommands>(*this);
  // Errors from the evaluator and from the reader both pass through ReportError, so they get the
  // statement text and evaluated parameters added to them.
  SC.SetErrorEvent([this](std::string_view key, const std::u16string& ctx) { ReportError(key, ctx); });
  SR.SetErrorEvent([this](std::string_view key, const std::u16string& ctx) { ReportError(key, ctx); });
  // Init runs here so the built-in variables, the first routine and its rsSub bottom block exist
  // before the first statement.
  Init();
}

TKelScript::~TKelScript() {
  // Owned object elements go before the objects they name.
  SC.LocalValueIndex().Init();
  // Locals go first, then globals, for the same reason as in Init: elements that own objects must
  // go while the object table still exists.
  SC.GlobalValue().Init();
}

// The other interpreter's system variables become visible to SC, and Target() can then route
// object commands to it; null detaches both.
void TKelScript::Attach(TKelScript* other) {
  FAttachClass = other;
  SC.Attach(other ? &other->SC.SystemValue() : nullptr, nullptr);
}

// ============================================================ initialisation

void TKelScript::Init() {
  FClickEventCounter = FInputClickEventCounter = 0;
  FCounter = FFrameSkipTime = FPlayStateCounter = 0;
  FCloseSaveFilename.clear();
  if (FHost.InitInput) FHost.InitInput();
  FSceneReturnLabel.clear();
  FOnFrameEventLabel.clear();
  FOnCloseEventLabel.clear();
  FOnScreenEventLabel.clear();
  FOnMinimizeEventLabel.clear();
  FOnUnMinimizeEventLabel.clear();

  // Variables first: owned elements destroy their objects through the
  // object table, which is then emptied.
  SC.LocalValueIndex().Init();
  SC.GlobalValue().Init();
  FObjects->Init();
  TBuiltInVariableOptions builtIns;
  // Only the thread named exactly "SystemThread" sees itself as "system"; every other name is
  // "game".
  builtIns.SelfThreadName = FThreadName == u"SystemThread" ? u"system" : u"game";
  // Channel counts below 1 from the host are raised to 1 for the built-ins.
  builtIns.StreamChannels = std::max(FHost.StreamChannels, 1);
  builtIns.MixerChannels = std::max(FHost.MixerChannels, 1);
  CreateBuiltInVariables(SC, builtIns);
  // The reader is reset after the variables, which drops its buffer, position, rules and prefixes
  // and enables replacement again.
  SR.Init();
  if (FHost.InitSystemKey) FHost.InitSystemKey();

  // One routine with a bottom rsSub block: a stray \end reports script_enderror instead of popping
  // it, and \go trims back to this routine.
  Thread.Init();
  Thread.Add();
  TScriptBlock bottom;
  bottom.State = rsSub;
  Thread.Top().Add(std::move(bottom));

  ResetPlayMode();
  GameData = TScriptModuleData{};
  for (auto& s : SaveText) s.clear();
  FShared->AutoPlayTimer = 0;
  FNextAdderTime = FDrawCount = FNoTimeCount = 0;
  SystemCursorMotion.clear();
  FErrorCode = seNone;
  FErrorStr.clear();
  FErrorStr2.clear();
  FDebugSkip = false;
  FRun = TRunState{};
  FSelfValid = false;
  FPreGameState = ssPlay;
  // Mask 0 selects GameData.OutputMask and systemDisp is true, so the reset frame is drawn at
  // once.
  Draw(false, true, 131072, 0, false);
}

void TKelScript::ResetPlayMode() {
  GameData.PlayMode = spNormal;
  FShared->SkipMode = false;
  FShared->FastMode = false;
}

// ============================================================ errors

std::u16string TKelScript::Text(std::string_view key) const {
  // Message text comes from the host; an empty or missing lookup falls back to the key itself,
  // decoded from UTF-8.
  if (FHost.Message) {
    std::u16string t = FHost.Message(key);
    if (!t.empty()) return t;
  }
  return Utf8ToUtf16(key);
}

// Writes "message:context" (or only the message); when a statement is running it adds "script:"
// and its text, then "param:" with every argument already evaluated.
void TKelScript::ReportError(std::string_view key, const std::u16string& context) {
  if (!FHost.Errors) return;
  FHost.Errors->Write(context.empty() ? Text(key) : Text(key) + u":" + context);
  if (!FRun.Text || FRun.Text->empty()) return;
  FHost.Errors->Write(u"script:" + *FRun.Text);
  // The values the command had already evaluated; nothing is evaluated
  // again for the report, so side effects happen once.
  std::u16string params;
  // Index 0 is the command name, so parameters start at 1; arguments that are not yet evaluated
  // are left out.
  for (size_t i = 1; i < FRun.Done.size(); ++i) {
    if (!ArgDone(i)) continue;
    if (!params.empty()) params += u",";
    params += ParamText(FRun.Values[i]);
  }
  if (!params.empty()) FHost.Errors->Write(u"param:" + params);
}

void TKelScript::ReportWarning(const std::u16string& text) {
  if (FHost.Errors) FHost.Errors->Warn(text);
}

// ============================================================ evaluation

TReturnValue TKelScript::Calculation(std::u16string_view s) { return SC.Calculation(s, FrameIndex()); }

// A blank argument gives def without running the evaluator, for example CalculationDef(u"  ", 5)
// returns Int(5).
TReturnValue TKelScript::CalculationDef(std::u16string_view s, int32_t def) {
  if (TrimScriptLine(s).empty()) return TReturnValue::Int(def);
  return Calculation(s);
}

// Arguments are evaluated lazily and at most once per run: Done[i] equal to the current Serial
// marks Values[i] as valid. A compiled slot is used when the statement has one.
const TReturnValue& TKelScript::Arg(size_t i) {
  if (!FRun.Args || i >= FRun.Args->size()) return EmptyValue();
  if (!ArgDone(i)) {
    // Evaluation may run nested statements: store through the index.
    TReturnValue v = FRun.Slots ? SC.Calculation((*FRun.Args)[i], FrameIndex(), FRun.Slots[i])
                                : Calculation((*FRun.Args)[i]);
    FRun.Values[i] = std::move(v);
    // The Serial stamp is set last, so a nested run that fails part way leaves the value marked as
    // not done.
    FRun.Done[i] = FRun.Serial;
  }
  return FRun.Values[i];
}

const std::u16string& TKelScript::RawArg(size_t i) const {
  static const std::u16string empty;
  return FRun.Args && i < FRun.Args->size() ? (*FRun.Args)[i] : empty;
}

// A literal "@@name" is taken as written without evaluation; anything else, including a bare "@@",
// is evaluated and its string used.
std::u16string TKelScript::LabelArg(size_t i) {
  const std::u16string_view raw = TrimScriptLine(RawArg(i));
  if (raw.size() > 2 && raw[0] == u'@' && raw[1] == u'@') return std::u16string(raw);
  return Arg(i).StrValue();
}

// Empty or "self" gives an empty name, which MoveReader turns back into "self". A resolver that
// returns empty leaves the evaluated name as it is.
std::u16string TKelScript::FileArg(size_t i) {
  const std::u16string_view raw = TrimScriptLine(RawArg(i));
  if (raw.empty() || SameText(raw, u"self")) return {};
  const std::u16string name = Arg(i).StrValue();
  if (FHost.ResolveScriptFile) {
    std::u16string resolved = FHost.ResolveScriptFile(name);
    if (!resolved.empty()) return resolved;
  }
  return name;
}

void TKelScript::ClearResults() {
  TValue& g = SC.GlobalValue();
  // All three result arrays are reset together through InitValue.
  for (const char16_t* name : {u"ResultInt", u"ResultStr", u"ResultObj"}) g.InitValue(name, true);
}

void TKelScript::SetResultInt(int32_t i, int32_t v) {
  // i selects the element in the first dimension; the true flag is passed the same way by every
  // global write here.
  SC.GlobalValue().SetValue(u"ResultInt", {i, 0, 0, 0}, TReturnValue::Int(v), true);
}

void TKelScript::SetResultStr(int32_t i, std::u16string_view v) {
  SC.GlobalValue().SetValue(u"ResultStr", {i, 0, 0, 0}, TReturnValue::Str(std::u16string(v)), true);
}

void TKelScript::SetResultObj(int32_t i, std::u16string_view v) {
  SC.GlobalValue().SetValue(u"ResultObj", {i, 0, 0, 0}, TReturnValue::Object(std::u16string(v)), true);
}

void TKelScript::SetVariable(std::u16string_view name, const TReturnValue& v) {
  SC.GlobalValue().SetValue(name, {0, 0, 0, 0}, v, true);
}

const std::u16string& TKelScript::PreOPCode() const {
  static const std::u16string empty;
  return FRun.Text ? *FRun.Text : empty;
}

// The attached interpreter is used only while SrcTarget is nonzero and one is attached; otherwise
// this one.
TKelScript& TKelScript::Target() { return GameData.SrcTarget != 0 && FAttachClass ? *FAttachClass : *this; }

// ============================================================ positions

TKelScript::TPosition TKelScript::ReaderPosition() const {
  // Label-relative position, which CallSub stores in a routine's bottom block and RunFunction uses
  // to come back.
  return {SR.GetFile(), SR.GetLabel(), SR.GetRelLine(), SR.GetRelPos()};
}

// Two caches avoid rewriting globals: the same label index and buffer serial returns at once; a
// changed index whose file names are unchanged updates only the cache keys. The three Self*
// globals are written only when a name really changes.
void TKelScript::RefreshSelfFile() {
  static const std::u16string none;
  const int32_t i = SR.LabelIndex();
  if (FSelfValid && i == FSelfLabelIndex && SR.BufferSerial() == FSelfSerial) return;
  FSelfLabelIndex = i;
  FSelfSerial = SR.BufferSerial();
  // An index outside the label table (before any label) counts as the empty file name.
  const std::u16string& file = i >= 0 && i < SR.LabelCount() ? SR.LabelData()[size_t(i)].Filename : none;
  if (FSelfValid && file == FSelfFile && SR.GetFile() == FSelfLoadFile) return;
  FSelfValid = true;
  FSelfFile = file;
  FSelfLoadFile = SR.GetFile();
  TValue& g = SC.GlobalValue();
  g.SetValue(u"SelfFileName", {0, 0, 0, 0}, TReturnValue::Str(file), true);
  g.SetValue(u"SelfFilePath", {0, 0, 0, 0}, TReturnValue::Str(std::u16string(ScriptFilePath(file))), true);
  g.SetValue(u"SelfLoadFileName", {0, 0, 0, 0}, TReturnValue::Str(SR.GetFile()), true);
}

// The second flag is unused. With inLoadFile the position comes from the newest block, searching
// routines and then blocks from the top, that started inside the loaded file under a label.
TScriptPosition TKelScript::GetNowPosition(bool inLoadFile, bool) const {
  std::u16string label = SR.GetLabel();
  int32_t line = SR.GetRelLine();
  std::u16string file = SR.GetLabelFile(label);
  if (inLoadFile) {
    bool found = false;
    for (int32_t r = Thread.Count() - 1; r >= 0 && !found; --r) {
      const TScriptRoutine& routine = Thread.Routine(r);
      for (int32_t b = routine.Count() - 1; b >= 0; --b) {
        const TScriptBlock& block = routine.Block(b);
        if (block.FLabelName.empty() || !SameFileName(block.FSrcFile, SR.GetFile())) continue;
        label = block.FLabelName;
        line = block.Line;
        file = SR.GetLabelFile(label);
        // A script label ends the search; engine labels ("@@!") do not.
        if (label.size() > 2 && label[2] != u'!') {
          found = true;
          break;
        }
      }
    }
  }
  // Nothing loaded at all gives only "EOF" as the label.
  if (SR.IsEOF() && SR.LineCount() == 0) return {u"", u"", u"EOF"};
  return {file, DecimalText(SR.GetRelToFileLine(label) + line + 1), label};
}

bool TKelScript::IsAt(const std::u16string& file, const std::u16string& label) const {
  return SameFileName(SR.GetFile(), file) && SameText(SR.GetLabel(), label);
}

// ============================================================ the executor

const TKelScript::TStatement& TKelScript::Prepare(std::u16string_view s, int32_t line, std::u16string_view raw) {
  TLineStatement* slot = nullptr;
  if (line >= 0 && line < (int32_t(1) << 24)) {
    if (size_t(line) >= FLineStatements.size()) FLineStatements.resize(size_t(line) + 1);
    slot = &FLineStatements[size_t(line)];
    if (slot->Statement && slot->Generation == FStatementGeneration && slot->Statement->Text == s) {
      slot->Raw = raw;
      // Buffer 0 marks a raw text that is no view into the loaded buffer, so the fast paths in
      // ExecuteNext never match it.
      slot->Buffer = raw.data() ? SR.BufferSerial() : 0;
      slot->Inert = Inert(*slot->Statement, raw);
      slot->Plain = Plain(raw);
      return *slot->Statement;
    }
  }
  const auto remember = [&](const TStatement* st) {
    if (slot) *slot = {st, FStatementGeneration, raw, raw.data() ? SR.BufferSerial() : 0, Inert(*st, raw), Plain(raw)};
  };
  if (auto it = FStatements.find(s); it != FStatements.end()) {
    remember(it->second.get());
    return *it->second;
  }
  // Statements being run, or kept aside by a nested run, point into the
  // table: only an outermost one with nothing kept aside may empty it.
  if (FStatements.size() >= MaxStatements && FExecuteDepth == 1 && FGuardDepth == 0) {
    FStatements.clear();
    // The new generation makes every line slot stale, because their Statement pointers pointed
    // into the table just emptied.
    ++FStatementGeneration;
  }
  auto st = std::make_unique<TStatement>();
  st->Text = s;
  // Anything not starting with a backslash or @ parses to nothing and runs as a no-op.
  if (s.empty() || (s[0] != u'\\' && s[0] != u'@')) {
    st->Ignored = true;  // text and comments never get here
  } else {
    st->Args = SplitArguments(s);
    st->Slots.resize(st->Args.size());
    st->Given.reserve(st->Args.size());
    // Given[i] is 0 for a blank argument, which is what ArgGiven tests: for example "\clk,,5" has
    // argument 1 not given and argument 2 given.
    for (const auto& a : st->Args) st->Given.push_back(TrimScriptLine(a).empty() ? 0 : 1);
    // Only backslash commands get a code; '@' lines keep code 0 and are recognised through
    // LabelLine.
    st->Code = s[0] == u'\\' ? CommandCode(st->Args[0]) : 0;
    // "@@x" is a label line; "@@" alone and "@x" are not.
    st->LabelLine = s.size() > 2 && s[0] == u'@' && s[1] == u'@';
  }
  const TStatement& ref = *st;
  FStatements.emplace(std::u16string(s), std::move(st));
  remember(&ref);
  return ref;
}

namespace {
// Counts nesting of Execute/ExecuteNext on construction and undoes it on exit, even when leaving
// early.
struct TDepth {
  int32_t& d;
  explicit TDepth(int32_t& x) : d(x) { ++d; }
  ~TDepth() { --d; }
};
}  // namespace

// First fast path: when the next line's slot is plain, current and unchanged in the reader, the
// reader skips it whole and its statement runs without reading, trimming or any lookup.
void TKelScript::ExecuteNext() {
  // The next line seen before as one whole command goes straight to its
  // statement when the reader would read it unchanged.
  const int32_t next = SR.AbsLine() + 1;
  if (next >= 0 && size_t(next) < FLineStatements.size()) {
    const TLineStatement& slot = FLineStatements[size_t(next)];
    if (slot.Plain && slot.Generation == FStatementGeneration && slot.Buffer == SR.BufferSerial() &&
        SR.CanSkipTo(next, slot.Raw)) {
      SR.SkipPlainLine();
      TDepth depth(FExecuteDepth);
      Run(*slot.Statement);
      return;
    }
  }
  const std::u16string_view s = SR.ReadFunctionView(Current().Skipping());
  // Statements that begin their line are remembered by line.
  if (size_t(SR.AbsPos()) != s.size()) {
    Execute(s, false, -1);
    return;
  }
  const int32_t line = SR.AbsLine();
  // A rewritten line (rules or prefixes) is no view of the buffer, so it goes through the text
  // comparison in Prepare.
  if (!SR.LineInBuffer()) {
    Execute(s, false, line);
    return;
  }
  // A line read straight from the loaded text is the very text seen last
  // time while the text and the statement table stay: no need to compare.
  if (size_t(line) < FLineStatements.size()) {
    const TLineStatement& slot = FLineStatements[size_t(line)];
    // Second fast path: the same pointer and length into the same buffer serial prove that the
    // text is identical.
    if (slot.Statement && slot.Generation == FStatementGeneration && slot.Raw.data() == s.data() &&
        slot.Raw.size() == s.size() && slot.Buffer == SR.BufferSerial()) {
      TDepth depth(FExecuteDepth);
      Run(*slot.Statement);
      return;
    }
  }
  const std::u16string_view trimmed = TrimScriptLine(s);
  TDepth depth(FExecuteDepth);
  // The untrimmed view is kept as raw so that WholeLine and the later fast paths can compare
  // against it.
  Run(Prepare(trimmed, line, s));
}

// With untrimmed true, s is parsed exactly as given; the empty raw view means its line slot never
// becomes Plain or Inert.
bool TKelScript::Execute(std::u16string_view s, bool untrimmed, int32_t line) {
  if (!untrimmed) s = TrimScriptLine(s);
  TDepth depth(FExecuteDepth);
  return Run(Prepare(s, line, {}));
}

// Text is set even for ignored statements, so an error report names them. False means there is
// nothing to dispatch.
bool TKelScript::Begin(const TStatement& st) {
  FRun.Text = &st.Text;
  if (st.Ignored) return false;
  FRun.Args = &st.Args;
  FRun.Slots = st.Slots.data();
  FRun.Given = st.Given.data();
  if (FRun.Values.size() < st.Args.size()) {
    FRun.Values.resize(st.Args.size());
    FRun.Done.resize(st.Args.size(), 0);
  }
  // On wraparound every Done stamp is cleared, so values from 2^32 runs ago cannot pass as
  // evaluated.
  if (++FRun.Serial == 0) {
    std::fill(FRun.Done.begin(), FRun.Done.end(), 0);
    FRun.Serial = 1;
  }
  return true;
}

// The statement fills its raw line exactly and the reader is at or past the prepared line's end,
// so nothing else on the line would be skipped with it.
bool TKelScript::WholeLine(std::u16string_view raw) const {
  return !raw.empty() && size_t(SR.AbsPos()) == raw.size() && SR.AbsPos() >= SR.TempBufLength();
}

bool TKelScript::Inert(const TStatement& st, std::u16string_view raw) const {
  // Only a statement that is its whole line can be passed over by line.
  return WholeLine(raw) && InertWhileSkipping(st);
}

// Lines starting with '@' are excluded even when whole, since reading them normally is what makes
// a label current.
bool TKelScript::Plain(std::u16string_view raw) const {
  // A line that may hold a label is read the long way, which notes it.
  return WholeLine(raw) && raw[0] == u'\\';
}

// These commands open, switch or close blocks and must run even in an untaken branch to keep the
// nesting right; every other command may be passed over.
bool TKelScript::InertWhileSkipping(const TStatement& st) {
  if (st.Ignored) return true;
  switch (st.Code) {
    case CommandCodeOf("if"):
    case CommandCodeOf("then"):
    case CommandCodeOf("else"):
    case CommandCodeOf("case"):
    case CommandCodeOf("of"):
    case CommandCodeOf("ans"):
    case CommandCodeOf("for"):
    case CommandCodeOf("end"): return false;
    default: return true;
  }
}

// Returns how many lines were passed. Begin still runs for each, so FRun.Text names the last one
// passed; the loop stops at the first line that is not inert or was changed.
int32_t TKelScript::SkipInertLines(int64_t limit) {
  // Inside an untaken branch a line whose statement the block table only
  // passes over changes nothing but the reader's place: such lines go by
  // without being run, as long as each is the whole line as last seen.
  int32_t k = 0;
  const uint64_t serial = SR.BufferSerial();
  while (k < limit) {
    const int32_t next = SR.AbsLine() + 1;
    if (next < 0 || size_t(next) >= FLineStatements.size()) break;
    const TLineStatement& slot = FLineStatements[size_t(next)];
    if (!slot.Inert || slot.Generation != FStatementGeneration || slot.Buffer != serial ||
        !SR.CanSkipTo(next, slot.Raw))
      break;
    SR.SkipPlainLine();
    Begin(*slot.Statement);
    ++k;
  }
  return k;
}

// When not skipping, a table already known to take this code is called directly; otherwise the
// tables are tried in order and the one that accepted it is remembered. Label lines only refresh
// the Self* globals.
bool TKelScript::Run(const TStatement& st) {
  if (!Begin(st)) return true;
  const uint32_t code = st.Code;

  // Which table takes a command depends on its code alone (skipping aside,
  // which the block table handles first): once found, go there directly.
  const bool skipping = Current().Skipping();
  if (!skipping) {
    switch (st.Handler) {
      case TStatement::hBlock: return BlockCommand(code);
      case TStatement::hFlow: return FlowCommand(code);
      case TStatement::hWait: return WaitCommand(code);
      case TStatement::hGlobal: return FCommands->Execute(code);
      default: break;
    }
  }
  if (BlockCommand(code)) return Remember(st, TStatement::hBlock, skipping);
  if (FlowCommand(code)) return Remember(st, TStatement::hFlow, skipping);
  if (st.LabelLine) {
    RefreshSelfFile();
    return true;
  }
  if (WaitCommand(code)) return Remember(st, TStatement::hWait, skipping);
  if (FCommands->Execute(code)) return Remember(st, TStatement::hGlobal, skipping);
  // Object commands are tried last and never remembered, because acceptance depends on the current
  // scope.
  return ObjectCommand(code);
}

// Always true, so Run can return its result directly.
bool TKelScript::Remember(const TStatement& st, uint8_t handler, bool skipping) {
  // While skipping, the block table takes every statement: that says
  // nothing about the statement's own table.
  if (!skipping) st.Handler = handler;
  return true;
}

// The scope list ends at its first empty name. False when the scope is empty, so the command
// counts as not handled.
bool TKelScript::ObjectCommand(uint32_t code) {
  // The names are copied: a command may run script that calls, returns,
  // resets or changes the scope while the list is being walked (a routine
  // left is reused by the next call).
  const auto& current = Current().Scope;
  size_t n = 0;
  while (n < current.size() && !current[n].empty()) ++n;
  const std::vector<std::u16string> scope(current.begin(), current.begin() + std::ptrdiff_t(n));
  // Objects of the attached interpreter when the target is switched.
  Target().FObjects->CommandScope(*this, scope, *FRun.Text, code, Args(),
                                  [this](std::string_view key, const std::u16string& arg) { ReportError(key, arg); });
  return !scope.empty();
}

// ============================================================ blocks

TScriptBlock* TKelScript::PushBlock(TScriptBlockState state) {
  // The block records its file, label and label-relative line and position, which \end of a loop
  // jumps back to and GetNowPosition reports. Null after reporting when the stack is full.
  TScriptBlock* b = Current().Push(state);
  if (!b) {
    ReportError("script_stackerror");
    return nullptr;
  }
  b->FSrcFile = SR.GetFile();
  const int32_t label = SR.LabelIndex();
  if (label >= 0 && label < SR.LabelCount())
    b->FLabelName = SR.LabelData()[size_t(label)].Name;
  else
    b->FLabelName.clear();
  b->Line = SR.GetRelLine();
  b->Pos = SR.GetRelPos();
  return b;
}

// Runs if/then/else, case/of/ans, for/end and brk/cnt. The state of the innermost block decides
// the branch, and while skipping only nesting is tracked.
bool TKelScript::BlockCommand(uint32_t code) {
  TScriptRoutine& r = Current();
  const bool skipping = r.Skipping();
  const int32_t top = r.Count() - 1;
  const TScriptBlockState state = top >= 0 ? r.Block(top).State : rsNone;

  switch (code) {
    case CommandCodeOf("if"): {
      // An untaken branch still pushes a skip block, so its \end pops that block and not the
      // enclosing one; the condition is not evaluated.
      if (skipping) return PushBlock(rsIfSkip), true;
      if (!PushBlock(rsIfThen)) return true;
      const TReturnValue v = Arg(1);
      if (v.IsError()) {
        ReportError("script_checkassignerror");
      } else if (v.ValueType() != vtInteger) {
        ReportError("script_checkcalcerror");
      } else {
        // Option[0] keeps the condition as text so \then and \else can pick a branch again: for 1,
        // \then stays in the then state and \else, testing for "0", switches to else.
        r.Top().Option[0] = DecimalText(v.IntValue());
        r.SetState(r.Count() - 1, v.IntValue() == 1 ? rsIfThen : rsIfElse);
      }
      return true;
    }
    case CommandCodeOf("then"):
      if (state == rsIfThen || state == rsIfElse)
        r.SetState(top, r.Block(top).Option[0] == u"1" ? rsIfThen : rsIfElse);
      else if (state != rsIfSkip)
        ReportError("script_thenerror");
      return true;
    case CommandCodeOf("else"):
      if (state == rsIfThen || state == rsIfElse)
        r.SetState(top, r.Block(top).Option[0] == u"0" ? rsIfThen : rsIfElse);
      else if (state == rsSwitchThen || state == rsSwitchElse)
        r.SetState(top, r.Block(top).Option[1] == u"0" ? rsSwitchThen : rsSwitchElse);
      else if (state != rsIfSkip && state != rsSwitchSkip)
        ReportError("script_elseerror");
      return true;
    case CommandCodeOf("case"): {
      if (skipping) return PushBlock(rsSwitchSkip), true;
      const TReturnValue& v = Arg(1);
      if (TScriptBlock* b = PushBlock(rsSwitchElse)) {
        // The selector is stored as decimal text or in quotes; Option[1] "0" means no \of has
        // matched yet, which is what \else tests.
        b->Option[0] = v.ValueType() == vtInteger ? DecimalText(v.IntValue()) : u"\"" + v.StrValue() + u"\"";
        b->Option[1] = u"0";
      }
      return true;
    }
    case CommandCodeOf("of"):
    case CommandCodeOf("ans"): {
      if (state == rsSwitchSkip) return true;
      if (state != rsSwitchThen && state != rsSwitchElse) {
        ReportError("script_oferror");
        return true;
      }
      // Each \of first sets the else state, so the lines after it run only when one of its own
      // values matches.
      r.SetState(top, rsSwitchElse);
      // The selector is compared as a value: a string selector never runs
      // through the evaluator again, whatever text it holds.
      TScriptBlock& b = r.Block(top);
      const std::u16string& sel = b.Option[0];
      // The selector kind is worked out on the first \of and cached in the block: for example case
      // "abc" stores "\"abc\"", and later \of values are compared with abc ignoring case.
      if (b.SelectorKind == 0) {
        const bool quoted = sel.size() >= 2 && sel.front() == u'"' && sel.back() == u'"';
        b.SelectorKind = quoted ? 2 : 1;
        b.SelectorInt = quoted ? 0 : IntReading(sel);
      }
      const bool textual = b.SelectorKind == 2;
      const std::u16string_view selText = textual ? std::u16string_view(sel).substr(1, sel.size() - 2) : sel;
      const int32_t selInt = b.SelectorInt;
      for (size_t i = 1; i < Args().size(); ++i) {
        if (!ArgGiven(i)) continue;
        const TReturnValue& v = Arg(i);
        // An argument that fails to evaluate stops the comparison, and the branch stays untaken.
        if (v.IsError()) break;
        const bool match = textual ? SameText(selText, v.StrValue()) : selInt == v.IntValue();
        if (match) {
          r.SetState(top, rsSwitchThen);
          r.Block(top).Option[1] = u"1";
          break;
        }
      }
      return true;
    }
    // Option[0] is the condition and Option[1] the step. Without a fourth argument, the first is
    // evaluated once as the start, the second is the condition and the third the step. Without a
    // second, the first is the condition with no step; with no arguments the condition is "1".
    case CommandCodeOf("for"): {
      if (skipping) return PushBlock(rsForSkip), true;
      if (!PushBlock(rsForThen)) return true;
      std::array<std::u16string, 8>& option = r.Top().Option;
      if (!ArgGiven(4)) {
        Arg(1);
        option[0] = RawArg(2);
        option[1] = RawArg(3);
      }
      if (!ArgGiven(2)) {
        option[0] = RawArg(1);
        option[1].clear();
      }
      if (!ArgGiven(1)) {
        option[0] = u"1";
        option[1].clear();
      }
      // Compiled[0] keeps the condition's compiled form in the block, so every \end re-evaluates
      // it without parsing again.
      const TReturnValue v = SC.Calculation(option[0], FrameIndex(), r.Top().Compiled[0]);
      if (v.IsError()) ReportError("script_checkassignerror");
      r.SetState(r.Count() - 1, IsTrue(v) ? rsForThen : rsForBreak);
      return true;
    }
    case CommandCodeOf("end"):
      switch (state) {
        case rsNone:
        case rsSub:
          ReportError("script_enderror");
          return true;
        // The step runs, then the condition; when it is true the reader goes back to where \for
        // was read, so the body runs again. A false condition, or a position that cannot be
        // restored, pops the loop.
        case rsForThen:
        case rsForContinue: {
          TScriptBlock& b = r.Block(top);
          SC.Calculation(b.Option[1], FrameIndex(), b.Compiled[1]);
          const TReturnValue v = SC.Calculation(b.Option[0], FrameIndex(), b.Compiled[0]);
          if (IsTrue(v) && SR.GoPosition(b.FLabelName, b.Line, b.Pos)) {
            r.SetState(top, rsForThen);
          } else {
            if (v.IsError()) ReportError("script_checkassignerror");
            r.Pop();
          }
          return true;
        }
        // Every other block, including skip and broken loops, simply closes.
        default:
          r.Pop();
          return true;
      }
    case CommandCodeOf("brk"):
    case CommandCodeOf("cnt"): {
      if (skipping) return true;
      const bool brk = code == CommandCodeOf("brk");
      // The nearest running loop is searched; \brk turns it into a broken loop whose \end pops it,
      // while \cnt makes \end treat it like a running loop.
      const int32_t loop = r.Serch(rsForThen);
      if (loop < 0)
        ReportError(brk ? "script_brkerror" : "script_cnterror");
      else
        r.SetState(loop, brk ? rsForBreak : rsForContinue);
      return true;
    }
    default:
      // Inside an untaken branch or a finished loop nothing else runs.
      return skipping;
  }
}

// ============================================================ flow

void TKelScript::CutLocalFrames() { SC.LocalDeleteUpperIndex(FrameIndex()); }

// An empty label always fails; an empty file means the label is looked up in the loaded file.
bool TKelScript::MoveReader(std::u16string_view label, const std::u16string& file) {
  if (label.empty()) return false;
  return SR.Go(file.empty() ? std::u16string_view(u"self") : std::u16string_view(file), label);
}

bool TKelScript::FlowCommand(uint32_t code) {
  switch (code) {
    case CommandCodeOf("go"):
    case CommandCodeOf("jmp"): {
      const std::u16string label = LabelArg(1);
      const std::u16string file = FileArg(2);
      if (!MoveReader(label, file)) {
        ReportError("script_jmperror", label);
        return true;
      }
      // \go clears the routine stack down to its first routine, the current routine's blocks down
      // to index 0 and the local frames above 0; \jmp trims only the current routine's blocks.
      if (code == CommandCodeOf("go")) {
        Thread.Delete(0);
        Current().Delete(0);
        SC.LocalDeleteUpperIndex(0);
      } else {
        Current().Delete(0);
      }
      RefreshSelfFile();
      return true;
    }
    case CommandCodeOf("sub"):
    case CommandCodeOf("subr"):
    case CommandCodeOf("subp"): {
      // For example "\subp,@@x,,a,b,c" becomes argument 3 "a,b,c" with 4 and 5 cleared. The run
      // switches to this copy without compiled slots, so every argument is evaluated from its
      // text.
      if (code == CommandCodeOf("subp")) {
        // Every argument from the fourth on joins into the first parameter.
        std::vector<std::u16string> args = Args();
        if (args.size() < kSubArgumentCount) args.resize(kSubArgumentCount);
        std::u16string joined;
        for (size_t i = 3; i < args.size(); ++i) {
          if (args[i].empty()) continue;
          if (!joined.empty()) joined += u",";
          joined += args[i];
          args[i].clear();
        }
        args[3] = std::move(joined);
        FRun.OwnArgs = std::move(args);
        FRun.Args = &FRun.OwnArgs;
        FRun.Slots = nullptr;
        FRun.Given = nullptr;
        FRun.Values.resize(std::max(FRun.Values.size(), FRun.OwnArgs.size()));
        FRun.Done.resize(FRun.Values.size(), 0);
      }
      const std::u16string label = LabelArg(1);
      const std::u16string file = FileArg(2);
      // Parameters are values: a word that is no variable passes as its
      // text; an empty argument before the last given one passes "".
      std::array<TReturnValue, kParamCount> params;
      size_t count = 0;
      // The count runs to the last non-empty argument: when argument 5 is the last given one,
      // count is 3, and an empty argument 4 passes "".
      for (size_t a = std::min(Args().size(), kSubArgumentCount); a > 3; --a)
        if (!Args()[a - 1].empty()) {
          count = a - 3;
          break;
        }
      // Error mode is switched off while parameters are evaluated, so a word that does not
      // evaluate passes as its text; the previous mode is restored afterwards.
      const bool errorMode = SC.ErrorMode();
      SC.SetErrorMode(false);
      for (size_t i = 0; i < count; ++i) {
        const size_t a = 3 + i;
        if (Args()[a].empty()) {
          params[i] = TReturnValue::Str(u"");
          continue;
        }
        TReturnValue v = FRun.Slots ? SC.Calculation(Args()[a], FrameIndex(), FRun.Slots[a]) : Calculation(Args()[a]);
        if (v.IsError()) v = TReturnValue::Str(Args()[a]);
        FRun.Values[a] = v;
        FRun.Done[a] = FRun.Serial;
        params[i] = std::move(v);
      }
      SC.SetErrorMode(errorMode);
      // \subr backs up the result variables, and the matching return restores them.
      CallSub(label, file, std::span<const TReturnValue>(params.data(), count), code == CommandCodeOf("subr"));
      return true;
    }
    case CommandCodeOf("ret"):
      // Without a label, control returns to the direct caller.
      Return(ArgGiven(1) ? LabelArg(1) : std::u16string());
      return true;
    default:
      return false;
  }
}

// The depth is checked first and the position saved before the reader moves, so a failed jump
// changes neither stack. The new routine's frame index is the current routine count; locals above
// the caller are dropped before the parameters are declared there.
bool TKelScript::CallSub(std::u16string_view label, const std::u16string& file,
                         std::span<const TReturnValue> params, bool resultBackup) {
  if (Thread.Count() >= kMaxScriptRoutines) {
    ReportError("script_substackerror", std::u16string(label));
    return false;
  }
  TPosition back = ReaderPosition();
  if (!MoveReader(label, file)) {
    ReportError("script_jmperror", std::u16string(label));
    return false;
  }
  const int32_t frame = Thread.Count();
  SC.LocalDeleteUpperIndex(frame - 1);
  DeclareParameters(frame, params);
  TScriptRoutine* routine = Thread.Add();
  TScriptBlock* bottom = routine->Push(rsSub);
  bottom->FSrcFile = std::move(back.File);
  bottom->FLabelName = std::move(back.Label);
  bottom->Line = back.Line;
  bottom->Pos = back.Pos;
  if (resultBackup) {
    routine->MakeResult();
    BackupResults(*routine->ResultRecord);
  }
  RefreshSelfFile();
  return true;
}

// ParamCount, ParamInt[16] and ParamStr[16] in the new routine's frame.  As
// with any declaration, a name already visible from the frame (a global of
// that name) is not declared again and takes the value instead.
void TKelScript::DeclareParameters(int32_t frame, std::span<const TReturnValue> params) {
  // Lower-cased name and hash are precomputed once for the table lookups below.
  struct TParam {
    std::u16string_view Name;
    std::u16string Lower;
    int32_t Hash;
    TScriptValueType Type;
    int32_t Size;
  };
  static const TParam kParams[3] = {
      {u"ParamCount", u"paramcount", StringHash(u"paramcount"), vtInteger, 1},
      {u"ParamInt", u"paramint", StringHash(u"paramint"), vtInteger, kParamCount},
      {u"ParamStr", u"paramstr", StringHash(u"paramstr"), vtString, kParamCount},
  };
  // A missing frame is reported and no parameters are set.
  TValue* locals = SC.LocalValueIndex().Frame(frame, true);
  if (!locals) {
    ReportError("script_calcoutofrangeerror", u"ParamCount");
    return;
  }
  for (const TParam& p : kParams) {
    TValue* store = locals;
    // Locals are searched first, then globals, then system variables; only when none has the name
    // is a local array of the right size entered.
    int32_t pos = locals->SerchLower(p.Lower, p.Hash);
    if (pos < 0) {
      for (TValue* outer : {&SC.GlobalValue(), &SC.SystemValue()}) {
        if ((pos = outer->SerchLower(p.Lower, p.Hash)) >= 0) {
          store = outer;
          break;
        }
      }
    }
    if (pos < 0) {
      if (!locals->Entry(TVariableName{p.Name, p.Lower, p.Hash}, u"", p.Type, {p.Size, 1, 1, 1}, 255, false)) continue;
      pos = locals->Count() - 1;
    }
    // ParamCount receives the number of values actually passed, not 16.
    if (p.Size == 1) {
      store->SetValueAt(pos, {0, 0, 0, 0}, TReturnValue::Int(int32_t(params.size())), true);
      continue;
    }
    // An array of the parameter's own type converts each value itself.
    const bool ownType = store->Item(pos).ValueClass->Type() == p.Type;
    // Only indices below the count are written, so an outer variable used as ParamInt keeps its
    // old values beyond them.
    for (size_t i = 0; i < params.size(); ++i) {
      const TValueDims n{int32_t(i), 0, 0, 0};
      if (ownType)
        store->SetValueAt(pos, n, params[i], true);
      else
        store->SetValueAt(pos, n,
                          p.Type == vtInteger ? TReturnValue::Int(params[i].IntValue())
                                              : TReturnValue::Str(params[i].StrValue()),
                          true);
    }
  }
}

// t is the routine to return to: the caller of the current routine, or for a label the one below
// the routine found for it. There must be a routine above t, so a lone routine reports
// script_reterror.
bool TKelScript::Return(std::u16string_view label) {
  const int32_t t = label.empty() ? Thread.Count() - 2 : Thread.Serch(label) - 1;
  if (t < 0 || t >= Thread.Count() - 1) {
    ReportError("script_reterror", std::u16string(label));
    return false;
  }
  TScriptRoutine& callee = Thread.Routine(t + 1);
  const TScriptBlock& b = callee.Block(0);
  if (!SameFileName(b.FSrcFile, SR.GetFile())) SR.LoadScriptFile(b.FSrcFile, false);
  SR.GoPosition(b.FLabelName, b.Line, b.Pos);
  // Results are restored before Delete, because the record belongs to the callee routine that
  // Delete removes.
  if (callee.ResultRecord) RestoreResults(*callee.ResultRecord);
  Thread.Delete(t);
  CutLocalFrames();
  RefreshSelfFile();
  return true;
}

// v is reset before every read, so a missing variable reads as a default value instead of the
// previous one.
void TKelScript::BackupResults(TScriptRoutineResult& r) {
  TValue& g = SC.GlobalValue();
  TReturnValue v;
  const auto get = [&](const char16_t* name, int32_t i) -> const TReturnValue& {
    v = TReturnValue();
    g.GetValue(name, {i, 0, 0, 0}, true, v);
    return v;
  };
  for (int32_t i = 0; i < 16; ++i) {
    r.ResultInt[size_t(i)] = get(u"ResultInt", i).IntValue();
    r.ResultStr[size_t(i)] = get(u"ResultStr", i).StrValue();
    r.ResultObj[size_t(i)] = get(u"ResultObj", i).StrValue();
  }
  r.ResultBtn = get(u"ResultBtn", 0).StrValue();
  for (int32_t i = 0; i < 4; ++i) {
    r.ResultBtnInt[size_t(i)] = get(u"ResultBtnInt", i).IntValue();
    r.ResultBtnStr[size_t(i)] = get(u"ResultBtnStr", i).StrValue();
    r.ResultSubInt[size_t(i)] = get(u"ResultSubInt", i).IntValue();
    r.ResultSubStr[size_t(i)] = get(u"ResultSubStr", i).StrValue();
  }
  r.ResultClkInt = get(u"ResultClkInt", 0).IntValue();
  r.ResultStopInt = get(u"ResultStopInt", 0).IntValue();
}

// ResultBtn and ResultObj are written back as object values.
void TKelScript::RestoreResults(const TScriptRoutineResult& r) {
  TValue& g = SC.GlobalValue();
  const auto setInt = [&](const char16_t* name, int32_t i, int32_t v) {
    g.SetValue(name, {i, 0, 0, 0}, TReturnValue::Int(v), true);
  };
  const auto setStr = [&](const char16_t* name, int32_t i, const std::u16string& v) {
    g.SetValue(name, {i, 0, 0, 0}, TReturnValue::Str(v), true);
  };
  for (int32_t i = 0; i < 16; ++i) {
    setInt(u"ResultInt", i, r.ResultInt[size_t(i)]);
    setStr(u"ResultStr", i, r.ResultStr[size_t(i)]);
    g.SetValue(u"ResultObj", {i, 0, 0, 0}, TReturnValue::Object(r.ResultObj[size_t(i)]), true);
  }
  g.SetValue(u"ResultBtn", {0, 0, 0, 0}, TReturnValue::Object(r.ResultBtn), true);
  for (int32_t i = 0; i < 4; ++i) {
    setInt(u"ResultBtnInt", i, r.ResultBtnInt[size_t(i)]);
    setStr(u"ResultBtnStr", i, r.ResultBtnStr[size_t(i)]);
    setInt(u"ResultSubInt", i, r.ResultSubInt[size_t(i)]);
    setStr(u"ResultSubStr", i, r.ResultSubStr[size_t(i)]);
  }
  setInt(u"ResultClkInt", 0, r.ResultClkInt);
  setInt(u"ResultStopInt", 0, r.ResultStopInt);
}

// ============================================================ waits

bool TKelScript::WaitCommand(uint32_t code) {
  // Each wait command sets the routine's state and times; WaitEnded later decides when the routine
  // may go on.
  TScriptRoutine& r = Current();
  const auto given = [&](size_t i) { return ArgGiven(i); };
  switch (code) {
    case CommandCodeOf("wait"): {
      // A time of 0 or less does not wait.
      const int32_t t = Arg(1).IntValue();
      if (t > 0) {
        SetVariable(u"ResultClkInt", TReturnValue::Int(0));
        r.State = ssWait;
        r.WaitTime = r.SkipTime = t;
      }
      return true;
    }
    case CommandCodeOf("clk"): {
      SetVariable(u"ResultClkInt", TReturnValue::Int(0));
      if (given(1)) {
        // Any time below -1 becomes -1; without a time the wait is -1 and the host's autoplay
        // click time, when set, is added to the shared timer.
        r.WaitTime = std::max(Arg(1).IntValue(), -1);
      } else {
        r.WaitTime = -1;
        if (FHost.AutoPlayClickTime) FShared->AutoPlayTimer += *FHost.AutoPlayClickTime;
      }
      r.SkipTime = given(2) ? Arg(2).IntValue() : r.WaitTime;
      r.JumpLabel = given(3) ? LabelArg(3) : std::u16string();
      r.State = ssClick;
      return true;
    }
    case CommandCodeOf("stop"): {
      if (!given(1)) {
        // \stop without arguments re-stops the topmost stopped routine instead of the current one.
        if (TScriptRoutine* s = TopStopped()) s->State = ssStop;
        return true;
      }
      r.EventLabel = LabelArg(1);
      const int32_t t = Arg(2).IntValue();
      // A time of 0 becomes -1, as for \btn.
      r.WaitTime = t == 0 ? -1 : t;
      r.SkipTime = given(3) ? Arg(3).IntValue() : r.WaitTime;
      r.State = ssStop;
      return true;
    }
    case CommandCodeOf("play"):
      if (TScriptRoutine* s = TopStopped()) s->State = ssStopBrk;
      return true;
    case CommandCodeOf("time"):
      // \time with no arguments resets the watch timer without waiting.
      if (!given(1) && !given(2) && !given(3)) {
        GameData.WatchTimerCount = 0;
        return true;
      }
      SetVariable(u"ResultClkInt", TReturnValue::Int(0));
      r.WaitTime = Arg(1).IntValue();
      r.JumpLabel = given(3) ? LabelArg(3) : std::u16string();
      r.State = ssTimer;
      return true;
    case CommandCodeOf("sndt"): {
      SetVariable(u"ResultClkInt", TReturnValue::Int(0));
      const int32_t channels = FHost.MixerChannelCount ? FHost.MixerChannelCount() : 0;
      // The channel is clamped into the host's mixer range, or to 0 when the host reports none.
      r.Channel = std::clamp(Arg(1).IntValue(), 0, std::max(channels - 1, 0));
      r.WaitTime = Arg(2).IntValue();
      r.JumpLabel = given(3) ? LabelArg(3) : std::u16string();
      r.State = ssSndTimer;
      return true;
    }
    case CommandCodeOf("wav"):
      r.Channel = Arg(1).IntValue();
      r.State = ssWave;
      return true;
    case CommandCodeOf("msg"):
      r.State = ssMessage;
      return true;
    case CommandCodeOf("btn"): {
      const int32_t t = Arg(1).IntValue();
      r.WaitTime = t == 0 ? -1 : t;
      r.State = ssButton;
      return true;
    }
    default:
      return false;
  }
}

// Searches from the top of the routine stack for a routine that is stopped or asked to resume;
// null when there is none.
TScriptRoutine* TKelScript::TopStopped() {
  for (int32_t i = Thread.Count() - 1; i >= 0; --i) {
    TScriptRoutine& s = Thread.Routine(i);
    if (s.State == ssStop || s.State == ssStopBrk) return &s;
  }
  return nullptr;
}

// True when the current routine may go on to its next statement.
bool TKelScript::WaitEnded() {
  TScriptRoutine& r = Current();
  const auto playing = [&](int32_t ch) { return FHost.ChannelPlaying && FHost.ChannelPlaying(ch); };
  switch (r.State) {
    case ssPlay:
      return true;
    case ssStopBrk:
      SetVariable(u"ResultStopInt", TReturnValue::Int(r.WaitTime));
      r.WaitTime = 0;
      // Resuming from a stop adds the routine's skip time to the next-frame adder once and clears
      // it.
      AddNextTime(r.SkipTime);
      r.SkipTime = 0;
      return true;
    case ssStop: {
      SetVariable(u"ResultStopInt", TReturnValue::Int(r.WaitTime));
      if (r.WaitTime == 0) return true;
      if (SR.GetLabelIndex(r.EventLabel) < 0) {
        ReportError("script_labelerror", u"label:" + r.EventLabel);
        return false;
      }
      const std::u16string eventName = r.EventName;
      // A stop whose time is still running calls its event label as a subroutine and carries the
      // event name into the new routine; the stop itself does not end here.
      if (CallSub(r.EventLabel, u"", {}, false)) Current().EventName = eventName;
      return false;
    }
    case ssWait:
    case ssClick:
      return r.WaitTime == 0;
    case ssTimer:
      return GameData.WatchTimerCount >= r.WaitTime;
    case ssSndTimer:
      // Ends when the channel stops playing or once WaitTime is no more than 1000 times the host's
      // output value.
      return !playing(r.Channel) ||
             int64_t(r.WaitTime) <= 1000 * (FHost.ChannelOutputMs ? FHost.ChannelOutputMs(r.Channel) : 0);
    case ssWave:
      return !playing(r.Channel);
    case ssMessage:
    case ssScroll:
      // The object table decides whether text is still being written or scrolled; the state
      // follows it until it becomes idle.
      switch (FObjects->MessageWait()) {
        case TMessageWaitState::mwScrollWait: r.State = ssScroll; return false;
        case TMessageWaitState::mwTextOut: r.State = ssMessage; return false;
        case TMessageWaitState::mwIdle: return true;
      }
      return true;
    case ssButton:
      if (r.WaitTime != 0) return false;
      // A button wait that has ended clears the button results before going on.
      SetVariable(u"ResultBtn", TReturnValue::Object(u""));
      for (int32_t i = 0; i < 4; ++i) {
        SC.GlobalValue().SetValue(u"ResultBtnInt", {i, 0, 0, 0}, TReturnValue::Int(0), true);
        SC.GlobalValue().SetValue(u"ResultBtnStr", {i, 0, 0, 0}, TReturnValue::Str(u""), true);
      }
      return true;
  }
  return true;
}

// The sum is taken in 64 bits and saturated: INT32_MAX - 5 plus 10 gives INT32_MAX.
void TKelScript::AddNextTime(int32_t t) {
  FNextAdderTime = int32_t(std::clamp<int64_t>(int64_t(FNextAdderTime) + t, INT32_MIN, INT32_MAX));
}

// ============================================================ direct execution


// Keeps the statement being run across a nested run (an event called from
// inside a command), so the command still sees its own arguments after it.
struct TKelScript::TStatementGuard {
  // The guard count stops Prepare from emptying the statement table while the saved state still
  // points into it. The whole run state, values and stamps included, is copied and restored.
  TRunState& run;
  int32_t& guards;
  TRunState saved;
  bool ownArgs;
  explicit TStatementGuard(TKelScript& s)
      : run(s.FRun), guards(s.FGuardDepth), saved(s.FRun), ownArgs(s.FRun.Args == &s.FRun.OwnArgs) {
    ++guards;
  }
  ~TStatementGuard() {
    --guards;
    run = std::move(saved);
    // A saved run on its own argument copy (from \subp) is pointed back at that copy, with no
    // compiled slots or given flags.
    if (ownArgs) {
      run.Args = &run.OwnArgs;
      run.Slots = nullptr;
      run.Given = nullptr;
    }
  }
};

// Every tab, space and no-break space is removed, even inside quotes, and the text is cut at the
// first "//". The rest is split at backslashes outside quotes and brackets, and each piece runs as
// its own command.
bool TKelScript::DecodeText(std::u16string_view s) {
  std::u16string text;
  text.reserve(s.size());
  for (char16_t c : s)
    if (c != u'\t' && c != u' ' && c != u'\u00A0') text += c;
  if (const size_t cut = text.find(u"//"); cut != std::u16string::npos) text.resize(cut);

  TStatementGuard guard(*this);
  bool all = true;
  bool quoted = false;
  int32_t depth = 0;
  size_t start = 0;
  const auto run = [&](size_t end) {
    // Execute runs before the && so every piece runs even after one fails: "a,1\b,(x\y)" runs
    // "\a,1" and then "\b,(x\y)".
    if (end > start) all = Execute(u"\\" + text.substr(start, end - start), true) && all;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == u'(' || c == u'[') ++depth;
      else if (c == u')' || c == u']') --depth;
      else if (c == u'\\' && depth <= 0) {
        run(i);
        start = i + 1;
      }
    }
  }
  run(text.size());
  return all;
}

// The first label that exists is used, s1 before s2. False only when neither exists; a failed call
// returns true.
bool TKelScript::RunFunction(std::u16string_view s1, std::u16string_view s2, const TReturnValue* arg,
                             bool resultBackup) {
  std::u16string label;
  if (!s1.empty() && SR.GetLabelIndex(s1) >= 0) label = s1;
  else if (!s2.empty() && SR.GetLabelIndex(s2) >= 0) label = s2;
  else return false;

  TStatementGuard guard(*this);
  const int32_t base = Thread.Count();
  const TPosition back = ReaderPosition();
  const std::span<const TReturnValue> params = arg ? std::span<const TReturnValue>(arg, 1) : std::span<const TReturnValue>();
  if (!CallSub(label, u"", params, resultBackup)) return true;

  bool finished = false;
  const char* failure = nullptr;
  // Statements run until the routine count falls back to its value before the call, an error is
  // set, a wait other than a resume appears, the file ends, or the limit is reached.
  for (int32_t n = 0; n < MaxRunFunctionStatements; ++n) {
    if (HasError()) break;
    if (Thread.Count() <= base) {
      finished = true;
      break;
    }
    TScriptRoutine& r = Current();
    if (r.State == ssStopBrk) {
      WaitEnded();
      r.State = ssPlay;
      continue;
    }
    if (r.State != ssPlay) {
      ReportError("script_runfunctionwaiterror", label);
      break;
    }
    if (SR.IsEOF()) {
      failure = "end of file";
      break;
    }
    ExecuteNext();
    // The limit is noted on the last statement, but a return made by that statement still counts
    // as finished below.
    if (n + 1 == MaxRunFunctionStatements) failure = "statement limit";
  }
  if (!finished && Thread.Count() <= base) finished = true;
  if (!finished) {
    // The call did not return: drop its routines and put the reader back
    // where the caller was, so the caller goes on from its own statement.
    if (failure) ReportError("script_runfunctionnoreturn", label + u":" + Utf8ToUtf16(failure));
    Thread.Delete(std::max(base - 1, 0));
    if (!SameFileName(back.File, SR.GetFile())) SR.LoadScriptFile(back.File, false);
    SR.GoPosition(back.Label, back.Line, back.Pos);
  }
  // Local frames above the current routine go in every case.
  CutLocalFrames();
  return true;
}

// ============================================================ scene return, events

bool TKelScript::CheckSceneReturn() {
  // Not while jumps are locked, not when already at the return label, and only when some routine
  // on the stack matches it.
  if ((GameData.Lock & lkJump) != 0 || FSceneReturnLabel.empty()) return false;
  if (SameText(SR.GetLabel(), FSceneReturnLabel)) return false;
  return Thread.Serch(FSceneReturnLabel) >= 0;
}

bool TKelScript::DoSceneReturn() {
  if (!CheckSceneReturn()) return false;
  if (!Return(FSceneReturnLabel)) return false;
  // After a return the routine is playing again and its pending wait and skip times are cleared.
  Current().State = ssPlay;
  Current().WaitTime = Current().SkipTime = 0;
  return true;
}

void TKelScript::ScreenChangeEnd() {
  // The engine label "@@!name" takes precedence over the script label "@@name"; results are backed
  // up around the call.
  if (!FOnScreenEventLabel.empty())
    RunFunction(u"@@!" + FOnScreenEventLabel, u"@@" + FOnScreenEventLabel, nullptr, true);
}

void TKelScript::ConsoleClear() {
  FConsole.clear();
  FConsolePanel.Clear(FHost.DefaultFont ? FHost.DefaultFont() : std::u16string());
}

// FConsole keeps the text for ConsoleText; the panel holds the drawn copy.
void TKelScript::ConsoleAdd(const std::u16string& line) {
  FConsole.push_back(line);
  // The panel is made at the frame's size on first use and when it changes.
  if (FHost.Cell && (FConsolePanel.Lines().empty() || FConsoleSizeW != FHost.Cell->Width() ||
                     FConsoleSizeH != FHost.Cell->Height())) {
    FConsoleSizeW = FHost.Cell->Width(), FConsoleSizeH = FHost.Cell->Height();
    FConsolePanel.SetSize(FConsoleSizeW, FConsoleSizeH);
  }
  FConsolePanel.Add(line);
}

std::u16string TKelScript::ConsoleText() const {
  std::u16string t;
  // Every line, the last one included, ends with a newline.
  for (const auto& l : FConsole) t += l + u"\n";
  return t;
}

// The third and fifth parameters are unused.
void TKelScript::Draw(bool interlace, bool systemDisp, int, int mask, bool) {
  // The scene objects enter their requests into the composer; the frame is
  // then composed over the background colour.
  TARGB8888CellDraw* cell = FHost.Cell;
  if (!cell) return;
  // A mask of 0 stands for the interpreter's output mask; the system layer
  // stays out of view mode.  A debug skip shows no scene.
  if (!FDebugSkip) {
    // The system layer is drawn only when asked for and the play mode is not view mode.
    FObjects->Draw(*cell, mask != 0 ? uint32_t(mask) : GameData.OutputMask,
                   systemDisp && GameData.PlayMode != spView);
    if (FHost.SystemKeyDraw) FHost.SystemKeyDraw(*cell);
  }
  if (!FDebugSkip) FConsolePanel.Draw(*cell);
  // A whole presentation is pending: the frame is drawn whole, and not
  // interlaced, so that the display receives every row at once.
  if (FAllRefreshPending) cell->AllRefresh();
  cell->Rendering(FBGColor, interlace && !FAllRefreshPending);
}

// The flag stays set until the next BltToCallBack, so every Draw in between renders the whole
// frame without interlacing.
void TKelScript::AllRefresh() {
  FAllRefreshPending = true;
  if (FHost.Cell) FHost.Cell->AllRefresh();
}

bool TKelScript::BltPending(bool allRefresh) const {
  return FHost.Cell && !FHost.Cell->GetBltSkip(allRefresh || FAllRefreshPending);
}

// Rows are sent interlaced only when the cell is interlaced and no whole refresh is pending or
// asked for; the pending flag then clears.
void TKelScript::BltToCallBack(const std::function<void(int32_t, const uint32_t*, int32_t)>& row, bool allRefresh) {
  if (!FHost.Cell) return;
  const bool whole = allRefresh || FAllRefreshPending;
  FHost.Cell->BltToCallback(row, whole, !whole && FHost.Cell->Interlaced());
  FAllRefreshPending = false;
}

}  // namespace kel
