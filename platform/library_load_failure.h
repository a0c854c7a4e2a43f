// Why a shared library that is there could not be loaded, for the messages
// of the libraries the programs load by path.
#pragma once

#include <string>

// The dynamic loader's reason (from dlerror, taken here) for the failed
// dlopen of `path`; under a limit of the address space, when the reason is
// a mapping that failed or memory, followed by the limit, what is in use
// and how far to raise it (for the library's size and the work beside it).
std::string LibraryLoadFailureReason(const std::string& path);

// Why the shared library at `path` is not to be loaded, seen before the
// dynamic loader opens it: not a regular file (a FIFO would keep the loader
// waiting for a writer for ever: "it is a FIFO, not a regular file"), not
// an ELF object, built for another processor (named, with the one this
// program runs on; the loader would only say "No such file or directory"),
// or cut short before the end of a segment the loader would map (mapping
// it would end the process with a bus error). Empty when it looks whole or
// cannot be opened (missing, not readable: dlopen then says why).
std::string SharedLibraryRefusal(const std::string& path);
