// Script files through the runtime's file layer: loose files first, then
// the packs.  Loads count as names the game's scripts asked for, so the
// layer's letter-case warning applies to them.
#pragma once

#include "archive/FileLoader.h"
#include "script/ScriptFileSource.h"

namespace kel {

class TLoaderScriptFiles final : public IScriptFileSource {
 public:
  // loader is borrowed and must outlive this object.
  explicit TLoaderScriptFiles(TFileLoader& loader) : FLoader(loader) {}

  bool Exists(std::u16string_view name) override;
  std::optional<TBytes> Load(std::u16string_view name) override;

 private:
  TFileLoader& FLoader;
};

}  // namespace kel
