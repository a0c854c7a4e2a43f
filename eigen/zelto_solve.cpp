#include "eigen/zelto_solve.h"

void ZeltoSolve(const int32_t& N, int32_t& NV1, const int32_t& NVX, const int32_t& ORDER, int32_t& NB1, int32_t& NB2,
                double* A, double* E, const int32_t& LV, const int32_t& ORTHO, double* WORK, int32_t& IER, double EPS) {
  (void)N, (void)NV1, (void)NVX, (void)ORDER, (void)NB1, (void)NB2, (void)A, (void)E, (void)LV, (void)ORTHO, (void)WORK,
      (void)EPS;
  IER = ZELTO_BAD_ARGUMENTS;
}
