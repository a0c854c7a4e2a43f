// Dense symmetric eigen-solver on packed storage: Householder reduction to
// tridiagonal form, shifted QR for the eigenvalues, inverse iteration for the
// eigenvectors and back-transformation by the stored reflections.
//
// The routine keeps the manner of a numerical library: every argument by
// reference, 1-based positions in the descriptions, caller-owned arrays and
// workspace, integer status. It allocates nothing and keeps no state between
// calls, so several matrices may be solved at once on different threads.
#pragma once

#include <cstdint>

// Status codes of ZeltoSolve (IER).
enum ZeltoStatus : int32_t {
  ZELTO_OK = 0,
  ZELTO_NULL_MATRIX = 33,      // the tridiagonal matrix is zero
  ZELTO_BAD_ARGUMENTS = 129,   // N < 1, N > LV with vectors wanted, or NVX > N
  ZELTO_NO_CONVERGENCE = 130,  // an iteration exceeded its limit (30 sweeps per
                               // eigenvalue); E and A are then undefined
};

// Relative machine precision of the main program's build (the decimal
// constant) and of the numerical library's build (2^-52).
inline constexpr double kZeltoEpsProgram = 2.2e-16;
inline constexpr double kZeltoEpsLibrary = 0x1p-52;

// Number of doubles of WORK: N(N+1)/2 + 21N when eigenvectors are wanted
// (5N suffices for eigenvalues only).
inline constexpr int64_t ZeltoWorkSize(int64_t n) { return n * (n + 1) / 2 + 21 * n; }

// Computes all N eigenvalues and the eigenvectors NV1..NVX of the symmetric
// matrix whose lower triangle is packed by rows in A: element (i, j), j <= i,
// at A[i(i-1)/2 + j - 1].
//   N      order of the matrix.
//   NV1    first eigenvector wanted; <= 0 becomes 1; lowered to the start of a
//          cluster of close eigenvalues; written back.
//   NVX    last eigenvector wanted; NVX < NV1 asks for eigenvalues only.
//   ORDER  < 0 ascending eigenvalues, >= 0 descending.
//   NB1    depth of the reduction kernels, clamped to 1..8, written back.
//   NB2    block width of the back-transformation, clamped to 1..16, written
//          back. NB1 = NB2 = 0 selects 8 and 8 (8 and 4 above order 1000).
//   A      packed input (overwritten); with vectors it must hold LV*N doubles
//          and returns the eigenvector of E(k) in A[(k-1)*LV .. (k-1)*LV+N-1].
//   E      N eigenvalues.
//   LV     leading dimension of the eigenvector array.
//   ORTHO  non-zero: vectors of close eigenvalues are orthogonalised (and an
//          exactly degenerate cluster keeps independent vectors).
//   WORK   ZeltoWorkSize(N) doubles of workspace.
//   IER    ZeltoStatus.
//   EPS    relative precision used by the stages (kZeltoEpsProgram or
//          kZeltoEpsLibrary).
void ZeltoSolve(const int32_t& N, int32_t& NV1, const int32_t& NVX, const int32_t& ORDER, int32_t& NB1, int32_t& NB2,
                double* A, double* E, const int32_t& LV, const int32_t& ORTHO, double* WORK, int32_t& IER,
                double EPS = kZeltoEpsProgram);
