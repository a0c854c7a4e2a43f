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
