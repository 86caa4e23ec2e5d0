/*
 * Caches copies of byte streams. Load rewinds the source and asks the base cache for its whole
 * size; CreateFunction copies that many bytes from the current position.
 */
#include "archive/MemoryStreamCache.h"

namespace kel {

TMemoryStream* TMemoryStreamCache::Load(TMemoryStream* ss, std::u16string_view ID, std::u16string_view FileName) {
  if (!ss) return Load(nullptr, 0, ID, FileName);
  ss->Seek(0);
  return Load(ss, int64_t(ss->Size()), ID, FileName);
}

std::unique_ptr<TMemoryStream> TMemoryStreamCache::CreateFunction(TMemoryStream* ss, int64_t size,
                                                                  std::u16string_view ID) {
  if (!ss) return nullptr;
  const size_t pos = ss->Position();
  const size_t avail = pos < ss->Size() ? ss->Size() - pos : 0;
  // size is clamped to the bytes left: size 10 at position 95 of 100 copies 5, and zero or
  // negative copies none.
  const size_t n = size <= 0 ? 0 : (uint64_t(size) < avail ? size_t(size) : avail);
  const uint8_t* begin = ss->Data().data() + (n ? pos : 0);
  auto o = std::make_unique<TMemoryStream>(TBytes(begin, begin + n));
  ss->Seek(pos + n);
  return o;
}

int64_t TMemoryStreamCache::GetMemorySizeFunction(const TMemoryStream& o) const { return int64_t(o.Size()); }

}  // namespace kel
