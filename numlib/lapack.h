// Prototypes of the LAPACK routines the library calls (Fortran interface: every
// argument by reference, hidden lengths of character arguments at the end).
#pragma once

#include <omp.h>

#include <cstddef>

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t norm_len);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda, double* work,
               std::size_t norm_len);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info,
             std::size_t uplo_len, std::size_t diag_len);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len);
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda, double* wr, double* wi,
            double* vl, const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork, int* info,
            std::size_t jobvl_len, std::size_t jobvr_len);
void dgbsv_(const int* n, const int* kl, const int* ku, const int* nrhs, double* ab, const int* ldab, int* ipiv,
            double* b, const int* ldb, int* info);
void dgelsy_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b, const int* ldb,
             int* jpvt, const double* rcond, int* rank, double* work, const int* lwork, int* info);
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, const int* lwork, int* info,
             std::size_t side_len, std::size_t trans_len);
void dgeqp3_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau, double* work,
             const int* lwork, int* info);
}

// LAPACK on the calling thread for the scope. The OpenMP build of OpenBLAS
// called outside a parallel region otherwise runs on as many threads as the
// caller's OpenMP default (every core on a fit's worker), each with a work
// buffer of 128 MB: threads that would stay beside the fit's own, and a
// buffer that a limit of the address space may not hold, for which the
// library would wait for ever.
class LapackOnCallingThread {
 public:
  LapackOnCallingThread() { omp_set_num_threads(1); }
  ~LapackOnCallingThread() { omp_set_num_threads(previous_); }
  LapackOnCallingThread(const LapackOnCallingThread&) = delete;
  LapackOnCallingThread& operator=(const LapackOnCallingThread&) = delete;

 private:
  int previous_ = omp_get_max_threads();
};
