// The default number of threads of the OpenMP parallel regions the calling
// thread starts without a count of their own, for a scope. The program's
// BLAS (an OpenMP build) takes its threads from it when it is called
// outside a parallel region.
#pragma once

#include <omp.h>

class ScopedOpenMpThreads {
 public:
  explicit ScopedOpenMpThreads(int threads) : previous_(omp_get_max_threads()) {
    omp_set_num_threads(threads < 1 ? 1 : threads);
  }
  ~ScopedOpenMpThreads() { omp_set_num_threads(previous_); }
  ScopedOpenMpThreads(const ScopedOpenMpThreads&) = delete;
  ScopedOpenMpThreads& operator=(const ScopedOpenMpThreads&) = delete;

 private:
  int previous_;
};

// Ends the OpenMP worker threads of the calling thread's pool (they start
// again at the next parallel region). A console mode calls it before it
// returns, so that no worker is still running, holding thread-local data of
// the libraries it loaded, while the process exits.
inline void EndOpenMpThreads() { omp_pause_resource_all(omp_pause_hard); }
