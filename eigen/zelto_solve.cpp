/*
 * Drives the solve: reduces packed A to tridiagonal form, finds the eigenvalues of the scaled
 * tridiagonal and, when vectors are wanted, computes tridiagonal eigenvectors and back-transforms
 * them into A. WORK holds beta and alpha first, then stage scratch from offset 2N.
 */
#include "eigen/zelto_solve.h"

#include <cstddef>

#include "eigen/zelto_stages.h"

void ZeltoSolve(const int32_t& N, int32_t& NV1, const int32_t& NVX, const int32_t& ORDER, int32_t& NB1, int32_t& NB2,
                double* A, double* E, const int32_t& LV, const int32_t& ORTHO, double* WORK, int32_t& IER, double EPS) {
  ZeltoValues values;
  values.EPS = EPS;
  IER = ZELTO_OK;
  if (NB1 == 0 && NB2 == 0) {
    NB1 = 8;
    NB2 = N <= 1000 ? 8 : 4;
  }
  if (NV1 <= 0) NV1 = 1;
  const bool vectors = NVX >= NV1;
  if (N < 1 || (vectors && N > LV) || NVX > N) {
    IER = ZELTO_BAD_ARGUMENTS;
    return;
  }
  // For order one, the eigenvalue is the element itself and the eigenvector is 1.
  if (N == 1) {
    E[0] = A[0];
    A[0] = 1.0;
    return;
  }

  const std::ptrdiff_t n = N;
  double* beta = WORK;
  double* alpha = WORK + n;
  ZeltoTridiagonalize(NB1, N, A, beta, alpha, WORK + 2 * n);
  ZeltoTridiagonalEigenvalues(values, N, ORDER, beta, alpha, WORK + 2 * n, E, IER);
  if (IER != ZELTO_OK) return;
  if (vectors) {
    // The column-packed reflections start at 21N. Eigenvector scratch ends at 9N and the
    // back-transform uses 18N, so neither overwrites them.
    double* c = WORK + 21 * n;
    ZeltoIndexTables(N, A, c);
    ZeltoTridiagonalEigenvectors(values, N, NV1, NVX, LV, ORDER, ORTHO, E, A, beta, alpha, WORK + 2 * n, IER);
    if (IER != ZELTO_OK) return;
    ZeltoBackTransform(values, NB2, N, NV1, NVX, ORTHO, c, E, LV, A, WORK);
  }
  // The stages worked on T/FACTOR, so the eigenvalues are scaled back here.
  for (std::ptrdiff_t i = 0; i < n; ++i) E[i] = E[i] * values.FACTOR;
}
