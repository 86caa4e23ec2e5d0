// Texts of message keys as the shell shows them.
//
// Every user-visible error and question is a message key ("appexit",
// "filepack_initializeerror" ...).  Until a message table is loaded, a key
// stands for itself, so a failure is still named precisely.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kel {

class TMessages {
 public:
  using TLookup = std::function<std::u16string(std::string_view key)>;

  // The table's lookup; empty text from it means "no text for this key".
  void SetLookup(TLookup lookup) { FLookup = std::move(lookup); }

  // The text of key, or the key itself when there is no text.
  std::u16string Text(std::string_view key) const;
  // The text of key when the table has one, else empty.
  std::u16string Find(std::string_view key) const;
  // The text of prefix + key when that exists, else the text of key.
  std::u16string TextWithPrefix(std::string_view prefix, std::string_view key) const;

 private:
  TLookup FLookup;
};

}  // namespace kel
