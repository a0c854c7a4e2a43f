// How a regression run ended, in the terms a user meets in the fits'
// summaries, reports and end messages: the test that ended it with its
// criterion, its iterations counted as the limit counts them, whether it
// converged, and why not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NLIN_PARAMS;

struct RegressionEnding {
  bool ran = false;            // a regression ran (an ending of EndingOf)
  std::int32_t errorCode = 0;  // the library's condition (SOLVARA_*), 0 none
  std::int32_t test = 0;       // the test that ended it (SolvaraRegressionTest), 0 unknown
  int iterations = 0;
  int iterationLimit = 0;          // MXITER, or the Jacobian limit when that is lower
  int iterationsAsked = 0;         // MXITER: above iterationLimit when the Jacobian limit cut it
  int evaluationLimit = 0;         // MAXFCN
  double convergence = 0.0;        // the Convergence Criterion (STEPTL and RFTOL)
  double gradientTolerance = 0.0;  // GRADTL
  double absoluteTolerance = 0.0;  // AFTOL
  double sse = 0.0;                // at the estimates
  double iterationSSE = 0.0;       // where the last iteration began
  double dfe = 0.0;
  // How far one more Gauss-Newton iteration would move the values reached,
  // in their standard errors; -1 unknown.
  double remainingStep = -1.0;
};

// The ending of the regression that just ran on `params`.
RegressionEnding EndingOf(const NLIN_PARAMS& params);

// "the gradient test: ... within 6.06e-06": the test that ended the
// regression with its criterion; empty when the library did not say.
std::string EndingTestText(const RegressionEnding& ending);

// A test of the Convergence Criterion whose last iteration lowered the
// standard deviation by more than this fraction stopped at a loose
// criterion, unless the values it reached are the minimum.
inline constexpr double kSettledDeviationDrop = 0.01;

// Values that one more iteration would move by at most this many standard
// errors are the minimum: the data cannot tell a tenth of a standard error
// apart (it raises the sum of squares by a hundredth of the variance).
inline constexpr double kMinimumStepInStandardErrors = 0.1;

// True when the values the regression reached are the minimum of the sum of
// squares within what the data determine: the step one more iteration would
// take is at most kMinimumStepInStandardErrors of their standard errors.
bool MinimumReached(const RegressionEnding& ending);

// True when the regression converged: the values it reached are the
// minimum (MinimumReached), whatever ended it, the limits included. Where
// the library gave no remaining step, the test judges: a test of the
// Convergence Criterion, the gradient or the absolute test converged,
// unless the criterion was loose (its last iteration still lowered the
// standard deviation by more than kSettledDeviationDrop); a limit, no
// progress or failing steps did not.
bool RegressionEndedConverged(const RegressionEnding& ending);

// True when a test of the Convergence Criterion ended the regression while
// its last iteration still lowered the standard deviation by more than
// kSettledDeviationDrop and the values it reached are no minimum: the
// criterion was too loose for the values to settle.
bool StoppedAtLooseCriterion(const RegressionEnding& ending);

// "its last iteration lowered the standard deviation by 99.9% (from 632.825
// to 0.871331) and reached the minimum: the values it reached lie within
// 0.0012 standard errors of it": why a regression that a test of the
// Convergence Criterion ended after a large last step converged; empty for
// any other ending.
std::string MinimumAfterLargeStepText(const RegressionEnding& ending);

// Where the regression ended, judged by the step one more iteration would
// take: "the values it reached lie within 1.2e-08 standard errors of the
// minimum", or "the values it reached are no minimum yet: one more
// iteration would move them by 37 standard errors, where the minimum is
// reached within 0.1"; empty when the library gave no remaining step.
std::string EndPointText(const RegressionEnding& ending);

// Why the regression stopped before it converged, with how far its values
// lie from the minimum (EndPointText), and what to do; both empty when it
// converged.
struct NotConvergedCause {
  std::string cause;
  std::string remedy;
};
NotConvergedCause WhyNotConverged(const RegressionEnding& ending);

// A fit of one regression: "The fit did not converge: ", the cause, that
// current.par holds no converged values, and what to do. Empty when it
// converged.
std::string RegressionNotConverged(const RegressionEnding& ending);
// "The fit converged after 3 iterations, ended by the gradient test: ...;
// the values it reached lie within ... standard errors of the minimum.".
// Empty when it did not converge, or when no regression ran.
std::string RegressionConverged(const RegressionEnding& ending);

// One regression of a series (a candidate of "Advanced Fit (Add)", a step of
// "(Del)" or "(Scan)", a sign combination), by the name the fit shows for it.
struct SeriesRun {
  std::string name;
  RegressionEnding ending;
};
// "The fit did not converge in step 3 of 40 and step 7 of 40: cause, and
// the values they reached are no minimum yet: one more iteration would
// move them by 26 and 3.1 standard errors respectively, ...; in step 9 of
// 40: cause. ..." naming the runs of the series that did not converge by
// what stopped them (at most five of each cause) with how far their values
// lie from the minimum, that they ended with values that did not converge
// and what to do; empty when all converged.
std::string SeriesNotConverged(const std::vector<SeriesRun>& runs);
