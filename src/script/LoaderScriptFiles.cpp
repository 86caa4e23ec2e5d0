#include "script/LoaderScriptFiles.h"

namespace kel {

// The existence test is quiet; the load that follows raises the warning once.
bool TLoaderScriptFiles::Exists(std::u16string_view name) { return FLoader.FileExists(name); }

std::optional<TBytes> TLoaderScriptFiles::Load(std::u16string_view name) {
  return FLoader.LoadFile(name, TFileRequest{.FromScript = true});
}

}  // namespace kel
