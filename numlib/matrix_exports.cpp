// Exports over LAPACK: inverses, LU factorisation, determinant, eigenproblems.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "numlib/dense_matrix.h"
#include "numlib/error_handler.h"
#include "numlib/lapack.h"
#include "numlib/solvara.h"

using namespace solvara;

namespace {

// Checks the order and the leading dimensions of a square-matrix routine.
bool CheckOrder(const char* routine, int n, std::initializer_list<std::pair<const char*, int>> leading_dimensions) {
  // Each failed check is TERMINAL and stops at the first bad value, so the export returns with its
  // outputs untouched.
  if (n < 1) {
    Report(kTerminal, SOLVARA_BAD_ARGUMENT, routine, Format("The order of the matrix must be at least 1 (N = %d).", n));
    return false;
  }
  for (const auto& [name, value] : leading_dimensions) {
    if (value < n) {
      Report(kTerminal, SOLVARA_BAD_ARGUMENT, routine,
             Format("The leading dimension %s = %d must be at least N = %d.", name, value, n));
      return false;
    }
  }
  return true;
}

// Optimal workspace of a LAPACK routine from its query (lwork = -1).
template <typename Query>
int WorkspaceSize(Query&& query) {
  // The query writes the optimal size as a double into size; it is truncated and kept at least 1.
  double size = 0;
  const int minus_one = -1;
  query(&size, &minus_one);
  return std::max(1, static_cast<int>(size));
}

void SymmetricEigen(const char* routine, const int32_t* N, const double* A, const int32_t* LDA, double* EVAL,
                    double* EVEC, const int32_t* LDEVEC) {
  // The guard precedes the order check, so the thread count is restored whichever way the routine
  // returns.
  const LapackOnCallingThread oneThread;
  const int n = *N;
  if (!CheckOrder(routine, n, {{"LDA", *LDA}, {"LDEVEC", *LDEVEC}})) return;
  // dsyev_ overwrites its matrix with the eigenvectors, so it works on a copy; only the lower
  // triangle of A is read, and the eigenvalues come in ascending order.
  std::vector<double> work_matrix = CopyIn(n, A, *LDA);
  std::vector<double> values(n);
  int info = 0;
  const int lwork = WorkspaceSize([&](double* size, const int* query) {
    dsyev_("V", "L", &n, work_matrix.data(), &n, values.data(), size, query, &info, 1, 1);
  });
  std::vector<double> work(lwork);
  dsyev_("V", "L", &n, work_matrix.data(), &n, values.data(), work.data(), &lwork, &info, 1, 1);
  if (info != 0) {
    Report(kFatal, SOLVARA_NO_CONVERGENCE, routine, "The eigenvalue iteration did not converge.");
    return;
  }
  // The columns of EVEC are the orthonormal eigenvectors, in the order of EVAL.
  for (int i = 0; i < n; ++i) EVAL[i] = values[i];
  CopyOut(n, work_matrix, EVEC, *LDEVEC);
}

}  // namespace

extern "C" {

void FC_DLINRG(const int32_t* N, const double* A, const int32_t* LDA, double* AINV, const int32_t* LDAINV) {
  // The guard outlives RunExport, so the thread count is restored even after a caught exception.
  const LapackOnCallingThread oneThread;
  RunExport("FC_DLINRG", [&] {
    const int n = *N;
    if (!CheckOrder("FC_DLINRG", n, {{"LDA", *LDA}, {"LDAINV", *LDAINV}})) return;
    std::vector<double> lu = CopyIn(n, A, *LDA);
    std::vector<int> pivots(n);
    int info = 0;
    // A positive info is the 1-based index of an exactly zero pivot of U; nothing is written to
    // AINV then.
    dgetrf_(&n, &n, lu.data(), &n, pivots.data(), &info);
    if (info > 0) {
      Report(kFatal, SOLVARA_SINGULAR, "FC_DLINRG", Format("The matrix is singular (U(%d,%d) = 0).", info, info));
      return;
    }
    // lu now holds the LU factors and pivots, which dgetri_ turns into the inverse in place.
    const int lwork = WorkspaceSize(
        [&](double* size, const int* query) { dgetri_(&n, lu.data(), &n, pivots.data(), size, query, &info); });
    std::vector<double> work(lwork);
    dgetri_(&n, lu.data(), &n, pivots.data(), work.data(), &lwork, &info);
    CopyOut(n, lu, AINV, *LDAINV);
  });
}

void FC_DLINRT(const int32_t* N, const double* A, const int32_t* LDA, const int32_t* IPATH, double* AINV,
               const int32_t* LDAINV) {
  const LapackOnCallingThread oneThread;
  RunExport("FC_DLINRT", [&] {
    const int n = *N;
    if (!CheckOrder("FC_DLINRT", n, {{"LDA", *LDA}, {"LDAINV", *LDAINV}})) return;
    if (*IPATH != 1 && *IPATH != 2) {
      Report(kTerminal, SOLVARA_BAD_ARGUMENT, "FC_DLINRT",
             Format("IPATH = %d: 1 inverts a lower, 2 an upper triangular matrix.", *IPATH));
      return;
    }
    const bool lower = *IPATH == 1;
    std::vector<double> inverse = CopyIn(n, A, *LDA);
    // dtrtri_ reads only one triangle, but CopyOut copies the full square, so the other triangle
    // is zeroed first to leave zeros in AINV.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        if (lower ? i < j : i > j) inverse[static_cast<std::size_t>(j) * n + i] = 0.0;
    int info = 0;
    // "N" means the diagonal is taken from A, not assumed to be unit.
    dtrtri_(lower ? "L" : "U", "N", &n, inverse.data(), &n, &info, 1, 1);
    if (info > 0) {
      Report(kFatal, SOLVARA_SINGULAR, "FC_DLINRT",
             Format("The triangular matrix is singular (A(%d,%d) = 0).", info, info));
      return;
    }
    CopyOut(n, inverse, AINV, *LDAINV);
  });
}

void FC_DLFCRG(const int32_t* N, const double* A, const int32_t* LDA, double* FAC, const int32_t* LDFAC, int32_t* IPVT,
               double* RCOND) {
  const LapackOnCallingThread oneThread;
  RunExport("FC_DLFCRG", [&] {
    const int n = *N;
    if (!CheckOrder("FC_DLFCRG", n, {{"LDA", *LDA}, {"LDFAC", *LDFAC}})) return;
    std::vector<double> lu = CopyIn(n, A, *LDA);
    std::vector<double> work(4 * static_cast<std::size_t>(n));
    // The 1-norm of A must be taken before dgetrf_ overwrites lu, because dgecon_ estimates the
    // condition from it and the factors; work has the 4n entries dgecon_ needs.
    const double norm = dlange_("1", &n, &n, lu.data(), &n, work.data(), 1);
    std::vector<int> pivots(n);
    int info = 0;
    dgetrf_(&n, &n, lu.data(), &n, pivots.data(), &info);
    // FAC and IPVT are written even for a singular matrix, with RCOND set to 0.
    CopyOut(n, lu, FAC, *LDFAC);
    for (int i = 0; i < n; ++i) IPVT[i] = pivots[i];
    if (info > 0) {
      *RCOND = 0.0;
      Report(kFatal, SOLVARA_SINGULAR, "FC_DLFCRG", Format("The matrix is singular (U(%d,%d) = 0).", info, info));
      return;
    }
    std::vector<int> iwork(n);
    double rcond = 0.0;
    dgecon_("1", &n, lu.data(), &n, &norm, &rcond, work.data(), iwork.data(), &info, 1);
    *RCOND = rcond;
    // An estimate at or below machine epsilon (about 2.2e-16) is only a WARNING, and the factors
    // are still returned.
    if (rcond <= std::numeric_limits<double>::epsilon()) {
      Report(kWarning, SOLVARA_ILL_CONDITIONED, "FC_DLFCRG",
             Format("The matrix is algorithmically singular (RCOND = %.3e).", rcond));
    }
  });
}

// Returns det A as DET1 * 10**DET2 with 1 <= |DET1| < 10, from the LU factors of FC_DLFCRG: the
// product of U's diagonal, negated for each row swap in the 1-based IPVT. For example, a diagonal
// of 2 and 300 with IPVT = 2, 2 gives -1, then -2, then -600, so DET1 = -6 and DET2 = 2.
void FC_DLFDRG(const int32_t* N, const double* FAC, const int32_t* LDFAC, const int32_t* IPVT, double* DET1,
               double* DET2) {
  const LapackOnCallingThread oneThread;
  RunExport("FC_DLFDRG", [&] {
    const int n = *N;
    if (!CheckOrder("FC_DLFDRG", n, {{"LDFAC", *LDFAC}})) return;
    double mantissa = 1.0;
    double exponent = 0.0;
    for (int i = 0; i < n; ++i) {
      if (IPVT[i] != i + 1) mantissa = -mantissa;
      mantissa *= FAC[static_cast<std::size_t>(i) * *LDFAC + i];
      // A zero pivot gives DET1 = 0 and DET2 = 0; the normalising loops below would never end on
      // zero.
      if (mantissa == 0.0) {
        exponent = 0.0;
        break;
      }
      while (std::fabs(mantissa) < 1.0) {
        mantissa *= 10.0;
        exponent -= 1.0;
      }
      while (std::fabs(mantissa) >= 10.0) {
        mantissa /= 10.0;
        exponent += 1.0;
      }
    }
    *DET1 = mantissa;
    *DET2 = exponent;
  });
}

// FC_DEVCSF and FC_DLFCSF share SymmetricEigen and differ only in the routine name given in
// reports.
void FC_DEVCSF(const int32_t* N, const double* A, const int32_t* LDA, double* EVAL, double* EVEC,
               const int32_t* LDEVEC) {
  RunExport("FC_DEVCSF", [&] { SymmetricEigen("FC_DEVCSF", N, A, LDA, EVAL, EVEC, LDEVEC); });
}

void FC_DLFCSF(const int32_t* N, const double* A, const int32_t* LDA, double* EVAL, double* EVEC,
               const int32_t* LDEVEC) {
  RunExport("FC_DLFCSF", [&] { SymmetricEigen("FC_DLFCSF", N, A, LDA, EVAL, EVEC, LDEVEC); });
}

void FC_DEVLRG(const int32_t* N, const double* A, const int32_t* LDA, double* EVAL) {
  const LapackOnCallingThread oneThread;
  RunExport("FC_DEVLRG", [&] {
    const int n = *N;
    if (!CheckOrder("FC_DEVLRG", n, {{"LDA", *LDA}})) return;
    std::vector<double> work_matrix = CopyIn(n, A, *LDA);
    std::vector<double> real(n);
    std::vector<double> imaginary(n);
    // No eigenvectors are asked for, so one unused double with leading dimension 1 is passed for
    // VL and VR.
    double no_vectors = 0.0;
    const int one = 1;
    int info = 0;
    const int lwork = WorkspaceSize([&](double* size, const int* query) {
      dgeev_("N", "N", &n, work_matrix.data(), &n, real.data(), imaginary.data(), &no_vectors, &one, &no_vectors, &one,
             size, query, &info, 1, 1);
    });
    std::vector<double> work(lwork);
    dgeev_("N", "N", &n, work_matrix.data(), &n, real.data(), imaginary.data(), &no_vectors, &one, &no_vectors, &one,
           work.data(), &lwork, &info, 1, 1);
    // A non-zero info means the QR algorithm did not compute all eigenvalues, and nothing is
    // written to EVAL.
    if (info != 0) {
      Report(kFatal, SOLVARA_NO_CONVERGENCE, "FC_DEVLRG", "The QR iteration did not converge.");
      return;
    }
    // EVAL holds n complex numbers as interleaved real and imaginary parts; a complex conjugate
    // pair comes as two consecutive entries.
    for (int i = 0; i < n; ++i) {
      EVAL[2 * i] = real[i];
      EVAL[2 * i + 1] = imaginary[i];
    }
  });
}

}  // extern "C"
