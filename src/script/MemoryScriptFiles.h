// Script files held in memory, for tests, tools and the fuzzer.  Names
// compare as game names do (ASCII case and '\' versus '/' ignored).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "script/ScriptFileSource.h"

namespace kel {

class TMemoryScriptFiles final : public IScriptFileSource {
 public:
  // Adds or replaces a file.
  void Add(std::u16string_view name, TBytes bytes);
  void Add(std::u16string_view name, std::string_view bytes);
  void Remove(std::u16string_view name);
  void Clear() { FFiles.clear(); }

  bool Exists(std::u16string_view name) override;
  std::optional<TBytes> Load(std::u16string_view name) override;

  // How many loads were answered (found or not) since the start.
  int64_t LoadCount() const { return FLoadCount; }

 private:
  std::unordered_map<std::u16string, TBytes> FFiles;
  int64_t FLoadCount = 0;
};

}  // namespace kel
