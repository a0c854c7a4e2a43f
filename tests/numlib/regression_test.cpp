// The nonlinear regression: estimates and covariance against scipy/numpy, the
// residual-function protocol, rank, limits, options and cancellation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "numlib/solvara.h"
#include "tests/numlib/last_condition.h"
#include "tests/numlib/reference_data.h"

namespace {

const ReferenceData& Ref() { return ReferenceData::Get(); }

struct Observation {
  double x;
  double y;
  double weight = 1.0;
  double frequency = 1.0;
};

struct Call {
  int option;
  int observation;
  const double* theta;
};

// A model y = f(theta, x) fitted with residuals E = f - y, served to the
// library through a plain function.
struct Problem {
  std::vector<Observation> data;
  std::function<double(const double*, double)> model;
  std::function<void(const double*, double, double*)> gradient;
  // Called before the residual of each call is computed; may set IEND.
  std::function<void(const Call&, int32_t*)> hook;
  std::vector<Call> calls;
  std::vector<double> last_theta;
};

Problem* g_problem = nullptr;

void Residual(int32_t* NPARM, double* THETA, int32_t* IOPT, int32_t* IOBS, double* FRQ, double* WT, double* E,
              double* DE, int32_t* IEND) {
  Problem& p = *g_problem;
  const Call call{*IOPT, *IOBS, THETA};
  p.calls.push_back(call);
  p.last_theta.assign(THETA, THETA + *NPARM);
  *IEND = 0;
  if (*IOBS > static_cast<int>(p.data.size())) {
    *IEND = 1;
    return;
  }
  if (p.hook) {
    p.hook(call, IEND);
    if (*IEND != 0) return;
  }
  const Observation& o = p.data[*IOBS - 1];
  *FRQ = o.frequency;
  *WT = o.weight;
  if (*IOPT == 0) {
    *E = p.model(THETA, o.x) - o.y;
  } else {
    p.gradient(THETA, o.x, DE);
  }
}

Problem ExponentialProblem() {
  Problem p;
  const std::vector<double>& x = Ref()["fit_x"];
  const std::vector<double>& y = Ref()["fit_y"];
  const std::vector<double>& w = Ref()["fit_w"];
  for (size_t i = 0; i < x.size(); ++i) p.data.push_back({x[i], y[i], w[i]});
  p.model = [](const double* t, double x) { return t[0] * std::exp(-t[1] * x) + t[2]; };
  p.gradient = [](const double* t, double x, double* d) {
    d[0] = std::exp(-t[1] * x);
    d[1] = -t[0] * x * std::exp(-t[1] * x);
    d[2] = 1.0;
  };
  return p;
}

struct Fit {
  std::vector<double> theta;
  std::vector<double> r;
  int32_t rank = -1;
  double dfe = -1;
  double sse = -1;
  std::pair<int, int> condition;
  // FC_DR2LAST: the test that ended the run, its iterations, the sum of
  // squares where its last iteration began and the Gauss-Newton step left at
  // the estimates, in standard errors.
  int32_t test = -1;
  int32_t iterations = -1;
  double iteration_sse = -1;
  double remaining_step = -2;
};

struct Options {
  std::vector<int32_t> iparam;
  std::vector<double> rparam;
  std::vector<double> scale;
};

Options Defaults() {
  Options o{std::vector<int32_t>(6), std::vector<double>(7), {}};
  FC_DR8LIN(o.iparam.data(), o.rparam.data());
  return o;
}

constexpr double kSentinel = -12345.0;

Fit RunFit(Problem& problem, std::vector<double> start, int32_t ideriv, Options options = Defaults()) {
  g_problem = &problem;
  const int32_t nparm = static_cast<int32_t>(start.size());
  if (options.scale.empty()) options.scale.assign(nparm, 1.0);
  Fit fit;
  fit.theta = std::move(start);
  fit.r.assign(static_cast<size_t>(nparm) * nparm, kSentinel);
  std::vector<int32_t> iwk(nparm);
  std::vector<double> wk(11 * nparm + 4);
  FC_DR2LIN(Residual, &nparm, &ideriv, fit.theta.data(), fit.r.data(), &nparm, &fit.rank, &fit.dfe, &fit.sse,
            options.iparam.data(), options.rparam.data(), options.scale.data(), iwk.data(), wk.data());
  fit.condition = LastCondition();
  FC_DR2LAST(&fit.test, &fit.iterations, &fit.iteration_sse, &fit.remaining_step);
  EXPECT_EQ(LastCondition(), fit.condition) << "FC_DR2LAST leaves the condition";
  g_problem = nullptr;
  return fit;
}

// (SSE/DFE) R^-1 R^-T, with the library's triangular inverse.
std::vector<double> Covariance(const Fit& fit, int n) {
  std::vector<double> inverse(n * n, 0.0);
  const int32_t upper = 2;
  FC_DLINRT(&n, fit.r.data(), &n, &upper, inverse.data(), &n);
  std::vector<double> covariance(n * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int l = 0; l < n; ++l) covariance[j * n + i] += fit.sse / fit.dfe * inverse[l * n + i] * inverse[l * n + j];
  return covariance;
}

TEST(SolvaraRegression, RecoversTheModelAndItsCovarianceAsScipyAndNumpy) {
  for (int32_t ideriv : {1, 0}) {
    Problem problem = ExponentialProblem();
    const Fit fit = RunFit(problem, {1.0, 0.5, 0.0}, ideriv);
    SCOPED_TRACE(ideriv == 1 ? "analytic derivatives" : "forward differences");
    EXPECT_EQ(fit.condition, kNoCondition);
    const double tolerance = ideriv == 1 ? 1e-8 : 1e-6;
    ExpectAllNear(Ref()["fit_theta"], fit.theta.data(), tolerance, "estimates");
    EXPECT_NEAR(fit.sse, Ref()["fit_sse"][0], 1e-9 * Ref()["fit_sse"][0]);
    EXPECT_EQ(fit.rank, 3);
    EXPECT_EQ(fit.dfe, 37.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < i; ++j) EXPECT_EQ(fit.r[j * 3 + i], 0.0) << "below the diagonal";
    const std::vector<double> covariance = Covariance(fit, 3);
    const std::vector<double>& expected = Ref()["fit_covariance"];
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(covariance[i], expected[i], 1e-5 * std::abs(expected[i])) << i;
    // The truth lies within the noise.
    for (int i = 0; i < 3; ++i)
      EXPECT_LT(std::abs(fit.theta[i] - Ref()["fit_truth"][i]), 5 * std::sqrt(covariance[i * 4])) << i;
    // The last pass of the residual function was made at the estimates.
    EXPECT_EQ(problem.last_theta, fit.theta);
  }
}

TEST(SolvaraRegression, FollowsTheResidualProtocolAndSkipsMissingObservations) {
  Problem problem = ExponentialProblem();
  const int missing = 5;
  problem.hook = [&](const Call& call, int32_t*) {
    if (call.observation == missing) problem.data[missing - 1].y = std::numeric_limits<double>::quiet_NaN();
  };
  std::vector<double> start = {1.0, 0.5, 0.0};
  const Fit fit = RunFit(problem, start, 1);
  EXPECT_EQ(fit.dfe, 36.0);
  // First pass: (0,1) (1,1) (0,2) (1,2) ... with no derivative call for the
  // missing observation, ended by (0, m+1).
  const int m = static_cast<int>(problem.data.size());
  std::vector<std::pair<int, int>> first_pass;
  for (const Call& call : problem.calls) {
    first_pass.emplace_back(call.option, call.observation);
    if (call.observation == m + 1) break;
  }
  std::vector<std::pair<int, int>> expected;
  for (int i = 1; i <= m; ++i) {
    expected.emplace_back(0, i);
    if (i != missing) expected.emplace_back(1, i);
  }
  expected.emplace_back(0, m + 1);
  EXPECT_EQ(first_pass, expected);
  for (const Call& call : problem.calls) {
    EXPECT_NE(call.theta, fit.theta.data()) << "the routine passes its own work vector";
    if (call.observation == missing) {
      EXPECT_EQ(call.option, 0);
    }
  }
}

TEST(SolvaraRegression, DependentParametersReduceTheRank) {
  // y = (a + b) x + c: the columns of a and b are equal.
  Problem p;
  for (int i = 0; i < 12; ++i) p.data.push_back({0.5 * i, 3.0 * 0.5 * i - 1.0 + 0.01 * ((i * 7) % 5 - 2)});
  p.model = [](const double* t, double x) { return (t[0] + t[1]) * x + t[2]; };
  p.gradient = [](const double*, double x, double* d) {
    d[0] = x;
    d[1] = x;
    d[2] = 1.0;
  };
  const Fit fit = RunFit(p, {1.0, 1.0, 0.0}, 1);
  EXPECT_EQ(fit.rank, 2);
  EXPECT_EQ(fit.dfe, 10.0);
  EXPECT_NEAR(fit.theta[0] + fit.theta[1], 3.0, 0.01);
  EXPECT_NEAR(fit.theta[2], -1.0, 0.03);
}

// NIST StRD MGH17 (Osborne 1), y = b1 + b2 exp(-x b4) + b3 exp(-x b5), from
// its first start: the first trial step makes the model overflow at all but
// one observation. Such a point is never accepted: the regression ends
// within four digits of the certified values or with a condition, never
// with success and a wrong answer.
Problem Mgh17Problem() {
  Problem p;
  const double y[] = {0.844, 0.908, 0.932, 0.936, 0.925, 0.908, 0.881, 0.850, 0.818, 0.784, 0.751,
                      0.718, 0.685, 0.658, 0.628, 0.603, 0.580, 0.558, 0.538, 0.522, 0.506, 0.490,
                      0.478, 0.467, 0.457, 0.448, 0.438, 0.431, 0.424, 0.420, 0.414, 0.411, 0.406};
  for (int i = 0; i < 33; ++i) p.data.push_back({10.0 * i, y[i]});
  p.model = [](const double* b, double x) { return b[0] + b[1] * std::exp(-x * b[3]) + b[2] * std::exp(-x * b[4]); };
  p.gradient = [](const double* b, double x, double* d) {
    d[0] = 1.0;
    d[1] = std::exp(-x * b[3]);
    d[2] = std::exp(-x * b[4]);
    d[3] = -x * b[1] * std::exp(-x * b[3]);
    d[4] = -x * b[2] * std::exp(-x * b[4]);
  };
  return p;
}

TEST(SolvaraRegression, AStepThatLosesObservationsIsNeverAccepted) {
  const std::vector<double> certified = {3.7541005211E-01, 1.9358469127E+00, -1.4646871366E+00, 1.2867534640E-02,
                                         2.2122699662E-02};
  const double certifiedSse = 5.4648946975E-05;
  for (int32_t ideriv : {1, 0}) {
    SCOPED_TRACE(ideriv == 1 ? "analytic derivatives" : "forward differences");
    Problem problem = Mgh17Problem();
    Options options = Defaults();
    options.iparam[2] = 1000;
    options.iparam[3] = 4000;
    options.iparam[4] = 1000;
    const Fit fit = RunFit(problem, {50, 150, -100, 1, 2}, ideriv, options);
    if (fit.condition != kNoCondition) {
      // Stopped short: said so, with a warning or worse.
      EXPECT_GE(fit.condition.first, 3) << fit.condition.second;
      continue;
    }
    // The model is the same with its two exponentials swapped.
    std::vector<double> b = fit.theta;
    if (b[3] > b[4]) b = {b[0], b[2], b[1], b[4], b[3]};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(b[i], certified[i], 1e-4 * std::abs(certified[i])) << i;
    EXPECT_NEAR(fit.sse, certifiedSse, 1e-4 * certifiedSse);
    EXPECT_EQ(fit.rank, 5);
    EXPECT_EQ(fit.dfe, 28.0);
  }
}

// Makes the third observation infinite at every trial point but `start`, so
// that every trial step from there fails.
void FailEveryStepFrom(Problem& problem, const std::vector<double>& start) {
  problem.hook = [&problem, start](const Call& call, int32_t*) {
    const bool atStart = std::equal(start.begin(), start.end(), call.theta);
    problem.data[2].y = atStart ? Ref()["fit_y"][2] : std::numeric_limits<double>::infinity();
  };
}

// Trial points where some observations are not finite fail; when every step
// fails, the trust region collapses around the start, and the regression
// says that it did not converge.
TEST(SolvaraRegression, TrialStepsThatAllFailEndWithACollapsedStep) {
  Problem problem = ExponentialProblem();
  const std::vector<double> start = {1.0, 0.5, 0.0};
  FailEveryStepFrom(problem, start);
  const Fit fit = RunFit(problem, start, 1);
  EXPECT_EQ(fit.condition, std::make_pair(3, static_cast<int>(SOLVARA_STEP_COLLAPSED)));
  EXPECT_EQ(fit.theta, start);
  EXPECT_EQ(fit.rank, 3);
}

// With a relative test of 1 or more, a first trial step that fails still
// passes that test; the values did not move, and the run says so.
TEST(SolvaraRegression, AFailedStepThatPassesALooseRelativeTestIsACollapsedStep) {
  Problem problem = ExponentialProblem();
  const std::vector<double> start = {1.0, 0.5, 0.0};
  FailEveryStepFrom(problem, start);
  Options options = Defaults();
  options.rparam[1] = options.rparam[2] = 1.0;  // STEPTL, RFTOL
  const Fit fit = RunFit(problem, start, 1, options);
  EXPECT_EQ(fit.condition, std::make_pair(3, static_cast<int>(SOLVARA_STEP_COLLAPSED)));
  EXPECT_EQ(fit.test, SOLVARA_TEST_STEP_COLLAPSED);
  EXPECT_EQ(fit.theta, start);
  EXPECT_EQ(fit.iterations, 1);
  EXPECT_EQ(fit.iteration_sse, fit.sse);
}

// The sum of squares of the model at `theta`, computed here.
double SumOfSquares(const Problem& problem, const std::vector<double>& theta) {
  double sum = 0;
  for (const Observation& o : problem.data) {
    const double e = problem.model(theta.data(), o.x) - o.y;
    sum += o.weight * o.frequency * e * e;
  }
  return sum;
}

// FC_DR2LAST names the test that ended a run, counts its iterations as
// MXITER does and gives the sum of squares where the last one began.
TEST(SolvaraRegression, TellsWhichTestEndedTheRunAfterHowManyIterations) {
  const std::vector<double> start = {1.0, 0.5, 0.0};
  {
    SCOPED_TRACE("converged");
    Problem problem = ExponentialProblem();
    const Fit fit = RunFit(problem, start, 1);
    EXPECT_GE(fit.test, SOLVARA_TEST_RELATIVE_SSE);
    EXPECT_LE(fit.test, SOLVARA_TEST_GRADIENT);
    EXPECT_GE(fit.iterations, 2);
    EXPECT_GE(fit.iteration_sse, fit.sse);
    // The run converged: its last iteration changed the sum of squares by
    // rounding only.
    EXPECT_NEAR(fit.iteration_sse, fit.sse, 1e-6 * fit.sse);
  }
  {
    SCOPED_TRACE("iteration limits");
    for (int32_t limit : {1, 2}) {
      Problem problem = ExponentialProblem();
      Options options = Defaults();
      options.iparam[2] = limit;
      const Fit fit = RunFit(problem, start, 1, options);
      EXPECT_EQ(fit.test, SOLVARA_TEST_ITERATIONS);
      EXPECT_EQ(fit.iterations, limit);
      if (limit == 1) EXPECT_NEAR(fit.iteration_sse, SumOfSquares(problem, start), 1e-12 * fit.iteration_sse);
    }
  }
  {
    SCOPED_TRACE("evaluation limit");
    Problem problem = ExponentialProblem();
    Options options = Defaults();
    options.iparam[3] = 2;
    EXPECT_EQ(RunFit(problem, start, 1, options).test, SOLVARA_TEST_EVALUATIONS);
  }
  {
    SCOPED_TRACE("a loose criterion");
    Problem problem = ExponentialProblem();
    Options options = Defaults();
    options.rparam[1] = options.rparam[2] = 1.0;
    const Fit fit = RunFit(problem, start, 1, options);
    EXPECT_EQ(fit.condition, kNoCondition);
    EXPECT_GE(fit.test, SOLVARA_TEST_RELATIVE_SSE);
    EXPECT_LE(fit.test, SOLVARA_TEST_RELATIVE_SSE_STEP);
    EXPECT_EQ(fit.iterations, 1);
    // One step from the start, which still lowered the standard deviation
    // by more than one per cent.
    EXPECT_NEAR(fit.iteration_sse, SumOfSquares(problem, start), 1e-12 * fit.iteration_sse);
    EXPECT_LT(std::sqrt(fit.sse / fit.iteration_sse), 0.99);
  }
  {
    SCOPED_TRACE("exact data");
    Problem problem = ExponentialProblem();
    for (Observation& o : problem.data) o.y = problem.model(start.data(), o.x);
    const Fit fit = RunFit(problem, start, 1);
    EXPECT_EQ(fit.test, SOLVARA_TEST_ABSOLUTE_SSE);
    EXPECT_EQ(fit.iterations, 0);
    EXPECT_EQ(fit.iteration_sse, 0.0);
    EXPECT_EQ(fit.theta, start);
  }
  {
    SCOPED_TRACE("cancelled");
    Problem problem = ExponentialProblem();
    problem.hook = [](const Call&, int32_t* end) { *end = -1; };
    const Fit fit = RunFit(problem, start, 1);
    EXPECT_EQ(fit.test, SOLVARA_TEST_NONE);
    EXPECT_EQ(fit.iterations, 0);
  }
}

// The Gauss-Newton step left at `theta`, in standard errors, computed here
// by the normal equations: with J and r the weighted Jacobian and residuals,
// N = J^T J, g = J^T r and N d = g, sqrt(d^T N d) / sigma = sqrt(d^T g) /
// sigma, where sigma^2 = SSE / DFE and DFE counts the frequencies of the
// weighted observations less the parameters.
double RemainingStep(const Problem& problem, const std::vector<double>& theta) {
  const size_t n = theta.size();
  std::vector<double> normal(n * n, 0.0), g(n, 0.0), derivatives(n);
  double sse = 0, dfe = -static_cast<double>(n);
  for (const Observation& o : problem.data) {
    if (o.weight * o.frequency > 0) dfe += o.frequency;
    const double root = std::sqrt(o.weight * o.frequency);
    const double e = root * (problem.model(theta.data(), o.x) - o.y);
    problem.gradient(theta.data(), o.x, derivatives.data());
    sse += e * e;
    for (size_t j = 0; j < n; ++j) {
      g[j] += root * derivatives[j] * e;
      for (size_t k = 0; k < n; ++k) normal[j * n + k] += root * derivatives[j] * root * derivatives[k];
    }
  }
  // Gauss-Jordan elimination with partial pivoting on [N | g].
  std::vector<double> d = g;
  for (size_t c = 0; c < n; ++c) {
    size_t pivot = c;
    for (size_t i = c + 1; i < n; ++i)
      if (std::fabs(normal[i * n + c]) > std::fabs(normal[pivot * n + c])) pivot = i;
    for (size_t k = 0; k < n; ++k) std::swap(normal[c * n + k], normal[pivot * n + k]);
    std::swap(d[c], d[pivot]);
    for (size_t i = 0; i < n; ++i) {
      if (i == c) continue;
      const double factor = normal[i * n + c] / normal[c * n + c];
      for (size_t k = 0; k < n; ++k) normal[i * n + k] -= factor * normal[c * n + k];
      d[i] -= factor * d[c];
    }
  }
  double length = 0;
  for (size_t j = 0; j < n; ++j) length += d[j] / normal[j * n + j] * g[j];
  return std::sqrt(length) / std::sqrt(sse / dfe);
}

// y = t0 + t1 x + t2 x^2 over the exponential problem's data, with
// frequencies of 1 and 2 and one observation of weight 0.
Problem QuadraticProblem() {
  Problem problem = ExponentialProblem();
  problem.model = [](const double* t, double x) { return t[0] + t[1] * x + t[2] * x * x; };
  problem.gradient = [](const double*, double x, double* d) {
    d[0] = 1.0;
    d[1] = x;
    d[2] = x * x;
  };
  for (size_t i = 0; i < problem.data.size(); ++i) problem.data[i].frequency = 1.0 + static_cast<double>(i % 2);
  problem.data[3].weight = 0.0;
  return problem;
}

// FC_DR2LAST gives the Gauss-Newton step left at the estimates, in standard
// errors, whatever test ended the run, as the normal equations give it: at
// the rounding level at a minimum, large where a loose criterion stopped a
// nonlinear fit after one step, at the rounding level again where one step
// of a linear fit reached the minimum; -1 after a run that kept its starting
// values.
TEST(SolvaraRegression, TellsTheStepLeftAtTheEstimatesInStandardErrors) {
  const std::vector<double> start = {1.0, 0.5, 0.0};
  Options loose = Defaults();
  loose.rparam[1] = loose.rparam[2] = 1.0;
  {
    SCOPED_TRACE("converged");
    Problem problem = ExponentialProblem();
    const Fit fit = RunFit(problem, start, 1);
    EXPECT_NEAR(fit.remaining_step, RemainingStep(problem, fit.theta), 1e-7);
    EXPECT_LT(fit.remaining_step, 1e-4);
  }
  {
    SCOPED_TRACE("a loose criterion, one step of a nonlinear fit");
    Problem problem = ExponentialProblem();
    const Fit fit = RunFit(problem, start, 1, loose);
    EXPECT_EQ(fit.iterations, 1);
    EXPECT_NEAR(fit.remaining_step, RemainingStep(problem, fit.theta), 1e-9 * fit.remaining_step);
    EXPECT_GT(fit.remaining_step, 1.0);
  }
  {
    SCOPED_TRACE("a loose criterion, one step of a linear fit");
    Problem problem = QuadraticProblem();
    const Fit fit = RunFit(problem, start, 1, loose);
    EXPECT_EQ(fit.iterations, 1);
    EXPECT_GT(fit.iteration_sse, 2 * fit.sse);
    EXPECT_NEAR(fit.remaining_step, RemainingStep(problem, fit.theta), 1e-7);
    EXPECT_LT(fit.remaining_step, 1e-4);
  }
  {
    SCOPED_TRACE("cancelled");
    Problem problem = ExponentialProblem();
    problem.hook = [](const Call&, int32_t* end) { *end = -1; };
    EXPECT_EQ(RunFit(problem, start, 1).remaining_step, -1.0);
  }
}

// At points a chosen number of standard errors from the minimum of a linear
// fit, kept by an absolute tolerance that ends the run before its first
// iteration, the step left is their distance from the minimum in the metric
// of the minimum's covariance, over the standard deviation there: exact for
// a linear model. With no degrees of freedom it is unknown.
TEST(SolvaraRegression, TheStepLeftIsTheDistanceFromTheMinimumInStandardErrors) {
  Problem problem = QuadraticProblem();
  const Fit minimum = RunFit(problem, {1.0, 0.5, 0.0}, 1);
  ASSERT_EQ(minimum.condition, kNoCondition);
  const std::vector<double> covariance = Covariance(minimum, 3);
  Options kept = Defaults();
  kept.rparam[3] = 1e300;
  struct Case {
    double along[3];  // in standard errors of each parameter
  } cases[] = {{{0.01, 0, 0}}, {{0, 0.1, 0}}, {{0, 0, -0.1}}, {{1, -1, 1}}, {{30, 0, 0}}, {{0, 5, 2}}};
  for (const Case& c : cases) {
    std::vector<double> offset(3), point = minimum.theta;
    for (int j = 0; j < 3; ++j) {
      offset[j] = c.along[j] * std::sqrt(covariance[j * 4]);
      point[j] += offset[j];
    }
    SCOPED_TRACE(testing::Message() << c.along[0] << " " << c.along[1] << " " << c.along[2]);
    const Fit fit = RunFit(problem, point, 1, kept);
    ASSERT_EQ(fit.test, SOLVARA_TEST_ABSOLUTE_SSE);
    ASSERT_EQ(fit.theta, point);
    // |R offset|^2 = offset^T J^T J offset, the sum of squares it adds.
    double added = 0;
    for (int i = 0; i < 3; ++i) {
      double row = 0;
      for (int j = i; j < 3; ++j) row += minimum.r[j * 3 + i] * offset[j];
      added += row * row;
    }
    EXPECT_NEAR(fit.sse, minimum.sse + added, 1e-9 * fit.sse);
    const double expected = std::sqrt(added) / std::sqrt(fit.sse / minimum.dfe);
    EXPECT_NEAR(fit.remaining_step, expected, 1e-6 * expected);
  }
  {
    SCOPED_TRACE("no degrees of freedom");
    Problem three = QuadraticProblem();
    three.data.resize(3);
    three.data[1].frequency = 1.0;
    const Fit fit = RunFit(three, {1.0, 0.5, 0.0}, 1, kept);
    EXPECT_EQ(fit.dfe, 0.0);
    EXPECT_GT(fit.sse, 0.0);
    EXPECT_EQ(fit.remaining_step, -1.0);
  }
}

// Residuals whose squares overflow: the sum of squares is not finite, and
// the run ends on that without touching its outputs.
TEST(SolvaraRegression, ASumOfSquaresThatIsNotFiniteEndsTheRun) {
  Problem problem = ExponentialProblem();
  for (Observation& o : problem.data) o.y *= 1e200;
  const std::vector<double> start = {1.0, 0.5, 0.0};
  const Fit fit = RunFit(problem, start, 1);
  EXPECT_EQ(fit.condition, std::make_pair(4, static_cast<int>(SOLVARA_NOT_FINITE)));
  EXPECT_EQ(fit.theta, start);
  EXPECT_EQ(fit.sse, -1.0);
  EXPECT_EQ(fit.r[0], kSentinel);
  EXPECT_EQ(fit.test, SOLVARA_TEST_NONE);
}

// Parameters that the data do not determine: one whose column is zero and
// one whose column is at rounding level beside the largest (forward
// differences cannot resolve a change of 1e-12 of a residual of order 1;
// analytic derivatives carry 15 digits, so there the column is 1e-16 of the
// others). They keep their starting values, do not count in the rank, have
// zero rows and columns in R, and the others are fitted as without them.
TEST(SolvaraRegression, UndeterminedParametersNeitherCountNorMove) {
  for (int32_t ideriv : {1, 0}) {
    SCOPED_TRACE(ideriv == 1 ? "analytic derivatives" : "forward differences");
    const double small = ideriv == 1 ? 1e-16 : 1e-12;
    Problem problem = ExponentialProblem();
    problem.model = [small](const double* t, double x) {
      return t[0] * std::exp(-t[1] * x) + t[2] + 0.0 * t[3] + small * t[4] * std::sin(x);
    };
    problem.gradient = [small](const double* t, double x, double* d) {
      d[0] = std::exp(-t[1] * x);
      d[1] = -t[0] * x * std::exp(-t[1] * x);
      d[2] = 1.0;
      d[3] = 0.0;
      d[4] = small * std::sin(x);
    };
    const Fit fit = RunFit(problem, {1.0, 0.5, 0.0, 2.0, 3.0}, ideriv);
    EXPECT_EQ(fit.condition, std::make_pair(1, static_cast<int>(SOLVARA_UNDETERMINED)));
    ExpectAllNear(Ref()["fit_theta"], fit.theta.data(), ideriv == 1 ? 1e-8 : 1e-6, "determined estimates");
    EXPECT_EQ(fit.theta[3], 2.0);
    EXPECT_EQ(fit.theta[4], 3.0);
    EXPECT_NEAR(fit.sse, Ref()["fit_sse"][0], 1e-9 * Ref()["fit_sse"][0]);
    EXPECT_EQ(fit.rank, 3);
    EXPECT_EQ(fit.dfe, 37.0);
    for (int k : {3, 4})
      for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(fit.r[k * 5 + i], 0.0) << "column " << k;
        EXPECT_EQ(fit.r[i * 5 + k], 0.0) << "row " << k;
      }
    // The determined parameters' factor is that of the three-parameter fit.
    Problem alone = ExponentialProblem();
    const Fit three = RunFit(alone, {1.0, 0.5, 0.0}, ideriv);
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j)
        EXPECT_NEAR(fit.r[j * 5 + i], three.r[j * 3 + i], 1e-6 * std::abs(three.r[i * 3 + i])) << i << j;
  }
}

TEST(SolvaraRegression, HonoursTheIterationAndEvaluationLimits) {
  struct Case {
    int option;  // index into IPARAM
    SolvaraError expected;
  };
  for (const Case& c :
       {Case{2, SOLVARA_ITERATION_LIMIT}, Case{4, SOLVARA_ITERATION_LIMIT}, Case{3, SOLVARA_EVALUATION_LIMIT}}) {
    Problem problem = ExponentialProblem();
    Options options = Defaults();
    options.iparam[c.option] = c.option == 3 ? 2 : 1;
    const Fit fit = RunFit(problem, {1.0, 0.5, 0.0}, 1, options);
    EXPECT_EQ(fit.condition, std::make_pair(3, static_cast<int>(c.expected))) << c.option;
    EXPECT_GT(fit.sse, 1.5 * Ref()["fit_sse"][0]);
    EXPECT_NE(fit.theta, (std::vector<double>{1.0, 0.5, 0.0}));
    EXPECT_EQ(problem.last_theta, fit.theta);
    EXPECT_EQ(fit.rank, 3);
  }
}

TEST(SolvaraRegression, CancelEndsAtOnceAndKeepsTheStartingValues) {
  enum Way { kExport, kEndCode };
  for (Way way : {kExport, kEndCode}) {
    Problem problem = ExponentialProblem();
    int passes = 0;
    size_t calls_at_cancel = 0;
    problem.hook = [&](const Call& call, int32_t* end) {
      if (call.observation == 1 && call.option == 0) ++passes;
      if (passes == 3 && call.observation == 10) {
        calls_at_cancel = problem.calls.size();
        if (way == kExport) {
          FC_DR2CANCEL();
        } else {
          *end = -1;
        }
      }
    };
    const std::vector<double> start = {1.0, 0.5, 0.0};
    const Fit fit = RunFit(problem, start, 1);
    EXPECT_EQ(fit.condition, std::make_pair(1, static_cast<int>(SOLVARA_CANCELLED)));
    EXPECT_EQ(problem.calls.size(), calls_at_cancel) << "no call after the cancel";
    EXPECT_EQ(fit.theta, start);
    EXPECT_EQ(fit.r[0], kSentinel);
    EXPECT_EQ(fit.sse, -1.0);
    EXPECT_EQ(fit.rank, -1);
  }
  // A cancel left over from an earlier run does not stop the next one.
  FC_DR2CANCEL();
  Problem problem = ExponentialProblem();
  EXPECT_EQ(RunFit(problem, {1.0, 0.5, 0.0}, 1).condition, kNoCondition);
}

// An exception of the residual function inside MINPACK's iterations crosses
// none of its C frames nor the library's interface: the run ends with a
// fatal condition and keeps the starting values.
TEST(SolvaraRegression, AnExceptionOfTheResidualFunctionEndsTheRunWithAFatalCondition) {
  Problem problem = ExponentialProblem();
  int passes = 0;
  size_t calls_at_throw = 0;
  problem.hook = [&](const Call& call, int32_t*) {
    if (call.observation == 1 && call.option == 0) ++passes;
    if (passes == 3 && call.observation == 10) {
      calls_at_throw = problem.calls.size();
      throw std::runtime_error("residual failed");
    }
  };
  const std::vector<double> start = {1.0, 0.5, 0.0};
  const Fit fit = RunFit(problem, start, 1);
  EXPECT_EQ(fit.condition, std::make_pair(4, static_cast<int>(SOLVARA_NO_MEMORY)));
  EXPECT_EQ(problem.calls.size(), calls_at_throw) << "no call after the exception";
  EXPECT_EQ(fit.theta, start);
  EXPECT_EQ(fit.r[0], kSentinel);
  EXPECT_EQ(fit.rank, -1);
}

TEST(SolvaraRegressionOptions, DefaultsAreTheDocumentedValues) {
  const double eps = std::ldexp(1.0, -52);
  Options o = Defaults();
  EXPECT_EQ(o.iparam, (std::vector<int32_t>{1, 15, 100, 400, 100, 1}));
  EXPECT_DOUBLE_EQ(o.rparam[0], 6.055454452393343e-06);
  EXPECT_DOUBLE_EQ(o.rparam[1], 3.666852862501036e-11);
  EXPECT_DOUBLE_EQ(o.rparam[2], 3.666852862501036e-11);
  EXPECT_DOUBLE_EQ(o.rparam[3], eps * eps);
  EXPECT_DOUBLE_EQ(o.rparam[4], 100 * eps);
  EXPECT_EQ(o.rparam[5], -999.0);
  EXPECT_EQ(o.rparam[6], -999.0);

  // IPARAM(1) = 0 makes the regression write the defaults first.
  Options zeroed{std::vector<int32_t>(6, 0), std::vector<double>(7, 0.0), {}};
  Problem problem = ExponentialProblem();
  const Fit fit = RunFit(problem, {1.0, 0.5, 0.0}, 1, zeroed);
  EXPECT_EQ(fit.condition, kNoCondition);
  ExpectAllNear(Ref()["fit_theta"], fit.theta.data(), 1e-8, "estimates");
}

TEST(SolvaraRegressionOptions, OutOfRangeOptionsAreReplacedWithWarnings) {
  struct Case {
    const char* what;
    std::function<void(Options&)> change;
  };
  const std::vector<Case> cases = {
      {"MXITER", [](Options& o) { o.iparam[2] = 0; }},
      {"MAXFCN", [](Options& o) { o.iparam[3] = -4; }},
      {"FDIGIT", [](Options& o) { o.iparam[1] = 0; }},
      {"RFTOL", [](Options& o) { o.rparam[2] = -1.0; }},
      {"STEPMX", [](Options& o) { o.rparam[5] = 0.0; }},
      {"DELTA", [](Options& o) { o.rparam[6] = -5.0; }},
      {"SCALE",
       [](Options& o) {
         o.iparam[5] = 0;
         o.scale = {1.0, 0.0, 1.0};
       }},
  };
  for (const Case& c : cases) {
    Options options = Defaults();
    c.change(options);
    Problem problem = ExponentialProblem();
    const Fit fit = RunFit(problem, {1.0, 0.5, 0.0}, 1, options);
    EXPECT_EQ(fit.condition, std::make_pair(3, static_cast<int>(SOLVARA_OPTION_REPLACED))) << c.what;
    ExpectAllNear(Ref()["fit_theta"], fit.theta.data(), 1e-7, c.what);
  }
  // Caller's scaling and a given initial radius still converge, without warnings.
  Options options = Defaults();
  options.iparam[5] = 0;
  options.scale = {1.0, 2.0, 0.5};
  options.rparam[6] = 0.5;
  options.rparam[5] = 10.0;
  Problem problem = ExponentialProblem();
  const Fit fit = RunFit(problem, {1.0, 0.5, 0.0}, 1, options);
  EXPECT_EQ(fit.condition, kNoCondition);
  ExpectAllNear(Ref()["fit_theta"], fit.theta.data(), 1e-7, "scaled");
}

TEST(SolvaraRegressionArguments, BadArgumentsAndBadDataCallNothingOrKeepTheStart) {
  Problem problem = ExponentialProblem();
  g_problem = &problem;
  std::vector<int32_t> iparam(6);
  std::vector<double> rparam(7);
  FC_DR8LIN(iparam.data(), rparam.data());
  std::vector<double> theta = {1.0, 0.5, 0.0}, r(9), scale(3, 1.0), wk(40);
  std::vector<int32_t> iwk(3);
  int32_t rank = 0;
  double dfe = 0, sse = 0;
  struct Case {
    int32_t nparm, ldr, ideriv;
  };
  for (const Case& c : {Case{0, 3, 1}, Case{3, 2, 1}, Case{3, 3, 2}}) {
    FC_DR2LIN(Residual, &c.nparm, &c.ideriv, theta.data(), r.data(), &c.ldr, &rank, &dfe, &sse, iparam.data(),
              rparam.data(), scale.data(), iwk.data(), wk.data());
    EXPECT_EQ(LastCondition(), std::make_pair(5, static_cast<int>(SOLVARA_BAD_ARGUMENT)));
  }
  EXPECT_TRUE(problem.calls.empty());

  // No observation at all, and a number of observations that changes.
  problem.data.clear();
  EXPECT_EQ(RunFit(problem, {1.0, 0.5, 0.0}, 1).condition, std::make_pair(4, static_cast<int>(SOLVARA_NO_DATA)));
  Problem shrinking = ExponentialProblem();
  shrinking.hook = [&](const Call& call, int32_t*) {
    if (call.observation == 1 && call.option == 0 && !shrinking.calls.empty() && shrinking.calls.size() > 1)
      shrinking.data.pop_back();
  };
  const Fit fit = RunFit(shrinking, {1.0, 0.5, 0.0}, 1);
  EXPECT_EQ(fit.condition, std::make_pair(4, static_cast<int>(SOLVARA_DATA_CHANGED)));
  EXPECT_EQ(fit.theta, (std::vector<double>{1.0, 0.5, 0.0}));
}

}  // namespace
