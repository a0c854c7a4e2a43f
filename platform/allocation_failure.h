// The last request for memory that could not be met, so that a message about
// memory that ran out can say how much was asked for and how far to raise
// the limit of the address space. The programs link allocation_failure.cpp,
// which replaces the global operator new to keep that record; where it is
// not linked the record stays empty.
#pragma once

#include <cstdint>

struct AllocationFailure {
  std::uint64_t bytes = 0;  // the request that failed; 0 when none is kept
  std::uint64_t inUse = 0;  // the address space reserved when it failed
};

// Takes the record of the last failed request and clears it.
AllocationFailure TakeAllocationFailure();

// Keeps a failed request of `bytes` (also for allocations outside operator
// new, such as a mapping that failed).
void NoteAllocationFailure(std::uint64_t bytes) noexcept;
