// TODFilterChain: the effect filters of one streamed sound, built from the
// channel's filter text and run on every rendering step.
//
// Filter text: filters separated by '\', each one a name followed by
// parameters, all separated by ','; a parameter is "name:value".  Tabs,
// spaces and no-break spaces are ignored everywhere.  Example:
//   reverb,delay:300,decay:40\mono,amount:50
// At most 16 filters are used; further items are ignored.  A name that is
// not a known filter kind leaves its slot empty (and is named in
// LastError()).  See FilterBase.h for the kinds and their parameters.
//
// Setting a new text keeps the running state of every slot whose filter
// name is unchanged: only its parameters are applied again, and only when
// its item text changed.  They are applied from the starting values, so a
// parameter left out of the new item returns to its starting value and the
// filter sounds the same as one built afresh from the text (as when a saved
// text is loaded).  A slot whose name changed gets a new filter.
//
// Threads: the chain has no lock of its own.  Its owner (the sound that
// renders it) calls SetFilterText, Process and SpeedFactor under its own
// lock; Process never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kel {

class TODFilterBase;

class TODFilterChain {
 public:
  static constexpr int kMaxFilters = 16;

  TODFilterChain();
  ~TODFilterChain();
  TODFilterChain(const TODFilterChain&) = delete;
  TODFilterChain& operator=(const TODFilterChain&) = delete;

  // Rebuilds the chain from a filter text (see above).  Returns false when
  // some item named no known filter kind (its slot stays empty) or items
  // beyond the 16th were dropped; LastError() says which.  The rest of the
  // chain is built either way.
  bool SetFilterText(std::u16string_view text);
  // UTF-8 form of the same (for tools and tests).
  bool SetFilterText(std::string_view utf8Text);
  // The last text given to SetFilterText, as given.
  const std::u16string& FilterText() const { return FFilterString; }

  // Empties every slot (the state of every filter is lost).
  void Clear();

  // Runs every filter in slot order, in place, on `count` interleaved
  // 32-bit stereo frames (frames[2k] left, frames[2k + 1] right).
  void Process(int32_t* frames, int32_t count);

  // How many times faster the decoder must read: the product of the speed
  // factors above 0 reported by the filters (1.0 when none reports one).
  double SpeedFactor() const;

  // True when no slot holds a filter.
  bool Empty() const;
  // The filter in slot i (nullptr when empty or i is out of range).
  TODFilterBase* Filter(int i) const;
  // The item text slot i was last set from ("" when empty).
  const std::u16string& FilterItem(int i) const;

  const std::string& LastError() const { return FLastError; }

 private:
  std::u16string FFilterString;
  std::array<std::unique_ptr<TODFilterBase>, kMaxFilters> FFilterPlugins;
  std::array<std::u16string, kMaxFilters> FFilterNames;  // filter name per slot
  std::array<std::u16string, kMaxFilters> FFilterItems;  // item text per slot
  std::string FLastError;
};

}  // namespace kel
