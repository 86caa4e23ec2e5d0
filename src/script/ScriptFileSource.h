// Where the reader takes script files from.  The runtime reads them through
// its file layer (TLoaderScriptFiles); tests, tools and the fuzzer feed them
// from memory (TMemoryScriptFiles).  Names are game names: '\' or '/'
// separated, any ASCII case.
#pragma once

#include <optional>
#include <string_view>

#include "archive/BinaryStream.h"

namespace kel {

class IScriptFileSource {
 public:
  virtual ~IScriptFileSource() = default;
  // True when a file of that name can be asked for.
  virtual bool Exists(std::u16string_view name) = 0;
  // The file's bytes, or nullopt when it is missing or cannot be read.
  virtual std::optional<TBytes> Load(std::u16string_view name) = 0;
};

}  // namespace kel
