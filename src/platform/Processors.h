// The processors this process may run on, and binding a thread to one.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

namespace kel {

// The processor numbers of the process's affinity mask, in increasing
// order (at least one entry; at most 256).
std::vector<int32_t> AllowedProcessors();

// Restricts thread to processor cpu.  False when the system refuses.
bool BindThreadToProcessor(std::thread& thread, int32_t cpu);

}  // namespace kel
