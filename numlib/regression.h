// Weighted nonlinear least squares over a residual function that reports one
// observation per call (see SolvaraResidualFunction), by MINPACK's lmder.
#pragma once

#include <cstdint>
#include <vector>

#include "numlib/solvara.h"

namespace solvara {

// Relative machine precision of the regression: 2^-52.
inline constexpr double kRegressionEps = 0x1p-52;

struct RegressionOptions {
  int digits = 15;            // good decimal digits in the residuals (rank tolerance)
  int max_iterations = 100;   // Jacobian evaluations that begin an iteration
  int max_evaluations = 400;  // passes at trial points (MINPACK maxfev)
  int max_jacobians = 100;    // Jacobian evaluations
  bool internal_scaling = true;
  std::vector<double> scaling;  // used when internal_scaling is false
  double gradient_tolerance = 0;
  double step_tolerance = 0;
  double relative_tolerance = 0;
  double absolute_tolerance = 0;
  double max_step = 0;        // > 0 bounds the initial trust-region radius
  double initial_radius = 0;  // > 0 is the initial trust-region radius
};

enum class RegressionStop {
  kConverged,
  kIterationLimit,
  kEvaluationLimit,
  kNoProgress,
  kStepCollapsed,  // the trial steps failed until the trust region collapsed; the estimates did not move
  kCancelled,
  kNoData,
  kDataChanged,
  kNotFinite,  // a derivative, a residual at an accepted point, or the sum of squares is not finite
};

// The test that ended a regression that reached one (SolvaraRegressionTest).
enum class RegressionTest {
  kNone = SOLVARA_TEST_NONE,
  kRelativeSse = SOLVARA_TEST_RELATIVE_SSE,
  kStep = SOLVARA_TEST_STEP,
  kRelativeSseAndStep = SOLVARA_TEST_RELATIVE_SSE_STEP,
  kGradient = SOLVARA_TEST_GRADIENT,
  kAbsoluteSse = SOLVARA_TEST_ABSOLUTE_SSE,
  kIterations = SOLVARA_TEST_ITERATIONS,
  kEvaluations = SOLVARA_TEST_EVALUATIONS,
  kNoProgress = SOLVARA_TEST_NO_PROGRESS,
  kStepCollapsed = SOLVARA_TEST_STEP_COLLAPSED,
};

struct RegressionResult {
  RegressionStop stop = RegressionStop::kConverged;
  RegressionTest test = RegressionTest::kNone;
  int iterations = 0;          // Jacobian evaluations that began an iteration
  double iteration_sse = 0.0;  // SSE at the start of the last iteration (at the estimates without one)
  // The Gauss-Newton step still left at the estimates, in standard errors:
  // its length in the metric of the determined columns' normal matrix over
  // the standard deviation, |P r| / sqrt(SSE / DFE) with P the projection on
  // those columns, so every fitted value and every combination of them lies
  // within this many of its standard errors of the minimum that the step
  // points to. 0 when the residuals vanish or nothing is determined; -1 when
  // the degrees of freedom are none or the run did not end normally.
  double remaining_step = -1.0;
  std::vector<double> theta;  // estimates (the starting values unless the run ended normally)
  std::vector<double> r;      // n x n upper-triangular factor, column-major
  int rank = 0;
  double dfe = 0;
  double sse = 0;
  // The parameters (from 0) that the data do not determine: they keep their
  // starting values, do not count in the rank and have a zero row and column
  // in r.
  std::vector<int> undetermined;
};

RegressionResult RunRegression(SolvaraResidualFunction func, int nparm, bool analytic_derivatives,
                               const std::vector<double>& start, const RegressionOptions& options);

// The cancel request of the running regression, checked after every call of the
// residual function.
void RequestRegressionCancel();
void ClearRegressionCancel();

}  // namespace solvara
