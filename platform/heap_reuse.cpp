#include "platform/heap_reuse.h"

#include <malloc.h>

namespace {

constexpr int kLargestHeapAllocation = 32 << 20;  // the largest the C library allows on 64 bits
constexpr int kKeptAtHeapTop = 64 << 20;

}  // namespace

void KeepFreedMemoryForReuse() {
  mallopt(M_MMAP_THRESHOLD, kLargestHeapAllocation);
  mallopt(M_TRIM_THRESHOLD, kKeptAtHeapTop);
}
