#include "platform/heap_reuse.h"

#include <malloc.h>
#include <sys/resource.h>

namespace {

constexpr int kLargestHeapAllocation = 32 << 20;  // the largest the C library allows on 64 bits
constexpr int kKeptAtHeapTop = 64 << 20;

bool AddressSpaceLimited() {
  struct rlimit limit {};
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

void KeepFreedMemoryForReuse() {
  mallopt(M_MMAP_THRESHOLD, kLargestHeapAllocation);
  mallopt(M_TRIM_THRESHOLD, kKeptAtHeapTop);
  // Every thread beyond the first would otherwise get a heap arena of its
  // own, each reserving 64 MB of address space (128 MB while it is made):
  // under a limit, that and not the data ran a table build out of room.
  if (AddressSpaceLimited()) mallopt(M_ARENA_MAX, 1);
}
