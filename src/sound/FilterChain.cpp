/*
 * Turns a filter text into at most kMaxFilters filter objects, one per slot, and runs them in slot
 * order over each rendered block. SetFilterText strips blanks, splits the text into items at
 * backslashes and then walks all slots. For each slot it empties it, keeps the object with its
 * parameters applied again, or creates a new one. ApplyItem sets a filter's parameters from one
 * item's text. FFilterNames and FFilterItems hold each slot's name and item text, so a later text
 * can tell which slots changed. Process, SpeedFactor and Empty only read the slots that hold a
 * filter.
 */
#include "sound/FilterChain.h"

#include <vector>

#include "archive/TextUtil.h"
#include "sound/FilterBase.h"

namespace kel {

namespace {

// The no-break space counts as blank too, so text pasted with it still parses.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00A0'; }

// Splits at every `sep`; the views point into s.
std::vector<std::u16string_view> Split(std::u16string_view s, char16_t sep) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    if (at == std::u16string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// The text before the first comma, or the whole item when it has none; an empty item gives an
// empty name.
std::u16string_view ItemName(std::u16string_view item) { return item.substr(0, item.find(u',')); }

// Sets a filter from its item text: starting values, then every
// "name:value" after the item's name, then Apply.
void ApplyItem(TODFilterBase& filter, std::u16string_view item) {
  // fields[0] is the filter name, which is why the loop below starts at 1.
  filter.SetDefault();
  const auto fields = Split(item, u',');
  for (size_t i = 1; i < fields.size(); ++i) {
    const std::u16string_view field = fields[i];
    // An empty field, as from a doubled or trailing comma, is skipped rather than passed on as a
    // parameter with no name.
    if (field.empty()) continue;
    const size_t colon = field.find(u':');
    // A field with no colon still reaches the filter, as a name with an empty value.
    if (colon == std::u16string_view::npos) filter.SetParam(field, {});
    else filter.SetParam(field.substr(0, colon), field.substr(colon + 1));
  }
  filter.Apply();
  // The whole item text is kept on the filter object itself as well as in the chain's slot.
  filter.FPreParam = std::u16string(item);
}

}  // namespace

TODFilterChain::TODFilterChain() = default;
TODFilterChain::~TODFilterChain() = default;

bool TODFilterChain::SetFilterText(std::string_view utf8Text) { return SetFilterText(Utf8ToUtf16(utf8Text)); }

bool TODFilterChain::SetFilterText(std::u16string_view text) {
  // Stored as given, blanks included, so FilterText() returns exactly what the caller passed.
  FFilterString = std::u16string(text);
  FLastError.clear();
  std::u16string compact;
  compact.reserve(text.size());
  for (char16_t c : text)
    if (!IsBlank(c)) compact += c;

  std::vector<std::u16string_view> items;
  // Blank-only or empty text gives no items, so the loop below empties every slot.
  if (!compact.empty()) items = Split(compact, u'\\');
  bool ok = true;
  // Example: 18 items keep the first 16, the last two are dropped and the call returns false,
  // while the 16 slots are still built.
  if (items.size() > size_t(kMaxFilters)) {
    FLastError = "more than " + std::to_string(kMaxFilters) + " filters: the rest are ignored";
    items.resize(kMaxFilters);
    ok = false;
  }

  for (int i = 0; i < kMaxFilters; ++i) {
    // Slots past the last item get an empty view, so a shorter text empties the slots it no longer
    // reaches.
    const std::u16string_view item = size_t(i) < items.size() ? items[size_t(i)] : std::u16string_view{};
    const std::u16string_view name = ItemName(item);
    // An empty name comes from a missing item or from one that starts with a comma or is empty
    // ("a\\b" with a doubled backslash).
    if (name.empty()) {
      FFilterPlugins[i].reset();
      FFilterNames[i].clear();
      FFilterItems[i].clear();
      continue;
    }
    // Only the name is compared, so a slot whose kind stays the same keeps its object even when
    // every parameter changed.
    if (FFilterPlugins[i] && FFilterNames[i] == name) {
      // Same kind: keep its running state, apply the parameters again
      // when they changed.
      if (FFilterItems[i] != item) {
        ApplyItem(*FFilterPlugins[i], item);
        FFilterItems[i] = std::u16string(item);
      }
      continue;
    }
    // Replacing the pointer destroys the old filter and its running state; on failure the slot
    // ends up empty.
    FFilterPlugins[i] = CreateODFilter(name);
    if (!FFilterPlugins[i]) {
      FFilterNames[i].clear();
      FFilterItems[i].clear();
      // Several unknown names are reported together, joined by "; ".
      if (!FLastError.empty()) FLastError += "; ";
      FLastError += "unknown filter \"" + Utf16ToUtf8(name) + "\" in slot " + std::to_string(i + 1);
      ok = false;
      continue;
    }
    ApplyItem(*FFilterPlugins[i], item);
    FFilterNames[i] = std::u16string(name);
    FFilterItems[i] = std::u16string(item);
  }
  return ok;
}

void TODFilterChain::Clear() {
  FFilterString.clear();
  FLastError.clear();
  for (int i = 0; i < kMaxFilters; ++i) {
    FFilterPlugins[i].reset();
    FFilterNames[i].clear();
    FFilterItems[i].clear();
  }
}

void TODFilterChain::Process(int32_t* frames, int32_t count) {
  // A null buffer or a count of zero or less returns before any filter runs.
  if (frames == nullptr || count <= 0) return;
  TDenormalGuard guard;
  for (auto& filter : FFilterPlugins)
    if (filter) filter->Process(frames, count);
}

double TODFilterChain::SpeedFactor() const {
  double factor = 1.0;
  for (const auto& filter : FFilterPlugins)
    if (filter) {
      const double f = filter->SpeedFactor();
      // Factors of zero or less are left out. Example: factors 1.5 and 2 give 3, while 0 and 2
      // give 2.
      if (f > 0) factor *= f;
    }
  return factor;
}

bool TODFilterChain::Empty() const {
  for (const auto& filter : FFilterPlugins)
    if (filter) return false;
  return true;
}

TODFilterBase* TODFilterChain::Filter(int i) const {
  return i >= 0 && i < kMaxFilters ? FFilterPlugins[size_t(i)].get() : nullptr;
}

const std::u16string& TODFilterChain::FilterItem(int i) const {
  // A function-local static, so the returned reference stays valid after the call for any
  // out-of-range i.
  static const std::u16string empty;
  return i >= 0 && i < kMaxFilters ? FFilterItems[size_t(i)] : empty;
}

}  // namespace kel
