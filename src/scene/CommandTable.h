// The tables that map an object kind's command words to their handlers.
// Each kind lists its commands as {code, handler} in a constexpr array;
// the table is checked for codes given twice when compiled and searched by
// code at run time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace kel {

template <class Fn>
struct TCommandEntry {
  uint32_t Code;  // CommandCodeOf of the command word
  Fn Run;
};

// Two commands with one code would make one of them unreachable.
template <class Fn, size_t N>
constexpr bool UniqueCommandCodes(const TCommandEntry<Fn> (&entries)[N]) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j)
      if (entries[i].Code == entries[j].Code) return false;
  return true;
}

// The handler of code in entries, or null; a sorted copy is searched.
template <class Fn, size_t N>
class TCommandTable {
 public:
  explicit TCommandTable(const TCommandEntry<Fn> (&entries)[N]) : FSorted(std::begin(entries), std::end(entries)) {
    std::sort(FSorted.begin(), FSorted.end(), [](const auto& a, const auto& b) { return a.Code < b.Code; });
  }
  Fn Find(uint32_t code) const {
    const auto it = std::lower_bound(FSorted.begin(), FSorted.end(), code,
                                     [](const TCommandEntry<Fn>& e, uint32_t c) { return e.Code < c; });
    return it != FSorted.end() && it->Code == code ? it->Run : nullptr;
  }

 private:
  std::vector<TCommandEntry<Fn>> FSorted;
};

}  // namespace kel
