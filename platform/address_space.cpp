#include "platform/address_space.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

std::uint64_t AddressSpaceLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

std::uint64_t AddressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return read && pageSize > 0 ? pages * static_cast<std::uint64_t>(pageSize) : 0;
}

std::string Megabytes(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = std::uint64_t(1) << 20;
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
