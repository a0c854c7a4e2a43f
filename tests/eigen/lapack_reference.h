// LAPACK eigen-solvers used as the reference for the packed solver, with the
// hidden Fortran string lengths spelled out.
#pragma once

#include <cstddef>
#include <vector>

extern "C" {
void dspevd_(const char* jobz, const char* uplo, const int* n, double* ap, double* w, double* z, const int* ldz,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info, std::size_t, std::size_t);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t, std::size_t);
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m, double* w,
             double* z, const int* ldz, int* isuppz, double* work, const int* lwork, int* iwork, const int* liwork,
             int* info, std::size_t, std::size_t, std::size_t);
}

// Workspace of one LAPACK call, sized by a workspace query and kept between
// calls of the same kind and order.
struct LapackWorkspace {
  std::vector<double> work;
  std::vector<int> iwork;
  std::vector<int> isuppz;
};

// Eigenvalues (ascending) and, with vectors, eigenvectors (column-major z,
// leading dimension n) of the matrix whose lower triangle is packed by rows in
// ap; ap is overwritten. Row-packed lower storage is LAPACK's packed upper.
inline int LapackPacked(bool vectors, int n, double* ap, double* w, double* z, LapackWorkspace& ws) {
  const char jobz = vectors ? 'V' : 'N', uplo = 'U';
  const int ldz = n > 0 ? n : 1;
  int info = 0;
  if (ws.work.empty()) {
    int lwork = -1, liwork = -1, iw = 0;
    double wq = 0;
    dspevd_(&jobz, &uplo, &n, ap, w, z, &ldz, &wq, &lwork, &iw, &liwork, &info, 1, 1);
    ws.work.resize(static_cast<std::size_t>(wq) + 1);
    ws.iwork.resize(static_cast<std::size_t>(iw) + 1);
  }
  const int lwork = static_cast<int>(ws.work.size()), liwork = static_cast<int>(ws.iwork.size());
  dspevd_(&jobz, &uplo, &n, ap, w, z, &ldz, ws.work.data(), &lwork, ws.iwork.data(), &liwork, &info, 1, 1);
  return info;
}

// Eigenvalues and eigenvectors (returned in a) of the full symmetric matrix a
// (column-major, lower triangle referenced) by divide and conquer.
inline int LapackFull(bool vectors, int n, double* a, double* w, LapackWorkspace& ws) {
  const char jobz = vectors ? 'V' : 'N', uplo = 'L';
  int info = 0;
  if (ws.work.empty()) {
    int lwork = -1, liwork = -1, iw = 0;
    double wq = 0;
    dsyevd_(&jobz, &uplo, &n, a, &n, w, &wq, &lwork, &iw, &liwork, &info, 1, 1);
    ws.work.resize(static_cast<std::size_t>(wq) + 1);
    ws.iwork.resize(static_cast<std::size_t>(iw) + 1);
  }
  const int lwork = static_cast<int>(ws.work.size()), liwork = static_cast<int>(ws.iwork.size());
  dsyevd_(&jobz, &uplo, &n, a, &n, w, ws.work.data(), &lwork, ws.iwork.data(), &liwork, &info, 1, 1);
  return info;
}

// The same by the relatively robust representations; vectors go to z.
inline int LapackFullRrr(bool vectors, int n, double* a, double* w, double* z, LapackWorkspace& ws) {
  const char jobz = vectors ? 'V' : 'N', range = 'A', uplo = 'L';
  const double vl = 0, vu = 0, abstol = 0;
  const int il = 0, iu = 0;
  int m = 0, info = 0;
  if (ws.work.empty()) {
    int lwork = -1, liwork = -1, iw = 0;
    double wq = 0;
    ws.isuppz.resize(2 * static_cast<std::size_t>(n));
    dsyevr_(&jobz, &range, &uplo, &n, a, &n, &vl, &vu, &il, &iu, &abstol, &m, w, z, &n, ws.isuppz.data(), &wq, &lwork,
            &iw, &liwork, &info, 1, 1, 1);
    ws.work.resize(static_cast<std::size_t>(wq) + 1);
    ws.iwork.resize(static_cast<std::size_t>(iw) + 1);
  }
  const int lwork = static_cast<int>(ws.work.size()), liwork = static_cast<int>(ws.iwork.size());
  dsyevr_(&jobz, &range, &uplo, &n, a, &n, &vl, &vu, &il, &iu, &abstol, &m, w, z, &n, ws.isuppz.data(), ws.work.data(),
          &lwork, ws.iwork.data(), &liwork, &info, 1, 1, 1);
  return info;
}
