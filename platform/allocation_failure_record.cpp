#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "platform/allocation_failure.h"

namespace {

std::atomic<std::uint64_t> g_failedBytes{0};
std::atomic<std::uint64_t> g_inUseThen{0};

// The address space reserved now, read without allocating (the heap may be
// exhausted): the first field of /proc/self/statm, in pages.
std::uint64_t ReservedNow() noexcept {
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64];
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return 0;
  std::uint64_t pages = 0;
  for (ssize_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
  const long pageSize = sysconf(_SC_PAGESIZE);
  return pageSize > 0 ? pages * static_cast<std::uint64_t>(pageSize) : 0;
}

}  // namespace

void NoteAllocationFailure(std::uint64_t bytes) noexcept {
  g_inUseThen.store(ReservedNow());
  g_failedBytes.store(bytes);
}

AllocationFailure TakeAllocationFailure() {
  AllocationFailure failure;
  failure.bytes = g_failedBytes.exchange(0);
  failure.inUse = g_inUseThen.exchange(0);
  return failure;
}
