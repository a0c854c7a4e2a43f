// Why a shared library that is there could not be loaded, for the messages
// of the libraries the programs load by path.
#pragma once

#include <string>

// The dynamic loader's reason (from dlerror, taken here) for the failed
// dlopen of `path`; under a limit of the address space, when the reason is
// a mapping that failed or memory, followed by the limit, what is in use
// and how far to raise it (for the library's size and the work beside it).
std::string LibraryLoadFailureReason(const std::string& path);

// Why the shared library at `path` is damaged: not an ELF object of this
// machine's class, or cut short before the end of a segment the loader
// would map (mapping it would end the process with a bus error); empty when
// it looks whole or cannot be read (dlopen then says why).
std::string SharedLibraryDamage(const std::string& path);
