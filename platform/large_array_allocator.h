// The allocator of large arrays that are sized once and then filled, such as
// the records of a coefficient table: new elements are default-initialized
// (a trivial type is not zeroed, so the memory is touched once, by the
// threads that fill it), and an allocation of kLargeArrayBytes or more is
// aligned to huge pages and advised to use them, which makes both its first
// touch and random lookups into it cheaper (fewer page faults and TLB
// misses); the memory in use stays what the array needs. Where the system
// has no transparent huge pages the advice is ignored.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/allocation_failure.h"

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
inline constexpr std::size_t kLargeArrayBytes = kHugePageBytes;

// Advises the whole huge pages within [data, data + bytes) to use huge
// pages: memory not touched yet gets them at its first touch, with one page
// fault for each instead of 512. For a large buffer that a container
// allocated and has not filled yet.
inline void AdviseHugePages(const void* data, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const std::uintptr_t end = (begin + bytes) / kHugePageBytes * kHugePageBytes;
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

template <class T>
class LargeArrayAllocator {
 public:
  using value_type = T;
  LargeArrayAllocator() noexcept = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::allocator_traits<std::allocator<T>>::max_size(std::allocator<T>())) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeArrayBytes) return std::allocator<T>().allocate(n);
    // Only the whole huge pages are advised: the tail keeps small pages.
    void* p = nullptr;
    if (posix_memalign(&p, kHugePageBytes, bytes) != 0) {
      NoteAllocationFailure(bytes);
      throw std::bad_alloc();
    }
    AdviseHugePages(p, bytes);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargeArrayBytes)
      std::allocator<T>().deallocate(p, n);
    else
      std::free(p);
  }

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T, class U>
bool operator==(const LargeArrayAllocator<T>&, const LargeArrayAllocator<U>&) noexcept {
  return true;
}
