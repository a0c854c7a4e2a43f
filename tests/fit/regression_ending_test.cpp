// How the fits name the ending of a regression: the test that ended it,
// whether it converged, and why not, for every ending the library gives.
#include "fit/regression_ending.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fit/fit_thread.h"
#include "numlib/solvara.h"
#include "platform/messages.h"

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

// Whatever test ends a regression, the values it reached converged when
// one more iteration would move them by at most a tenth of their standard
// errors, and did not when it would move them farther; where the library
// gave no remaining step (-1), a test of the Convergence Criterion whose
// last iteration lowered the standard deviation by more than one per cent
// was loose, and the other tests converged.
TEST(RegressionEnding, EveryTestConvergesOnlyAtTheMinimum) {
  constexpr const char* kLower = "lower the Convergence Criterion (--convergence on the command line) and fit again";
  struct Case {
    const char* name;
    std::int32_t test;
    double from;
    double to;
    double remainingStep;
    bool converged;
    bool loose;
    const char* says;    // in the cause, or in the converged text
    const char* remedy;  // when it did not converge
  } cases[] = {
      {"settled, far from the minimum", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.995, 5.0, false, false,
       "the regression stopped by its relative test at the Convergence Criterion 1, and the values it reached are no "
       "minimum yet: one more iteration would move them by 5 standard errors, where the minimum is reached within 0.1",
       kLower},
      {"settled at the minimum", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.995, 0.02, true, false,
       "ended by the relative test: the relative reduction of the sum of squares, actual and predicted, fell to the "
       "Convergence Criterion 1; the values it reached lie within 0.02 standard errors of the minimum.",
       ""},
      {"just beyond one per cent", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.985, 0.5, false, true,
       "the regression stopped by its relative test at the loose Convergence Criterion 1 while its last iteration "
       "still lowered the standard deviation by 1.5% (from 1 to 0.985), and the values it reached are no minimum "
       "yet: one more iteration would move them by 0.5 standard errors, where the minimum is reached within 0.1",
       kLower},
      {"a poor start, by the step test", SOLVARA_TEST_STEP, 20042.9, 1060.88, 26.3, false, true,
       "stopped by its step test at the loose Convergence Criterion 1 while its last iteration still lowered the "
       "standard deviation by 94.7% (from 20042.9 to 1060.88), and the values it reached are no minimum yet: one "
       "more iteration would move them by 26 standard errors",
       kLower},
      {"a large step to the minimum", SOLVARA_TEST_RELATIVE_SSE_STEP, 632.825, 0.871331, 1.6e-9, true, false,
       "; its last iteration lowered the standard deviation by 99.9% (from 632.825 to 0.871331) and reached the "
       "minimum: the values it reached lie within 1.6e-09 standard errors of it.",
       ""},
      {"an intensity fit from near its values", SOLVARA_TEST_RELATIVE_SSE_STEP, 1.03684, 0.983695, 0.014, true, false,
       "lowered the standard deviation by 5.1% (from 1.03684 to 0.983695) and reached the minimum: the values it "
       "reached lie within 0.014 standard errors of it.",
       ""},
      {"a tenth of a standard error", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.5, 0.1, true, false,
       "within 0.1 standard errors", ""},
      {"just beyond a tenth", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.5, 0.1004, false, true,
       "would move them by 0.1004 standard errors, where the minimum is reached within 0.1", kLower},
      {"residuals that vanish", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.5, 0.0, true, false,
       "reached the minimum: the values it reached are the minimum: one more iteration would not move them.", ""},
      {"no remaining step from the library", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.5, -1.0, false, true,
       "by 50.0% (from 1 to 0.5), and nothing shows that the values it reached are a minimum", kLower},
      {"settled, no remaining step from the library", SOLVARA_TEST_RELATIVE_SSE, 1.0, 0.995, -1.0, true, false,
       "ended by the relative test: the relative reduction of the sum of squares, actual and predicted, fell to the "
       "Convergence Criterion 1.",
       ""},
      {"the gradient test, no remaining step from the library", SOLVARA_TEST_GRADIENT, 1.0, 0.5, -1.0, true, false,
       "ended by the gradient test: the residuals are orthogonal to the derivatives of every fitted parameter within "
       "6.05545e-06.",
       ""},
      {"the gradient test at the minimum", SOLVARA_TEST_GRADIENT, 1.0, 0.5, 2.5e-9, true, false,
       "within 6.05545e-06; the values it reached lie within 2.5e-09 standard errors of the minimum.", ""},
      {"the gradient test away from the minimum", SOLVARA_TEST_GRADIENT, 1.0, 0.999, 0.5, false, false,
       "the regression stopped by the gradient test: the residuals are orthogonal to the derivatives of every fitted "
       "parameter within 6.05545e-06, and the values it reached are no minimum yet: one more iteration would move "
       "them by 0.5 standard errors",
       "fit again from current.par"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RegressionEnding ending = Ending(c.test, 0, c.from, c.to, c.remainingStep);
    EXPECT_EQ(RegressionEndedConverged(ending), c.converged);
    EXPECT_EQ(StoppedAtLooseCriterion(ending), c.loose);
    const NotConvergedCause why = WhyNotConverged(ending);
    const std::string converged = RegressionConverged(ending);
    if (!c.converged) {
      EXPECT_TRUE(Holds(why.cause, c.says)) << why.cause;
      EXPECT_EQ(why.remedy, c.remedy);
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
    // The end point, as the console summary gives it, agrees.
    const std::string endPoint = EndPointText(ending);
    EXPECT_EQ(endPoint.empty(), c.remainingStep < 0) << endPoint;
    if (!endPoint.empty()) EXPECT_EQ(Holds(endPoint, "no minimum yet"), !c.converged) << endPoint;
  }
}

// Each stop short of its tests (a limit, no progress, failing steps) is
// judged by where it ended: at the minimum it converged, and the text says
// what stopped it and how close the values are; farther from it, or where
// the library gave no remaining step, it did not, with its cause, how far
// the values lie and the remedy. The evaluation limit too, which no fixture
// of the example reaches.
TEST(RegressionEnding, EveryStopShortOfTheTestsIsJudgedByItsEndPoint) {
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
    // At the minimum: converged, whatever stopped it.
    const RegressionEnding atMinimum = Ending(c.test, c.errorCode, 1.0, 1.0, 1.2e-8, 3);
    EXPECT_EQ(EndingTestText(atMinimum), c.endedBy);
    EXPECT_TRUE(RegressionEndedConverged(atMinimum));
    EXPECT_EQ(WhyNotConverged(atMinimum).cause, "");
    EXPECT_EQ(RegressionNotConverged(atMinimum), "");
    EXPECT_EQ(RegressionConverged(atMinimum),
              std::string("The fit converged after 3 iterations, ended by ") + c.endedBy +
                  "; the values it reached lie within 1.2e-08 standard errors of the minimum.");
    EXPECT_EQ(SeriesNotConverged({{"step 1 of 40", atMinimum}}), "");

    // Away from it, and where nothing tells: not converged, with the cause.
    for (const double remainingStep : {37.0, -1.0}) {
      SCOPED_TRACE(remainingStep);
      const RegressionEnding ending = Ending(c.test, c.errorCode, 1.0, 1.0, remainingStep, 3);
      EXPECT_FALSE(RegressionEndedConverged(ending));
      const NotConvergedCause why = WhyNotConverged(ending);
      EXPECT_TRUE(Holds(why.cause, c.cause)) << why.cause;
      EXPECT_EQ(Holds(why.cause,
                      ", and the values it reached are no minimum yet: one more iteration would move them "
                      "by 37 standard errors, where the minimum is reached within 0.1"),
                remainingStep > 0)
          << why.cause;
      EXPECT_TRUE(Holds(why.remedy, c.remedy)) << why.remedy;
      EXPECT_EQ(RegressionConverged(ending), "");
      EXPECT_EQ(RegressionNotConverged(ending).rfind(std::string("The fit did not converge: ") + c.cause, 0), 0u)
          << RegressionNotConverged(ending);
      const std::string series =
          SeriesNotConverged({{"step 1 of 40", Ending(SOLVARA_TEST_GRADIENT, 0, 1, 1, 0)}, {"step 2 of 40", ending}});
      EXPECT_EQ(series.rfind(std::string("The fit did not converge in step 2 of 40: ") + c.cause, 0), 0u) << series;
    }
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
        Ending(SOLVARA_TEST_STEP_COLLAPSED, SOLVARA_STEP_COLLAPSED, 1.0, 1.0, 5.0, c.iterations);
    EXPECT_EQ(WhyNotConverged(ending).cause.rfind(c.cause, 0), 0u) << WhyNotConverged(ending).cause;
    EXPECT_EQ(WhyNotConverged(ending).cause.find("did not move") != std::string::npos, c.iterations == 1);
  }
}

// A series names the runs that did not converge by what stopped them, each
// with how far its values lie from the minimum (at most five of a cause),
// and leaves out those that ended at their minimum, whatever stopped them.
TEST(RegressionEnding, ASeriesNamesItsRunsThatDidNotConvergeWithHowFarTheyEnded) {
  auto limit = [](double remainingStep) {
    return Ending(SOLVARA_TEST_ITERATIONS, SOLVARA_ITERATION_LIMIT, 1.0, 1.0, remainingStep, 3);
  };
  const RegressionEnding noProgress = Ending(SOLVARA_TEST_NO_PROGRESS, SOLVARA_NO_PROGRESS, 1.0, 1.0, 4.5, 3);
  std::vector<SeriesRun> runs = {{"step 1 of 40", limit(26.0)}, {"step 2 of 40", limit(0.02)},
                                 {"step 3 of 40", limit(3.1)},  {"step 4 of 40", noProgress},
                                 {"step 5 of 40", limit(-1.0)}, {"step 6 of 40", limit(0.5)}};
  EXPECT_EQ(SeriesNotConverged(runs),
            "The fit did not converge in step 1 of 40, step 3 of 40 and step 6 of 40: the regression reached its "
            "limit of 3 iterations, and the values they reached are no minimum yet: one more iteration would move "
            "them by 26, 3.1 and 0.5 standard errors respectively, where the minimum is reached within 0.1; in step "
            "4 of 40: the regression could not lower the sum of squares any further at the convergence criterion "
            "asked for, and the values it reached are no minimum yet: one more iteration would move them by 4.5 "
            "standard errors, where the minimum is reached within 0.1; in step 5 of 40: the regression reached its "
            "limit of 3 iterations. Those runs ended with the values of their last iteration, not converged values; "
            "raise the number of iterations, or fit again from current.par; raise the convergence criterion, or fit "
            "again from current.par.");
  // Seven of one cause: five named, with their steps.
  runs.clear();
  for (int k = 1; k <= 7; ++k) runs.push_back({FormatString("step %d of 40", k), limit(k)});
  const std::string seven = SeriesNotConverged(runs);
  EXPECT_TRUE(Holds(seven, "in step 1 of 40, step 2 of 40, step 3 of 40, step 4 of 40, step 5 of 40 and 2 more: "))
      << seven;
  EXPECT_TRUE(Holds(seven, "move them by 1, 2, 3, 4 and 5 standard errors (the first five) respectively")) << seven;
}

// More iterations than a regression makes (the limit of Jacobian
// evaluations, 100): the limit that applies is named with the number asked
// for, and raising the number of iterations is no remedy.
TEST(RegressionEnding, TheIterationsARegressionMakesAreNamedWhenTheyCutThoseAskedFor) {
  RegressionEnding ending = Ending(SOLVARA_TEST_ITERATIONS, SOLVARA_ITERATION_LIMIT, 1.0, 1.0, 37.0, 100);
  ending.iterationLimit = 100;
  ending.iterationsAsked = 150;
  EXPECT_EQ(EndingTestText(ending), "the limit of 100 iterations, the most a regression makes (150 were asked for)");
  const NotConvergedCause why = WhyNotConverged(ending);
  EXPECT_TRUE(Holds(why.cause,
                    "the regression reached its limit of 100 iterations, the most a regression makes (150 "
                    "were asked for), and the values it reached are no minimum yet"))
      << why.cause;
  EXPECT_EQ(why.remedy, "fit again from current.par");
  ending.iterationsAsked = 100;
  EXPECT_EQ(EndingTestText(ending), "the limit of 100 iterations");
  EXPECT_EQ(WhyNotConverged(ending).remedy, "raise the number of iterations, or fit again from current.par");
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
  const std::int32_t iparam[6] = {1, 15, 150, 400, 100, 1};
  const double rparam[7] = {kGradientTolerance, 0.5, 0.25, 1e-40, 0, -999, -999};
  for (int i = 0; i < 6; ++i) params.used.iparam[i] = iparam[i];
  for (int i = 0; i < 7; ++i) params.used.rparam[i] = rparam[i];
  const RegressionEnding ending = EndingOf(params);
  EXPECT_TRUE(ending.ran);
  EXPECT_EQ(ending.errorCode, SOLVARA_EVALUATION_LIMIT);
  EXPECT_EQ(ending.test, SOLVARA_TEST_EVALUATIONS);
  EXPECT_EQ(ending.iterations, 7);
  EXPECT_EQ(ending.iterationLimit, 100);  // the Jacobian limit cuts the 150 asked for
  EXPECT_EQ(ending.iterationsAsked, 150);
  EXPECT_EQ(ending.evaluationLimit, 400);
  EXPECT_EQ(ending.gradientTolerance, kGradientTolerance);
  EXPECT_EQ(ending.convergence, 0.25);
  EXPECT_EQ(ending.iterationSSE, 4.0);
  EXPECT_EQ(ending.sse, 1.0);
  EXPECT_EQ(ending.dfe, 10.0);
  EXPECT_EQ(ending.remainingStep, 37.0);
  EXPECT_EQ(WhyNotConverged(ending).cause,
            "the regression reached its limit of 400 evaluations of the sum of squares, and the values it reached are "
            "no minimum yet: one more iteration would move them by 37 standard errors, where the minimum is reached "
            "within 0.1");
}

}  // namespace
