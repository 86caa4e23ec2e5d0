/*
 * Resolves message keys through an optional lookup. Without a lookup, or when it returns empty
 * text, Text falls back to the key itself.
 */
#include "shell/Messages.h"

namespace kel {

std::u16string TMessages::Find(std::string_view key) const {
  return FLookup ? FLookup(key) : std::u16string();
}

std::u16string TMessages::Text(std::string_view key) const {
  std::u16string t = Find(key);
  if (!t.empty()) return t;
  // Each byte of the key becomes one UTF-16 unit; no UTF-8 decoding is done.
  return std::u16string(key.begin(), key.end());
}

std::u16string TMessages::TextWithPrefix(std::string_view prefix, std::string_view key) const {
  // An empty prefix skips the prefixed lookup entirely.
  if (!prefix.empty()) {
    std::string full = std::string(prefix) + std::string(key);
    std::u16string t = Find(full);
    if (!t.empty()) return t;
  }
  return Text(key);
}

}  // namespace kel
