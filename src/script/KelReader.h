// TKelReader: the script source of one interpreter.
//
// It loads a script file together with the files it includes into one line
// buffer, indexes the labels, hands out one statement at a time, rewrites
// each line as it is entered (replacement rules, text-line and empty-line
// prefixes), reports every line entered to the read log, and saves and
// restores its position inside save data.
//
// Loading.  Each physical line is cleaned (ScriptSyntax.h), then trimmed to
// classify it: "@@@name" includes a file at that point, "@@@!name" does so
// unless the file was read already in this load, "@@..." is a label line
// (stored and registered), anything else is stored as it is.  Directive
// lines are not stored.  An include is looked for beside its includer
// first, then by its name alone.  A load builds a new buffer and replaces
// the old one only when it succeeded, so a failed load leaves the reader
// exactly as it was.
//
// Positions.  AbsLine is the buffer index of the current line, AbsPos the
// position in that line as prepared (after rules and prefixes).  Saves keep
// the position relative to the current label, so they survive edits to the
// lines above that label and to included files.
//
// Errors go to the error event as a message key and its context (the owner
// writes them to the error log behind "script file:"); every context names
// the script file and, where there is one, the 1-based line:
//   script_includenotfound   name(in:file line n)
//   script_includeself       name(in:file line n)
//   script_includeinfinity   name(in:file line n) plus the limit reached
//   script_filenotfound      file:name
//   script_filetoolarge      file:name plus the limit
//   script_fileloaderror     file:name (a load that failed)
//   script_labelduplicate    name(in:file line n) (the load still succeeds)
//   script_replaceerror      search word, reason and position
//   script_savestringtoolong what, its length and the position (nothing saved)
//
// Main thread only.  No exception leaves the reader.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/TextUtil.h"
#include "script/RegExp.h"
#include "script/ScriptFileSource.h"

namespace kel {

// One label line of the buffer.
struct TLabelData {
  std::u16string Name;      // trimmed label line, lower-cased ("@@top")
  uint32_t Hash = 0;        // StringHash of Name
  int32_t Line = 0;         // index of the label line in the buffer
  std::u16string Filename;  // lower-cased name of the file holding it, as opened
  int32_t FileLine = 0;     // 0-based line number in that file
  uint8_t State = 0;        // bit 0: engine-side label ("@@!...")
};

// One replacement rule.  Type: 0 plain text replaced everywhere; 1 prefix
// the line with ReplaceWord when the expression matches; 2 and 4 every
// match replaced; 3 the line split at the matches, each piece prefixed.
struct TReplaceData {
  std::u16string SerchWord;
  std::u16string ReplaceWord;
  int32_t Type = 0;
};

// The reader's part of save data: 77 bytes, little-endian.
struct TSRSaveData {
  static constexpr int32_t CurrentVersion = 10;
  static constexpr size_t ByteSize = 77;
  static constexpr size_t ReservedSize = 64;  // written as zero
  int32_t FormatVersion = 0;
  int32_t RelLine = 0;  // line relative to the current label
  int32_t RelPos = 0;   // AbsPos
  uint8_t ReplaceEnable = 0;  // rules apply only while this is 1
};

// The loaded text: stored lines back to back, and the labels.
struct TScriptBuffer {
  struct TSpan {
    uint32_t Start = 0;
    uint32_t Length = 0;
  };
  std::u16string Text;
  std::vector<TSpan> Lines;
  std::vector<TLabelData> Labels;
  // Lower-cased name -> index of its first label.
  std::unordered_map<std::u16string, int32_t, TTextHash, std::equal_to<>> LabelIndex;
  // Where the first statement of each line ends (-1: not read yet).
  std::vector<int32_t> FirstEnds;
};

class TKelReader {
 public:
  // Read log: key is the label's Filename + Name, line the count of lines
  // advanced since the label was entered.
  using TLineStepEvent = std::function<void(const std::u16string& key, int32_t line)>;
  using TErrorEvent = std::function<void(std::string_view key, const std::u16string& context)>;
  // A script file without a byte-order mark was read (it is decoded as
  // code page 932).
  using TNoBomEvent = std::function<void(const std::u16string& name)>;

  // Include directives nest at most this deep (the main file is level 1).
  static constexpr int32_t MaxIncludeNesting = 100;
  // Files read by one load, the main file and every include.
  static constexpr int32_t MaxFileReads = 4096;
  // Decoded text read by one load, in UTF-16 units.
  static constexpr size_t MaxLoadUnits = size_t(1) << 24;

  // files is borrowed; without a source nothing loads.
  explicit TKelReader(IScriptFileSource* files = nullptr);
  ~TKelReader();
  TKelReader(const TKelReader&) = delete;
  TKelReader& operator=(const TKelReader&) = delete;

  void SetFileSource(IScriptFileSource* files) { FFiles = files; }
  void SetOnLineStepEvent(TLineStepEvent e) { FOnLineStepEvent = std::move(e); }
  void SetErrorEvent(TErrorEvent e) { FOnError = std::move(e); }
  void SetNoBomEvent(TNoBomEvent e) { FOnNoBom = std::move(e); }

  // Empties the buffer, the position, the rules and both prefixes;
  // replacement is enabled again.  Events and the file source stay.
  void Init();

  // Loads and indexes filename.  Unless reLoad, the file already loaded
  // (same name ignoring case) succeeds at once.  A file that does not exist
  // fails without a message; any other failure is reported.  On success the
  // reader is loaded but not positioned.
  bool LoadScriptFile(std::u16string_view filename, bool reLoad);
  // Loads filename (always reading it again) unless it is "self", then goes
  // to label.  When the label is not in the new file nothing changes.
  bool Go(std::u16string_view filename, std::u16string_view label);
  // Goes to line (relative to label) at position pos of the prepared line.
  // False, with nothing changed, when the label does not exist or the line
  // is outside the buffer.
  bool GoPosition(std::u16string_view label, int32_t line, int32_t pos);

  // The next statement; empty at the end and for an empty line.  Unless
  // skipFlag, reading a label line makes that label current.
  std::u16string ReadFunction(bool skipFlag);
  // The same as a view into the current line, valid until the reader moves.
  std::u16string_view ReadFunctionView(bool skipFlag);
  // Back to where the last ReadFunction started, the file read again.
  void Previous();
  // Reads the file again and returns to the same label-relative position.
  bool Reload();
  // At the last line, past its end (also when nothing is loaded).
  bool IsEOF() const;
  // Whether the current line is read to its end and line next, the one
  // after it, would be read unchanged from the loaded text as the text
  // whole, a view of that line from an earlier read: its one statement.
  bool CanSkipTo(int32_t next, std::u16string_view whole) const;
  // Reads that line whole, as ReadFunction(true) would (only after
  // CanSkipTo answered true).
  void SkipPlainLine();

  // ------------------------------------------------------------ positions
  const std::u16string& GetFile() const { return FFilename; }
  std::u16string GetLabel() const;
  int32_t GetRelLine() const;
  int32_t GetRelPos() const { return FAbsPos; }
  // Index of the first label of that name (any case), or -1.
  int32_t GetLabelIndex(std::u16string_view name) const;
  std::u16string GetLabelFile(std::u16string_view name) const;
  int32_t GetRelToFileLine(std::u16string_view name) const;
  // The label of the loaded main file that holds its line fileLine, and the
  // line relative to it; empty and 0 when no label comes before it.
  void GetFileToRel(int32_t fileLine, std::u16string& rLabel, int32_t& rLine) const;
  // "file label(n行,p桁)" for the current position, or "EOF".
  std::u16string GetLineState() const;
  // The same for label, relative line and position; "EOF" when the label
  // does not exist.
  std::u16string GetLineState(std::u16string_view label, int32_t line, int32_t pos) const;

  // ------------------------------------------------------------ rules
  void InitReplace();
  // Replaces the rule whose search word equals sw ignoring case (keeping
  // its place), else adds one and sorts.  An expression that does not
  // compile is reported; the rule is kept and does nothing.
  bool AddReplace(std::u16string_view sw, std::u16string_view rw, int32_t t);
  bool DeleteReplace(std::u16string_view sw);
  void EnableReplace(bool b) { FData.ReplaceEnable = b ? 1 : 0; }
  bool ReplaceEnabled() const { return FData.ReplaceEnable == 1; }
  // Ascending ordinal order of the search words.
  void SortReplace();
  // s as a line is prepared: the rules (last to first), then an empty text
  // becomes the empty-line text and a text line gets the text-line prefix;
  // unlike the lines of "@@!" labels, s is rewritten whatever the current
  // label is.
  std::u16string ExcuteReplace(std::u16string_view s);
  int32_t ReplaceCount() const { return int32_t(FRepList.size()); }
  // Rule i, or nullptr when i is out of range.
  const TReplaceData* ReplaceItem(int32_t i) const;

  // Put in front of text lines (lines not starting with \, space, tab, / or @).
  void SetExceptText(std::u16string_view s) { FExceptText = s; }
  const std::u16string& ExceptText() const { return FExceptText; }
  // Replaces an empty line.
  void SetNoWordLineText(std::u16string_view s) { FNoWordLineText = s; }
  const std::u16string& NoWordLineText() const { return FNoWordLineText; }

  // ------------------------------------------------------------ saves
  // Writes the position record, the current line, file, label, both
  // prefixes and the rules.  A text too long for a string record refuses
  // the save: reported, nothing written, false.  No stream: nothing happens.
  bool SaveToStream(TMemoryStream* ss);
  // Reads what SaveToStream wrote, then loads the file and goes to the
  // saved position; the saved current line stays current, so the next
  // statement is the one that followed when the save was made.  A damaged
  // or older record changes nothing.  False when the record or the position
  // could not be restored.
  bool LoadFromStream(TMemoryStream* ss);

  // ------------------------------------------------------------ inspection
  int32_t LineCount() const { return int32_t(FBuffer.Lines.size()); }
  // Stored line i (cleaned, untrimmed); empty when out of range.
  std::u16string_view Line(int32_t i) const {
    if (i < 0 || i >= LineCount()) return {};
    const TScriptBuffer::TSpan& s = FBuffer.Lines[size_t(i)];
    return std::u16string_view(FBuffer.Text).substr(s.Start, s.Length);
  }
  int32_t LabelCount() const { return int32_t(FBuffer.Labels.size()); }
  const std::vector<TLabelData>& LabelData() const { return FBuffer.Labels; }
  int32_t LabelIndex() const { return FLabelIndex; }
  int32_t LabelLine() const { return FLabelLine; }
  int32_t AbsLine() const { return FAbsLine; }
  int32_t AbsPos() const { return FAbsPos; }
  int32_t PreAbsLine() const { return FPreAbsLine; }
  int32_t PreAbsPos() const { return FPreAbsPos; }
  const std::u16string& PreFilename() const { return FPreFilename; }
  // The current line as prepared.
  const std::u16string& TempBuf() const {
    OwnLine();
    return FTempBuf;
  }
  int32_t TempBufLength() const { return FTempBufLength; }
  // True while the current line is read straight from the loaded text:
  // views returned for it stay valid and unchanged until BufferSerial
  // changes.
  bool LineInBuffer() const { return FLineInBuffer; }
  // Changes whenever another text is loaded or the file name changes
  // (unique over all readers).
  uint64_t BufferSerial() const { return FBufferSerial; }
  const TSRSaveData& Data() const { return FData; }

 private:
  struct TRule {
    TReplaceData Data;
    std::unique_ptr<TRegExp> Expression;  // compiled on first use
    bool Broken = false;                  // does not compile (reported once)
  };
  struct TLoadContext;

  void Report(std::string_view key, const std::u16string& context) const;
  int32_t FindLabel(std::u16string_view name) const;
  static int32_t FindLabelIn(const TScriptBuffer& buffer, std::u16string_view name);
  bool InEngineLabel() const;

  // Builds the buffer of filename; nullopt (reported unless the file does
  // not exist) on failure.
  std::unique_ptr<TScriptBuffer> BuildBuffer(std::u16string_view filename);
  bool ReadOneFile(TLoadContext& ctx, const std::u16string& name, int32_t depth, const std::u16string& from);
  bool Include(TLoadContext& ctx, const std::u16string& name, bool once, const std::u16string& includer,
               int32_t includerLine, int32_t depth);
  void Commit(std::unique_ptr<TScriptBuffer> buffer, std::u16string_view filename);

  bool PrepareLine(int32_t a, int32_t p);
  // Makes FTempBuf hold the current line.
  void OwnLine() const;
  bool AdvanceLine();
  // Back to label-relative line rel at pos, or to the absolute line when
  // there was no label.
  bool Restore(const std::u16string& label, int32_t rel, int32_t pos, int32_t absLine);

  std::u16string PrepareText(std::u16string s);
  std::u16string ApplyRules(std::u16string s);
  TRegExp* RuleExpression(TRule& rule);
  void CompileRule(TRule& rule);

  IScriptFileSource* FFiles = nullptr;
  TLineStepEvent FOnLineStepEvent;
  TErrorEvent FOnError;
  TNoBomEvent FOnNoBom;

  TScriptBuffer FBuffer;
  int32_t FLabelIndex = -1;
  int32_t FLabelLine = 0;
  std::u16string FFilename;
  std::u16string FLabelName;
  std::u16string FExceptText;
  std::u16string FNoWordLineText;
  std::vector<TRule> FRepList;
  int32_t FAbsLine = -1;
  int32_t FAbsPos = 0;
  int32_t FPreAbsLine = 0;
  int32_t FPreAbsPos = 0;
  std::u16string FPreFilename;
  TSRSaveData FData;
  // The current line: a view of the buffer's line when it needed no
  // rewriting (the common case, copied only when asked for), else of
  // FTempBuf, which then holds the rewritten text.
  mutable std::u16string FTempBuf;
  mutable std::u16string_view FLine;
  mutable bool FLineInBuffer = false;
  // Labels found last, newest first (-1: none); names in the label table
  // are lower-cased, so an exact match is a match.
  mutable std::array<int32_t, 4> FRecentLabels{-1, -1, -1, -1};
  uint64_t FBufferSerial = 0;
  int32_t FTempBufLength = 0;
};

}  // namespace kel
