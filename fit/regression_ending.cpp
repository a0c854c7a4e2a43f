/*
 * Turns the way a nonlinear regression run ended into report sentences. EndingOf copies the error
 * code, ending test, iteration counts, limits, tolerances and sums of squares from the run's
 * parameters into a RegressionEnding, and every other function reads only that record.
 * RegressionEndedConverged decides convergence, using the remaining step in standard errors when
 * it is known and otherwise the error code and ending test. RegressionConverged,
 * RegressionNotConverged and SeriesNotConverged build their messages from EndingTestText,
 * StopCause and EndPointText, so for one ending at most one of the first two returns text.
 */
#include "fit/regression_ending.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fit/fit_thread.h"
#include "numlib/solvara.h"
#include "platform/messages.h"

namespace {

const char* Plural(int count) { return count == 1 ? "" : "s"; }

constexpr std::size_t kNamed = 5;  // runs of a series named of each cause

// Divides by the degrees of freedom only when they are positive: sse 8 with dfe 2 gives 2, and
// with dfe 0 it gives sqrt(8).
double Deviation(const RegressionEnding& e, double sse) { return e.dfe > 0 ? std::sqrt(sse / e.dfe) : std::sqrt(sse); }

// The fraction by which the last iteration lowered the standard deviation;
// 0 when unknown.
double LastDeviationDrop(const RegressionEnding& e) {
  // Example: sse 1 after iterationSSE 4 gives 1 - sqrt(0.25) = 0.5, a 50% fall; the dfe divisors
  // of both deviations cancel, so the square root alone gives the drop in standard deviation.
  return e.iterationSSE > 0 ? 1.0 - std::sqrt(e.sse / e.iterationSSE) : 0.0;
}

// "lowered the standard deviation by 99.9% (from 632.825 to 0.871331)"
std::string LastDeviationFall(const RegressionEnding& e) {
  return FormatString("lowered the standard deviation by %.1f%% (from %.6g to %.6g)", 100.0 * LastDeviationDrop(e),
                      Deviation(e, e.iterationSSE), Deviation(e, e.sse));
}

// A test of the Convergence Criterion ended the regression.
bool CriterionTest(const RegressionEnding& e) {
  return e.test == SOLVARA_TEST_RELATIVE_SSE || e.test == SOLVARA_TEST_STEP || e.test == SOLVARA_TEST_RELATIVE_SSE_STEP;
}

// A test of the Convergence Criterion ended the regression after a last
// iteration that still lowered the standard deviation by more than
// kSettledDeviationDrop.
bool LargeLastStepAtCriterion(const RegressionEnding& e) {
  return CriterionTest(e) && LastDeviationDrop(e) > kSettledDeviationDrop;
}

// ", the most a regression makes (150 were asked for)" when the limit of
// Jacobian evaluations cut the iterations asked for; else empty.
std::string IterationsCut(const RegressionEnding& e) {
  // iterationLimit falls below iterationsAsked only when EndingOf lowered it to the fifth integer
  // option; only then is the cut reported.
  if (e.iterationsAsked <= e.iterationLimit) return std::string();
  return FormatString(", the most a regression makes (%d were asked for)", e.iterationsAsked);
}

// "37", "0.0012": a number of standard errors, with the digits that keep it
// on its side of kMinimumStepInStandardErrors.
std::string StandardErrors(double count) {
  // Ten or more prints with no decimals.
  if (count >= 10) return FormatString("%.0f", count);
  const bool beyond = count > kMinimumStepInStandardErrors;
  std::string text;
  // Adds one significant digit at a time until the printed text, read back, lies on the same side
  // of kMinimumStepInStandardErrors as count; after six digits the last text stays as it is.
  for (int digits = 2; digits <= 6; ++digits) {
    text = FormatString("%.*g", digits, count);
    if ((std::strtod(text.c_str(), nullptr) > kMinimumStepInStandardErrors) == beyond) break;
  }
  return text;
}

// What stopped a regression that did not converge, and what to do, without
// where its values lie.
NotConvergedCause StopCause(const RegressionEnding& e) {
  // Only these four stopping error codes get a cause of their own; every other code falls through
  // to the ending test below.
  switch (e.errorCode) {
    case SOLVARA_ITERATION_LIMIT:
      // When IterationsCut has text, more iterations were asked for than a regression makes, so
      // raising the count would not help and only refitting is suggested.
      return {FormatString("the regression reached its limit of %d iteration%s", e.iterationLimit,
                           Plural(e.iterationLimit)) +
                  IterationsCut(e),
              IterationsCut(e).empty() ? "raise the number of iterations, or fit again from current.par"
                                       : "fit again from current.par"};
    case SOLVARA_EVALUATION_LIMIT:
      return {
          FormatString("the regression reached its limit of %d evaluations of the sum of squares", e.evaluationLimit),
          "fit again from current.par"};
    case SOLVARA_NO_PROGRESS:
      return {"the regression could not lower the sum of squares any further at the convergence criterion asked for",
              "raise the convergence criterion, or fit again from current.par"};
    case SOLVARA_STEP_COLLAPSED:
      // An iteration begins at each point the regression accepted: after
      // the first, the values have moved.
      if (e.iterations > 1)
        return {(e.iterations == 2 ? std::string("the first iteration of the regression")
                                   : FormatString("the first %d iterations of the regression", e.iterations - 1)) +
                    FormatString(" lowered the sum of squares, then every trial step of iteration %d failed (levels "
                                 "or intensities that are not finite numbers, or a sum of squares that grew) until its "
                                 "step shrank to nothing, so the values stayed where iteration %d left them",
                                 e.iterations, e.iterations - 1),
                "check the starting values and the parameters set free, then fit again"};
      // With one iteration or none, no point past the start was accepted, so the values are the
      // starting ones.
      return {
          "every trial step of the regression failed (levels or intensities that are not finite numbers, or a sum "
          "of squares that grew) until its step shrank to nothing, so the values did not move",
          "check the starting values and the parameters set free, then fit again"};
    default:
      break;
  }
  // A criterion ending gets here only when it was not counted as converged: either the known
  // remaining step shows no minimum, or the last iteration still dropped the deviation by a large
  // fraction.
  if (CriterionTest(e)) {
    const char* test = e.test == SOLVARA_TEST_RELATIVE_SSE ? "its relative test"
                       : e.test == SOLVARA_TEST_STEP       ? "its step test"
                                                           : "its relative and step tests";
    const std::string stop =
        LargeLastStepAtCriterion(e)
            ? FormatString(
                  "the regression stopped by %s at the loose Convergence Criterion %g while its last "
                  "iteration still %s",
                  test, e.convergence, LastDeviationFall(e).c_str())
            : FormatString("the regression stopped by %s at the Convergence Criterion %g", test, e.convergence);
    return {stop, "lower the Convergence Criterion (--convergence on the command line) and fit again"};
  }
  const std::string test = EndingTestText(e);
  // Any other ending names its test when EndingTestText has words for it; otherwise it says only
  // that the regression stopped.
  return {"the regression stopped" + (test.empty() ? std::string() : " by " + test), "fit again from current.par"};
}

}  // namespace

RegressionEnding EndingOf(const NLIN_PARAMS& params) {
  RegressionEnding ending;
  ending.ran = true;
  ending.errorCode = params.errorCode;
  ending.test = params.endingTest;
  ending.iterations = params.iterations;
  const std::int32_t* iparam = params.used.iparam;
  const double* rparam = params.used.rparam;
  // The iteration count asked for comes from the third integer option; the fifth lowers the limit
  // when it is at least 1 and smaller, or when the count asked for is below 1. Example: asked 150
  // with a fifth option of 100 gives a limit of 100, and IterationsCut then reports the 150.
  ending.iterationLimit = iparam[2];
  ending.iterationsAsked = iparam[2];
  if (iparam[4] >= 1 && (ending.iterationLimit < 1 || iparam[4] < ending.iterationLimit))
    ending.iterationLimit = iparam[4];
  ending.evaluationLimit = iparam[3];
  // The first, third and fourth real options are the tolerances that the messages quote for the
  // gradient, criterion and absolute tests.
  ending.gradientTolerance = rparam[0];
  ending.convergence = rparam[2];
  ending.absoluteTolerance = rparam[3];
  ending.sse = params.SSE;
  ending.iterationSSE = params.iterationSSE;
  ending.dfe = params.DFE;
  ending.remainingStep = params.remainingStep;
  return ending;
}

std::string EndingTestText(const RegressionEnding& e) {
  switch (e.test) {
    case SOLVARA_TEST_RELATIVE_SSE:
      return FormatString(
          "the relative test: the relative reduction of the sum of squares, actual and predicted, fell to the "
          "Convergence Criterion %g",
          e.convergence);
    case SOLVARA_TEST_STEP:
      return FormatString("the step test: the trust region shrank to the Convergence Criterion %g of the fitted values",
                          e.convergence);
    case SOLVARA_TEST_RELATIVE_SSE_STEP:
      return FormatString(
          "the relative and the step test: the relative reduction of the sum of squares and the trust region fell to "
          "the Convergence Criterion %g",
          e.convergence);
    case SOLVARA_TEST_GRADIENT:
      return FormatString(
          "the gradient test: the residuals are orthogonal to the derivatives of every fitted parameter within %g",
          e.gradientTolerance);
    case SOLVARA_TEST_ABSOLUTE_SSE:
      return FormatString("the absolute test: the sum of squares fell to %g", e.absoluteTolerance);
    case SOLVARA_TEST_ITERATIONS:
      return FormatString("the limit of %d iteration%s", e.iterationLimit, Plural(e.iterationLimit)) + IterationsCut(e);
    case SOLVARA_TEST_EVALUATIONS:
      return FormatString("the limit of %d evaluations of the sum of squares", e.evaluationLimit);
    case SOLVARA_TEST_NO_PROGRESS:
      return FormatString("no further progress at the Convergence Criterion %g", e.convergence);
    case SOLVARA_TEST_STEP_COLLAPSED:
      return "trial steps that all failed";
    default:
      return std::string();
  }
}

bool MinimumReached(const RegressionEnding& e) {
  // A negative remainingStep means the distance is unknown, and it never counts as a minimum.
  return e.remainingStep >= 0 && e.remainingStep <= kMinimumStepInStandardErrors;
}

bool RegressionEndedConverged(const RegressionEnding& e) {
  if (!e.ran) return false;
  // A known remaining step decides on its own and overrides the error code: a run stopped by its
  // iteration limit still counts as converged if its values lie within the threshold.
  if (e.remainingStep >= 0) return MinimumReached(e);
  switch (e.errorCode) {
    case SOLVARA_ITERATION_LIMIT:
    case SOLVARA_EVALUATION_LIMIT:
    case SOLVARA_NO_PROGRESS:
    case SOLVARA_STEP_COLLAPSED:
      return false;
    default:
      // Every other ending converges unless a criterion test stopped it right after a large fall
      // in deviation.
      return !LargeLastStepAtCriterion(e);
  }
}

// A large last step is forgiven when a known remaining step shows that the minimum was reached.
bool StoppedAtLooseCriterion(const RegressionEnding& e) { return LargeLastStepAtCriterion(e) && !MinimumReached(e); }

std::string MinimumAfterLargeStepText(const RegressionEnding& e) {
  // Applies only when a known minimum forgives a large last step; a remainingStep of 0 reads as
  // the exact minimum.
  if (!LargeLastStepAtCriterion(e) || !MinimumReached(e)) return std::string();
  const std::string where = e.remainingStep > 0
                                ? "lie within " + StandardErrors(e.remainingStep) + " standard errors of it"
                                : std::string("are the minimum: one more iteration would not move them");
  return "its last iteration " + LastDeviationFall(e) + " and reached the minimum: the values it reached " + where;
}

std::string EndPointText(const RegressionEnding& e) {
  if (e.remainingStep < 0) return std::string();
  // Zero is taken as the exact minimum; a positive step is judged against the threshold, with both
  // numbers quoted when it exceeds it.
  if (e.remainingStep == 0) return "the values it reached are the minimum: one more iteration would not move them";
  if (MinimumReached(e))
    return "the values it reached lie within " + StandardErrors(e.remainingStep) + " standard errors of the minimum";
  return "the values it reached are no minimum yet: one more iteration would move them by " +
         StandardErrors(e.remainingStep) + " standard errors, where the minimum is reached within " +
         StandardErrors(kMinimumStepInStandardErrors);
}

NotConvergedCause WhyNotConverged(const RegressionEnding& e) {
  if (!e.ran || RegressionEndedConverged(e)) return {};
  NotConvergedCause why = StopCause(e);
  // Adds the end point when the step is known; a criterion ending with no known step instead says
  // that nothing shows a minimum.
  if (e.remainingStep >= 0)
    why.cause += ", and " + EndPointText(e);
  else if (CriterionTest(e))
    why.cause += ", and nothing shows that the values it reached are a minimum";
  return why;
}

std::string RegressionNotConverged(const RegressionEnding& ending) {
  const NotConvergedCause why = WhyNotConverged(ending);
  if (why.cause.empty()) return std::string();
  return "The fit did not converge: " + why.cause +
         ". The values in current.par are those of the last iteration, not converged values; " + why.remedy + ".";
}

std::string RegressionConverged(const RegressionEnding& ending) {
  if (!RegressionEndedConverged(ending)) return std::string();
  const std::string test = EndingTestText(ending);
  // An ending whose test has no text gets only the short sentence.
  if (test.empty()) return "The fit converged.";
  // The large-step wording takes precedence, and the plain end point is used when it has nothing
  // to say.
  std::string endPoint = MinimumAfterLargeStepText(ending);
  if (endPoint.empty()) endPoint = EndPointText(ending);
  return FormatString("The fit converged after %d iteration%s, ended by %s%s%s.", ending.iterations,
                      Plural(ending.iterations), test.c_str(), endPoint.empty() ? "" : "; ", endPoint.c_str());
}

std::string SeriesNotConverged(const std::vector<SeriesRun>& runs) {
  // The runs by what stopped them, in the order the causes first came; each
  // with how far its values lie from the minimum (-1 unknown).
  struct Group {
    NotConvergedCause stop;   // without where the values lie
    NotConvergedCause first;  // of the first run, whole
    std::vector<std::string> names;
    std::vector<double> steps;
  };
  std::vector<Group> groups;
  int count = 0;
  for (const SeriesRun& run : runs) {
    const NotConvergedCause why = WhyNotConverged(run.ending);
    if (why.cause.empty()) continue;
    ++count;
    const NotConvergedCause stop = StopCause(run.ending);
    const bool known = run.ending.remainingStep >= 0;
    // Runs share a group when their stop cause matches and both do, or both do not, know their
    // remaining step, because the list of steps is written only for known ones; front() is safe
    // since each group gets one step when it is made.
    auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return g.stop.cause == stop.cause && (g.steps.front() >= 0) == known;
    });
    if (same == groups.end()) {
      groups.push_back({stop, why, {}, {}});
      same = groups.end() - 1;
    }
    same->names.push_back(run.name);
    same->steps.push_back(run.ending.remainingStep);
  }
  if (count == 0) return std::string();
  // "a, b and c", "a, b, c, d, e and 3 more" of the first kNamed of `items`.
  auto list = [](const std::vector<std::string>& items, bool more) {
    const std::size_t shown = std::min(items.size(), kNamed);
    std::string text;
    for (std::size_t i = 0; i < shown; ++i)
      text += (i == 0 ? "" : i + 1 == shown && (shown == items.size() || !more) ? " and " : ", ") + items[i];
    if (more && items.size() > shown) text += FormatString(" and %d more", static_cast<int>(items.size() - shown));
    return text;
  };
  std::string text = "The fit did not converge in ", remedy;
  for (std::size_t c = 0; c < groups.size(); ++c) {
    const Group& group = groups[c];
    if (c > 0) text += "; in ";
    text += list(group.names, true) + ": ";
    // A single run, or runs whose step is unknown, take the first run's whole cause; otherwise the
    // shared cause is followed by each run's step, listing only the first five.
    if (group.names.size() == 1 || group.steps.front() < 0) {
      text += group.first.cause;
    } else {
      std::vector<std::string> steps;
      for (double step : group.steps) steps.push_back(StandardErrors(step));
      text += group.stop.cause +
              ", and the values they reached are no minimum yet: one more iteration would move them by " +
              list(steps, false) + " standard errors" + (group.names.size() > kNamed ? " (the first five)" : "") +
              " respectively, where the minimum is reached within " + StandardErrors(kMinimumStepInStandardErrors);
    }
    // Each remedy is added once; because the search matches substrings, a remedy contained in one
    // already added is skipped as well.
    if (remedy.find(group.stop.remedy) == std::string::npos) remedy += (remedy.empty() ? "" : "; ") + group.stop.remedy;
  }
  // The closing sentence is singular or plural by the number of runs that did not converge, across
  // all groups.
  return text +
         (count == 1 ? ". That run ended with the values of its" : ". Those runs ended with the values of their") +
         " last iteration, not converged values; " + remedy + ".";
}
