/*
 * Counts the cores in this process's affinity mask, or else the hardware thread count, never below
 * 1; the default thread count is capped at kMaxCalculationThreads.
 */
#include "platform/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int DefaultCalculationThreads() { return std::clamp(AvailableCores(), 1, kMaxCalculationThreads); }
