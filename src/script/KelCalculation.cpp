/*
 * Evaluates script expressions over three variable stores (the local frame chosen by index, the
 * global store and the system store), and declares, reads, writes and saves their variables.
 * Compile turns a text into a TCompiled: Tokenize splits it, Reduce orders the operators into
 * postfix by precedence class, CompileOperand makes each operand a literal or a TRef, and
 * FindIntegerForm marks forms that can run on a plain int stack. Calculation takes the compiled
 * form from the caller's slot or the FCompiled table, then Execute applies pending "++"/"--" steps
 * and runs either RunInteger or Run on the shared FStack. FDepth counts nested evaluations, since
 * index expressions call Calculation again; it limits nesting and decides when the table may be
 * emptied, and FGeneration makes slots filled before a clear stale. Every error goes through
 * Report, which reaches FErrorEvent only while FOnError is set.
 */
#include "script/KelCalculation.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "archive/StringHash.h"
#include "archive/TextSplit.h"
#include "archive/TextUtil.h"

namespace kel {
namespace {

// Characters that can begin an operator; at depth 0 any other character is operand text, and
// blanks are dropped.
bool IsOpChar(char16_t c) {
  switch (c) {
    case u'!': case u'%': case u'&': case u'*': case u'+': case u'-': case u'/':
    case u'<': case u'=': case u'>': case u'^': case u'|':
      return true;
    default:
      return false;
  }
}

// Operator code of a two-character operator, 0 when c d is none.
char16_t TwoCharCode(char16_t c, char16_t d) {
  // Pairs are tried before single characters, so "<=" never becomes "<" then "=". The codes only
  // serve as keys for OpClass, ApplyInt and Apply.
  if (c == u'=' && d == u'=') return u'0';
  if (c == u'!' && d == u'=') return u'1';
  if (c == u'<' && d == u'=') return u'4';
  if (c == u'>' && d == u'=') return u'5';
  if (c == u'<' && d == u'<') return u'2';
  if (c == u'>' && d == u'>') return u'3';
  if (c == u'&' && d == u'&') return u'6';
  if (c == u'|' && d == u'|') return u'7';
  return 0;
}

// "!" has no code, which is why Tokenize drops a lone "!". "=" gives 'h', the assignment that Run
// and RunInteger handle themselves rather than Apply.
char16_t OneCharCode(char16_t c) {
  switch (c) {
    case u'*': return u'a';
    case u'/': return u'b';
    case u'%': return u'c';
    case u'+': return u'8';
    case u'-': return u'9';
    case u'|': return u'd';
    case u'&': return u'e';
    case u'^': return u'f';
    case u'>': return u'i';
    case u'<': return u'j';
    case u'=': return u'h';
    default: return 0;
  }
}

// Precedence class of an operator code, 1 (tightest) to 7.
int OpClass(char16_t code) {
  // The class picks the Reduce pass in which an operator binds: in 1+2*3 the '*' (class 1) binds
  // before '+' (class 2). 'h' and any unknown code fall to 7, so "=" binds last.
  switch (code) {
    case u'a': case u'b': case u'c': return 1;
    case u'8': case u'9': return 2;
    case u'2': case u'3': return 3;
    case u'd': case u'e': case u'f': return 4;
    case u'0': case u'1': case u'i': case u'j': case u'4': case u'5': return 5;
    case u'6': case u'7': return 6;
    default: return 7;
  }
}

// Objects compare as text, like strings.
bool IsTextual(const TReturnValue& v) { return v.ValueType() == vtString || v.ValueType() == vtObject; }

// "+" and "&": integers give the integer result; two strings concatenate;
// otherwise the left operand keeps its type, with the integer result and
// both texts joined.
TReturnValue Join(const TReturnValue& l, const TReturnValue& r, uint32_t v) {
  // "+" of 2 and 3 gives Int 5, and "a"+"b" gives "ab" with no integer part.
  if (l.ValueType() == vtInteger && r.ValueType() == vtInteger) return TReturnValue::Int(int32_t(v));
  if (l.ValueType() == vtString && r.ValueType() == vtString) return TReturnValue::Str(l.StrValue() + r.StrValue());
  // Mixed pairs, such as a string with an integer or anything with an object, keep the left type
  // and carry both the wrapped integer result and the two StrValue texts joined.
  return TReturnValue::Both(l.ValueType(), int32_t(v), l.StrValue() + r.StrValue());
}

// -1, 0 or 1: texts ignoring ASCII case when the left operand is textual,
// signed integers otherwise.
int Compare(const TReturnValue& l, const TReturnValue& r) {
  // Only the left operand picks the mode: an integer on the left compares IntValue of both sides,
  // even if the right side is a string.
  if (IsTextual(l)) {
    // Lowering both sides first makes "ABC" and "abc" compare equal.
    const int c = LowerAscii(l.StrValue()).compare(LowerAscii(r.StrValue()));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Signed comparison, so -1 sorts below 0.
  return l.IntValue() < r.IntValue() ? -1 : l.IntValue() > r.IntValue() ? 1 : 0;
}

// A non-assignment operator on two integers, as Apply gives it for two
// integer values.
int32_t ApplyInt(char16_t code, int32_t li, int32_t ri) {
  // Unsigned copies make *, +, - and the shifts wrap modulo 2^32 rather than overflow as signed
  // values.
  const uint32_t a = uint32_t(li), b = uint32_t(ri);
  switch (code) {
    case u'a': return int32_t(a * b);
    case u'b':
      // Division by zero gives 0 instead of trapping.
      if (ri == 0) return 0;
      // INT32_MIN / -1 would overflow; the wrapped result is INT32_MIN itself.
      if (li == INT32_MIN && ri == -1) return INT32_MIN;
      return li / ri;
    case u'c':
      // A remainder by -1 is always 0, so returning it early also avoids the INT32_MIN % -1
      // overflow.
      if (ri == 0 || ri == -1) return 0;
      return li % ri;
    case u'8': return int32_t(a + b);
    case u'9': return int32_t(a - b);
    // Only the low five bits of the count are used, so a shift by 33 shifts by 1.
    case u'2': return int32_t(a << (b & 31));
    // The shift is logical: -8 >> 1 gives 0x7FFFFFFC, not -4.
    case u'3': return int32_t(a >> (b & 31));
    case u'd': return int32_t(a | b);
    case u'e': return int32_t(a & b);
    case u'f': return int32_t(a ^ b);
    // Plain integer comparisons; RunInteger only ever sees integers, so no text comparison is
    // needed here.
    case u'0': return li == ri;
    case u'1': return li != ri;
    case u'i': return li > ri;
    case u'j': return li < ri;
    case u'4': return li <= ri;
    case u'5': return li >= ri;
    // Gives 0 or 1, and both sides are already evaluated, so there is no short-circuit.
    case u'6': return li != 0 && ri != 0;
    case u'7': return li != 0 || ri != 0;
    default: return 0;
  }
}

// Applies a non-assignment operator to two resolved values.  Arithmetic
// wraps at 32 bits.
TReturnValue Apply(char16_t code, const TReturnValue& l, const TReturnValue& r) {
  // Every case reads IntValue of both sides; only "+", "&" and the comparisons look at the value
  // types.
  const int32_t li = l.IntValue(), ri = r.IntValue();
  const uint32_t a = uint32_t(li), b = uint32_t(ri);
  switch (code) {
    case u'a': return TReturnValue::Int(int32_t(a * b));
    case u'b':
      if (ri == 0) return TReturnValue::Int(0);
      if (li == INT32_MIN && ri == -1) return TReturnValue::Int(INT32_MIN);  // wraps like the other operators
      return TReturnValue::Int(li / ri);
    case u'c':
      if (ri == 0 || ri == -1) return TReturnValue::Int(0);
      return TReturnValue::Int(li % ri);
    // "+" and "&" both go through Join, so "&" of two strings concatenates just as "+" does.
    case u'8': return Join(l, r, a + b);
    case u'9': return TReturnValue::Int(int32_t(a - b));
    case u'2': return TReturnValue::Int(int32_t(a << (b & 31)));
    case u'3': return TReturnValue::Int(int32_t(a >> (b & 31)));
    case u'd': return TReturnValue::Int(int32_t(a | b));
    case u'e': return Join(l, r, a & b);
    case u'f': return TReturnValue::Int(int32_t(a ^ b));
    // Comparisons go through Compare, which is case-insensitive on text when the left side is a
    // string or an object.
    case u'0': return TReturnValue::Int(Compare(l, r) == 0);
    case u'1': return TReturnValue::Int(Compare(l, r) != 0);
    case u'i': return TReturnValue::Int(Compare(l, r) > 0);
    case u'j': return TReturnValue::Int(Compare(l, r) < 0);
    case u'4': return TReturnValue::Int(Compare(l, r) <= 0);
    case u'5': return TReturnValue::Int(Compare(l, r) >= 0);
    case u'6': return TReturnValue::Int(li != 0 && ri != 0);
    case u'7': return TReturnValue::Int(li != 0 || ri != 0);
    // 'h' reaches this point only if a caller passes it; Run deals with assignment before calling
    // Apply.
    default: return TReturnValue::Error();
  }
}

// A leading sign or "$" makes CompileOperand try a number; when ReadIntLiteral rejects the text it
// becomes a reference.
bool StartsLikeNumber(char16_t c) { return c == u'$' || c == u'+' || c == u'-' || (c >= u'0' && c <= u'9'); }

// Position of the bracket closing the one at open (quotes skipped), or npos.
size_t MatchingBracket(std::u16string_view s, size_t open) {
  // Round and square brackets share one depth counter, and the bracket at open raises it to 1.
  int32_t depth = 0;
  bool quote = false;
  for (size_t i = open; i < s.size(); ++i) {
    const char16_t c = s[i];
    // Brackets inside double quotes are skipped: in a["]"] the quoted "]" does not count and the
    // last one closes.
    if (c == u'"') quote = !quote;
    if (quote) continue;
    if (c == u'(' || c == u'[') ++depth;
    if (c == u')' || c == u']') {
      if (--depth == 0) return i;
    }
  }
  // npos when the brackets never balance, as in "a[1".
  return std::u16string_view::npos;
}

}  // namespace

TKelCalculation::TKelCalculation(TValueArrayEventSet events) : FEventSet(std::move(events)) {
  // Store errors go through Report, so FOnError silences them just as it silences this object's
  // own.
  FStoreError = [this](std::string_view key, const std::u16string& context) { Report(key, context); };
  // Each store keeps pointers to FEventSet and FStoreError, which are members of this object.
  FSystemValue = std::make_unique<TValue>(0, &FEventSet, &FStoreError);
  FGlobalValue = std::make_unique<TValue>(0, &FEventSet, &FStoreError);
  FLocalValueIndex = std::make_unique<TValueIndex>(&FEventSet, &FStoreError);
}

TKelCalculation::~TKelCalculation() {
  // Owned elements are destroyed through the event set, which must still exist.
  FLocalValueIndex.reset();
  // The resets run in the destructor body, before members are destroyed, so FEventSet and
  // FStoreError outlive every store that points at them.
  FGlobalValue.reset();
  FSystemValue.reset();
}

void TKelCalculation::Attach(TValue* s, TValue* g) {
  FAttachSystemValue = s;
  FAttachGlobalValue = g;
}

void TKelCalculation::Report(std::string_view key, const std::u16string& context) const {
  // Nothing is reported unless FOnError is set and a handler exists; QuietIndices clears FOnError
  // to silence ResolveIndices.
  if (FOnError && FErrorEvent) FErrorEvent(key, context);
}

void TKelCalculation::ReportStatus(TValueStatus s, const std::u16string& name) const {
  // vsOk reports nothing; vsOutOfRange and vsTooLarge share one message key.
  switch (s) {
    case vsOk: return;
    case vsNotFound: Report("script_calcundefine", name); return;
    case vsReadAuth: Report("script_calcreadautherror", name); return;
    case vsWriteAuth: Report("script_calcwriteautherror", name); return;
    case vsDeleteAuth: Report("script_calcdeleteautherror", name); return;
    case vsOutOfRange:
    case vsTooLarge: Report("script_calcoutofrangeerror", name); return;
    case vsWrongType: Report("script_diffobjecttypeerror", name); return;
  }
}

TValue* TKelCalculation::Find(std::u16string_view name, int32_t index, TKelValuePositionType* pos) {
  // Search order is the index's local frame, then global, then system, so a local name hides a
  // global or system one with the same name. Frame may return null, and then only global and
  // system are searched.
  if (TValue* local = FLocalValueIndex->Frame(index, false); local && local->Serch(name) >= 0) {
    if (pos) *pos = ptLocal;
    return local;
  }
  if (GlobalValue().Serch(name) >= 0) {
    if (pos) *pos = ptGlobal;
    return &GlobalValue();
  }
  if (SystemValue().Serch(name) >= 0) {
    if (pos) *pos = ptSystem;
    return &SystemValue();
  }
  if (pos) *pos = ptNone;
  return nullptr;
}

// ---------------------------------------------------------------- references

TValue* TKelCalculation::FindLower(std::u16string_view lower, int32_t hash, int32_t index, int32_t& position,
                                   TRef::TLookup& last) {
  // Same order as Find, but works on the lowercased name and its hash and remembers the result in
  // last.
  TValue* local = FLocalValueIndex->Frame(index, false);
  TValue& global = GlobalValue();
  TValue& system = SystemValue();
  // The remembered result is reused only while the same three stores are present and none of their
  // Version() values has changed; any change forces a new search.
  if (last.Local == local && last.Global == &global && last.System == &system &&
      (!local || last.LocalVersion == local->Version()) && last.GlobalVersion == global.Version() &&
      last.SystemVersion == system.Version()) {
    position = last.Position;
    return last.Store;
  }
  TValue* store = nullptr;
  position = -1;
  // When no store has the name, store stays null and position holds the system store's negative
  // result.
  if (local && (position = local->SerchLower(lower, hash)) >= 0) {
    store = local;
  } else if ((position = global.SerchLower(lower, hash)) >= 0) {
    store = &global;
  } else if ((position = system.SerchLower(lower, hash)) >= 0) {
    store = &system;
  }
  // A failed search is remembered too, so repeated lookups of an unknown name stay cheap until a
  // version changes.
  last = TRef::TLookup{local, &global, &system, local ? local->Version() : 0, global.Version(), system.Version(),
                       store, position};
  return store;
}

// reference := [ "+" | "-" | "^" ] name [ "[" inside "]" ]
// inside    := index { "," index }      (more than two characters; at most
//                                        four indices, the last is n[0])
//            | number | variable        (one or two characters)
// name ends at the first "(", "[" or double quote.
void TKelCalculation::CompileRef(std::u16string_view text, TRef& ref) {
  ref = TRef{};
  // Text keeps the full text, sign included; SetRef, GetRef and IncRef report it when a name is
  // not found.
  ref.Text = text;
  // "-x" reads x negated and "^x" reads it complemented (see GetRef); "+" is removed and has no
  // effect.
  if (!text.empty() && (text[0] == u'+' || text[0] == u'-' || text[0] == u'^')) {
    ref.MathChar = text[0];
    text.remove_prefix(1);
  }
  ref.Body = text;
  // Indices are looked for only when the text ends in "]", so "a[1]b" is taken whole as a name.
  if (text.empty() || text.back() != u']') {
    ref.Name = text;
  } else {
    // The name stops at the first "(", "[" or quote.
    ref.Name = text.substr(0, text.find_first_of(u"([\""));
    const size_t open = text.find(u'[');
    const size_t close = open == std::u16string_view::npos ? open : MatchingBracket(text, open);
    if (close == std::u16string_view::npos) {
      ref.IndexKind = TRef::ikUnclosed;
    } else {
      // For "a[2,3]" inside is "2,3".
      const std::u16string_view inside = text.substr(open + 1, close - open - 1);
      ref.Inside = inside;
      // Only insides longer than two characters are split into expressions, so "a[12]" is ikConst
      // while "a[123]" is a list holding one expression.
      if (inside.size() > 2) {
        ref.Indices = SplitText(u",", inside);
        // More than four indices is kept as ikTooMany and reported as a syntax error when
        // resolved.
        ref.IndexKind = ref.Indices.size() > 4 ? TRef::ikTooMany : TRef::ikExpressions;
      } else if (!inside.empty()) {
        if (inside[0] == u'$' || (inside[0] >= u'0' && inside[0] <= u'9')) {
          // "$" marks a hexadecimal constant, and text that does not parse becomes ikBadNumber.
          ref.IndexKind = ReadIntLiteral(inside, ref.Const[0]) ? TRef::ikConst : TRef::ikBadNumber;
        } else {
          // Any other one- or two-character inside, such as "i", is a variable name, looked up
          // lowercased by its hash.
          ref.IndexKind = TRef::ikVariable;
          ref.InsideLower = LowerAscii(inside);
          ref.InsideHash = StringHash(ref.InsideLower);
        }
      }
    }
  }
  // Names match case-insensitively through this lowercase form and its hash.
  ref.Lower = LowerAscii(ref.Name);
  ref.Hash = StringHash(ref.Lower);
}

bool TKelCalculation::ResolveIndices(const TRef& ref, int32_t index, TValueDims& n) {
  // n starts at zero, so dimensions that are not given stay 0.
  n = {0, 0, 0, 0};
  switch (ref.IndexKind) {
    case TRef::ikNone:
      return true;
    case TRef::ikConst:
      n = ref.Const;
      return true;
    case TRef::ikUnclosed:
      // Errors are reported here, and callers just give up.
      Report("script_calcsyntaxerror", ref.Body);
      return false;
    case TRef::ikTooMany:
    case TRef::ikBadNumber:
      Report("script_calcsyntaxerror", ref.Inside);
      return false;
    case TRef::ikVariable: {
      int32_t p = -1;
      // InsideLast keeps the lookup cache inside the TRef, so repeated uses skip the search while
      // no store version changes.
      TValue* store = FindLower(ref.InsideLower, ref.InsideHash, index, p, ref.InsideLast);
      TReturnValue v;
      if (!store || store->GetValueAt(p, {0, 0, 0, 0}, false, v) != vsOk) {
        Report("script_calcsyntaxerror", ref.Inside);
        return false;
      }
      // Only IntValue of the index variable is used, whatever its type.
      n[0] = v.IntValue();
      return true;
    }
    case TRef::ikExpressions:
      // IndexSlots holds one compiled-form slot per index expression in the TRef, so later runs
      // can skip the table lookup.
      if (ref.IndexSlots.size() != ref.Indices.size()) ref.IndexSlots.resize(ref.Indices.size());
      for (size_t k = 0; k < ref.Indices.size(); ++k) {
        const TReturnValue v = Calculation(ref.Indices[k], index, ref.IndexSlots[k]);
        if (v.IsError()) return false;  // reported by the nested evaluation
        // Indices are stored reversed: "a[1,2]" gives n = {2,1,0,0}, so the last one written is
        // n[0].
        n[ref.Indices.size() - 1 - k] = v.IntValue();
      }
      return true;
  }
  // Reached only for a kind not listed above.
  return false;
}

bool TKelCalculation::ParseValueAdr(std::u16string_view text, int32_t index, TValueAdr& adr) {
  // A new TRef is built on every call, so nothing is cached between calls.
  TRef ref;
  CompileRef(text, ref);
  adr = TValueAdr{};
  adr.name = ref.Name;
  adr.MathChar = ref.MathChar;
  return ResolveIndices(ref, index, adr.n);
}

// ---------------------------------------------------------------- parsing

// expression := operand { operator operand } [ operator ]
// operand    := { character at depth 0 other than operator characters and
//                 blanks | a bracketed or quoted part, kept whole }
//               with a leading "+", "-" or "^" where an operand is expected
// operator   := "==" | "!=" | "<=" | ">=" | "<<" | ">>" | "&&" | "||"
//             | "+" | "-" | "*" | "/" | "%" | "&" | "|" | "^" | "<" | ">" | "="
// "++" and "--" after an operand add 1 to or subtract 1 from it (before the
// expression runs, in the order met) and leave no token; a lone "!" is
// dropped.
TKelCalculation::TParse TKelCalculation::Tokenize(std::u16string_view text, std::vector<TToken>& out,
                                                  TIncList& incs) {
  // out is cleared but incs only grows, so every nested Reduce adds to one list.
  out.clear();
  int32_t depth = 0;
  bool quote = false;
  // expect is true where an operand may start, so "+", "-" or "^" there is a sign: "-1*-2" gives
  // the operands "-1" and "-2".
  bool expect = true;
  std::u16string cur;
  auto endOperand = [&] {
    if (!cur.empty()) out.push_back(TToken{false, 0, std::move(cur)});
    cur.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // An open quote raises depth, so operators and blanks inside a string stay in the operand.
    if (c == u'"') {
      quote = !quote;
      depth += quote ? 1 : -1;
      cur += c;
      expect = false;
      continue;
    }
    if (!quote && (c == u'(' || c == u'[')) {
      ++depth;
      cur += c;
      expect = false;
      continue;
    }
    if (!quote && (c == u')' || c == u']')) {
      // A closing bracket with no opener fails at once with Pair.
      if (--depth < 0) return TParse::Pair;
      cur += c;
      continue;
    }
    if (depth > 0) {
      // Inside brackets, blanks are dropped unless quoted; the bracketed text stays whole for
      // Reduce or for index resolution.
      if (quote || c > 32) cur += c;
      continue;
    }
    if (!IsOpChar(c)) {
      // Blanks and control characters at depth 0 separate nothing: "a b" becomes the single
      // operand "ab".
      if (c > 32) {
        cur += c;
        expect = false;
      }
      continue;
    }
    if (expect && (c == u'+' || c == u'-' || c == u'^')) {
      cur += c;
      expect = false;
      continue;
    }
    // d is 0 at the end of the text, which matches no pair.
    const char16_t d = i + 1 < text.size() ? text[i + 1] : 0;
    if (const char16_t code = TwoCharCode(c, d)) {
      endOperand();
      out.push_back(TToken{true, code, {}});
      expect = true;
      ++i;
      continue;
    }
    // The operand before "++"/"--" is recorded and still used: with i at 5, "i++ + 1" adds 1 to i
    // before the run and gives 7.
    if ((c == u'+' || c == u'-') && d == c) {
      if (!cur.empty()) {
        incs.emplace_back(cur, c == u'+' ? 1 : -1);
        endOperand();
      }
      // Skips the second character of the pair.
      ++i;
      continue;
    }
    if (const char16_t code = OneCharCode(c)) {
      endOperand();
      out.push_back(TToken{true, code, {}});
      expect = true;
    }
    // A lone "!" is dropped.
  }
  // Brackets still open, or a quote still open at the end, give Pair.
  if (depth != 0 || quote) return TParse::Pair;
  endOperand();
  return TParse::Ok;
}

// postfix := the tokens with every operator moved behind its two operands,
//            class by class (1 to 7), left to right within a class; an
//            operand "( expression )" becomes the postfix of expression.
TKelCalculation::TParse TKelCalculation::Reduce(std::u16string_view text, int32_t depth, TPostfix& out,
                                                TIncList& incs, int32_t& reached) {
  // reached records the deepest parenthesis level; Compile keeps it as Depth so that Compiled can
  // tell whether the form still fits MaxNesting at a deeper FDepth.
  reached = std::max(reached, depth);
  if (depth + FDepth > MaxNesting) return TParse::Deep;
  std::vector<TToken> tokens;
  if (TParse p = Tokenize(text, tokens, incs); p != TParse::Ok) return p;
  // A dangling last operator is dropped.
  if (!tokens.empty() && tokens.back().Op) tokens.pop_back();
  // Empty text, or text that was only one operator, is a syntax error.
  if (tokens.empty()) return TParse::Syntax;
  std::vector<TPostfix> operands;
  std::vector<char16_t> ops;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Operands and operators must alternate, starting with an operand.
    if (tokens[i].Op != (i % 2 == 1)) return TParse::Syntax;
    if (tokens[i].Op) {
      ops.push_back(tokens[i].Code);
      continue;
    }
    const std::u16string& t = tokens[i].Text;
    // A parenthesised operand is reduced recursively and its postfix put in place; "(1)x", whose
    // first bracket closes early, is a syntax error.
    if (t[0] == u'(') {
      if (MatchingBracket(t, 0) != t.size() - 1) return TParse::Syntax;
      TPostfix inner;
      if (TParse p = Reduce(std::u16string_view(t).substr(1, t.size() - 2), depth + 1, inner, incs, reached);
          p != TParse::Ok)
        return p;
      operands.push_back(std::move(inner));
    } else {
      operands.push_back(TPostfix{tokens[i]});
    }
  }
  // One pass per class; each pass rebuilds the lists so that long chains
  // stay linear.
  for (int cls = 1; cls <= 7 && !ops.empty(); ++cls) {
    std::vector<TPostfix> nextOperands;
    std::vector<char16_t> nextOps;
    nextOperands.reserve(operands.size());
    nextOperands.push_back(std::move(operands[0]));
    for (size_t i = 0; i < ops.size(); ++i) {
      if (OpClass(ops[i]) == cls) {
        TPostfix& left = nextOperands.back();
        // The right operand's postfix is appended to the left one, followed by the operator.
        for (auto& t : operands[i + 1]) left.push_back(std::move(t));
        left.push_back(TToken{true, ops[i], {}});
      } else {
        nextOps.push_back(ops[i]);
        nextOperands.push_back(std::move(operands[i + 1]));
      }
    }
    operands = std::move(nextOperands);
    ops = std::move(nextOps);
  }
  // Every code has a class from 1 to 7, so after the passes no operator is left and one operand
  // holds the whole postfix.
  out = std::move(operands[0]);
  return TParse::Ok;
}

// operand := '"' text '"' ...      a string (the text up to the matching quote)
//          | integer               decimal or "$" hexadecimal, optional sign
//          | reference             a variable element
void TKelCalculation::CompileOperand(std::u16string_view text, TOperand& op) {
  op = TOperand{};
  // An empty operand becomes an Error literal.
  if (text.empty()) {
    op.Literal = true;
    op.Value = TReturnValue::Error();
    return;
  }
  if (text[0] == u'"') {
    // A string runs to the next quote and anything after it is ignored, so "ab"cd gives "ab"; with
    // no closing quote it takes the rest of the text.
    const size_t close = text.find(u'"', 1);
    op.Literal = true;
    op.Value = TReturnValue::Str(
        std::u16string(text.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1)));
    return;
  }
  int32_t n = 0;
  // "-5" is a literal, while "-x" falls through to a reference with MathChar '-'.
  if (StartsLikeNumber(text[0]) && ReadIntLiteral(text, n)) {
    op.Literal = true;
    op.Value = TReturnValue::Int(n);
    return;
  }
  CompileRef(text, op.Ref);
}

std::unique_ptr<TKelCalculation::TCompiled> TKelCalculation::Compile(std::u16string_view text) {
  auto c = std::make_unique<TCompiled>();
  // One operand: no bracket or operator character before the last one.
  bool single = true;
  // Square brackets do not count and the last character is not checked, so "a[2]" is single while
  // "a[i+1]" is not.
  for (size_t i = 0; i + 1 < text.size() && single; ++i)
    single = !(text[i] == u'(' || text[i] == u')' || IsOpChar(text[i]));
  if (single) {
    c->Single = true;
    const std::u16string operand = TrimBlanks(text);
    // Blank text gives Single with no operands, which Execute turns into 0 with empty text.
    if (operand.empty()) return c;
    // A lone string that never closes its quote is a Pair error.
    if (operand[0] == u'"' && operand.find(u'"', 1) == std::u16string::npos) {
      c->Status = TParse::Pair;
      return c;
    }
    c->Operands.emplace_back();
    CompileOperand(operand, c->Operands.back());
    return c;
  }
  TPostfix postfix;
  TIncList incs;
  c->Status = Reduce(text, 0, postfix, incs, c->Depth);
  // Increments are compiled even when the parse failed; Execute still applies them before it
  // reports the status.
  for (auto& [name, delta] : incs) {
    c->Incs.emplace_back();
    CompileRef(name, c->Incs.back().first);
    c->Incs.back().second = delta;
  }
  if (c->Status != TParse::Ok) return c;
  c->Steps.reserve(postfix.size());
  for (const TToken& t : postfix) {
    if (t.Op) {
      // Operator steps carry Operand -1, and operand steps carry Code 0 and their index in
      // Operands.
      c->Steps.push_back(TStep{t.Code, -1});
      continue;
    }
    c->Operands.emplace_back();
    CompileOperand(t.Text, c->Operands.back());
    c->Steps.push_back(TStep{0, int32_t(c->Operands.size()) - 1});
  }
  FindIntegerForm(*c);
  return c;
}

// An expression can run on plain integers when its steps are well formed,
// every operand is an integer literal or a variable whose indices need no
// evaluation, and an assignment, if any, is its last step.
void TKelCalculation::FindIntegerForm(TCompiled& c) {
  // Simulates the run's stack: each entry is the operand index pushed, or -1 for a computed
  // result.
  std::vector<int32_t> origin;  // per stack entry: the operand pushed, -1 for results
  for (size_t i = 0; i < c.Steps.size(); ++i) {
    const TStep& step = c.Steps[i];
    if (step.Code == 0) {
      const TOperand& op = c.Operands[size_t(step.Operand)];
      // A non-integer literal, or a reference whose index texts could have side effects, leaves
      // the form general.
      if (op.Literal ? op.Value.ValueType() != vtInteger : !PlainIndices(op.Ref)) return;
      origin.push_back(step.Operand);
      // Keeps the stack within the fixed array RunInteger uses.
      if (origin.size() > MaxIntegerStack) return;
      continue;
    }
    // Fewer than two entries means the postfix is malformed; Run will find that and report it.
    if (origin.size() < 2) return;
    origin.pop_back();
    const int32_t left = origin.back();
    origin.back() = -1;
    // Assignment qualifies only as the last step with an unread variable on its left: "x=1+2"
    // qualifies, "(x=1)+2" does not.
    if (step.Code == u'h') {
      if (i + 1 != c.Steps.size() || left < 0 || c.Operands[size_t(left)].Literal) return;
      c.AssignTarget = left;
    }
  }
  // Well formed only when exactly one entry is left.
  c.Integer = origin.size() == 1;
}

bool TKelCalculation::PlainIndices(const TRef& ref) {
  switch (ref.IndexKind) {
    case TRef::ikNone:
    case TRef::ikConst:
    case TRef::ikVariable:
      return true;
    // Any "=" rules a text out, so an index like a[i==1] also leaves the form general.
    case TRef::ikExpressions:
      // Evaluated twice when the integer run gives up: only texts that
      // cannot assign or step a variable qualify.
      for (const std::u16string& t : ref.Indices)
        if (t.find_first_of(u"=\"") != std::u16string::npos || t.find(u"++") != std::u16string::npos ||
            t.find(u"--") != std::u16string::npos)
          return false;
      return true;
    // ikUnclosed, ikTooMany and ikBadNumber are left to the general run, which reports them.
    default:
      return false;
  }
}

bool TKelCalculation::QuietIndices(const TRef& ref, int32_t index, TValueDims& n) {
  switch (ref.IndexKind) {
    case TRef::ikNone:
      n = {0, 0, 0, 0};
      return true;
    case TRef::ikConst:
      n = ref.Const;
      return true;
    default:
      break;
  }
  // FOnError is put back afterwards, so the silence covers only this resolution.
  const bool errorMode = FOnError;
  FOnError = false;
  const bool ok = ResolveIndices(ref, index, n);
  FOnError = errorMode;
  return ok;
}

// Runs an integer-form expression.  False, with nothing changed, when a
// variable it reads is missing, unreadable or not an integer: the general
// run then does the work and reports what is wrong.
bool TKelCalculation::RunInteger(const TCompiled& c, int32_t index, TReturnValue& result) {
  // Its size is the bound FindIntegerForm checked.
  int32_t stack[MaxIntegerStack];
  size_t sp = 0;
  // The read counter is restored on giving up, so the general rerun counts each read only once.
  const int32_t reads = FGetValueFlag;
  for (const TStep& step : c.Steps) {
    if (step.Code == 0) {
      const TOperand& op = c.Operands[size_t(step.Operand)];
      if (step.Operand == c.AssignTarget) {
        // The assignment target pushes a placeholder that is never read, since 'h' is the last
        // step.
        stack[sp++] = 0;
      } else if (op.Literal) {
        stack[sp++] = op.Value.IntValue();
      } else {
        FGetValueFlag = (FGetValueFlag + 1) & 0xFFFF;
        TValueDims n;
        int32_t p = -1;
        TValue* store = nullptr;
        int32_t v = 0;
        // Giving up here changes nothing, because any assignment comes last and has not run yet.
        if (!QuietIndices(op.Ref, index, n) || !(store = FindRef(op.Ref, index, p)) || !store->GetIntAt(p, n, v)) {
          FGetValueFlag = reads;
          return false;
        }
        // Negating through unsigned wraps, so -INT32_MIN stays INT32_MIN.
        if (op.Ref.MathChar == u'-') v = int32_t(0u - uint32_t(v));
        else if (op.Ref.MathChar == u'^') v = ~v;
        stack[sp++] = v;
      }
      continue;
    }
    if (step.Code == u'h') {
      // An integer variable takes the value at once; anything else (a
      // string variable, an error to report) goes the general way.
      const TRef& target = c.Operands[size_t(c.AssignTarget)].Ref;
      TValueDims n;
      int32_t p = -1;
      TValue* store = nullptr;
      if (QuietIndices(target, index, n) && (store = FindRef(target, index, p)) && store->SetIntAt(p, n, stack[sp - 1])) {
        // Counts the write and sets LastSetValueFlag, as SetRef does.
        FSetValueFlag = (FSetValueFlag + 1) & 0xFFFF;
        LastSetValueFlag = true;
        result = TReturnValue::Int(1);
        return true;
      }
      // Returns true even when SetRef fails, since the write was tried and reported; Execute must
      // not run the expression again.
      const bool ok = SetRef(target, index, TReturnValue::Int(stack[sp - 1]), false);
      result = ok ? TReturnValue::Int(1) : TReturnValue::Error();
      return true;
    }
    // Pops the right operand into stack[sp] and writes the result over the left one.
    --sp;
    stack[sp - 1] = ApplyInt(step.Code, stack[sp - 1], stack[sp]);
  }
  // FindIntegerForm ensured that exactly one entry is left.
  result = TReturnValue::Int(stack[0]);
  return true;
}

// The compiled form of text: from the table, or compiled now (and kept,
// unless its parse depends on how deep this evaluation is nested).
const TKelCalculation::TCompiled* TKelCalculation::Compiled(std::u16string_view text,
                                                             std::unique_ptr<TCompiled>& fresh) {
  // A table entry is used only if its parse depth plus the current depth fits MaxNesting;
  // otherwise it is compiled again and comes out Deep.
  if (auto it = FCompiled.find(text); it != FCompiled.end() && it->second->Depth + FDepth <= MaxNesting)
    return it->second.get();
  fresh = Compile(text);
  // A Deep status depends on FDepth, so it is returned unstored and owned by fresh.
  if (fresh->Status == TParse::Deep) return fresh.get();
  if (FCompiled.size() >= MaxCompiled) {
    // Outer evaluations may be running compiled forms of the table: only
    // an outermost one empties it.
    if (FDepth > 1) return fresh.get();
    FCompiled.clear();
    // The new generation makes every TCompiledSlot filled earlier stale.
    ++FGeneration;
  }
  TCompiled* c = fresh.get();
  // The table key is a copy of text that the table owns.
  FCompiled[std::u16string(text)] = std::move(fresh);
  return c;
}

// ---------------------------------------------------------------- running

TReturnValue TKelCalculation::ResolveOperand(const TOperand& op, int32_t index) {
  // A literal returns its stored value.
  if (op.Literal) return op.Value;
  // Each variable read bumps FGetValueFlag, which wraps at 0x10000.
  FGetValueFlag = (FGetValueFlag + 1) & 0xFFFF;
  return GetRef(op.Ref, index, false);
}

bool TKelCalculation::Run(const TCompiled& c, int32_t index, TReturnValue& result) {
  // base is where this run's part of the shared stack begins; nested runs, started by index
  // expressions, push above it.
  const size_t base = FStack.size();
  struct TStackGuard {
    std::vector<TSlot>& s;
    size_t base;
    // The guard trims the stack back to base on every exit, the early false returns included.
    ~TStackGuard() { s.resize(base); }
  } guard{FStack, base};
  // Popping an empty stack yields an error value.
  auto pop = [&](TSlot& slot) {
    if (FStack.size() <= base) {
      slot = TSlot{TReturnValue::Error(), -1};
      return;
    }
    slot = std::move(FStack.back());
    FStack.pop_back();
  };
  auto resolve = [&](TSlot& slot) {
    // Operands are pushed unread and read only when an operator takes them, so the left side of
    // "=" is never read; Operand -1 marks a slot already read.
    if (slot.Operand >= 0) {
      slot.Value = ResolveOperand(c.Operands[size_t(slot.Operand)], index);
      slot.Operand = -1;
    }
  };
  TSlot left, right;
  for (const TStep& step : c.Steps) {
    if (step.Code == 0) {
      FStack.push_back(TSlot{TReturnValue(), step.Operand});
      continue;
    }
    pop(right);
    pop(left);
    // The right operand is read before the left, so reads and index evaluations on the right
    // happen first.
    resolve(right);
    if (step.Code == u'h') {
      // Only a variable reference not yet read takes an assignment.
      if (left.Operand < 0 || c.Operands[size_t(left.Operand)].Literal) return false;
      if (right.Value.IsError()) {
        // An error on the right skips the write and leaves an Error result.
        FStack.push_back(TSlot{TReturnValue::Error(), -1});
        continue;
      }
      const bool ok = SetRef(c.Operands[size_t(left.Operand)].Ref, index, right.Value, false);
      // A successful assignment yields 1.
      FStack.push_back(TSlot{ok ? TReturnValue::Int(1) : TReturnValue::Error(), -1});
      continue;
    }
    resolve(left);
    // Any error operand yields Error without calling Apply.
    FStack.push_back(TSlot{left.Value.IsError() || right.Value.IsError() ? TReturnValue::Error()
                                                                          : Apply(step.Code, left.Value, right.Value),
                           -1});
  }
  // Anything other than exactly one result means malformed postfix, which Execute reports as a
  // syntax error.
  if (FStack.size() != base + 1) return false;
  // Resolving may evaluate index expressions, which use the stack above.
  TSlot last = std::move(FStack[base]);
  FStack.resize(base);
  // Reading after the trim lets nested evaluations start from the same base.
  resolve(last);
  result = std::move(last.Value);
  return true;
}

TReturnValue TKelCalculation::Execute(const TCompiled& c, std::u16string_view text, int32_t index) {
  // Increments run first, in the order they were met, even when the parse failed.
  for (const auto& [ref, delta] : c.Incs) IncRef(ref, index, delta);
  switch (c.Status) {
    case TParse::Ok:
      break;
    case TParse::Pair:
      Report("script_calcpairerror", std::u16string(text));
      return TReturnValue::Error();
    default:
      Report("script_calcsyntaxerror", std::u16string(text));
      return TReturnValue::Error();
  }
  if (c.Single) {
    // Empty single text gives 0 with empty text.
    if (c.Operands.empty()) return TReturnValue::IntWithText(0, u"");
    return ResolveOperand(c.Operands[0], index);  // an unknown name reports script_calcundefine
  }
  TReturnValue result;
  // Only an outermost evaluation tries the integer run: one that gives up
  // is done again the general way, and nested ones doing so in turn would
  // repeat work at every level.
  if (c.Integer && FDepth == 1 && RunInteger(c, index, result)) {
    // RunInteger gives Error only when its SetRef fallback fails.
    if (result.IsError()) Report("script_calconerror", std::u16string(text));
    return result;
  }
  if (!Run(c, index, result)) {
    Report("script_calcsyntaxerror", std::u16string(text));
    return TReturnValue::Error();
  }
  if (result.IsError()) Report("script_calconerror", std::u16string(text));
  return result;
}

TReturnValue TKelCalculation::Calculation(std::u16string_view text, int32_t index) {
  // An empty slot sends the lookup through the table.
  TCompiledSlot slot;  // found in the table by its text
  return Calculation(text, index, slot);
}

TReturnValue TKelCalculation::Calculation(std::u16string_view text, int32_t index, TCompiledSlot& slot) {
  const auto* known = static_cast<const TCompiled*>(slot.Compiled);
  // A slot's form is trusted only when it belongs to the current generation and still fits the
  // nesting limit; the +1 counts the depth guard raised below.
  if (!known || slot.Generation != FGeneration || text.empty() || FDepth >= MaxNesting ||
      known->Depth + FDepth + 1 > MaxNesting)
    known = nullptr;
  if (!known) {
    // Clearing at each outermost evaluation makes LastSetValueFlag tell whether that evaluation,
    // nested ones included, wrote a variable.
    if (FDepth == 0) LastSetValueFlag = false;
    if (text.empty()) return TReturnValue::IntWithText(0, u"");
    // Text that is too long, or nesting already at its limit, is reported without compiling.
    if (text.size() > MaxTextLength || FDepth >= MaxNesting) {
      Report("script_calcsyntaxerror", std::u16string(text));
      return TReturnValue::Error();
    }
  } else if (FDepth == 0) {
    LastSetValueFlag = false;
  }
  struct TDepthGuard {
    int32_t& d;
    explicit TDepthGuard(int32_t& x) : d(x) { ++d; }
    ~TDepthGuard() { --d; }
  } guard(FDepth);
  std::unique_ptr<TCompiled> fresh;
  if (!known) {
    known = Compiled(text, fresh);
    // Only a form the table owns goes into the slot; an unstored one is freed when this call
    // returns.
    if (!fresh) {
      slot.Compiled = known;
      slot.Generation = FGeneration;
    }
  }
  return Execute(*known, text, index);
}

// ---------------------------------------------------------------- variables

bool TKelCalculation::EntryValue(std::u16string_view vname, std::u16string_view cname, int32_t index,
                                 TScriptValueType t, TKelValuePositionType g, int32_t mode, bool CreateLock) {
  TValueAdr adr;
  if (!ParseValueAdr(vname, index, adr)) return false;
  // A declaration needs a bare name: "-x" or an empty name is a syntax error.
  if (adr.name.empty() || adr.MathChar) {
    Report("script_calcsyntaxerror", std::u16string(vname));
    return false;
  }
  // A name already visible in any store blocks the declaration, and false comes back with no
  // report.
  if (Find(adr.name, index)) return false;
  TValue* store = nullptr;
  switch (g) {
    case ptSystem: store = &SystemValue(); break;
    case ptGlobal: store = &GlobalValue(); break;
    // A local declaration asks Frame with true; a null frame is reported as out of range.
    case ptLocal: store = FLocalValueIndex->Frame(index, true); break;
    default: return false;
  }
  if (!store) {
    Report("script_calcoutofrangeerror", std::u16string(vname));
    return false;
  }
  TValueStatus status = vsOk;
  // The indices parsed from vname are given to Entry as the variable's dimensions.
  if (store->Entry(adr.name, cname, t, adr.n, mode, CreateLock, &status)) return true;
  ReportStatus(status, std::u16string(vname));
  return false;
}

bool TKelCalculation::DeleteValue(std::u16string_view vname, int32_t index, bool ForceMode) {
  TValueAdr adr;
  if (!ParseValueAdr(vname, index, adr)) return false;
  TValue* store = Find(adr.name, index);
  // A name found in no store is reported as script_calcundefine.
  const TValueStatus s = store ? store->Delete(adr.name, ForceMode) : vsNotFound;
  ReportStatus(s, std::u16string(vname));
  return s == vsOk;
}

bool TKelCalculation::InitValue(std::u16string_view vname, int32_t index, bool ForceMode) {
  TValueAdr adr;
  if (!ParseValueAdr(vname, index, adr)) return false;
  TValue* store = Find(adr.name, index);
  const TValueStatus s = store ? store->InitValue(adr.name, ForceMode) : vsNotFound;
  ReportStatus(s, std::u16string(vname));
  return s == vsOk;
}

TKelValuePositionType TKelCalculation::CheckValue(std::u16string_view vname, int32_t index) {
  TValueAdr adr;
  TKelValuePositionType pos = ptNone;
  // Returns ptNone when the name is found nowhere or vname does not parse.
  if (ParseValueAdr(vname, index, adr)) Find(adr.name, index, &pos);
  return pos;
}

bool TKelCalculation::SetRef(const TRef& ref, int32_t index, const TReturnValue& value, bool ForceMode) {
  // Every write attempt is counted, even one that fails.
  FSetValueFlag = (FSetValueFlag + 1) & 0xFFFF;
  TValueDims n;
  if (!ResolveIndices(ref, index, n)) return false;
  int32_t p = -1;
  TValue* store = FindRef(ref, index, p);
  const TValueStatus s = store ? store->SetValueAt(p, n, value, ForceMode) : vsNotFound;
  if (s != vsOk) {
    // Not found reports the full text, sign and indices included; other failures report only the
    // name.
    ReportStatus(s, s == vsNotFound ? ref.Text : ref.Name);
    return false;
  }
  LastSetValueFlag = true;
  return true;
}

bool TKelCalculation::SetValue(std::u16string_view vname, int32_t index, const TReturnValue& value, bool ForceMode) {
  TRef ref;
  CompileRef(vname, ref);
  return SetRef(ref, index, value, ForceMode);
}

bool TKelCalculation::SetValue(std::u16string_view vname, int32_t index, int32_t value, bool ForceMode) {
  return SetValue(vname, index, TReturnValue::Int(value), ForceMode);
}

bool TKelCalculation::SetValue(std::u16string_view vname, int32_t index, std::u16string_view value, bool ForceMode) {
  return SetValue(vname, index, TReturnValue::Str(std::u16string(value)), ForceMode);
}

TReturnValue TKelCalculation::GetRef(const TRef& ref, int32_t index, bool ForceMode) {
  TValueDims n;
  if (!ResolveIndices(ref, index, n)) return TReturnValue::Error();
  int32_t p = -1;
  TValue* store = FindRef(ref, index, p);
  TReturnValue v;
  const TValueStatus s = store ? store->GetValueAt(p, n, ForceMode, v) : vsNotFound;
  if (s != vsOk) {
    ReportStatus(s, s == vsNotFound ? ref.Text : ref.Name);
    return TReturnValue::Error();
  }
  // The sign applies only to integers: "-s" of a string variable returns the string unchanged.
  if (v.ValueType() == vtInteger) {
    if (ref.MathChar == u'-') return TReturnValue::Int(int32_t(0u - uint32_t(v.IntValue())));
    if (ref.MathChar == u'^') return TReturnValue::Int(~v.IntValue());
  }
  return v;
}

TReturnValue TKelCalculation::GetValue(std::u16string_view vname, int32_t index, bool ForceMode) {
  TRef ref;
  CompileRef(vname, ref);
  return GetRef(ref, index, ForceMode);
}

bool TKelCalculation::IncRef(const TRef& ref, int32_t index, int32_t n) {
  // Fixed indices allow a direct integer read and write; if either fails, for example on a string
  // value, the general path below resolves and reports.
  if (ref.IndexKind == TRef::ikNone || ref.IndexKind == TRef::ikConst) {
    // An integer variable read and written with its indices known.
    int32_t p = -1;
    TValue* store = FindRef(ref, index, p);
    const TValueDims& at = ref.IndexKind == TRef::ikConst ? ref.Const : TValueDims{0, 0, 0, 0};
    int32_t v = 0;
    // The step wraps at 32 bits.
    if (store && store->GetIntAt(p, at, v) && store->SetIntAt(p, at, int32_t(uint32_t(v) + uint32_t(n)))) return true;
  }
  TValueDims dims;
  if (!ResolveIndices(ref, index, dims)) return false;
  int32_t p = -1;
  TValue* store = FindRef(ref, index, p);
  TReturnValue v;
  TValueStatus s = store ? store->GetValueAt(p, dims, false, v) : vsNotFound;
  if (s == vsOk)
    s = store->SetValueAt(p, dims, TReturnValue::Int(int32_t(uint32_t(v.IntValue()) + uint32_t(n))), false);
  // ReportStatus is silent for vsOk.
  ReportStatus(s, s == vsNotFound ? ref.Text : ref.Name);
  return s == vsOk;
}

bool TKelCalculation::IncValue(std::u16string_view vname, int32_t index, int32_t n) {
  TRef ref;
  CompileRef(vname, ref);
  return IncRef(ref, index, n);
}

bool TKelCalculation::SetLengthValue(std::u16string_view vname, int32_t index, bool ForceMode) {
  TValueAdr adr;
  if (!ParseValueAdr(vname, index, adr)) return false;
  TValue* store = Find(adr.name, index);
  // The parsed indices give the new lengths.
  const TValueStatus s = store ? store->SetValueLength(adr.name, adr.n, ForceMode) : vsNotFound;
  ReportStatus(s, std::u16string(vname));
  return s == vsOk;
}

bool TKelCalculation::GetLengthValue(std::u16string_view vname, int32_t index, int32_t& a1, int32_t& a2, int32_t& a3,
                                     int32_t& a4) {
  TValueAdr adr;
  // d stays zero when parsing or the lookup fails, so all four outputs are 0 then.
  TValueDims d{0, 0, 0, 0};
  bool ok = ParseValueAdr(vname, index, adr);
  if (ok) {
    TValue* store = Find(adr.name, index);
    const TValueStatus s = store ? store->GetValueLength(adr.name, d) : vsNotFound;
    ReportStatus(s, std::u16string(vname));
    ok = s == vsOk;
  }
  a1 = d[0];
  a2 = d[1];
  a3 = d[2];
  a4 = d[3];
  return ok;
}

void TKelCalculation::LocalDeleteUpperIndex(int32_t index) { FLocalValueIndex->DeleteUpperIndex(index); }

// ---------------------------------------------------------------- saving

bool TKelCalculation::SaveToStream(TMemoryStream& ss) {
  // The whole block is built in memory first, so a failure writes nothing to ss.
  TMemoryStream block;
  TBinaryWriter w(block);
  // Header of tag, format and a reserved 0, the layout LoadFromStream reads back.
  w.Bytes(SaveTag, sizeof SaveTag);
  w.I32(SaveFormat);
  w.I32(0);
  std::u16string tooLong;
  // Only the global store and the local frames are saved, not the system store; tooLong receives
  // the text that could not be written.
  if (!GlobalValue().WriteStore(block, tooLong) || !FLocalValueIndex->WriteFrames(block, tooLong)) {
    Report("script_savestringtoolong", tooLong);
    return false;
  }
  ss.Write(block.Data().data(), block.Size());
  return true;
}

// format 1 := "CalVal" 0 0, int32 format, int32 0, store, frames
// format 0 := store, frames
bool TKelCalculation::LoadFromStream(TMemoryStream& ss) {
  TValueStreamReader r(ss);
  TBinaryReader& br = r.Reader();
  // The loaded globals join the active global store, which may be another
  // calculator's: they take that store's handlers.
  TValue& target = GlobalValue();
  // Loading goes into temporary stores built with the target's index, event set and error handler,
  // and they are swapped in only on success.
  TValue global(target.Index(), target.EventSet(), target.ErrorEvent());
  TValueIndex frames(&FEventSet, &FStoreError);
  bool ok = r.Ok();
  // With fewer than six bytes left no header is checked, and the data is read as format 0.
  if (ok && br.Remaining() >= 6) {
    const size_t start = br.Position();
    char tag[6];
    br.Bytes(tag, sizeof tag);
    if (std::memcmp(tag, SaveTag, sizeof tag) == 0) {
      br.Skip(2);  // padding
      const int32_t format = br.I32();
      br.I32();  // reserved
      // Formats 0 to SaveFormat are accepted; a newer format fails the load.
      ok = br.Ok() && format >= 0 && format <= SaveFormat;
    } else {
      br.Seek(start);  // format 0: the header is not there to consume
    }
  }
  ok = ok && global.ReadStore(r) && frames.ReadFrames(r);
  if (!ok) {
    // The context gives the reader position where loading stopped.
    Report("script_calcloaderror", u"(byte " + IntToU16(int64_t(r.Position())) + u")");
    // The live stores are untouched, since everything was read into temporaries.
    r.Rollback();
    return false;
  }
  r.Commit();
  // Old objects go before new ones are made: they usually share names.
  target.SwapData(global);
  FLocalValueIndex->SwapData(frames);
  // After the swaps the temporaries hold the old data; Init clears them before RestoreObjects
  // makes the new objects.
  global.Init();
  frames.Init();
  target.RestoreObjects();
  FLocalValueIndex->RestoreObjects();
  return true;
}

}  // namespace kel
