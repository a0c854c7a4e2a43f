// The BLAS of the program (OpenBLAS) keeps a pool of threads that spin
// while idle. The calculation runs its own parallel loops over blocks and
// calls BLAS only on small per-block products, so BLAS runs on the calling
// thread: no pool competes with the loops for the cores.
#pragma once

// Sets BLAS to one thread (once per process; nothing when the BLAS has no
// such control).
void UseSingleThreadedBlas();
