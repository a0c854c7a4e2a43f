/*
 * Puts BLAS on one thread, once per process, when OpenBLAS's thread control is linked.
 */
#include "calc/blas_threads.h"

#include <mutex>

extern "C" void openblas_set_num_threads(int) __attribute__((weak));

void UseSingleThreadedBlas() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (openblas_set_num_threads) openblas_set_num_threads(1);
  });
}
