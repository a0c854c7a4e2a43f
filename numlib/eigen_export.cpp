// The packed symmetric eigen-solver behind FC_DZELTO, with the diagnostics of
// the library's build.
#include <cstdio>

#include "eigen/zelto_solve.h"
#include "numlib/error_handler.h"
#include "numlib/solvara.h"

using namespace solvara;

extern "C" {

void FC_DZELTO(int32_t* N, double* A, double* E, int32_t* LV, double* WORK, int32_t* IER) {
  BeginCall();
  // Fresh copies of the constant arguments: the solver rewrites NV1, NB1 and NB2.
  const int32_t nvx = *N;
  const int32_t order = -1;
  const int32_t ortho = -1;
  int32_t nv1 = 1;
  int32_t nb1 = 0;
  int32_t nb2 = 0;
  ZeltoSolve(*N, nv1, nvx, order, nb1, nb2, A, E, *LV, ortho, WORK, *IER, kZeltoEpsLibrary);
  if (*IER == ZELTO_BAD_ARGUMENTS) {
    std::printf(" N OR LV OR NVX OUTSIDE PERMISSIBLE BOUNDS\n N=%d LV=%d NVX=%d\n", *N, *LV, nvx);
    std::fflush(stdout);
  } else if (*IER == ZELTO_NULL_MATRIX) {
    std::printf(" NULL MATRIX IN SUBROUTINE HQRII1\n");
    std::fflush(stdout);
  } else if (*IER == ZELTO_NO_CONVERGENCE) {
    std::printf(" NO CONVERGENCE IN SUBROUTINE HQRII1\n");
    std::fflush(stdout);
  }
}

}  // extern "C"
