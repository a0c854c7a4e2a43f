// The address space of this process: its limit (ulimit -v) and what is in
// use, for messages that say why memory ran out and for the room checks of
// the libraries that reserve much of it at once.
#pragma once

#include <cstdint>
#include <string>

// The soft limit of the address space (RLIMIT_AS) in bytes; 0 when there is
// none.
std::uint64_t AddressSpaceLimit();

// The address space this process has reserved now, in bytes; 0 when it
// cannot be told.
std::uint64_t AddressSpaceInUse();

// The address space a new thread reserves for its stack by default.
std::uint64_t ThreadStackBytes();

// At most `threads`, and no more than the room under the limit of the
// address space holds the stacks of (beside kRoomForWork); at least 1. A
// parallel region asks it for its team: the OpenMP run time ends the
// process when it cannot start a thread.
int ThreadsWithinLimit(int threads);

// Bytes as whole megabytes (1 MB = 2^20 bytes), rounded up: "1024 MB".
std::string Megabytes(std::uint64_t bytes);

// "the address space of this process is limited to <limit> (ulimit -v) and
// <in use> of it are in use": what a message about memory that ran out adds
// under such a limit; empty when there is none.
std::string AddressSpaceLimitText();

// "not enough memory for <what>: it needs <need>" (such as "about 69 MB"),
// followed by ", and " and AddressSpaceLimitText when there is a limit.
std::string OutOfMemoryText(const std::string& what, const std::string& need);

// What to do when memory ran out: raise or lift the address-space limit
// when there is one, else free memory or use a machine with more; "... and
// start again."
std::string OutOfMemoryWayOut();

// Address space a piece of work takes beside what it asks for at once (its
// threads' stacks, the heap of the C library, its small data): the margin
// of every limit advised.
inline constexpr std::uint64_t kRoomForWork = std::uint64_t(64) << 20;

// "Raise the limit to at least <N> MB (ulimit -v <K>), or lift it, and start
// again.": for work that needs `bytes` of address space in all, with
// kRoomForWork beside it.
std::string RaiseLimitAdvice(std::uint64_t bytes);

// How far to raise the limit for the request that could not be met
// (TakeAllocationFailure, which it takes): RaiseLimitAdvice for what was in
// use then and the request; OutOfMemoryWayOut without a kept request or a
// limit.
std::string OutOfMemoryWayOutForFailedRequest();

// What a message about memory that ran out says after its first line, from
// the request that could not be met (TakeAllocationFailure, which it
// takes): how much was asked for, the limit and what was in use then, and
// how far to raise the limit; without a limit, that the system had no more.
// Without a kept request, the limit and OutOfMemoryWayOut.
std::string OutOfMemoryFollowUp();
