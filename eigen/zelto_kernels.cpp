// Choice of the instruction set of the solver's kernels.
#include <atomic>

#include "eigen/zelto_stages.h"

namespace {

// CPU feature detection is initialised before it is queried; the generic set is always supported.
bool Supported(ZeltoKernelSet set) {
  __builtin_cpu_init();
  switch (set) {
    case ZeltoKernelSet::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    case ZeltoKernelSet::kAvx2:
      return __builtin_cpu_supports("avx2");
    default:
      return true;
  }
}

// Sets are tried from widest to narrowest.
ZeltoKernelSet Fastest() {
  for (ZeltoKernelSet set : {ZeltoKernelSet::kAvx512, ZeltoKernelSet::kAvx2})
    if (Supported(set)) return set;
  return ZeltoKernelSet::kGeneric;
}

std::atomic<ZeltoKernelSet>& Active() {
  // Initialised once, on first use, to the fastest supported set.
  static std::atomic<ZeltoKernelSet> active{Fastest()};
  return active;
}

}  // namespace

ZeltoKernelSet ZeltoActiveKernels() { return Active().load(std::memory_order_relaxed); }

bool ZeltoUseKernels(ZeltoKernelSet set) {
  // An unsupported request leaves the active set unchanged.
  if (!Supported(set)) return false;
  Active().store(set, std::memory_order_relaxed);
  return true;
}
