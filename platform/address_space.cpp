/*
 * Reads the process's address-space limit with getrlimit and its current size from
 * /proc/self/statm. From them it builds a thread cap for parallel regions and the texts of
 * out-of-memory messages. The two functions that explain a failed request read it through
 * TakeAllocationFailure. They fall back to the general advice when no request was kept or no limit
 * is set.
 */
#include "platform/address_space.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "platform/allocation_failure.h"

std::uint64_t AddressSpaceLimit() {
  struct rlimit limit {};
  // An unlimited soft limit, or a failed call, reads as no limit (0).
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

std::uint64_t AddressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  // The first field of statm is the total virtual size in pages.
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return read && pageSize > 0 ? pages * static_cast<std::uint64_t>(pageSize) : 0;
}

std::uint64_t ThreadStackBytes() {
  pthread_attr_t attributes;
  // Falls back to 8 MB when the default attributes or their stack size cannot be read.
  if (pthread_getattr_default_np(&attributes) != 0) return std::uint64_t(8) << 20;
  std::size_t size = 0;
  const bool known = pthread_attr_getstacksize(&attributes, &size) == 0;
  pthread_attr_destroy(&attributes);
  return known && size > 0 ? size : std::uint64_t(8) << 20;
}

int ThreadsWithinLimit(int threads) {
  if (threads <= 1) return 1;
  const std::uint64_t limit = AddressSpaceLimit();
  if (limit == 0) return threads;
  const std::uint64_t inUse = AddressSpaceInUse();
  // Example: limit 1024 MB, 900 MB in use: room = 1024 - 900 - 64 = 60 MB, and with 8 MB stacks
  // fit = 1 + 7 = 8. The 1 keeps at least one thread even with no room.
  const std::uint64_t room = limit > inUse + kRoomForWork ? limit - inUse - kRoomForWork : 0;
  const std::uint64_t fit = 1 + room / ThreadStackBytes();
  return fit < static_cast<std::uint64_t>(threads) ? static_cast<int>(fit) : threads;
}

std::string Megabytes(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = std::uint64_t(1) << 20;
  // Rounds up: one byte gives "1 MB", 0 gives "0 MB".
  return std::to_string(bytes / kMegabyte + (bytes % kMegabyte != 0 ? 1 : 0)) + " MB";
}

std::string AddressSpaceLimitText() {
  const std::uint64_t limit = AddressSpaceLimit();
  if (limit == 0) return std::string();
  return "the address space of this process is limited to " + Megabytes(limit) + " (ulimit -v) and " +
         Megabytes(AddressSpaceInUse()) + " of it are in use";
}

std::string OutOfMemoryText(const std::string& what, const std::string& need) {
  std::string text = "not enough memory for " + what + ": it needs " + need;
  if (const std::string limit = AddressSpaceLimitText(); !limit.empty()) text += ", and " + limit;
  return text;
}

std::string OutOfMemoryWayOut() {
  if (AddressSpaceLimit() != 0) return "Raise the limit (ulimit -v), or lift it, and start again.";
  return "Close other programs, or use a machine with more memory, and start again.";
}

namespace {

// Whole megabytes, rounded up, or kilobytes below one megabyte.
std::string MemorySize(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t(1) << 20)) return Megabytes(bytes);
  // Rounds up to whole kilobytes: 1536 bytes gives "2 KB".
  return std::to_string((bytes + 1023) / 1024) + " KB";
}

}  // namespace

std::string RaiseLimitAdvice(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = std::uint64_t(1) << 20;
  // Adds the margin and rounds up to a whole megabyte; ulimit -v takes kilobytes, hence the shift
  // by 10. Example: 100 MB plus one byte gives 165 MB, ulimit -v 168960.
  const std::uint64_t advised = (bytes + kRoomForWork + kMegabyte - 1) / kMegabyte * kMegabyte;
  return "Raise the limit to at least " + Megabytes(advised) + " (ulimit -v " + std::to_string(advised >> 10) +
         "), or lift it, and start again.";
}

std::string OutOfMemoryWayOutForFailedRequest() {
  const AllocationFailure failure = TakeAllocationFailure();
  if (failure.bytes == 0 || AddressSpaceLimit() == 0) return OutOfMemoryWayOut();
  return RaiseLimitAdvice(failure.inUse + failure.bytes);
}

std::string OutOfMemoryFollowUp() {
  const AllocationFailure failure = TakeAllocationFailure();
  const std::uint64_t limit = AddressSpaceLimit();
  if (failure.bytes == 0) {
    const std::string limitText = AddressSpaceLimitText();
    if (limitText.empty()) return OutOfMemoryWayOut();
    std::string text = limitText;
    // Capitalizes the limit text, which starts with "the", so it can open a sentence.
    text[0] = 'T';
    return text + ". " + OutOfMemoryWayOut();
  }
  if (limit == 0)
    return "It asked for " + MemorySize(failure.bytes) +
           " more than the system could give. Close other programs, or use a machine with more memory, and start "
           "again.";
  return "It asked for " + MemorySize(failure.bytes) + " more while " + Megabytes(failure.inUse) + " of the " +
         Megabytes(limit) + " the address space of this process is limited to (ulimit -v) were in use. " +
         RaiseLimitAdvice(failure.inUse + failure.bytes);
}
