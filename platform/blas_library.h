// The programs' BLAS and LAPACK, the OpenMP build of OpenBLAS, loaded when a
// routine of it is first needed rather than with the program. Linked in,
// OpenBLAS starts before the program's first line: it reserves a work
// buffer of 128 MB for every processor core and, when a limit of the
// address space (ulimit -v) refuses one, retries for ever. Loaded here it
// starts on one thread, only after the room it needs has been checked, and
// makes at once, under a limit, the buffer that a call on one thread takes.
#pragma once

#include <string>

// Loads the library, once for the process (later calls give the first
// result). False when it cannot be loaded, with `failure` (when given)
// saying why: the library is missing, or the address-space limit leaves it
// too little room, with what it needs and how to give it that.
bool LoadBlasLibrary(std::string* failure = nullptr);

// The routine `name` ("dgemm_", "dsyev_") of the library, which is loaded
// first; null when it cannot be, with `failure` as for LoadBlasLibrary, or
// when the library lacks the routine.
void* BlasRoutine(const char* name, std::string* failure = nullptr);

// How many of `callers` threads may call the library at once, each in a
// parallel region of its own or as the library's threads outside one (each
// with a work buffer of 128 MB of address space): all of them without an
// address-space limit, else as many as the room left under it holds, at
// least 1 (the buffer the loading made). A call that finds no room for its
// buffer would wait for it for ever. The library runs outside a parallel
// region on as many threads as the calling thread's OpenMP default: set it
// to this number (ScopedOpenMpThreads) before calling.
int BlasCallersWithinLimit(int callers);
