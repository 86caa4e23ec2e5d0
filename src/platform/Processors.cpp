/*
 * Reads the process's CPU affinity mask into a list of processor numbers, and pins a std::thread
 * to a single processor through its pthread handle.
 */
#include "platform/Processors.h"

#include <pthread.h>
#include <sched.h>

namespace kel {

namespace {
constexpr int32_t kMaxProcessors = 256;
}  // namespace

std::vector<int32_t> AllowedProcessors() {
  std::vector<int32_t> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    // The loop stops at the kMaxProcessors cap, so even a very wide mask gives a bounded list.
    for (int32_t i = 0; i < CPU_SETSIZE && int32_t(cpus.size()) < kMaxProcessors; ++i)
      if (CPU_ISSET(i, &set)) cpus.push_back(i);
  }
  // When the affinity call fails or the mask is empty, processor 0 is returned, so callers always
  // get at least one entry.
  if (cpus.empty()) cpus.push_back(0);
  return cpus;
}

bool BindThreadToProcessor(std::thread& thread, int32_t cpu) {
  // A thread that is not joinable has no running thread to bind, and cpu must fit inside a
  // cpu_set_t.
  if (cpu < 0 || cpu >= CPU_SETSIZE || !thread.joinable()) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(thread.native_handle(), sizeof set, &set) == 0;
}

}  // namespace kel
