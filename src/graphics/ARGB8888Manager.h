// TARGB8888Manager: the process-wide picture cache, so that a picture file
// shown again is not decoded again.
//
// A TCache of decoded pictures keyed by file ID (compared ignoring ASCII
// case).  A picture counts width x height x 4 bytes against the limit.  The
// one instance (Instance()) starts with limit 0, so until the settings give
// it a size a picture is kept only while someone holds it.
//
// Engine pictures, whose file name contains "$$$" (save thumbnails and the
// like, which change under the same name), never enter the cache: Load
// decodes them afresh every time and hands them to the caller, who owns
// them.  TLoadedPicture says which of the two a picture is; Release gives
// either back properly.
//
//   auto p = TARGB8888Manager::Instance().Load(&ss, size, id, name);
//   if (p) draw(*p.Picture);
//   TARGB8888Manager::Instance().Release(p);
//
// Main thread only, like every cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/Cache.h"
#include "graphics/ARGB8888.h"

namespace kel {

class TMultiCoreThreadManager;

// A picture from TARGB8888Manager::Load.
struct TLoadedPicture {
  // The picture; nullptr when there is none.
  TARGB8888* Picture = nullptr;
  // Set for an engine picture ("$$$"): the caller's own, Picture points to
  // it.  Empty for a cached picture, which is borrowed until Release.
  std::unique_ptr<TARGB8888> Owned;

  explicit operator bool() const { return Picture != nullptr; }
  bool Cached() const { return Picture && !Owned; }
};

class TARGB8888Manager : public TCache<TARGB8888> {
 public:
  // The process-wide instance, created on first use with limit 0.
  static TARGB8888Manager& Instance();

  // A picture for the file whose bytes are the size bytes of ss at its
  // position (the rest of ss when size is 0).
  //  - FileName containing "$$$": decoded by TARGB8888::LoadFromStream with
  //    FileName choosing the format, owned by the caller, never cached.
  //  - otherwise the cached picture of ID, or on a miss one decoded by the
  //    extension of ID as given (case-sensitive: ".bmp", ".jpg", ".png" (a
  //    PNG or a banded container), ".argb") and entered attached once.
  // No picture for another extension or data that does not decode;
  // ErrorText then says why.  In every case ss ends size bytes after where
  // it was (left where it was when size is 0).
  TLoadedPicture Load(TMemoryStream* ss, int64_t size, std::u16string_view ID, std::u16string_view FileName);
  // Gives back what Load gave: a cached picture is released (UnLoad), an
  // owned one freed.  p is empty afterwards.
  void Release(TLoadedPicture& p);

  // The worker pool decoding uses (nullptr: the calling thread only).
  void SetPool(TMultiCoreThreadManager* pool) { FPool = pool; }
  TMultiCoreThreadManager* Pool() const { return FPool; }
  // Why the last Load gave no picture.
  const std::string& ErrorText() const { return FErrorText; }

 protected:
  std::unique_ptr<TARGB8888> CreateFunction(TMemoryStream* ss, int64_t size, std::u16string_view ID) override;
  int64_t GetMemorySizeFunction(const TARGB8888& o) const override;

 private:
  // A picture decoded from size bytes of ss (see Load), filename choosing
  // the format; ss moved on.  nullptr, with FErrorText, when it fails.
  std::unique_ptr<TARGB8888> Decode(TMemoryStream* ss, int64_t size, std::u16string_view filename);

  TMultiCoreThreadManager* FPool = nullptr;
  std::string FErrorText;
};

}  // namespace kel
