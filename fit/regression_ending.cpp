#include "fit/regression_ending.h"

#include <algorithm>
#include <cmath>

#include "fit/fit_thread.h"
#include "numlib/solvara.h"
#include "platform/messages.h"

namespace {

// The standard deviation may fall by this factor in the last iteration of
// a fit that converged.
constexpr double kSettledDeviationRatio = 0.99;

const char* Plural(int count) { return count == 1 ? "" : "s"; }

}  // namespace

RegressionEnding EndingOf(const NLIN_PARAMS& params) {
  RegressionEnding ending;
  ending.errorCode = params.errorCode;
  ending.test = params.endingTest;
  ending.iterations = params.iterations;
  const std::int32_t* iparam = params.used.iparam;
  const double* rparam = params.used.rparam;
  ending.iterationLimit = iparam[2];
  if (iparam[4] >= 1 && (ending.iterationLimit < 1 || iparam[4] < ending.iterationLimit))
    ending.iterationLimit = iparam[4];
  ending.evaluationLimit = iparam[3];
  ending.gradientTolerance = rparam[0];
  ending.convergence = rparam[2];
  ending.absoluteTolerance = rparam[3];
  ending.sse = params.SSE;
  ending.iterationSSE = params.iterationSSE;
  ending.dfe = params.DFE;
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
      return FormatString("the limit of %d iteration%s", e.iterationLimit, Plural(e.iterationLimit));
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

bool StoppedAtLooseCriterion(const RegressionEnding& e) {
  const bool criterionTest =
      e.test == SOLVARA_TEST_RELATIVE_SSE || e.test == SOLVARA_TEST_STEP || e.test == SOLVARA_TEST_RELATIVE_SSE_STEP;
  return criterionTest && e.iterationSSE > 0 && std::sqrt(e.sse / e.iterationSSE) < kSettledDeviationRatio;
}

NotConvergedCause WhyNotConverged(const RegressionEnding& e) {
  switch (e.errorCode) {
    case SOLVARA_ITERATION_LIMIT:
      return {FormatString("the regression reached its limit of %d iteration%s", e.iterationLimit,
                           Plural(e.iterationLimit)),
              "raise the number of iterations, or fit again from current.par"};
    case SOLVARA_EVALUATION_LIMIT:
      return {
          FormatString("the regression reached its limit of %d evaluations of the sum of squares", e.evaluationLimit),
          "fit again from current.par"};
    case SOLVARA_NO_PROGRESS:
      return {"the regression could not lower the sum of squares any further at the convergence criterion asked for",
              "raise the convergence criterion, or fit again from current.par"};
    case SOLVARA_STEP_COLLAPSED:
      return {
          "every trial step of the regression failed (levels or intensities that are not finite numbers, or a sum "
          "of squares that grew) until its step shrank to nothing, so the values did not move",
          "check the starting values and the parameters set free, then fit again"};
    default:
      break;
  }
  if (!StoppedAtLooseCriterion(e)) return {};
  const double from = e.dfe > 0 ? std::sqrt(e.iterationSSE / e.dfe) : std::sqrt(e.iterationSSE);
  const double to = e.dfe > 0 ? std::sqrt(e.sse / e.dfe) : std::sqrt(e.sse);
  const char* test = e.test == SOLVARA_TEST_RELATIVE_SSE ? "its relative test"
                     : e.test == SOLVARA_TEST_STEP       ? "its step test"
                                                         : "its relative and step tests";
  return {FormatString("the regression stopped by %s at the loose Convergence Criterion %g while its last iteration "
                       "still lowered the standard deviation by %.1f%% (from %.6g to %.6g)",
                       test, e.convergence, 100.0 * (1.0 - std::sqrt(e.sse / e.iterationSSE)), from, to),
          "lower the Convergence Criterion (--convergence on the command line) and fit again"};
}

std::string RegressionNotConverged(const RegressionEnding& ending) {
  const NotConvergedCause why = WhyNotConverged(ending);
  if (why.cause.empty()) return std::string();
  return "The fit did not converge: " + why.cause +
         ". The values in current.par are those of the last iteration, not converged values; " + why.remedy + ".";
}

std::string RegressionConverged(const RegressionEnding& ending) {
  if (!WhyNotConverged(ending).cause.empty()) return std::string();
  const std::string test = EndingTestText(ending);
  if (test.empty()) return "The fit converged.";
  return FormatString("The fit converged after %d iteration%s, ended by %s.", ending.iterations,
                      Plural(ending.iterations), test.c_str());
}

std::string SeriesNotConverged(const std::vector<SeriesRun>& runs) {
  // The runs by cause, in the order the causes first came.
  std::vector<NotConvergedCause> causes;
  std::vector<std::vector<std::string>> names;
  int count = 0;
  for (const SeriesRun& run : runs) {
    const NotConvergedCause why = WhyNotConverged(run.ending);
    if (why.cause.empty()) continue;
    ++count;
    auto same =
        std::find_if(causes.begin(), causes.end(), [&](const NotConvergedCause& c) { return c.cause == why.cause; });
    if (same == causes.end()) {
      causes.push_back(why);
      names.emplace_back();
      same = causes.end() - 1;
    }
    names[static_cast<std::size_t>(same - causes.begin())].push_back(run.name);
  }
  if (count == 0) return std::string();
  constexpr std::size_t kNamed = 5;  // runs named of each cause
  std::string text = "The fit did not converge in ", remedy;
  for (std::size_t c = 0; c < causes.size(); ++c) {
    const std::vector<std::string>& group = names[c];
    const std::size_t shown = std::min(group.size(), kNamed);
    if (c > 0) text += "; in ";
    for (std::size_t i = 0; i < shown; ++i)
      text += (i == 0 ? "" : i + 1 == shown && shown == group.size() ? " and " : ", ") + group[i];
    if (group.size() > shown) text += FormatString(" and %d more", static_cast<int>(group.size() - shown));
    text += ": " + causes[c].cause;
    if (remedy.find(causes[c].remedy) == std::string::npos) remedy += (remedy.empty() ? "" : "; ") + causes[c].remedy;
  }
  return text +
         (count == 1 ? ". That run ended with the values of its" : ". Those runs ended with the values of their") +
         " last iteration, not converged values; " + remedy + ".";
}
