/*
 * Keeps script files in a map keyed by FileNameKey of the name, so Add, Remove, Exists and Load
 * agree on which spellings name the same file.
 */
#include "script/MemoryScriptFiles.h"

#include "script/ScriptSyntax.h"

namespace kel {

void TMemoryScriptFiles::Add(std::u16string_view name, TBytes bytes) { FFiles[FileNameKey(name)] = std::move(bytes); }

void TMemoryScriptFiles::Add(std::u16string_view name, std::string_view bytes) {
  Add(name, TBytes(bytes.begin(), bytes.end()));
}

void TMemoryScriptFiles::Remove(std::u16string_view name) { FFiles.erase(FileNameKey(name)); }

bool TMemoryScriptFiles::Exists(std::u16string_view name) { return FFiles.count(FileNameKey(name)) != 0; }

std::optional<TBytes> TMemoryScriptFiles::Load(std::u16string_view name) {
  // Counted before the lookup, so a miss counts too.
  ++FLoadCount;
  const auto it = FFiles.find(FileNameKey(name));
  if (it == FFiles.end()) return std::nullopt;
  return it->second;
}

}  // namespace kel
