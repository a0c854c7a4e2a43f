// The processor cores the program may use, for the thread count of a
// calculation.
#pragma once

// The largest thread count of a calculation.
inline constexpr int kMaxCalculationThreads = 64;

// The cores this process may run on (its affinity mask), at least 1.
int AvailableCores();

// The thread count a new project starts with, and the largest one the
// Options dialog accepts: the available cores, at most
// kMaxCalculationThreads.
int DefaultCalculationThreads();
