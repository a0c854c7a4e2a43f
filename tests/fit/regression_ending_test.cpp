// How the fits name the ending of a regression: the test that ended it,
// whether it converged, and why not, for every ending the library gives.
#include "fit/regression_ending.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fit/fit_thread.h"
#include "numlib/solvara.h"

namespace {

constexpr double kGradientTolerance = 6.05545e-06;  // the library's GRADTL
constexpr double kDegreesOfFreedom = 100.0;

// A regression that ran `iterations` iterations and ended by `test` with
// the library's condition `errorCode`, its last iteration taking the
// standard deviation from `from` to `to`; one more iteration would move the
// values it reached by `remainingStep` standard errors.
RegressionEnding Ending(std::int32_t test, std::int32_t errorCode, double from, double to, double remainingStep,
                        int iterations = 1) {
  RegressionEnding ending;
  ending.ran = true;
  ending.errorCode = errorCode;
  ending.test = test;
  ending.iterations = iterations;
  ending.iterationLimit = 3;
  ending.evaluationLimit = 400;
  ending.convergence = 1.0;
  ending.gradientTolerance = kGradientTolerance;
  ending.absoluteTolerance = 1e-40;
  ending.dfe = kDegreesOfFreedom;
  ending.iterationSSE = from * from * kDegreesOfFreedom;
  ending.sse = to * to * kDegreesOfFreedom;
  ending.remainingStep = remainingStep;
  return ending;
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A test of the Convergence Criterion that ends a regression: the values
// it reached count as converged when its last iteration lowered the
// standard deviation by at most one per cent, or when one more iteration
// would move them by at most a tenth of their standard errors; otherwise
// the criterion was loose.
TEST(RegressionEnding, ALargeLastStepAtTheCriterionConvergesOnlyAtAMinimum) {
  struct Case {
    const char* name;
    std::int32_t test;
    double from;
    double to;
    double remainingStep;
    bool loose;
    const char* says;  // in the cause, or in the converged text
  } cases[] = {
      {"settled, far from the minimum", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.995, 5.0, false, ""},
      {"just beyond one per cent", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.985, 0.5, true,
       "the regression stopped by its relative test at the loose Convergence Criterion 1 while its last iteration "
       "still lowered the standard deviation by 1.5% (from 1 to 0.985), and the values it reached are no minimum "
       "yet: one more iteration would move them by 0.5 standard errors, where the minimum is reached within 0.1"},
      {"a poor start, by the step test", SOLVARA_TEST_STEP, 20042.9, 1060.88, 26.3, true,
       "stopped by its step test at the loose Convergence Criterion 1 while its last iteration still lowered the "
       "standard deviation by 94.7% (from 20042.9 to 1060.88), and the values it reached are no minimum yet: one "
       "more iteration would move them by 26 standard errors"},
      {"a large step to the minimum", SOLVARA_TEST_RELATIVE_SSE_STEP, 632.825, 0.871331, 1.6e-9, false,
       "; its last iteration lowered the standard deviation by 99.9% (from 632.825 to 0.871331) and reached the "
       "minimum: the values it reached lie within 1.6e-09 standard errors of it."},
      {"an intensity fit from near its values", SOLVARA_TEST_RELATIVE_SSE_STEP, 1.03684, 0.983695, 0.014, false,
       "lowered the standard deviation by 5.1% (from 1.03684 to 0.983695) and reached the minimum: the values it "
       "reached lie within 0.014 standard errors of it."},
      {"a tenth of a standard error", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.5, 0.1, false, "within 0.1 standard errors"},
      {"just beyond a tenth", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.5, 0.1004, true,
       "would move them by 0.1004 standard errors, where the minimum is reached within 0.1"},
      {"residuals that vanish", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.5, 0.0, false,
       "reached the minimum: the values it reached are the minimum: one more iteration would not move them."},
      {"no remaining step from the library", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.5, -1.0, true,
       "by 50.0% (from 1 to 0.5), and nothing shows that the values it reached are a minimum"},
      {"ended by the gradient test", SOLVARA_TEST_GRADIENT, 1.0, 0.5, -1.0, false, "ended by the gradient test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RegressionEnding ending = Ending(c.test, 0, c.from, c.to, c.remainingStep);
    EXPECT_EQ(StoppedAtLooseCriterion(ending), c.loose);
    const NotConvergedCause why = WhyNotConverged(ending);
    const std::string converged = RegressionConverged(ending);
    if (c.loose) {
      EXPECT_TRUE(Holds(why.cause, c.says)) << why.cause;
      EXPECT_EQ(why.remedy, "lower the Convergence Criterion (--convergence on the command line) and fit again");
      EXPECT_EQ(converged, "");
      EXPECT_EQ(RegressionNotConverged(ending), "The fit did not converge: " + why.cause +
                                                    ". The values in current.par are those of the last iteration, "
                                                    "not converged values; " +
                                                    why.remedy + ".");
    } else {
      EXPECT_EQ(why.cause, "");
      EXPECT_EQ(RegressionNotConverged(ending), "");
      EXPECT_EQ(converged.rfind("The fit converged after 1 iteration, ended by ", 0), 0u) << converged;
      EXPECT_TRUE(Holds(converged, c.says)) << converged;
      EXPECT_EQ(Holds(converged, "reached the minimum"), !MinimumAfterLargeStepText(ending).empty());
    }
  }
}

// Each stop short of convergence is named with its cause and remedy, and
// never called converged; the evaluation limit too, which no fixture of the
// example reaches.
TEST(RegressionEnding, EveryStopShortOfConvergenceIsNamed) {
  struct Case {
    std::int32_t test;
    std::int32_t errorCode;
    const char* endedBy;
    const char* cause;
    const char* remedy;
  } cases[] = {
      {SOLVARA_TEST_EVALUATIONS, SOLVARA_EVALUATION_LIMIT, "the limit of 400 evaluations of the sum of squares",
       "the regression reached its limit of 400 evaluations of the sum of squares", "fit again from current.par"},
      {SOLVARA_TEST_ITERATIONS, SOLVARA_ITERATION_LIMIT, "the limit of 3 iterations",
       "the regression reached its limit of 3 iterations",
       "raise the number of iterations, or fit again from current.par"},
      {SOLVARA_TEST_NO_PROGRESS, SOLVARA_NO_PROGRESS, "no further progress at the Convergence Criterion 1",
       "the regression could not lower the sum of squares any further",
       "raise the convergence criterion, or fit again from current.par"},
      {SOLVARA_TEST_STEP_COLLAPSED, SOLVARA_STEP_COLLAPSED, "trial steps that all failed",
       "the first 2 iterations of the regression lowered the sum of squares, then every trial step of iteration 3 "
       "failed (levels or intensities that are not finite numbers, or a sum of squares that grew) until its step "
       "shrank to nothing, so the values stayed where iteration 2 left them",
       "check the starting values and the parameters set free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endedBy);
    // The values reached are the minimum and the step was small: only the
    // condition says that the regression stopped short.
    const RegressionEnding ending = Ending(c.test, c.errorCode, 1.0, 1.0, 0.0, 3);
    EXPECT_EQ(EndingTestText(ending), c.endedBy);
    const NotConvergedCause why = WhyNotConverged(ending);
    EXPECT_TRUE(Holds(why.cause, c.cause)) << why.cause;
    EXPECT_TRUE(Holds(why.remedy, c.remedy)) << why.remedy;
    EXPECT_EQ(RegressionConverged(ending), "");
    EXPECT_EQ(RegressionNotConverged(ending).rfind(std::string("The fit did not converge: ") + c.cause, 0), 0u)
        << RegressionNotConverged(ending);
    const std::string series =
        SeriesNotConverged({{"step 1 of 40", Ending(SOLVARA_TEST_GRADIENT, 0, 1, 1, 0)}, {"step 2 of 40", ending}});
    EXPECT_EQ(series.rfind(std::string("The fit did not converge in step 2 of 40: ") + c.cause, 0), 0u) << series;
  }
}

// A collapsed step says whether the values moved: an iteration begins at
// each point the regression accepted, so after the first they have.
TEST(RegressionEnding, ACollapsedStepSaysWhetherTheValuesMoved) {
  struct Case {
    int iterations;
    const char* cause;
  } cases[] = {
      {1,
       "every trial step of the regression failed (levels or intensities that are not finite numbers, or a sum of "
       "squares that grew) until its step shrank to nothing, so the values did not move"},
      {2,
       "the first iteration of the regression lowered the sum of squares, then every trial step of iteration 2 "
       "failed (levels or intensities that are not finite numbers, or a sum of squares that grew) until its step "
       "shrank to nothing, so the values stayed where iteration 1 left them"},
      {5,
       "the first 4 iterations of the regression lowered the sum of squares, then every trial step of iteration 5 "
       "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iterations);
    const RegressionEnding ending =
        Ending(SOLVARA_TEST_STEP_COLLAPSED, SOLVARA_STEP_COLLAPSED, 1.0, 1.0, 0.0, c.iterations);
    EXPECT_EQ(WhyNotConverged(ending).cause.rfind(c.cause, 0), 0u) << WhyNotConverged(ending).cause;
    EXPECT_EQ(WhyNotConverged(ending).cause.find("did not move") != std::string::npos, c.iterations == 1);
  }
}

// Where no regression ran (Statistical Estimates) nothing converged.
TEST(RegressionEnding, NoRegressionNeitherConvergedNorStopped) {
  const RegressionEnding none;
  EXPECT_EQ(RegressionConverged(none), "");
  EXPECT_EQ(RegressionNotConverged(none), "");
  EXPECT_EQ(EndingTestText(none), "");
}

// The ending of a run is taken from what the worker read back from the
// library: the condition, the test and its tolerances, and the step still
// left.
TEST(RegressionEnding, TakenFromTheRegressionThatRan) {
  NLIN_PARAMS params;
  params.errorCode = SOLVARA_EVALUATION_LIMIT;
  params.endingTest = SOLVARA_TEST_EVALUATIONS;
  params.iterations = 7;
  params.iterationSSE = 4.0;
  params.remainingStep = 37.0;
  params.SSE = 1.0;
  params.DFE = 10.0;
  const std::int32_t iparam[6] = {1, 15, 20, 400, 100, 1};
  const double rparam[7] = {kGradientTolerance, 0.5, 0.25, 1e-40, 0, -999, -999};
  for (int i = 0; i < 6; ++i) params.used.iparam[i] = iparam[i];
  for (int i = 0; i < 7; ++i) params.used.rparam[i] = rparam[i];
  const RegressionEnding ending = EndingOf(params);
  EXPECT_TRUE(ending.ran);
  EXPECT_EQ(ending.errorCode, SOLVARA_EVALUATION_LIMIT);
  EXPECT_EQ(ending.test, SOLVARA_TEST_EVALUATIONS);
  EXPECT_EQ(ending.iterations, 7);
  EXPECT_EQ(ending.iterationLimit, 20);
  EXPECT_EQ(ending.evaluationLimit, 400);
  EXPECT_EQ(ending.gradientTolerance, kGradientTolerance);
  EXPECT_EQ(ending.convergence, 0.25);
  EXPECT_EQ(ending.iterationSSE, 4.0);
  EXPECT_EQ(ending.sse, 1.0);
  EXPECT_EQ(ending.dfe, 10.0);
  EXPECT_EQ(ending.remainingStep, 37.0);
  EXPECT_EQ(WhyNotConverged(ending).cause, "the regression reached its limit of 400 evaluations of the sum of squares");
}

}  // namespace
