// How the process's heap treats freed memory. A calculation's threads
// allocate and free buffers of a few megabytes for every block; by default
// the C library maps each such buffer afresh and gives freed memory back to
// the system, and every unmapping stops all the threads of the process to
// drop their page mappings. Kept instead, freed memory is reused.
#pragma once

// Serves allocations of up to 32 MB from the heap and keeps up to 64 MB of
// freed memory at its top for reuse; under a limit of the address space
// (ulimit -v), serves every thread from one heap. Called once, at the start
// of the program, before it starts a thread.
void KeepFreedMemoryForReuse();
