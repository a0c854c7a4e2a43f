// libSolvara.so: the numerical library that the main program loads at run time
// (dlopen/dlsym) for its least-squares fits.
//
// Every routine keeps the manner of a Fortran numerical library: all arguments
// by reference, 32-bit integers, 64-bit reals, column-major arrays with explicit
// leading dimensions, 1-based indices in values (pivots, observation numbers).
// The caller owns every array; the routines allocate nothing that outlives the
// call and return no value.
//
// Errors go to the library's error handler (FC_ERSET): each condition has a
// severity 1..5 (note, alert, warning, fatal, terminal) and a code (SolvaraError).
// A condition is printed on standard error when printing is on for its severity
// (default: severities 3, 4 and 5). The library never ends the process: the stop
// action is remembered but a routine always returns with what it has reached.
// FC_ERLAST tells the caller the most severe condition of its last call.
//
// The library keeps process-wide state (error settings, last condition, the
// cancel flag of the regression): callers use it from one thread at a time,
// except FC_DR2CANCEL, which any thread may call.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SOLVARA_BUILDING)
#define SOLVARA_EXPORT __attribute__((visibility("default")))
#else
#define SOLVARA_EXPORT
#endif

// Codes of the conditions reported through the error handler.
enum SolvaraError {
  SOLVARA_OK = 0,
  SOLVARA_BAD_ARGUMENT = 1,      // an argument out of range; nothing computed (terminal)
  SOLVARA_OPTION_REPLACED = 2,   // an option of the regression out of range was replaced (warning)
  SOLVARA_SINGULAR = 3,          // the matrix is singular (fatal)
  SOLVARA_ILL_CONDITIONED = 4,   // the reciprocal condition number is below machine precision (warning)
  SOLVARA_NO_CONVERGENCE = 5,    // an eigenvalue iteration failed (fatal)
  SOLVARA_ITERATION_LIMIT = 6,   // the regression reached MXITER or the Jacobian limit (warning)
  SOLVARA_EVALUATION_LIMIT = 7,  // the regression reached MAXFCN (warning)
  SOLVARA_NO_PROGRESS = 8,       // the tolerances are too small for further progress (warning)
  SOLVARA_CANCELLED = 9,         // the regression was cancelled; starting values kept (note)
  SOLVARA_NO_DATA = 10,          // the residual function gave no usable observation (fatal)
  SOLVARA_DATA_CHANGED = 11,     // the number of observations changed between passes (fatal)
  SOLVARA_DOMAIN = 12,           // an argument at a pole, or a result too large (fatal)
  SOLVARA_RANK_DEFICIENT = 13,   // a least-squares spline is not determined by the data (warning)
  SOLVARA_NOT_PROVIDED = 14,     // a spline kind that the library does not provide (terminal)
  SOLVARA_NO_MEMORY = 15,        // the work storage could not be allocated (fatal)
  SOLVARA_UNDETERMINED = 16,     // the data do not determine some parameters of the regression (note)
  SOLVARA_STEP_COLLAPSED = 17,   // the regression's trial steps failed until its trust region collapsed (warning)
  SOLVARA_NOT_FINITE = 18,       // a derivative, or the sum of squares, is not finite (fatal)
};

// The test that ended FC_DR2LIN, as FC_DR2LAST reports it.
enum SolvaraRegressionTest {
  SOLVARA_TEST_NONE = 0,               // the regression did not reach a test (not run, cancelled, failed data)
  SOLVARA_TEST_RELATIVE_SSE = 1,       // the relative reductions of SSE, actual and predicted, within RFTOL
  SOLVARA_TEST_STEP = 2,               // the trust region within STEPTL of the scaled estimates
  SOLVARA_TEST_RELATIVE_SSE_STEP = 3,  // both of these
  SOLVARA_TEST_GRADIENT = 4,           // the residuals orthogonal to every Jacobian column within GRADTL
  SOLVARA_TEST_ABSOLUTE_SSE = 5,       // SSE within AFTOL
  SOLVARA_TEST_ITERATIONS = 6,         // the iteration or Jacobian limit (SOLVARA_ITERATION_LIMIT)
  SOLVARA_TEST_EVALUATIONS = 7,        // MAXFCN (SOLVARA_EVALUATION_LIMIT)
  SOLVARA_TEST_NO_PROGRESS = 8,        // SOLVARA_NO_PROGRESS
  SOLVARA_TEST_STEP_COLLAPSED = 9,     // SOLVARA_STEP_COLLAPSED
};

// Residual function of FC_DR2LIN, called once or twice per observation:
//   NPARM  number of parameters.
//   THETA  the trial parameters (a work vector of the routine, not the caller's).
//   IOPT   0: set FRQ, WT, E and IEND; 1: set DE(1..NPARM), the derivatives of E.
//   IOBS   observation number, 1, 2, ... within each pass over the data.
//   IEND   0 while IOBS is an observation, 1 when IOBS is past the last one (the
//          other outputs of that call are not used), -1 to cancel the regression
//          (as FC_DR2CANCEL).
// An observation whose E, FRQ or WT is not a finite number, or whose FRQ or WT
// is negative, in the first pass (at the starting values) is missing in every
// pass: it adds nothing and gets no derivative call. When any other
// observation, or a derivative, is not finite at a trial point, that point
// fails: the regression does not accept it and shrinks its trust region.
typedef void (*SolvaraResidualFunction)(int32_t* NPARM, double* THETA, int32_t* IOPT, int32_t* IOBS, double* FRQ,
                                        double* WT, double* E, double* DE, int32_t* IEND);

// ---- Splines --------------------------------------------------------------
// B-splines of order KORDER (degree KORDER-1) on a non-decreasing knot sequence
// XKNOT(1..NCOEF+KORDER). The spline is defined on [XKNOT(KORDER), XKNOT(NCOEF+1)];
// outside that interval the first or last polynomial piece is continued.

// BSCOEF(1..NDATA) of the spline on XKNOT(1..NDATA+KORDER) that interpolates
// FDATA at XDATA (distinct abscissas, any order). The collocation system must be
// regular (Schoenberg-Whitney: XKNOT(i) < x(i) < XKNOT(i+KORDER) for sorted x,
// with equality allowed at the ends); otherwise SOLVARA_SINGULAR and BSCOEF is
// left untouched.
SOLVARA_EXPORT void FC_DBSINT(const int32_t* NDATA, const double* XDATA, const double* FDATA, const int32_t* KORDER,
                              const double* XKNOT, double* BSCOEF);

// BSCOEF(1..NCOEF) minimising sum WEIGHT(i) (FDATA(i) - s(XDATA(i)))^2 (weights
// >= 0 multiply the squared residuals). When the data do not determine every
// coefficient, the minimum-norm solution is returned with SOLVARA_RANK_DEFICIENT.
SOLVARA_EXPORT void FC_DBSLSQ(const int32_t* NDATA, const double* XDATA, const double* FDATA, const double* WEIGHT,
                              const int32_t* KORDER, const double* XKNOT, const int32_t* NCOEF, double* BSCOEF);

// RESULT = value at X of the spline (KORDER, XKNOT, NCOEF, BSCOEF); at a knot the
// value from the right, at XKNOT(NCOEF+1) the value from the left.
SOLVARA_EXPORT void FC_DBSVAL(const double* X, const int32_t* KORDER, const double* XKNOT, const int32_t* NCOEF,
                              const double* BSCOEF, double* RESULT);

// VALUE(1..N) = the cubic spline interpolant of (XDATA, FDATA) at XVEC(1..N),
// with not-a-knot end conditions (the interpolating polynomial for NDATA <= 4).
SOLVARA_EXPORT void FC_DCSIEZ(const int32_t* NDATA, const double* XDATA, const double* FDATA, const int32_t* N,
                              const double* XVEC, double* VALUE);

// VALUE(1..N) = derivative of order IDER >= 0 at XVEC of the spline of kind
// ITYPE through (XDATA, FDATA). Kinds provided:
//   1      cubic spline interpolant, not-a-knot end conditions (as FC_DCSIEZ);
//   5..9   B-spline interpolant of order ITYPE-3 (2 to 6) on de Boor's not-a-knot
//          knot sequence (interior knots at the data for even orders, at the
//          midpoints of neighbouring data for odd orders).
// The order is lowered to NDATA when there are fewer data. Other kinds of 1..15
// are reported as SOLVARA_NOT_PROVIDED and leave VALUE untouched.
SOLVARA_EXPORT void FC_DSPLEZ(const int32_t* NDATA, const double* XDATA, const double* FDATA, const int32_t* ITYPE,
                              const int32_t* IDER, const int32_t* N, const double* XVEC, double* VALUE);

// ---- Eigenproblems ---------------------------------------------------------

// All eigenvalues and eigenvectors of the symmetric matrix of order N whose lower
// triangle is packed by rows in A (A must hold LV*N doubles); on return E holds
// the eigenvalues in ascending order and column k of A (leading dimension LV) the
// unit eigenvector of E(k). WORK: N(N+1)/2 + 21N doubles. IER: 0; 129 when N <= 0
// or LV < N; 33 when the matrix is zero (E untouched); 130 when the tridiagonal
// iteration does not converge (E and A undefined). 129, 33 and 130 also write
// their diagnostic records to standard output.
SOLVARA_EXPORT void FC_DZELTO(int32_t* N, double* A, double* E, int32_t* LV, double* WORK, int32_t* IER);

// EVAL(1..N) = eigenvalues of the symmetric matrix A in ascending order, column k
// of EVEC the unit eigenvector of EVAL(k). Only the lower triangle of A is read;
// A is not changed.
SOLVARA_EXPORT void FC_DEVCSF(const int32_t* N, const double* A, const int32_t* LDA, double* EVAL, double* EVEC,
                              const int32_t* LDEVEC);
// The same as FC_DEVCSF.
SOLVARA_EXPORT void FC_DLFCSF(const int32_t* N, const double* A, const int32_t* LDA, double* EVAL, double* EVEC,
                              const int32_t* LDEVEC);

// EVAL(1..2N) = the N complex eigenvalues of the general matrix A as (real,
// imaginary) pairs, complex conjugate pairs adjacent with the positive imaginary
// part first. A is not changed.
SOLVARA_EXPORT void FC_DEVLRG(const int32_t* N, const double* A, const int32_t* LDA, double* EVAL);

// ---- Linear systems -------------------------------------------------------

// LU factorisation with partial pivoting: FAC holds the unit lower factor L below
// its diagonal and U on and above it, row i was interchanged with row IPVT(i).
// RCOND estimates 1/(||A||_1 ||A^-1||_1); 0 for a singular matrix (SOLVARA_SINGULAR).
SOLVARA_EXPORT void FC_DLFCRG(const int32_t* N, const double* A, const int32_t* LDA, double* FAC, const int32_t* LDFAC,
                              int32_t* IPVT, double* RCOND);

// Determinant DET1 * 10^DET2 of the matrix factored by FC_DLFCRG, with
// 1 <= |DET1| < 10, or DET1 = DET2 = 0 for a singular matrix.
SOLVARA_EXPORT void FC_DLFDRG(const int32_t* N, const double* FAC, const int32_t* LDFAC, const int32_t* IPVT,
                              double* DET1, double* DET2);

// AINV = inverse of the general matrix A (AINV may be A). A singular matrix is
// reported (SOLVARA_SINGULAR) and leaves AINV untouched.
SOLVARA_EXPORT void FC_DLINRG(const int32_t* N, const double* A, const int32_t* LDA, double* AINV,
                              const int32_t* LDAINV);

// AINV = inverse of the triangular matrix A: lower when IPATH = 1, upper when
// IPATH = 2. Only that triangle of A is read; the other triangle of AINV is set
// to zero (AINV may be A). A zero diagonal element is reported (SOLVARA_SINGULAR)
// and leaves AINV untouched.
SOLVARA_EXPORT void FC_DLINRT(const int32_t* N, const double* A, const int32_t* LDA, const int32_t* IPATH, double* AINV,
                              const int32_t* LDAINV);

// ---- Special functions -----------------------------------------------------

// RESULT = Gamma(X). At a pole (0, -1, -2, ...) RESULT is NaN and beyond the
// range of doubles +-infinity, both reported as SOLVARA_DOMAIN.
SOLVARA_EXPORT void FC_DGAMMA(const double* X, double* RESULT);

// ---- Nonlinear regression --------------------------------------------------

// Default options of FC_DR2LIN, with eps = 2^-52:
//   IPARAM = (1, 15, 100, 400, 100, 1): initialisation flag, good digits in the
//            residuals, MXITER, MAXFCN, maximum Jacobian evaluations, scaling flag;
//   RPARAM = (eps^(1/3), eps^(2/3), max(eps^(2/3), 1e-20), max(eps^2, 1e-40),
//            100 eps, -999, -999): GRADTL, STEPTL, RFTOL, AFTOL, FALSTL, STEPMX, DELTA.
SOLVARA_EXPORT void FC_DR8LIN(int32_t* IPARAM, double* RPARAM);

// Weighted nonlinear least squares: minimises SSE = sum E^2 WT FRQ over the
// observations that FUNC reports (protocol at SolvaraResidualFunction), by
// MINPACK's Levenberg-Marquardt method with a scaled trust region.
//
// Each pass over the data evaluates one trial point: for IOBS = 1, 2, ... FUNC
// is called with IOPT = 0 and, when IDERIV = 1, at once again with IOPT = 1 for
// the same IOBS, until it sets IEND = 1. With IDERIV = 0 the derivatives are
// forward differences with step sqrt(eps) max(|theta|, 1) carrying the sign of
// theta, one extra pass per parameter. The number of observations must stay the
// same in every pass. When the routine returns normally, its last pass was made
// at the returned estimates.
//
// Options (IPARAM(1) = 0 first writes the defaults of FC_DR8LIN into IPARAM and
// RPARAM; out-of-range options are replaced, each with a SOLVARA_OPTION_REPLACED
// warning, on an internal copy):
//   IPARAM(2) FDIGIT: < 1 becomes 15. It sets the rank tolerance (below).
//   IPARAM(3) MXITER: an iteration begins with each Jacobian evaluation; the
//             routine stops before a Jacobian that would begin iteration MXITER+1
//             (SOLVARA_ITERATION_LIMIT). < 1 becomes 100.
//   IPARAM(4) MAXFCN: evaluations of the sum of squares, the starting point included
//             (SOLVARA_EVALUATION_LIMIT). < 1 becomes 400.
//   IPARAM(5) Jacobian evaluations, counted as MXITER. < 1 becomes 100.
//   IPARAM(6) 1: scaling from the Jacobian's column norms (MINPACK mode 1);
//             otherwise SCALE(1..NPARM), all > 0 or the identity (warning).
//   RPARAM(1) GRADTL: stop when the cosine between the residual vector and every
//             column of the Jacobian is at most GRADTL.
//   RPARAM(2) STEPTL: stop when the relative scaled step is at most STEPTL.
//   RPARAM(3) RFTOL: stop when the actual and predicted relative reductions of SSE
//             are at most RFTOL.
//   RPARAM(4) AFTOL: stop when SSE at an accepted point is at most AFTOL.
//   RPARAM(5) FALSTL: checked, not used (MINPACK reports lack of progress itself:
//             SOLVARA_NO_PROGRESS).
//   RPARAM(6) STEPMX > 0 bounds the initial trust-region radius; <= 0 or -999:
//             no bound (-999 without warning).
//   RPARAM(7) DELTA > 0 is the initial trust-region radius in scaled units; <= 0
//             or -999: 100 times the scaled length of THETA, as MINPACK.
//   Negative tolerances become their defaults.
//
// Rank: a parameter is determined by the data when its Jacobian column's norm
// is above tol times that of the largest column and the column is no
// combination of those before it in the rank-revealing order (QR with column
// pivoting of the columns scaled to unit norm, ended by a diagonal element
// below tol); tol = max(100 eps, 10^-FDIGIT) with IDERIV = 1 and its square
// root with IDERIV = 0. The parameters that are not determined at the
// starting values keep their values: the others are fitted as without them.
// At the estimates the rank is judged again among the fitted ones. The
// parameters not determined there are reported in a SOLVARA_UNDETERMINED note.
//
// Outputs: THETA the estimates; R (LDR x NPARM) the upper-triangular factor, with
// non-negative diagonal, of the unpivoted QR factorisation of the weighted
// Jacobian (rows sqrt(WT FRQ) dE/dtheta) at the estimates over the determined
// parameters, at their rows and columns; the rows and columns of the others
// are zero, and so is R below the diagonal; IRANK the number of determined
// parameters; DFE = (sum of FRQ over the observations with WT FRQ > 0) -
// IRANK; SSE at the estimates. IWK and WK are accepted for the interface and
// not used.
//
// Stops short of convergence, with the estimates reached: SOLVARA_ITERATION_LIMIT,
// SOLVARA_EVALUATION_LIMIT, SOLVARA_NO_PROGRESS, and SOLVARA_STEP_COLLAPSED when
// the step tolerance (or, at an RFTOL of 1 or more, the relative test) held
// after a last trial step that failed or multiplied SSE by 100 or more (the
// estimates did not move in the last iteration). A sum of squares that is not
// finite at the starting values or at the estimates is SOLVARA_NOT_FINITE.
//
// NPARM < 1, LDR < NPARM, IDERIV other than 0 and 1 or a null FUNC are reported
// (SOLVARA_BAD_ARGUMENT) without a call of FUNC. On cancellation (FC_DR2CANCEL, or
// IEND = -1 from FUNC) the routine returns after that call of FUNC, reports
// SOLVARA_CANCELLED and leaves THETA (the starting values), R, IRANK, DFE and SSE
// untouched; so does a failure of the data (SOLVARA_NO_DATA, SOLVARA_DATA_CHANGED,
// and SOLVARA_NOT_FINITE for a derivative that is not finite at the starting
// values or at an accepted point, or a sum of squares that is not finite
// there).
// FUNC must not throw C++ exceptions.
SOLVARA_EXPORT void FC_DR2LIN(SolvaraResidualFunction FUNC, const int32_t* NPARM, const int32_t* IDERIV, double* THETA,
                              double* R, const int32_t* LDR, int32_t* IRANK, double* DFE, double* SSE, int32_t* IPARAM,
                              double* RPARAM, double* SCALE, int32_t* IWK, double* WK);

// How the last FC_DR2LIN ended: ITEST the test that ended it
// (SolvaraRegressionTest), NITER its iterations, counted as MXITER counts
// them, SSEITR the sum of squares at the start of its last iteration (at the
// estimates when it made none), and STEPSE the Gauss-Newton step still left
// at the estimates, whatever test ended the run, in standard errors: with J
// the weighted Jacobian of the determined parameters there and r the
// weighted residuals, |P r| / sqrt(SSE / DFE), P the projection on the
// columns of J; so no fitted value, nor any combination of them, lies
// farther than STEPSE of its standard errors from the minimum the step
// points to. STEPSE is 0 when the residuals vanish and -1 when DFE is not
// above 0. ITEST, NITER and SSEITR are 0 and STEPSE is -1 before any
// regression and after one that kept its starting values. It leaves the
// condition that FC_ERLAST reports as it was.
SOLVARA_EXPORT void FC_DR2LAST(int32_t* ITEST, int32_t* NITER, double* SSEITR, double* STEPSE);

// Asks the running FC_DR2LIN to stop after the current call of its residual
// function, keeping the starting values. Safe from any thread, and from inside
// the residual function. The request is cleared when FC_DR2LIN starts.
SOLVARA_EXPORT void FC_DR2CANCEL(void);

// ---- Error handler ---------------------------------------------------------

// Print (IPACT) and stop (ISACT) actions of severity IERSVR (1..5, or 0 for
// all): -1 leaves the action unchanged, 0 turns it off, 1 on, 2 restores the
// default (print on for severities 3 to 5, stop on for 4 and 5). Values out of
// range are reported (SOLVARA_BAD_ARGUMENT) and change nothing.
SOLVARA_EXPORT void FC_ERSET(const int32_t* IERSVR, const int32_t* IPACT, const int32_t* ISACT);

// ITYPE (severity 1..5, 0 for none) and ICODE (SolvaraError) of the most severe
// condition of the last call of another routine of the library (the latest one
// among equals).
SOLVARA_EXPORT void FC_ERLAST(int32_t* ITYPE, int32_t* ICODE);

#ifdef __cplusplus
}
#endif
