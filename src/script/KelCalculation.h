// TKelCalculation: the expression evaluator of one interpreter and the
// owner of its variables.
//
// Variables live in three scopes: system (shared by both interpreters
// through Attach), global (one store per interpreter) and local (one store
// per routine depth, the frame index).  Lookups try the locals of the frame,
// then the active global store, then the active system store.
//
// Expressions are tokenized at bracket depth 0, reduced to postfix order in
// seven passes (one per precedence class, each left-associative), and run on
// a value stack.  Precedence from tightest: * / %; + -; << >>; | & ^ (one
// class); all comparisons; && ||; assignment "=".  Integer arithmetic wraps
// at 32 bits; division and remainder by 0 give 0.
//
// Errors go to the error event as a message key and the offending text while
// the error mode is on (the default):
//   script_calcundefine         undeclared variable (or unknown operand)
//   script_calcsyntaxerror      malformed expression or index, nesting too deep
//   script_calcpairerror        unbalanced quotes or brackets
//   script_calconerror          the expression evaluated to an error
//   script_calcreadautherror, script_calcwriteautherror,
//   script_calcdeleteautherror  permission bits
//   script_calcoutofrangeerror  element outside the array, array too large
//   script_calccreateobjecterror, script_calcfreeobjecterror  owned elements
//   script_calcloaderror        damaged saved variables (nothing loaded)
//   script_savestringtoolong    a text too long to be saved (nothing saved)
// A failed evaluation answers vtError (integer 0, empty text).  No exception
// leaves the evaluator.
//
// Saved form of the calculator (inside the interpreter's save data):
//   8 bytes "CalVal" and two zero bytes, int32 format (1), int32 0
//   the active global store (Value.h)
//   the local frames (ValueIndex.h)
// The system store is not part of it: it travels with the system data
// (SystemValue().SaveToStream / LoadFromStream).  Data that does not start
// with "CalVal" is format 0: the store and the frames without the header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/TextUtil.h"
#include "script/ReturnValue.h"
#include "script/Value.h"
#include "script/ValueIndex.h"

namespace kel {

enum TKelValuePositionType : uint8_t { ptNone = 0, ptSystem = 1, ptGlobal = 2, ptLocal = 3 };

// A parsed variable reference: name, four indices, and a leading "-", "^"
// or "+" (MathChar, 0 when none).
struct TValueAdr {
  std::u16string name;
  TValueDims n{0, 0, 0, 0};
  char16_t MathChar = 0;
};

class TKelCalculation {
 public:
  // Brackets and nested index expressions nest at most this deep.
  static constexpr int32_t MaxNesting = 64;
  // Longest expression text, in UTF-16 units.
  static constexpr size_t MaxTextLength = size_t(1) << 20;

  explicit TKelCalculation(TValueArrayEventSet events = {});
  ~TKelCalculation();
  TKelCalculation(const TKelCalculation&) = delete;
  TKelCalculation& operator=(const TKelCalculation&) = delete;

  void SetErrorEvent(TValueErrorEvent e) { FErrorEvent = std::move(e); }
  // While off, errors are not reported (results are the same).
  void SetErrorMode(bool b) { FOnError = b; }
  bool ErrorMode() const { return FOnError; }

  // Uses other stores as the active system and global stores (null: the
  // calculator's own).  Borrowed.
  void Attach(TValue* s, TValue* g);
  TValue& SystemValue() { return FAttachSystemValue ? *FAttachSystemValue : *FSystemValue; }
  TValue& GlobalValue() { return FAttachGlobalValue ? *FAttachGlobalValue : *FGlobalValue; }
  TValueIndex& LocalValueIndex() { return *FLocalValueIndex; }

  // Evaluates text with the locals of frame index.
  TReturnValue Calculation(std::u16string_view text, int32_t index);
  // Where a caller keeps what text compiled to, so that evaluating the same
  // text again skips the table lookup.  It stays valid until the table is
  // emptied (a new Generation).
  struct TCompiledSlot {
    const void* Compiled = nullptr;
    uint32_t Generation = 0;
  };
  TReturnValue Calculation(std::u16string_view text, int32_t index, TCompiledSlot& slot);

  // Declares vname (dimensions written like indices, "a[3,4]") of type t in
  // scope g (ptLocal: frame index).  False when the name exists in a scope
  // visible from the frame (silently), or the reference or shape is bad
  // (reported).
  bool EntryValue(std::u16string_view vname, std::u16string_view cname, int32_t index, TScriptValueType t,
                  TKelValuePositionType g, int32_t mode, bool CreateLock);
  bool DeleteValue(std::u16string_view vname, int32_t index, bool ForceMode = false);
  bool InitValue(std::u16string_view vname, int32_t index, bool ForceMode = false);
  // Scope the name is found in, ptNone when absent.
  TKelValuePositionType CheckValue(std::u16string_view vname, int32_t index);
  bool SetValue(std::u16string_view vname, int32_t index, const TReturnValue& value, bool ForceMode = false);
  bool SetValue(std::u16string_view vname, int32_t index, int32_t value, bool ForceMode = false);
  bool SetValue(std::u16string_view vname, int32_t index, std::u16string_view value, bool ForceMode = false);
  // The element's value, with a leading "-" or "^" applied to integers;
  // vtError (reported) when it cannot be read.
  TReturnValue GetValue(std::u16string_view vname, int32_t index, bool ForceMode = false);
  // Adds n to an integer element (wrapping); a string element gets the sum
  // of its integer reading.
  bool IncValue(std::u16string_view vname, int32_t index, int32_t n);
  // Resizes to the dimensions written in vname.
  bool SetLengthValue(std::u16string_view vname, int32_t index, bool ForceMode = false);
  bool GetLengthValue(std::u16string_view vname, int32_t index, int32_t& a1, int32_t& a2, int32_t& a3, int32_t& a4);
  // Leaving a routine: empties the frames above index.
  void LocalDeleteUpperIndex(int32_t index);

  // Writes the active global store and the local frames at the stream's
  // position.  False when a text does not fit a string record: reported
  // ("script_savestringtoolong" plus the variable), nothing written.
  bool SaveToStream(TMemoryStream& ss);
  // Replaces the active global store and the local frames with saved ones
  // (format 0 or 1).  The whole block is read before anything changes: a
  // damaged block is reported ("script_calcloaderror") and leaves the
  // variables, the objects and the stream's position as they were.  On
  // success the old owned objects are destroyed first, then the loaded ones
  // created and handed their data.
  bool LoadFromStream(TMemoryStream& ss);
  static constexpr char SaveTag[8] = {'C', 'a', 'l', 'V', 'a', 'l', 0, 0};
  static constexpr int32_t SaveFormat = 1;

  // Parses a variable reference, evaluating its index expressions.  False
  // (reported) on a malformed index.
  bool ParseValueAdr(std::u16string_view text, int32_t index, TValueAdr& adr);

  // Variable reads and writes, modulo 65536.
  int32_t GetValueFlag() const { return FGetValueFlag; }
  int32_t SetValueFlag() const { return FSetValueFlag; }
  // True when the last evaluation contained an assignment.
  bool LastSetValueFlag = false;

 private:
  struct TToken {
    bool Op = false;
    char16_t Code = 0;  // operator code
    std::u16string Text;  // operand text
  };
  using TPostfix = std::vector<TToken>;
  enum class TParse : uint8_t { Ok, Syntax, Pair, Deep };
  // "x++" and "x--" met while tokenizing: the reference and +1 or -1.
  using TIncList = std::vector<std::pair<std::u16string, int32_t>>;

  // A variable reference with everything that needs no evaluation worked
  // out once: the sign character, the name lower-cased with its hash, and
  // where the indices come from.
  struct TRef {
    enum TIndexKind : uint8_t { ikNone, ikConst, ikVariable, ikExpressions, ikUnclosed, ikTooMany, ikBadNumber };
    std::u16string Text;  // as written
    std::u16string Body;  // without the sign character
    char16_t MathChar = 0;
    std::u16string Name, Lower;
    int32_t Hash = 0;
    TIndexKind IndexKind = ikNone;
    TValueDims Const{0, 0, 0, 0};
    std::u16string Inside, InsideLower;  // the text between the brackets
    int32_t InsideHash = 0;
    std::vector<std::u16string> Indices;  // as written, first to last
    // Where the last lookup found the variable, valid while the three
    // stores it searched are the same objects at the same versions.
    struct TLookup {
      const TValue* Local = nullptr;
      const TValue* Global = nullptr;
      const TValue* System = nullptr;
      uint64_t LocalVersion = 0, GlobalVersion = 0, SystemVersion = 0;
      TValue* Store = nullptr;
      int32_t Position = -1;
    };
    mutable TLookup Last;
    mutable TLookup InsideLast;  // for an index variable
    mutable std::vector<TCompiledSlot> IndexSlots;  // for index expressions
  };
  // An operand of a compiled expression: a literal, resolved once, or a
  // variable reference, resolved at every run.
  struct TOperand {
    bool Literal = false;
    TReturnValue Value;
    TRef Ref;
  };
  // Step of a compiled postfix sequence: Code 0 pushes Operand, any other
  // code applies that operator.
  struct TStep {
    char16_t Code = 0;
    int32_t Operand = -1;
  };
  // What an expression text compiles to.  Running it first applies its
  // increments in the order tokenizing met them, then reports its parse
  // failure or runs its steps, exactly as evaluating the text afresh.
  struct TCompiled {
    TParse Status = TParse::Ok;
    bool Single = false;    // one operand (Operands[0]); none when empty
    int32_t Depth = 0;      // deepest bracket level the parse reached
    std::vector<std::pair<TRef, int32_t>> Incs;
    std::vector<TOperand> Operands;
    std::vector<TStep> Steps;
    bool Integer = false;       // runs on plain integers (RunInteger)
    int32_t AssignTarget = -1;  // the operand a last "=" assigns to
  };
  static constexpr size_t MaxIntegerStack = 64;
  // A stack slot: a value, or an operand not yet resolved.
  struct TSlot {
    TReturnValue Value;
    int32_t Operand = -1;
  };
  // Compiled expressions kept, by text; the table is emptied when full.
  static constexpr size_t MaxCompiled = 4096;

  void Report(std::string_view key, const std::u16string& context) const;
  // The store holding name as seen from frame index, and its scope.
  TValue* Find(std::u16string_view name, int32_t index, TKelValuePositionType* pos = nullptr);
  TValue* FindRef(const TRef& ref, int32_t index, int32_t& position) {
    return FindLower(ref.Lower, ref.Hash, index, position, ref.Last);
  }
  TValue* FindLower(std::u16string_view lower, int32_t hash, int32_t index, int32_t& position,
                    TRef::TLookup& last);
  void ReportStatus(TValueStatus s, const std::u16string& name) const;

  TParse Tokenize(std::u16string_view text, std::vector<TToken>& out, TIncList& incs);
  TParse Reduce(std::u16string_view text, int32_t depth, TPostfix& out, TIncList& incs, int32_t& reached);
  static void CompileRef(std::u16string_view text, TRef& ref);
  static void CompileOperand(std::u16string_view text, TOperand& op);
  std::unique_ptr<TCompiled> Compile(std::u16string_view text);
  const TCompiled* Compiled(std::u16string_view text, std::unique_ptr<TCompiled>& fresh);
  TReturnValue Execute(const TCompiled& c, std::u16string_view text, int32_t index);
  bool Run(const TCompiled& c, int32_t index, TReturnValue& result);
  void FindIntegerForm(TCompiled& c);
  bool RunInteger(const TCompiled& c, int32_t index, TReturnValue& result);
  // Indices of a reference the integer run may take: none, constant, a
  // variable, or expressions that only read.
  static bool PlainIndices(const TRef& ref);
  // The indices without reporting anything; false when they cannot be
  // worked out (the general run then reports why).
  bool QuietIndices(const TRef& ref, int32_t index, TValueDims& n);
  TReturnValue ResolveOperand(const TOperand& op, int32_t index);
  // Evaluates the indices of ref (reported when malformed).
  bool ResolveIndices(const TRef& ref, int32_t index, TValueDims& n);
  TReturnValue GetRef(const TRef& ref, int32_t index, bool ForceMode);
  bool SetRef(const TRef& ref, int32_t index, const TReturnValue& value, bool ForceMode);
  bool IncRef(const TRef& ref, int32_t index, int32_t n);

  bool FOnError = true;
  TValueErrorEvent FErrorEvent;
  TValueErrorEvent FStoreError;  // the stores' view of Report
  TValueArrayEventSet FEventSet;
  std::unique_ptr<TValue> FSystemValue;
  TValue* FAttachSystemValue = nullptr;
  std::unique_ptr<TValue> FGlobalValue;
  TValue* FAttachGlobalValue = nullptr;
  std::unique_ptr<TValueIndex> FLocalValueIndex;
  int32_t FGetValueFlag = 0;
  int32_t FSetValueFlag = 0;
  int32_t FDepth = 0;  // nested Calculation calls (index expressions)
  std::unordered_map<std::u16string, std::unique_ptr<TCompiled>, TTextHash, std::equal_to<>> FCompiled;
  std::vector<TSlot> FStack;  // shared by nested runs, each above the last
  uint32_t FGeneration = 1;   // changes whenever FCompiled is emptied
};

}  // namespace kel
