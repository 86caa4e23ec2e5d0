/*
 * Loads a script file and its includes into one buffer of cleaned lines with a label table, then
 * hands out statements one at a time from a current line. A load is gathered in a TLoadContext by
 * BuildBuffer, ReadOneFile and Include, and only a complete load is swapped in by Commit, which
 * also resets the position. GoPosition, AdvanceLine and PrepareLine pick the current line: FLine
 * views either the buffer's own text (FLineInBuffer) or FTempBuf, which holds a copy rewritten by
 * the replacement rules. ReadFunctionView cuts statements from FLine. SaveToStream and
 * LoadFromStream keep the position relative to a label, along with the rules.
 */
#include "script/KelReader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <new>
#include <unordered_set>

#include "archive/StringHash.h"
#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "script/ScriptSyntax.h"
#include "script/ScriptText.h"

namespace kel {

namespace {

// "(in:file line n)", n 1-based.
std::u16string Place(std::u16string_view file, int32_t line) {
  return u"(in:" + std::u16string(file) + u" line " + IntToU16(int64_t(line) + 1) + u")";
}

// A single "@" is not a label mark; "@@" is needed.
bool StartsWithLabelMark(std::u16string_view s) { return s.size() > 1 && s[0] == u'@' && s[1] == u'@'; }

// A line starting with anything other than backslash, space, tab, "/" or "@" is a text line.
// PrepareText prefixes such lines with FExceptText, so they are never read in place. Callers check
// for an empty line first.
bool IsTextLineStart(char16_t c) {
  return c != u'\\' && c != u' ' && c != u'\t' && c != u'/' && c != u'@';
}

}  // namespace

// Everything one load gathers before it replaces the reader's buffer.
struct TKelReader::TLoadContext {
  // The buffer is built apart from the reader's own, so a failed load leaves the current script
  // untouched.
  std::unique_ptr<TScriptBuffer> Buffer = std::make_unique<TScriptBuffer>();
  // Include-once checks this set, so a file already read during this load is skipped.
  std::unordered_set<std::u16string> Read;  // FileNameKey of every file read
  // Reads and Units are counted over every file of one load, includes included, against
  // MaxFileReads and MaxLoadUnits.
  int32_t Reads = 0;
  size_t Units = 0;
  std::vector<std::u16string> Duplicates;  // contexts of the labels met twice
};

namespace {
// Unique over all readers, so that a remembered serial never matches a
// buffer made later.
uint64_t NextBufferSerial() {
  static uint64_t next = 0;
  return ++next;
}
}  // namespace

TKelReader::TKelReader(IScriptFileSource* files) : FFiles(files) { Init(); }

TKelReader::~TKelReader() = default;

void TKelReader::Init() {
  FBuffer = TScriptBuffer();
  FBufferSerial = NextBufferSerial();
  FRecentLabels.fill(-1);
  FTempBuf.clear();
  FLine = {};
  FLineInBuffer = false;
  FTempBufLength = 0;
  FFilename.clear();
  FLabelName.clear();
  FPreFilename.clear();
  InitReplace();
  FData = TSRSaveData();
  FData.ReplaceEnable = 1;
  FPreAbsLine = 0;
  FPreAbsPos = 0;
  FAbsLine = -1;
  FAbsPos = 0;
  FLabelIndex = -1;
  FLabelLine = 0;
}

void TKelReader::Report(std::string_view key, const std::u16string& context) const {
  if (FOnError) FOnError(key, context);
}

// ============================================================== loading

std::unique_ptr<TScriptBuffer> TKelReader::BuildBuffer(std::u16string_view filename) {
  // A missing source, an empty name or a missing file gives null without a report. A failed read
  // adds script_fileloaderror after the specific error. Duplicate labels are only reported, after
  // a successful load, and do not fail it.
  const std::u16string name(filename);
  if (!FFiles || name.empty() || !FFiles->Exists(name)) return nullptr;
  try {
    TLoadContext ctx;
    if (!ReadOneFile(ctx, name, 1, std::u16string())) {
      Report("script_fileloaderror", u"file:" + name);
      return nullptr;
    }
    for (const auto& d : ctx.Duplicates) Report("script_labelduplicate", d);
    return std::move(ctx.Buffer);
  } catch (const std::bad_alloc&) {
    Report("script_fileloaderror", u"file:" + name + u" (out of memory)");
    return nullptr;
  }
}

// file := { line (CR LF | CR | LF) } [ line ]
// Each line is cleaned, then classified by its trimmed form; the block
// comment state starts closed in every file.
bool TKelReader::ReadOneFile(TLoadContext& ctx, const std::u16string& name, int32_t depth, const std::u16string& from) {
  // The top file is read at depth 1, and each include adds one.
  if (depth > MaxIncludeNesting) {
    Report("script_includeinfinity", name + from + u" nesting deeper than " + IntToU16(MaxIncludeNesting));
    return false;
  }
  if (ctx.Reads >= MaxFileReads) {
    Report("script_includeinfinity", name + from + u" more than " + IntToU16(MaxFileReads) + u" files read");
    return false;
  }
  // A file is counted and recorded before it is loaded, so even one that fails to load counts
  // toward the limits and toward include-once.
  ++ctx.Reads;
  ctx.Read.insert(FileNameKey(name));

  std::optional<TBytes> bytes = FFiles->Load(name);
  if (!bytes) {
    Report("script_filenotfound", u"file:" + name);
    return false;
  }
  // Every encoding gives at least one unit per four bytes.
  if (ctx.Units + bytes->size() / 4 > MaxLoadUnits) {
    Report("script_filetoolarge", u"file:" + name + u" more than " + IntToU16(int64_t(MaxLoadUnits)) + u" characters");
    return false;
  }
  bool hadBom = false;
  const std::u16string text = DecodeScriptText(*bytes, &hadBom);
  // The raw bytes are freed before the lines are built.
  bytes.reset();
  // Runs for every file without a byte order mark, included files too.
  if (!hadBom && FOnNoBom) FOnNoBom(name);
  ctx.Units += text.size();
  if (ctx.Units > MaxLoadUnits) {
    Report("script_filetoolarge", u"file:" + name + u" more than " + IntToU16(int64_t(MaxLoadUnits)) + u" characters");
    return false;
  }

  TScriptBuffer& buffer = *ctx.Buffer;
  // Label file names are stored lower-cased; GetFileToRel compares them with
  // LowerAscii(FFilename).
  const std::u16string lowerName = LowerAscii(name);
  buffer.Text.reserve(buffer.Text.size() + text.size());
  // The block-comment state carries across the lines of this file only.
  bool inComment = false;
  int32_t fileLine = 0;
  const size_t n = text.size();
  size_t pos = 0;
  while (pos < n) {
    size_t end = pos;
    while (end < n && text[end] != u'\r' && text[end] != u'\n') ++end;
    const std::u16string_view line(text.data() + pos, end - pos);
    pos = end;
    // CR LF counts as one break, and a lone CR or LF as one. A final break adds no empty line:
    // "a\r\nb\n" gives the lines "a" and "b".
    if (pos < n) pos += (text[pos] == u'\r' && pos + 1 < n && text[pos + 1] == u'\n') ? 2 : 1;

    const size_t start = buffer.Text.size();
    // The cleaned line is appended straight to the shared text, and start marks where it begins.
    CleanScriptLine(line, inComment, buffer.Text);
    const std::u16string_view cleaned(buffer.Text.data() + start, buffer.Text.size() - start);
    const std::u16string_view trimmed = TrimScriptLine(cleaned);
    std::u16string_view includeName;
    const TScriptLineKind kind = ClassifyScriptLine(trimmed, includeName);
    if (kind == lkInclude || kind == lkIncludeOnce) {
      // The name is copied first, because it views buffer text that the resize and the include's
      // own lines overwrite.
      const std::u16string target(includeName);
      // An include line gets no Lines entry, but fileLine still advances so later labels keep
      // their file line numbers.
      buffer.Text.resize(start);
      // Only a failing include aborts the whole load; a missing one returns true.
      if (!Include(ctx, target, kind == lkIncludeOnce, name, fileLine, depth)) return false;
      ++fileLine;
      continue;
    }
    const auto lineIndex = int32_t(buffer.Lines.size());
    if (kind == lkLabel) {
      TLabelData label;
      // The key is the whole trimmed line lower-cased, marks included: "@@Main" becomes "@@main".
      label.Name = LowerAscii(trimmed);
      label.Hash = uint32_t(StringHash(label.Name));
      label.Line = lineIndex;
      label.Filename = lowerName;
      label.FileLine = fileLine;
      // Bit 1 marks "@@!" labels. InEngineLabel reads it: lines under such a label are not
      // rewritten and fire no step event.
      label.State = trimmed.size() > 2 && trimmed[2] == u'!' ? 1 : 0;
      // The first label of a name keeps the index entry. Later duplicates are still stored in
      // Labels, where GetFileToRel scans them, but name lookups reach only the first.
      const auto [it, fresh] = buffer.LabelIndex.try_emplace(label.Name, int32_t(buffer.Labels.size()));
      if (!fresh) {
        const TLabelData& first = buffer.Labels[size_t(it->second)];
        ctx.Duplicates.push_back(label.Name + Place(name, fileLine) + u" first" + Place(first.Filename, first.FileLine));
      }
      buffer.Labels.push_back(std::move(label));
    }
    buffer.Lines.push_back({uint32_t(start), uint32_t(buffer.Text.size() - start)});
    ++fileLine;
  }
  return true;
}

// The file is looked for beside its includer, then by its name alone.
bool TKelReader::Include(TLoadContext& ctx, const std::u16string& name, bool once, const std::u16string& includer,
                         int32_t includerLine, int32_t depth) {
  // The includer's place ends every message and is passed on as the context of nested errors.
  const std::u16string at = Place(includer, includerLine);
  std::u16string found;
  // First the includer's directory plus the name is tried. The bare name is tried only when that
  // directory is not empty, since otherwise both paths are the same.
  if (!name.empty()) {
    const std::u16string_view dir = ScriptFilePath(includer);
    std::u16string beside = std::u16string(dir) + name;
    if (FFiles->Exists(beside))
      found = std::move(beside);
    else if (!dir.empty() && FFiles->Exists(name))
      found = name;
  }
  if (found.empty()) {
    Report("script_includenotfound", name + at);
    // A missing include and a self-include are reported but return true, so loading continues
    // without that file.
    return true;
  }
  // Only a file including itself is caught here; longer cycles stop at MaxIncludeNesting.
  if (SameFileName(found, includer)) {
    Report("script_includeself", found + at);
    return true;
  }
  if (once && ctx.Read.count(FileNameKey(found)) != 0) return true;
  return ReadOneFile(ctx, found, depth + 1, at);
}

// The label indices in FRecentLabels referred to the old buffer, so they are cleared. The position
// is set to before the first line, with no label current.
void TKelReader::Commit(std::unique_ptr<TScriptBuffer> buffer, std::u16string_view filename) {
  FBuffer = std::move(*buffer);
  FBufferSerial = NextBufferSerial();
  FRecentLabels.fill(-1);
  FFilename = filename;
  FLabelIndex = -1;
  FLabelLine = 0;
  FAbsLine = -1;
  FAbsPos = 0;
  FTempBuf.clear();
  FLine = {};
  FLineInBuffer = false;
  FTempBufLength = 0;
}

bool TKelReader::LoadScriptFile(std::u16string_view filename, bool reLoad) {
  // Without reLoad, a name matching the loaded file under SameText returns true without reading.
  // On failure the old buffer stays.
  if (!reLoad && !FFilename.empty() && SameText(filename, FFilename)) return true;
  auto buffer = BuildBuffer(filename);
  if (!buffer) return false;
  Commit(std::move(buffer), filename);
  return true;
}

bool TKelReader::Go(std::u16string_view filename, std::u16string_view label) {
  // "self" jumps inside the current buffer. Any other file is fully built and checked for the
  // label before it replaces the current one.
  if (!SameText(filename, u"self")) {
    auto buffer = BuildBuffer(filename);
    if (!buffer) return false;
    // A jump to a label the new file lacks keeps the old file and position.
    if (FindLabelIn(*buffer, label) < 0) return false;
    Commit(std::move(buffer), filename);
  }
  return GoPosition(label, 0, 0);
}

// ============================================================== labels

int32_t TKelReader::FindLabelIn(const TScriptBuffer& buffer, std::u16string_view name) {
  // Names usually come lower-cased already (from the label table itself).
  const bool lower = std::none_of(name.begin(), name.end(), [](char16_t c) { return c >= u'A' && c <= u'Z'; });
  // Labels are keyed by LowerAscii, so a name without ASCII capitals is looked up without building
  // a lower-cased copy.
  const auto it = lower ? buffer.LabelIndex.find(name) : buffer.LabelIndex.find(LowerAscii(name));
  return it == buffer.LabelIndex.end() ? -1 : it->second;
}

int32_t TKelReader::FindLabel(std::u16string_view name) const {
  // A few labels (a loop's, a routine's) are looked up over and over.
  for (const int32_t i : FRecentLabels)
    if (i >= 0 && size_t(i) < FBuffer.Labels.size() && FBuffer.Labels[size_t(i)].Name == name) return i;
  const int32_t i = FindLabelIn(FBuffer, name);
  if (i >= 0) {
    // A table hit moves to the front, dropping the oldest entry. A cache hit does not reorder.
    std::move_backward(FRecentLabels.begin(), FRecentLabels.end() - 1, FRecentLabels.end());
    FRecentLabels[0] = i;
  }
  return i;
}

bool TKelReader::InEngineLabel() const {
  return FLabelIndex >= 0 && FLabelIndex < LabelCount() && (FBuffer.Labels[size_t(FLabelIndex)].State & 1) != 0;
}

int32_t TKelReader::GetLabelIndex(std::u16string_view name) const { return FindLabel(name); }

std::u16string TKelReader::GetLabel() const {
  if (FLabelIndex < 0 || FLabelIndex >= LabelCount()) return {};
  return FBuffer.Labels[size_t(FLabelIndex)].Name;
}

int32_t TKelReader::GetRelLine() const {
  if (FLabelIndex < 0 || FLabelIndex >= LabelCount()) return 0;
  return FAbsLine - FBuffer.Labels[size_t(FLabelIndex)].Line;
}

std::u16string TKelReader::GetLabelFile(std::u16string_view name) const {
  const int32_t i = FindLabel(name);
  return i < 0 ? std::u16string() : FBuffer.Labels[size_t(i)].Filename;
}

int32_t TKelReader::GetRelToFileLine(std::u16string_view name) const {
  const int32_t i = FindLabel(name);
  return i < 0 ? -1 : FBuffer.Labels[size_t(i)].FileLine;
}

void TKelReader::GetFileToRel(int32_t fileLine, std::u16string& rLabel, int32_t& rLine) const {
  rLabel.clear();
  rLine = 0;
  const std::u16string file = LowerAscii(FFilename);
  const TLabelData* best = nullptr;
  for (const TLabelData& label : FBuffer.Labels) {
    if (label.Filename != file) continue;
    if (label.FileLine > fileLine) break;
    best = &label;
  }
  if (best) {
    rLabel = best->Name;
    rLine = fileLine - best->FileLine;
  }
}

std::u16string TKelReader::GetLineState(std::u16string_view label, int32_t line, int32_t pos) const {
  const int32_t i = FindLabel(label);
  if (i < 0) return u"EOF";
  const TLabelData& l = FBuffer.Labels[size_t(i)];
  return l.Filename + u" " + std::u16string(label) + u"(" + IntToU16(int64_t(l.FileLine) + line + 1) + u"\u884C," +
         IntToU16(pos) + u"\u6841)";
}

std::u16string TKelReader::GetLineState() const { return GetLineState(GetLabel(), GetRelLine(), FAbsPos); }


// ============================================================== moving

bool TKelReader::PrepareLine(int32_t a, int32_t p) {
  // An out-of-range line is refused before any state changes.
  if (a < 0 || a >= LineCount()) return false;
  FTempBuf.clear();
  FLine = {};
  FLineInBuffer = false;
  FTempBufLength = 0;
  if (FLabelIndex >= 0 && FLabelIndex < LabelCount() && FOnLineStepEvent) {
    const TLabelData& label = FBuffer.Labels[size_t(FLabelIndex)];
    // Callers set FLabelIndex and FLabelLine before this, so the event reports the label line
    // being entered.
    if ((label.State & 1) == 0) FOnLineStepEvent(label.Filename + label.Name, FLabelLine);
  }
  FAbsLine = a;
  FAbsPos = p;
  const std::u16string_view line = Line(a);
  // An empty line always goes through PrepareText, because it becomes FNoWordLineText.
  if (InEngineLabel() || (FRepList.empty() && !line.empty() && !IsTextLineStart(line[0]))) {
    FLine = line;  // nothing to rewrite: read the buffer's own line
    FLineInBuffer = true;
  } else {
    FTempBuf = PrepareText(std::u16string(line));
    FLine = FTempBuf;
    FLineInBuffer = false;
  }
  // The length is clamped to the int32 range used for positions.
  FTempBufLength = int32_t(std::min<size_t>(FLine.size(), INT32_MAX));
  return true;
}

void TKelReader::OwnLine() const {
  // FLine already owns its text when it views FTempBuf. Otherwise the buffer line is copied, so
  // FTempBuf holds the current line, as SaveToStream needs.
  if (FLine.data() == FTempBuf.data() && FLine.size() == FTempBuf.size()) return;
  FTempBuf.assign(FLine);
  FLine = FTempBuf;
  FLineInBuffer = false;
}

bool TKelReader::AdvanceLine() {
  // At the last line this returns false without touching FLabelLine.
  if (int64_t(FAbsLine) + 1 >= LineCount()) return false;
  ++FLabelLine;
  return PrepareLine(FAbsLine + 1, 0);
}

bool TKelReader::GoPosition(std::u16string_view label, int32_t line, int32_t pos) {
  const int32_t i = FindLabel(label);
  if (i < 0) return false;
  // The target is computed in 64 bits. pos is not compared with the line's length;
  // ReadFunctionView clamps it.
  const int64_t target = int64_t(FBuffer.Labels[size_t(i)].Line) + line;
  if (target < 0 || target >= LineCount() || pos < 0) return false;
  FLabelIndex = i;
  FLabelLine = line;
  return PrepareLine(int32_t(target), pos);
}

// statement: see StatementEnd.  A label line read without skipFlag makes
// its label current.
std::u16string TKelReader::ReadFunction(bool skipFlag) { return std::u16string(ReadFunctionView(skipFlag)); }

// The result views FLine, so it is valid only until the next move. The previous position is kept
// for Previous.
std::u16string_view TKelReader::ReadFunctionView(bool skipFlag) {
  if (FBuffer.Lines.empty()) return {};
  FPreAbsLine = FAbsLine;
  FPreAbsPos = FAbsPos;
  if (FPreFilename != FFilename) FPreFilename = FFilename;
  if (FAbsPos >= FTempBufLength) AdvanceLine();
  if (FLine.empty()) return {};
  const size_t a = std::min(size_t(std::max(FAbsPos, 0)), FLine.size());
  size_t stop;
  // Only a buffer line read from position 0 has fixed text, so only its first statement end is
  // cached. The cache is sized lazily to Lines, with -1 meaning not yet known.
  if (a == 0 && FLineInBuffer) {
    // The first statement of a buffer line ends where it ended last time.
    if (FBuffer.FirstEnds.size() != FBuffer.Lines.size()) FBuffer.FirstEnds.assign(FBuffer.Lines.size(), -1);
    int32_t& end = FBuffer.FirstEnds[size_t(FAbsLine)];
    if (end < 0) end = int32_t(StatementEnd(FLine, 0));
    stop = size_t(end);
  } else {
    stop = StatementEnd(FLine, a);
  }
  FAbsPos = int32_t(stop);
  const std::u16string_view result = FLine.substr(a, stop - a);
  // A possible label line starts with a space, a control character or "@". With skipFlag the label
  // is passed over without becoming current.
  if (!skipFlag && !result.empty() && (result[0] <= u' ' || result[0] == u'@')) {
    // Indented label lines count too: the label is the trimmed text.
    const std::u16string_view trimmed = TrimScriptLine(result);
    if (StartsWithLabelMark(trimmed)) {
      const int32_t i = FindLabel(trimmed);
      if (i >= 0) {
        FLabelIndex = i;
        FLabelLine = 0;
      }
    }
  }
  return result;
}

bool TKelReader::CanSkipTo(int32_t next, std::u16string_view whole) const {
  // The caller's whole must be the very storage of line next, same pointer and size, and the
  // reader must stand at the end of the current line. No step event may be set, since skipping
  // fires none.
  if (next != FAbsLine + 1 || FAbsPos < FTempBufLength || FOnLineStepEvent || next >= LineCount() || whole.empty())
    return false;
  const std::u16string_view line = Line(next);
  // As PrepareLine: a line is read unchanged when nothing rewrites it.
  return line.data() == whole.data() && line.size() == whole.size() &&
         (InEngineLabel() || (FRepList.empty() && !IsTextLineStart(line[0])));
}

// Moves to the next line and puts the position at its end, as if all its statements had been read;
// CanSkipTo must have allowed it. No rewriting and no step event happen.
void TKelReader::SkipPlainLine() {
  const int32_t next = FAbsLine + 1;
  FPreAbsLine = FAbsLine;
  FPreAbsPos = FAbsPos;
  if (FPreFilename != FFilename) FPreFilename = FFilename;
  ++FLabelLine;
  FTempBuf.clear();
  FAbsLine = next;
  FLine = Line(next);
  FLineInBuffer = true;
  FTempBufLength = int32_t(FLine.size());
  FAbsPos = FTempBufLength;
}

// With an empty buffer LineCount is 0, so this is true at once (-1 >= -1 and 0 >= 0).
bool TKelReader::IsEOF() const { return FAbsLine >= LineCount() - 1 && FAbsPos >= FTempBufLength; }

bool TKelReader::Restore(const std::u16string& label, int32_t rel, int32_t pos, int32_t absLine) {
  if (!label.empty()) return GoPosition(label, rel, pos);
  // Before the first label: the same buffer line, if it is still there.
  if (absLine < 0 || absLine >= LineCount() || pos < 0) return false;
  return PrepareLine(absLine, pos);
}

bool TKelReader::Reload() {
  // The position is captured first, because the reload's Commit resets it. If the reload fails,
  // the old buffer stays and Restore runs on it.
  const std::u16string label = GetLabel();
  const int32_t rel = GetRelLine();
  const int32_t pos = FAbsPos;
  const int32_t absLine = FAbsLine;
  LoadScriptFile(FFilename, true);
  return Restore(label, rel, pos, absLine);
}

void TKelReader::Previous() {
  // Goes back to where the last statement read started, then reloads so that line is prepared
  // again.
  FAbsLine = FPreAbsLine;
  FLineInBuffer = false;
  FAbsPos = FPreAbsPos;
  Reload();
}

// ============================================================== rules

void TKelReader::InitReplace() {
  // All rules and both inserted texts are dropped, and rewriting is switched back on.
  FRepList.clear();
  FExceptText.clear();
  FNoWordLineText.clear();
  FData.ReplaceEnable = 1;
}

void TKelReader::CompileRule(TRule& rule) {
  rule.Expression.reset();
  rule.Broken = false;
  const int32_t t = rule.Data.Type;
  // Types 1 to 4 are patterns, compiled here so a bad one is reported when the rule is set; type 0
  // is plain text. Broken is cleared first, so a changed pattern gets a new try.
  if (t >= 1 && t <= 4 && !rule.Data.SerchWord.empty()) RuleExpression(rule);
}

bool TKelReader::AddReplace(std::u16string_view sw, std::u16string_view rw, int32_t t) {
  // A search word matching an existing rule under SameText replaces that rule where it stands. A
  // new rule is appended and the list re-sorted.
  for (TRule& rule : FRepList) {
    if (SameText(rule.Data.SerchWord, sw)) {
      rule.Data = TReplaceData{std::u16string(sw), std::u16string(rw), t};
      CompileRule(rule);
      return true;
    }
  }
  FRepList.push_back(TRule{TReplaceData{std::u16string(sw), std::u16string(rw), t}, nullptr, false});
  CompileRule(FRepList.back());
  SortReplace();
  return true;
}

bool TKelReader::DeleteReplace(std::u16string_view sw) {
  const auto it =
      std::find_if(FRepList.begin(), FRepList.end(), [&](const TRule& r) { return SameText(r.Data.SerchWord, sw); });
  if (it == FRepList.end()) return false;
  FRepList.erase(it);
  return true;
}

void TKelReader::SortReplace() {
  // The sort is stable and by exact code-unit order of the search word.
  std::stable_sort(FRepList.begin(), FRepList.end(),
                   [](const TRule& a, const TRule& b) { return a.Data.SerchWord < b.Data.SerchWord; });
}

const TReplaceData* TKelReader::ReplaceItem(int32_t i) const {
  return i >= 0 && i < ReplaceCount() ? &FRepList[size_t(i)].Data : nullptr;
}

TRegExp* TKelReader::RuleExpression(TRule& rule) {
  // A failed compile marks the rule Broken, so it is reported once and skipped from then on.
  if (rule.Broken) return nullptr;
  if (!rule.Expression) {
    auto expression = std::make_unique<TRegExp>();
    if (!expression->Compile(rule.Data.SerchWord)) {
      rule.Broken = true;
      Report("script_replaceerror", rule.Data.SerchWord + u": " + expression->ErrorText() + u" " + GetLineState());
      return nullptr;
    }
    rule.Expression = std::move(expression);
  }
  return rule.Expression.get();
}

std::u16string TKelReader::ApplyRules(std::u16string s) {
  if (FData.ReplaceEnable != 1) return s;
  // Rules run from the last in the list to the first, each on the output of the one before. A
  // failing rule is reported and leaves the text as it was.
  for (size_t k = FRepList.size(); k-- > 0;) {
    TRule& rule = FRepList[k];
    const TReplaceData& r = rule.Data;
    if (r.SerchWord.empty() || r.Type < 0 || r.Type > 4) continue;
    std::u16string out;
    bool ok = true;
    std::u16string why;
    if (r.Type == 0) {
      size_t from = 0, hit;
      // Type 0 replaces every non-overlapping hit from the left: "aXbX" with X to "yy" gives
      // "ayybyy". It stops once the output passes MaxResultLength.
      while ((hit = s.find(r.SerchWord, from)) != std::u16string::npos) {
        out.append(s, from, hit - from);
        out += r.ReplaceWord;
        from = hit + r.SerchWord.size();
        if (out.size() > TRegExp::MaxResultLength) break;
      }
      out.append(s, from, std::u16string::npos);
      if (out.size() > TRegExp::MaxResultLength) {
        ok = false;
        why = u"result too long";
      }
    } else {
      TRegExp* re = RuleExpression(rule);
      if (!re) continue;
      if (r.Type == 1) {
        bool found = false;
        ok = re->Match(s, found);
        // Type 1 puts the replace word in front of the whole text when Match finds the pattern.
        if (ok) out = found ? r.ReplaceWord + s : s;
      } else if (r.Type == 3) {
        std::vector<std::u16string> pieces;
        ok = re->Split(s, pieces);
        if (ok && pieces.empty()) out = s;
        for (size_t i = 0; ok && i < pieces.size(); ++i) {
          // Type 3 puts the replace word before each piece of the split: pieces "a" and "b" with
          // "-" give "-a-b". No pieces leaves the text as it was.
          out += r.ReplaceWord;
          out += pieces[i];
          if (out.size() > TRegExp::MaxResultLength) {
            ok = false;
            why = u"result too long";
          }
        }
      } else {
        // Types 2 and 4 use the expression's own Replace.
        ok = re->Replace(s, r.ReplaceWord, out);
      }
      if (!ok && why.empty()) why = re->ErrorText();
    }
    if (!ok) {
      Report("script_replaceerror", r.SerchWord + u": " + why + u" " + GetLineState());
      continue;
    }
    s = std::move(out);
  }
  return s;
}

std::u16string TKelReader::PrepareText(std::u16string s) {
  s = ApplyRules(std::move(s));
  // A line the rules emptied becomes FNoWordLineText as it stands; only a non-empty text line gets
  // the FExceptText prefix.
  if (s.empty()) return FNoWordLineText;
  if (IsTextLineStart(s[0])) return FExceptText + s;
  return s;
}

std::u16string TKelReader::ExcuteReplace(std::u16string_view s) {
  try {
    return PrepareText(std::u16string(s));
  } catch (const std::bad_alloc&) {
    Report("script_replaceerror", u"out of memory " + GetLineState());
    // Out of memory, the text comes back unchanged.
    return std::u16string(s);
  }
}

// ============================================================== saves

// record := TSRSaveData(77) TempBuf FFilename FLabelName FExceptText
//           FNoWordLineText int32 count { SerchWord ReplaceWord int32 type }
// Strings are UTF-16 string records.
bool TKelReader::SaveToStream(TMemoryStream* ss) {
  // A null stream counts as success and nothing is written.
  if (!ss) return true;
  FLabelName = GetLabel();
  FData.FormatVersion = TSRSaveData::CurrentVersion;
  FData.RelLine = GetRelLine();
  FData.RelPos = FAbsPos;

  // A record holds at most MaxStringRecordLength units; a longer text would
  // be cut, so the whole save is refused before anything is written.
  struct TField {
    const char16_t* What;
    const std::u16string* Text;
  };
  // The current line is saved from FTempBuf, so a line read in place is copied there first.
  OwnLine();
  std::vector<TField> fields = {{u"current line", &FTempBuf},      {u"file name", &FFilename},
                                {u"label", &FLabelName},           {u"text-line prefix", &FExceptText},
                                {u"empty-line text", &FNoWordLineText}};
  for (const TRule& rule : FRepList) {
    fields.push_back({u"replacement search word", &rule.Data.SerchWord});
    fields.push_back({u"replacement text", &rule.Data.ReplaceWord});
  }
  for (const TField& f : fields) {
    // Every text is checked before the first byte is written, so a refusal leaves the stream as it
    // was.
    if (f.Text->size() > MaxStringRecordLength) {
      Report("script_savestringtoolong", std::u16string(f.What) + u": " + IntToU16(int64_t(f.Text->size())) +
                                             u" characters, at most " + IntToU16(int64_t(MaxStringRecordLength)) +
                                             u" (in:" + GetLineState() + u")");
      return false;
    }
  }

  TBinaryWriter w(*ss);
  w.I32(FData.FormatVersion);
  w.I32(FData.RelLine);
  w.I32(FData.RelPos);
  w.U8(FData.ReplaceEnable);
  const uint8_t zeros[TSRSaveData::ReservedSize] = {};
  w.Bytes(zeros, sizeof zeros);
  // The first five fields are the fixed texts, in the record's order; the rules follow their
  // count.
  for (size_t i = 0; i < 5; ++i) SaveString(w, *fields[i].Text);
  w.I32(int32_t(FRepList.size()));
  for (const TRule& rule : FRepList) {
    SaveString(w, rule.Data.SerchWord);
    SaveString(w, rule.Data.ReplaceWord);
    w.I32(rule.Data.Type);
  }
  return true;
}

// record: as SaveToStream writes it; every count is checked against the
// bytes left, and the reader changes only once the whole record was read.
bool TKelReader::LoadFromStream(TMemoryStream* ss) {
  if (!ss) return true;
  TBinaryReader r(ss->View());
  if (!r.Seek(ss->Position())) return false;
  // On failure the stream is moved to its end and the reader keeps its state.
  const auto fail = [&] {
    ss->Seek(std::max(ss->Position(), ss->Size()));
    return false;
  };

  TSRSaveData data;
  data.FormatVersion = r.I32();
  data.RelLine = r.I32();
  data.RelPos = r.I32();
  data.ReplaceEnable = r.U8();
  r.Skip(TSRSaveData::ReservedSize);
  // A record of an older format is refused.
  if (!r.Ok() || data.FormatVersion < TSRSaveData::CurrentVersion) return fail();
  std::u16string tempBuf = LoadString(r);
  std::u16string filename = LoadString(r);
  std::u16string labelName = LoadString(r);
  std::u16string exceptText = LoadString(r);
  std::u16string noWordLineText = LoadString(r);
  const int32_t count = r.I32();
  // Each rule takes at least two empty records and its type: 8 bytes.
  if (!r.Ok() || count < 0 || size_t(count) > r.Remaining() / 8) return fail();
  std::vector<TRule> rules;
  rules.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    TRule rule;
    rule.Data.SerchWord = LoadString(r);
    rule.Data.ReplaceWord = LoadString(r);
    rule.Data.Type = r.I32();
    if (!r.Ok()) return fail();
    // Loaded rules are compiled by RuleExpression on first use.
    rules.push_back(std::move(rule));
  }
  // The stream moves past the record only once all of it has been read.
  ss->Seek(r.Position());

  FData = data;
  FTempBuf = std::move(tempBuf);
  FLine = FTempBuf;
  FLineInBuffer = false;
  FTempBufLength = int32_t(FTempBuf.size());
  FFilename = std::move(filename);
  // The serial changes before any reload, so serials remembered for the old state stop matching.
  FBufferSerial = NextBufferSerial();
  FLabelName = std::move(labelName);
  FExceptText = std::move(exceptText);
  FNoWordLineText = std::move(noWordLineText);
  // The saved rules replace the current ones, in their saved order.
  FRepList = std::move(rules);

  // Without a file name, the saved line stays current with no buffer behind it.
  if (FFilename.empty()) return true;
  const std::u16string saved = FTempBuf;
  // A failed reload or jump returns false after the saved fields have already replaced the
  // reader's own.
  if (!LoadScriptFile(FFilename, true)) return false;
  if (!GoPosition(FLabelName, data.RelLine, data.RelPos)) return false;
  // A line is prepared under the label current when it is entered; a label
  // line is entered under the label before it, which may be of the other
  // kind ("@@!" lines are not rewritten), and the file or the rules may
  // have changed since.  RelPos counts in the saved line, so that line
  // stays the current one.
  if (FLine != saved) {
    FTempBuf = saved;
    FLine = FTempBuf;
    FLineInBuffer = false;
    FTempBufLength = int32_t(FTempBuf.size());
  }
  return true;
}

}  // namespace kel
