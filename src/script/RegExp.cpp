/*
 * Wraps one pattern compiled by the 16-bit PCRE2 library, with a match context carrying the limits
 * and match data sized for its groups, all owned by TImpl. Every search goes through Search with
 * PCRE2_NO_UTF_CHECK, so each subject is first passed through ValidUtf16. MatchAll and Split
 * collect results from EachMatch, which steps past empty matches, and Replace leaves the global
 * substitution to pcre2_substitute. Failures set the error text through Fail and return false, and
 * each public method catches bad_alloc.
 */
#include "script/RegExp.h"

// Must come before pcre2.h: it selects the 16-bit code unit, so PCRE2_SPTR and PCRE2_UCHAR hold
// the same units as char16_t.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <new>

#include "archive/TextUtil.h"

namespace kel {

namespace {

// PCRE2_UTF makes the pattern itself checked as UTF-16, so a pattern with an unpaired surrogate
// fails to compile, and PCRE2_UCP gives \d \w \s their Unicode meaning.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;
// OVERFLOW_LENGTH makes a too-small buffer report the length it needs, which Replace uses to grow
// once; unset and unknown groups substitute as empty text.
constexpr uint32_t kSubstituteOptions =
    PCRE2_NO_UTF_CHECK | PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_UNKNOWN_UNSET;

// PCRE2 wants a pointer even for an empty text.
const char16_t kEmpty[1] = {0};

PCRE2_SPTR Units(std::u16string_view s) {
  return reinterpret_cast<PCRE2_SPTR>(s.empty() ? kEmpty : s.data());
}

// Units taken by the character at offset: 2 for a surrogate pair, else 1.
size_t CharLength(std::u16string_view s, size_t offset) {
  if (offset + 1 < s.size() && s[offset] >= 0xD800 && s[offset] <= 0xDBFF && s[offset + 1] >= 0xDC00 &&
      s[offset + 1] <= 0xDFFF)
    return 2;
  return 1;
}

// PCRE2 is told never to check the subject (a check per search would make
// global operations quadratic), so every text handed to it must be valid
// UTF-16.  A text with unpaired surrogates is matched as a copy in which
// each of them is U+FFFD: one unit for one, so offsets stay the same.
std::u16string_view ValidUtf16(std::u16string_view s, std::u16string& scratch) {
  size_t i = 0;
  const size_t n = s.size();
  // A unit is lone when it is a high surrogate not followed by a low one, or a low surrogate not
  // preceded by a high one.
  const auto lone = [&](size_t k) {
    const char16_t c = s[k];
    if (c >= 0xD800 && c <= 0xDBFF) return !(k + 1 < n && s[k + 1] >= 0xDC00 && s[k + 1] <= 0xDFFF);
    if (c >= 0xDC00 && c <= 0xDFFF) return !(k > 0 && s[k - 1] >= 0xD800 && s[k - 1] <= 0xDBFF);
    return false;
  };
  while (i < n && !lone(i)) ++i;
  if (i == n) return s;
  // The loop goes on from the first lone unit, since the units before it were already checked; the
  // returned view points into scratch, so scratch must outlive its use.
  scratch.assign(s);
  for (; i < n; ++i)
    if (lone(i)) scratch[i] = u'\uFFFD';
  return scratch;
}

std::u16string ErrorMessage(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  if (n <= 0) return u"regular expression error " + IntToU16(code);
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(n));
}

}  // namespace

// Copying is deleted so each PCRE2 object is freed exactly once; the PCRE2 free functions ignore
// null, so a partly built TImpl can be destroyed.
struct TRegExp::TImpl {
  pcre2_code* Code = nullptr;
  pcre2_match_context* Context = nullptr;
  pcre2_match_data* Data = nullptr;
  uint32_t CaptureCount = 0;

  TImpl() = default;
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;
  ~TImpl() {
    pcre2_match_data_free(Data);
    pcre2_match_context_free(Context);
    pcre2_code_free(Code);
  }
};

TRegExp::TRegExp() = default;
TRegExp::~TRegExp() = default;

bool TRegExp::Compiled() const { return FImpl != nullptr; }

bool TRegExp::Fail(std::u16string text) {
  FErrorText = std::move(text);
  return false;
}

bool TRegExp::FailCode(int code) { return Fail(ErrorMessage(code)); }

bool TRegExp::Compile(std::u16string_view pattern) {
  try {
    // The old pattern is dropped first, so after any failure Compiled() is false.
    FImpl.reset();
    FErrorText.clear();
    FPattern = pattern;
    if (pattern.size() > MaxPatternLength) return Fail(u"pattern too long");

    auto impl = std::make_unique<TImpl>();
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (!cc) return Fail(u"out of memory");
    pcre2_set_max_pattern_length(cc, MaxPatternLength);
    int code = 0;
    PCRE2_SIZE offset = 0;
    impl->Code = pcre2_compile(Units(pattern), pattern.size(), kCompileOptions, &code, &offset, cc);
    pcre2_compile_context_free(cc);
    if (!impl->Code) return Fail(ErrorMessage(code) + u" at offset " + IntToU16(int64_t(offset)));

    impl->Context = pcre2_match_context_create(nullptr);
    // Created from the pattern, so its offset vector has room for group 0 and every capturing
    // group.
    impl->Data = pcre2_match_data_create_from_pattern(impl->Code, nullptr);
    if (!impl->Context || !impl->Data) return Fail(u"out of memory");
    pcre2_set_match_limit(impl->Context, MatchLimit);
    pcre2_set_depth_limit(impl->Context, DepthLimit);
    pcre2_set_heap_limit(impl->Context, HeapLimitKiB);
    pcre2_pattern_info(impl->Code, PCRE2_INFO_CAPTURECOUNT, &impl->CaptureCount);
    // Installed only after every step has succeeded; an early return destroys impl together with
    // its partial objects.
    FImpl = std::move(impl);
    return true;
  } catch (const std::bad_alloc&) {
    FImpl.reset();
    return Fail(u"out of memory");
  }
}

int TRegExp::Search(std::u16string_view subject, size_t offset, uint32_t options, size_t& s, size_t& e) {
  const int rc = pcre2_match(FImpl->Code, Units(subject), subject.size(), offset, options | PCRE2_NO_UTF_CHECK,
                             FImpl->Data, FImpl->Context);
  if (rc == PCRE2_ERROR_NOMATCH) return -1;
  if (rc < 0) {
    FailCode(rc);
    return -2;
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(FImpl->Data);
  s = ov[0];
  e = ov[1];
  // A match whose end comes before its start, or runs past the subject, is turned into a failure
  // so callers can always cut subject with s and e.
  if (e < s || e > subject.size()) {
    Fail(u"match ends before it starts");
    return -2;
  }
  return rc;
}

bool TRegExp::Match(std::u16string_view subject, bool& found, std::vector<std::u16string>* groups) {
  found = false;
  if (!FImpl) return Fail(u"no pattern compiled");
  try {
    std::u16string scratch;
    size_t s = 0, e = 0;
    // ValidUtf16 keeps the length, so offsets found in the checked text also hold for subject, and
    // group texts are cut from the original and keep any unpaired surrogate.
    const int rc = Search(ValidUtf16(subject, scratch), 0, 0, s, e);
    if (rc == -2) return false;
    if (rc == -1) return true;
    found = true;
    if (groups) {
      std::vector<std::u16string> g;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(FImpl->Data);
      for (uint32_t i = 0; i <= FImpl->CaptureCount; ++i) {
        // A group is set only when its index is below rc (PCRE2 returns the highest set group plus
        // one) and its offsets are in order and in range; e.g. a(b)?(c) on "ac" gives rc 3, with
        // group 1 unset and so empty.
        const bool set = int64_t(i) < rc && ov[2 * i] != PCRE2_UNSET && ov[2 * i] <= ov[2 * i + 1] &&
                         ov[2 * i + 1] <= subject.size();
        g.emplace_back(set ? subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]) : std::u16string_view());
      }
      *groups = std::move(g);
    }
    return true;
  } catch (const std::bad_alloc&) {
    found = false;
    return Fail(u"out of memory");
  }
}

bool TRegExp::EachMatch(std::u16string_view subject, const std::function<void(size_t, size_t)>& onMatch) {
  std::u16string scratch;
  const std::u16string_view valid = ValidUtf16(subject, scratch);
  size_t offset = 0;
  bool lastEmpty = false;
  for (;;) {
    // After an empty match, first look for a non-empty one at the same
    // place; only when there is none move on by one character.
    const uint32_t options = lastEmpty ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    size_t s = 0, e = 0;
    const int rc = Search(valid, offset, options, s, e);
    if (rc == -2) return false;
    if (rc == -1) {
      if (!lastEmpty || offset >= subject.size()) return true;
      // Steps over a whole surrogate pair so no search starts inside one. Example: x* on "ab"
      // matches empty at 0, the anchored retry fails, offset becomes 1, and the same happens
      // there, giving empty matches at 0, 1 and 2.
      offset += CharLength(subject, offset);
      lastEmpty = false;
      continue;
    }
    onMatch(s, e);
    offset = e;
    lastEmpty = s == e;
  }
}

bool TRegExp::MatchAll(std::u16string_view subject, std::vector<std::u16string>& matches) {
  if (!FImpl) return Fail(u"no pattern compiled");
  try {
    std::vector<std::u16string> found;
    if (!EachMatch(subject, [&](size_t s, size_t e) { found.emplace_back(subject.substr(s, e - s)); }))
      return false;
    matches = std::move(found);
    return true;
  } catch (const std::bad_alloc&) {
    return Fail(u"out of memory");
  }
}

bool TRegExp::Split(std::u16string_view subject, std::vector<std::u16string>& pieces) {
  if (!FImpl) return Fail(u"no pattern compiled");
  try {
    std::vector<std::u16string> out;
    if (subject.empty()) {
      pieces.clear();
      return true;
    }
    size_t pieceStart = 0;
    const bool ok = EachMatch(subject, [&](size_t s, size_t e) {
      // An empty match splits only strictly inside the subject and not at the start of the current
      // piece; e.g. x* on "ab": the matches at 0 and 2 are skipped, the one at 1 ends piece "a",
      // and "b" is added after the loop.
      if (s != e || (s != pieceStart && s != subject.size())) {
        out.emplace_back(subject.substr(pieceStart, s - pieceStart));
        pieceStart = e;
      }
    });
    if (!ok) return false;
    out.emplace_back(subject.substr(pieceStart));
    pieces = std::move(out);
    return true;
  } catch (const std::bad_alloc&) {
    return Fail(u"out of memory");
  }
}

bool TRegExp::Replace(std::u16string_view subject, std::u16string_view replacement, std::u16string& out) {
  if (!FImpl) return Fail(u"no pattern compiled");
  try {
    std::u16string subjectScratch, replacementScratch;
    subject = ValidUtf16(subject, subjectScratch);
    replacement = ValidUtf16(replacement, replacementScratch);
    // The length PCRE2 reports counts a terminating zero.
    const size_t limit = MaxResultLength + 1;
    std::u16string buffer(std::min(limit, 2 * subject.size() + replacement.size() + 16), u'\0');
    // The first call may fail with PCRE2_ERROR_NOMEMORY and, through OVERFLOW_LENGTH, leave the
    // needed length in length; the second call then gets a buffer of exactly that size.
    for (int attempt = 0; attempt < 2; ++attempt) {
      PCRE2_SIZE length = buffer.size();
      const int rc = pcre2_substitute(FImpl->Code, Units(subject), subject.size(), 0, kSubstituteOptions, FImpl->Data,
                                      FImpl->Context, Units(replacement), replacement.size(),
                                      reinterpret_cast<PCRE2_UCHAR*>(buffer.data()), &length);
      if (rc >= 0) {
        buffer.resize(length);
        out = std::move(buffer);
        return true;
      }
      if (rc != PCRE2_ERROR_NOMEMORY) return FailCode(rc);
      if (length > limit) return Fail(u"result longer than " + IntToU16(int64_t(MaxResultLength)) + u" characters");
      buffer.assign(length, u'\0');
    }
    return Fail(u"result does not fit");
  } catch (const std::bad_alloc&) {
    return Fail(u"out of memory");
  }
}

}  // namespace kel
