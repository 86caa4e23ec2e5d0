/*
 * Keeps callbacks with ids counting up from 1 under one mutex; Render holds that mutex while
 * calling each callback, so Delete waits for a running Render and then removes by id.
 */
#include "sound/SoundCallBack.h"

#include <algorithm>

namespace kel {

uint64_t TSSoundCallBack::Add(Tcb_waverend cb) {
  std::lock_guard<std::mutex> g(FLock);
  const uint64_t id = FNextId++;
  FList.push_back({id, std::move(cb)});
  return id;
}

void TSSoundCallBack::Delete(uint64_t id) {
  std::lock_guard<std::mutex> g(FLock);
  // An unknown id is ignored.
  std::erase_if(FList, [id](const TEntry& e) { return e.Id == id; });
}

void TSSoundCallBack::Render(int32_t* mix, int32_t frames) {
  std::lock_guard<std::mutex> g(FLock);
  for (TEntry& e : FList)
    if (e.Cb) e.Cb(mix, frames);
}

size_t TSSoundCallBack::Count() {
  std::lock_guard<std::mutex> g(FLock);
  return FList.size();
}

}  // namespace kel
