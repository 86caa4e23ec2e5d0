// TFileMemoryCache: the read cache of the pack file loader.
//
// Pack entries read by the runtime file loader (up to 4 MiB each) are offered
// to this cache and served from it while cached.  It behaves exactly like
// TMemoryStreamCache; the loader creates it with limit 0 and the system
// refresh raises the limit from the configured cache size.
#pragma once

#include "archive/MemoryStreamCache.h"

namespace kel {

class TFileMemoryCache : public TMemoryStreamCache {};

}  // namespace kel
