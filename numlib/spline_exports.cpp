// Spline exports: B-spline interpolation, least squares and evaluation, cubic
// spline interpolation and the spline kinds of FC_DSPLEZ.
#include <algorithm>
#include <cmath>
#include <vector>

#include "numlib/bspline.h"
#include "numlib/error_handler.h"
#include "numlib/solvara.h"

using namespace solvara;

namespace {

// Validates the spline description before any data are touched. The order must be at least 1, and
// there must be at least as many coefficients as the order; only then is CheckKnots consulted,
// whose empty text means the knots passed. Each failure is reported as terminal under the calling
// routine's name and returns false, so callers just return.
bool CheckOrderAndKnots(const char* routine, int order, const double* knots, int ncoef) {
  if (order < 1) {
    Report(kTerminal, SOLVARA_BAD_ARGUMENT, routine, Format("The order KORDER = %d must be at least 1.", order));
    return false;
  }
  if (ncoef < order) {
    Report(kTerminal, SOLVARA_BAD_ARGUMENT, routine,
           Format("The number of coefficients (%d) must be at least KORDER = %d.", ncoef, order));
    return false;
  }
  const std::string problem = CheckKnots(order, knots, ncoef);
  if (!problem.empty()) {
    Report(kTerminal, SOLVARA_BAD_ARGUMENT, routine, problem);
    return false;
  }
  return true;
}

// Sorted copies of the data; false (reported) when abscissas repeat.
bool TakeData(const char* routine, int ndata, const double* xdata, const double* fdata, std::vector<double>& x,
              std::vector<double>& f) {
  // Copies are made so that sorting x and f together leaves the caller's XDATA and FDATA arrays as
  // they were.
  x.assign(xdata, xdata + ndata);
  f.assign(fdata, fdata + ndata);
  if (!SortData(x, f)) {
    Report(kTerminal, SOLVARA_BAD_ARGUMENT, routine, "The abscissas XDATA must be distinct numbers.");
    return false;
  }
  return true;
}

// The interpolant of order min(order, NDATA) on the not-a-knot knots, evaluated
// (derivative `derivative`) at XVEC(1..N).
void NotAKnotInterpolant(const char* routine, int order, const int32_t* NDATA, const double* XDATA, const double* FDATA,
                         int derivative, const int32_t* N, const double* XVEC, double* VALUE) {
  const int ndata = *NDATA;
  // Fewer than two points are refused before any copying or allocation.
  if (ndata < 2) {
    Report(kTerminal, SOLVARA_BAD_ARGUMENT, routine, Format("At least 2 data are needed (NDATA = %d).", ndata));
    return;
  }
  if (*N < 0) {
    Report(kTerminal, SOLVARA_BAD_ARGUMENT, routine, Format("The number of points N = %d is negative.", *N));
    return;
  }
  std::vector<double> x;
  std::vector<double> f;
  if (!TakeData(routine, ndata, XDATA, FDATA, x, f)) return;
  // The interpolant has NDATA coefficients, so its order is capped at NDATA to keep coefficients
  // at least as many as the order. For example, a cubic (order 4) request with 3 data builds an
  // order-3 spline.
  const int k = std::min(order, ndata);
  const std::vector<double> knots = NotAKnotKnots(k, x);
  std::vector<double> coefficients;
  // A singular system is reported as fatal rather than terminal, and VALUE is left unwritten.
  if (!InterpolateSpline(k, knots.data(), x, f, coefficients)) {
    Report(kFatal, SOLVARA_SINGULAR, routine, "The interpolation system is singular.");
    return;
  }
  // With N = 0 nothing is evaluated and VALUE is untouched; `derivative` is passed straight to
  // EvaluateSpline for every point.
  for (int i = 0; i < *N; ++i)
    VALUE[i] = EvaluateSpline(k, knots.data(), ndata, coefficients.data(), XVEC[i], derivative);
}

}  // namespace

extern "C" {

// Interpolates on the caller's knots, so the coefficient count equals NDATA and the knots are
// checked against ndata. The knots are validated before the data are copied and sorted, and BSCOEF
// receives the coefficients only when the system is solvable.
void FC_DBSINT(const int32_t* NDATA, const double* XDATA, const double* FDATA, const int32_t* KORDER,
               const double* XKNOT, double* BSCOEF) {
  RunExport("FC_DBSINT", [&] {
    const int ndata = *NDATA;
    const int order = *KORDER;
    if (!CheckOrderAndKnots("FC_DBSINT", order, XKNOT, ndata)) return;
    std::vector<double> x;
    std::vector<double> f;
    if (!TakeData("FC_DBSINT", ndata, XDATA, FDATA, x, f)) return;
    std::vector<double> coefficients;
    if (!InterpolateSpline(order, XKNOT, x, f, coefficients)) {
      Report(kFatal, SOLVARA_SINGULAR, "FC_DBSINT",
             "The interpolation matrix is singular: the data and knots must satisfy "
             "XKNOT(i) < XDATA(i) < XKNOT(i+KORDER).");
      return;
    }
    std::copy(coefficients.begin(), coefficients.end(), BSCOEF);
  });
}

// Unlike interpolation, NCOEF is independent of NDATA, so the knots are checked against ncoef. The
// data are not sorted here; every observation is screened first and then passed with its weight to
// FitSpline.
void FC_DBSLSQ(const int32_t* NDATA, const double* XDATA, const double* FDATA, const double* WEIGHT,
               const int32_t* KORDER, const double* XKNOT, const int32_t* NCOEF, double* BSCOEF) {
  RunExport("FC_DBSLSQ", [&] {
    const int ndata = *NDATA;
    const int order = *KORDER;
    const int ncoef = *NCOEF;
    if (!CheckOrderAndKnots("FC_DBSLSQ", order, XKNOT, ncoef)) return;
    if (ndata < 1) {
      Report(kTerminal, SOLVARA_BAD_ARGUMENT, "FC_DBSLSQ", Format("NDATA = %d must be at least 1.", ndata));
      return;
    }
    std::vector<double> x(XDATA, XDATA + ndata);
    std::vector<double> f(FDATA, FDATA + ndata);
    std::vector<double> weights(WEIGHT, WEIGHT + ndata);
    for (int i = 0; i < ndata; ++i) {
      // The negated comparison also rejects NaN weights, since NaN >= 0 is false; FDATA values are
      // not screened.
      if (!(weights[i] >= 0.0) || !std::isfinite(x[i])) {
        Report(
            kTerminal, SOLVARA_BAD_ARGUMENT, "FC_DBSLSQ",
            Format("Observation %d: XDATA must be finite and WEIGHT non-negative (WEIGHT = %g).", i + 1, weights[i]));
        return;
      }
    }
    std::vector<double> coefficients;
    // FitSpline returns the rank it found. A rank below ncoef only raises a warning, and the
    // coefficients are still copied out.
    const int rank = FitSpline(order, XKNOT, ncoef, x, f, weights, coefficients);
    if (rank < ncoef) {
      Report(kWarning, SOLVARA_RANK_DEFICIENT, "FC_DBSLSQ",
             Format("The data determine only %d of the %d coefficients; the minimum-norm solution is returned.", rank,
                    ncoef));
    }
    std::copy(coefficients.begin(), coefficients.end(), BSCOEF);
  });
}

// The order and knots are revalidated on every call before evaluating the value, derivative 0, at
// X.
void FC_DBSVAL(const double* X, const int32_t* KORDER, const double* XKNOT, const int32_t* NCOEF, const double* BSCOEF,
               double* RESULT) {
  RunExport("FC_DBSVAL", [&] {
    if (!CheckOrderAndKnots("FC_DBSVAL", *KORDER, XKNOT, *NCOEF)) return;
    *RESULT = EvaluateSpline(*KORDER, XKNOT, *NCOEF, BSCOEF, *X, 0);
  });
}

void FC_DCSIEZ(const int32_t* NDATA, const double* XDATA, const double* FDATA, const int32_t* N, const double* XVEC,
               double* VALUE) {
  // A cubic (order 4) not-a-knot interpolant, evaluated without derivative.
  RunExport("FC_DCSIEZ", [&] { NotAKnotInterpolant("FC_DCSIEZ", 4, NDATA, XDATA, FDATA, 0, N, XVEC, VALUE); });
}

void FC_DSPLEZ(const int32_t* NDATA, const double* XDATA, const double* FDATA, const int32_t* ITYPE,
               const int32_t* IDER, const int32_t* N, const double* XVEC, double* VALUE) {
  RunExport("FC_DSPLEZ", [&] {
    const int kind = *ITYPE;
    // The range and the IDER sign are checked before it is decided whether the kind is available.
    if (kind < 1 || kind > 15) {
      Report(kTerminal, SOLVARA_BAD_ARGUMENT, "FC_DSPLEZ", Format("ITYPE = %d must be 1 to 15.", kind));
      return;
    }
    if (*IDER < 0) {
      Report(kTerminal, SOLVARA_BAD_ARGUMENT, "FC_DSPLEZ", Format("IDER = %d must not be negative.", *IDER));
      return;
    }
    int order = 0;
    // Kind 1 maps to order 4, and kinds 5 to 9 map to orders 2 to 6; for example, ITYPE 7 gives
    // order 4. Every other kind in 1..15 leaves order 0 and is reported as not provided.
    if (kind == 1) order = 4;
    if (kind >= 5 && kind <= 9) order = kind - 3;
    if (order == 0) {
      Report(kTerminal, SOLVARA_NOT_PROVIDED, "FC_DSPLEZ",
             Format("The spline kind ITYPE = %d is not provided (kinds 1 and 5 to 9 are).", kind));
      return;
    }
    NotAKnotInterpolant("FC_DSPLEZ", order, NDATA, XDATA, FDATA, *IDER, N, XVEC, VALUE);
  });
}

}  // extern "C"
