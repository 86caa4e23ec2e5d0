// TMemoryStreamCache: a TCache of raw byte contents (memory streams).
//
// The cached object is a copy of the source bytes, positioned at 0; it
// counts its size in bytes against the limit.
#pragma once

#include "archive/Cache.h"

namespace kel {

class TMemoryStreamCache : public TCache<TMemoryStream> {
 public:
  using TCache<TMemoryStream>::Load;
  // Loads the whole of ss (rewound to 0) under ID.
  TMemoryStream* Load(TMemoryStream* ss, std::u16string_view ID, std::u16string_view FileName);

 protected:
  // A copy of size bytes of ss from its position (fewer when the stream ends
  // first); ss advances past them.  Nothing without a stream.
  std::unique_ptr<TMemoryStream> CreateFunction(TMemoryStream* ss, int64_t size, std::u16string_view ID) override;
  int64_t GetMemorySizeFunction(const TMemoryStream& o) const override;
};

}  // namespace kel
