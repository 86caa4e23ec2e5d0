// TSSoundCallBack: a locked list of extra render callbacks that add their
// sound to the streamed mix before it is limited (movie sound tracks).
//
// Lock order: the player's lock is held when Render runs, then this list's,
// then whatever a callback takes; a callback must never call back into the
// player or the sound manager.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kel {

class TSSoundCallBack {
 public:
  // Adds 2 × frames 32-bit samples (stereo) of its own to mix.
  using Tcb_waverend = std::function<void(int32_t* mix, int32_t frames)>;

  // Returns an id for Delete (never 0).
  uint64_t Add(Tcb_waverend cb);
  // Once Delete returns, cb is not running and never runs again.
  void Delete(uint64_t id);
  void Render(int32_t* mix, int32_t frames);
  size_t Count();

 private:
  struct TEntry {
    uint64_t Id;
    Tcb_waverend Cb;
  };
  std::mutex FLock;
  std::vector<TEntry> FList;
  uint64_t FNextId = 1;
};

}  // namespace kel
