// The stages of ZeltoSolve, exposed for the driver and for tests. Arrays are
// 0-based here: element (i, j), j <= i, of the packed lower triangle lies at
// A[i(i+1)/2 + j].
#pragma once

#include <cstdint>

// Values that the stages of one solve hand to each other. Tolerances are in
// units of the scaled tridiagonal matrix T/FACTOR.
struct ZeltoValues {
  double EPS = 0;     // relative precision of the build
  double RTEPS = 0;   // sqrt(EPS)
  double TNORM = 0;   // largest Gershgorin row sum of T / FACTOR
  double TINY = 0;    // EPS * TNORM: deflation and zero pivots
  double FACTOR = 0;  // sum of |diagonal| and |off-diagonal| of T
  double CTOL = 0;    // cluster tolerance of close eigenvalues
};

// Sweeps of the QR iteration allowed per eigenvalue before the solve fails
// with ZELTO_NO_CONVERGENCE.
inline constexpr int64_t kZeltoSweepsPerEigenvalue = 30;

// Householder reduction of the packed matrix A (order N >= 2) to tridiagonal
// form: ALPHA[0..N) the diagonal, BETA[0..N) the sub-diagonal (BETA[N-1] = 0).
// A keeps for every step i < N-2 the reflection vector in column i below the
// diagonal and its pivot on the diagonal (0 for a skipped step). NB1 is the
// kernel depth, clamped to 1..8 and written back; every depth gives the same
// bits. SCRATCH holds 3N doubles.
void ZeltoTridiagonalize(int32_t& NB1, const int32_t& N, double* A, double* BETA, double* ALPHA, double* SCRATCH);

// Scales T by 1/FACTOR, finds its eigenvalues by shifted QR and sorts them
// into E (ascending when ORDER < 0, descending otherwise). BETAC is N doubles
// of scratch. Sets IER to ZELTO_NULL_MATRIX for a zero matrix (nothing
// touched) or ZELTO_NO_CONVERGENCE past the sweep limit; otherwise leaves it.
void ZeltoTridiagonalEigenvalues(ZeltoValues& values, const int32_t& N, const int32_t& ORDER, double* BETA,
                                 double* ALPHA, double* BETAC, double* E, int32_t& IER);

// Copies the Householder data of the packed matrix A into C in column-packed
// order: element (i, k), i >= k, at C[k*N - k(k+1)/2 + i].
void ZeltoIndexTables(const int32_t& N, const double* A, double* C);

// Eigenvectors of the scaled T for E[NV1-1 .. NVX-1] by inverse iteration,
// written to columns NV1..NVX of A (leading dimension LV). NV1 (1-based) is
// lowered to the start of a cluster of close eigenvalues and written back.
// With ORTHO != 0 each member of a cluster is kept orthogonal to the earlier
// members during the iteration, and a cluster that inverse iteration cannot
// resolve sends the whole set to ZeltoTridiagonalQl (A then needs N columns).
// ORDER is the order of E. SCRATCH holds 7N doubles. Sets IER only when the
// QL method fails.
void ZeltoTridiagonalEigenvectors(ZeltoValues& values, const int32_t& N, int32_t& NV1, const int32_t& NVX,
                                  const int32_t& LV, const int32_t& ORDER, const int32_t& ORTHO, const double* E,
                                  double* A, const double* BETA, const double* ALPHA, double* SCRATCH, int32_t& IER);

// All N eigenvectors of the scaled T (diagonal ALPHA, off-diagonal BETA) by
// the implicit QL method, into the N columns of Z (leading dimension LV),
// sorted like E (ascending when ORDER < 0). SCRATCH holds 2N doubles. Sets
// IER to ZELTO_NO_CONVERGENCE when an eigenvalue takes more than 30
// iterations.
void ZeltoTridiagonalQl(const ZeltoValues& values, const int32_t& N, const int32_t& ORDER, const double* ALPHA,
                        const double* BETA, double* Z, const int32_t& LV, double* SCRATCH, int32_t& IER);

// Applies the reflections held in C (from ZeltoIndexTables) to columns
// NV1..NVX of A, orthogonalises vectors of close eigenvalues when ORTHO != 0
// and normalises every column. NB2 is the block width, clamped to 1..16 and
// written back; every width gives the same bits. WORK holds 18N doubles.
void ZeltoBackTransform(const ZeltoValues& values, int32_t& NB2, const int32_t& N, const int32_t& NV1,
                        const int32_t& NVX, const int32_t& ORTHO, const double* C, const double* E, const int32_t& LV,
                        double* A, double* WORK);

// Instruction sets the O(N^3) kernels are compiled for. All give the same
// bits; the fastest one the processor supports is used unless a test asks for
// another.
enum class ZeltoKernelSet { kGeneric, kAvx2, kAvx512 };

// Kernel set in use.
ZeltoKernelSet ZeltoActiveKernels();

// Uses `set` from now on in this process; false (and no change) when the
// processor lacks it.
bool ZeltoUseKernels(ZeltoKernelSet set);
