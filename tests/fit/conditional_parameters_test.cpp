// The parameters whose estimates hold only for the value where an
// undetermined one ended, through the built libSolvara.so on a linear model
// whose derivatives are dependent by construction. The truth is checked
// twice: against the combination the model was made with, and by holding
// the undetermined parameter at another value and seeing which estimates
// move.
#include "fit/conditional_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fit/fit_run_support.h"
#include "fit/fit_thread.h"
#include "fit/numerical_library.h"
#include "fit/regression_binding.h"

namespace {

std::string LibraryPath() { return std::string(std::getenv("PELK_BIN")) + "/libSolvara.so"; }

constexpr int kObservations = 40;
constexpr int kParameters = 5;

double X(int i) { return -1.0 + 2.0 * i / (kObservations - 1); }

// The derivatives of observation i by the five parameters, of the case's
// columns: each case names the columns its model uses.
using Columns = std::vector<double (*)(double)>;

// y = sum of theta_k f_k(x) with weight 4 on every third observation; the
// data are the model at `truth` plus a small deterministic noise. Parameters
// outside `free` are held at `held`.
class Linear : public FitResiduals {
 public:
  Linear(Columns columns, std::vector<double> truth, std::vector<int> free, std::vector<double> held)
      : columns_(std::move(columns)), truth_(std::move(truth)), free_(std::move(free)), held_(std::move(held)) {}

  static double Weight(int i) { return i % 3 == 0 ? 4.0 : 1.0; }

  void Residual(std::int32_t, const double* theta, std::int32_t iopt, std::int32_t iobs, double& frq, double& wt,
                double& e, double* de, std::int32_t& iend) override {
    if (iobs > kObservations) {
      iend = 1;
      return;
    }
    iend = 0;
    frq = 1.0;
    wt = Weight(iobs - 1);
    const double x = X(iobs - 1);
    std::vector<double> value = held_;
    for (std::size_t k = 0; k < free_.size(); ++k) value[static_cast<std::size_t>(free_[k])] = theta[k];
    if (iopt == 0) {
      double model = 0.0, data = 0.01 * std::sin(7.0 * iobs);
      for (std::size_t k = 0; k < columns_.size(); ++k) {
        model += value[k] * columns_[k](x);
        data += truth_[k] * columns_[k](x);
      }
      e = model - data;
    } else {
      for (std::size_t k = 0; k < free_.size(); ++k) de[k] = columns_[static_cast<std::size_t>(free_[k])](x);
    }
  }

 private:
  Columns columns_;
  std::vector<double> truth_;
  std::vector<int> free_;
  std::vector<double> held_;
};

struct Fit {
  std::vector<double> theta, r;
  NLIN_PARAMS params;
  FitStatistics result;
  std::vector<double> errors;  // standard errors, 0 for the undetermined
};

// Fits the parameters `free` from `start`, the others held at `held`.
Fit FitModel(const Columns& columns, const std::vector<double>& truth, const std::vector<int>& free,
             const std::vector<double>& start, const std::vector<double>& held) {
  Linear function(columns, truth, free, held);
  Fit fit;
  const int n = static_cast<int>(free.size());
  for (int k : free) fit.theta.push_back(start[static_cast<std::size_t>(k)]);
  fit.r.assign(static_cast<std::size_t>(n * n), 0.0);
  const RegressionOptionVectors overrides = FitRegressionOverrides(20, 1e-12);
  RegressionWorkspace work;
  work.Size(n);
  g_NumericalDllPath = LibraryPath();  // also for the parameter errors
  BindFitRegression(fit.params, function, n, fit.theta.data(), fit.r.data(), overrides, work);
  EXPECT_EQ(RunFitRegression(fit.params, nullptr), kFitThreadFinished);
  std::vector<std::int32_t> numbers(free.begin(), free.end());
  fit.result = RegressionResult(n, fit.theta, numbers, fit.r, fit.params.SSE, fit.params.DFE);
  std::vector<double> R = fit.r, covariance(static_cast<std::size_t>(n * n), 0.0);
  EXPECT_EQ(ParameterErrors(nullptr, n, fit.theta, numbers, R, covariance, fit.params.SSE, fit.params.DFE), 1);
  const std::vector<int> undetermined = UndeterminedParameters(fit.result);
  for (int k = 0; k < n; ++k) {
    const bool none = std::find(undetermined.begin(), undetermined.end(), free[k] + 1) != undetermined.end();
    fit.errors.push_back(none ? 0.0 : std::sqrt(covariance[static_cast<std::size_t>(k * n + k)]));
  }
  return fit;
}

double One(double) { return 1.0; }
double Line(double x) { return x; }
double Square(double x) { return x * x; }
double Cube(double x) { return x * x * x; }
double Zero(double) { return 0.0; }
double Wave(double x) { return std::cos(3.0 * x); }
double OnePlusSquare(double x) { return 2.0 - 3.0 * x * x; }  // 2 One - 3 Square

}  // namespace

// The weighted derivatives of the regression's last pass are those at the
// estimates, times the square root of each observation's weight.
TEST(ConditionalParameters, TheRowsAreTheWeightedDerivativesAtTheEstimates) {
  const Columns columns = {One, Line, Square, Cube, Wave};
  const std::vector<double> truth = {1.0, -0.5, 0.25, 2.0, 0.1};
  const Fit fit = FitModel(columns, truth, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, truth);
  ASSERT_EQ(fit.params.derivativeObservations, kObservations);
  ASSERT_EQ(fit.params.derivativeRows.size(), static_cast<std::size_t>(kObservations * kParameters));
  for (int i = 0; i < kObservations; ++i)
    for (int k = 0; k < kParameters; ++k)
      EXPECT_DOUBLE_EQ(fit.params.derivativeRows[static_cast<std::size_t>(i * kParameters + k)],
                       std::sqrt(Linear::Weight(i)) * columns[static_cast<std::size_t>(k)](X(i)))
          << i << " " << k;
  EXPECT_TRUE(UndeterminedParameters(fit.result).empty());
  EXPECT_TRUE(ParametersConditionalOnUndetermined(fit.result, fit.params.derivativeRows, kObservations).empty());
}

// Each case: the model's columns, which form a combination (by
// construction) and which parameter holds nothing else to it.
TEST(ConditionalParameters, NamedAreThoseThatMoveWithTheUndetermined) {
  struct Case {
    const char* name;
    Columns columns;
    std::set<int> combination;  // parameters (from 0) whose columns are dependent
  } cases[] = {
      // Parameter 4 is 2 One - 3 Square: 0, 2 and 4 are determined only
      // together; 1 and 3 stand apart.
      {"three in a combination", {One, Line, Square, Cube, OnePlusSquare}, {0, 2, 4}},
      // Two equal columns: only their sum is determined.
      {"two equal columns", {One, Line, Square, Line, Wave}, {1, 3}},
      // Derivatives that vanish: undetermined, but nothing moves with it.
      {"vanishing derivatives", {One, Line, Zero, Cube, Wave}, {}},
  };
  const std::vector<double> truth = {1.0, -0.5, 0.25, 2.0, 0.1};
  const std::vector<double> start = {0.9, -0.4, 0.3, 1.9, 0.2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fit fit = FitModel(c.columns, truth, {0, 1, 2, 3, 4}, start, truth);
    const std::vector<int> undetermined = UndeterminedParameters(fit.result);
    ASSERT_EQ(undetermined.size(), 1u);
    const int j = undetermined[0] - 1;
    const std::vector<ConditionalParameters> groups =
        ParametersConditionalOnUndetermined(fit.result, fit.params.derivativeRows, fit.params.derivativeObservations);
    std::set<int> named;
    if (!groups.empty()) {
      ASSERT_EQ(groups.size(), 1u);
      EXPECT_EQ(groups[0].undetermined, j + 1);
      EXPECT_DOUBLE_EQ(groups[0].value, fit.theta[static_cast<std::size_t>(j)]);
      for (int number : groups[0].conditional) named.insert(number - 1);
    }
    // The combination the model was made with, less the undetermined one.
    std::set<int> expected = c.combination;
    if (!expected.empty()) {
      EXPECT_TRUE(expected.count(j)) << j;
      expected.erase(j);
    }
    EXPECT_EQ(named, expected);

    // Held at another value, the undetermined parameter moves exactly the
    // named ones, by many of their standard errors; the others stay
    // within a thousandth of one.
    std::vector<int> others;
    for (int k = 0; k < kParameters; ++k)
      if (k != j) others.push_back(k);
    std::vector<double> held = truth;
    held[static_cast<std::size_t>(j)] = fit.theta[static_cast<std::size_t>(j)] + 0.5;
    const Fit moved = FitModel(c.columns, truth, others, start, held);
    for (std::size_t a = 0; a < others.size(); ++a) {
      const int k = others[a];
      const double shift = std::fabs(moved.theta[a] - fit.theta[static_cast<std::size_t>(k)]);
      const double error = fit.errors[static_cast<std::size_t>(k)];
      ASSERT_GT(error, 0.0) << k;
      if (named.count(k))
        EXPECT_GT(shift, 10.0 * error) << "parameter " << k;
      else
        EXPECT_LT(shift, 1e-3 * error) << "parameter " << k;
    }
  }
}

TEST(ConditionalParameters, TheTextNamesThemAndTheValueOfTheUndetermined) {
  EXPECT_EQ(ConditionalParametersText({}), "");
  const std::string text = ConditionalParametersText({{2, 0.665, {1, 21}}, {17, 0.0, {14}}});
  EXPECT_EQ(text.find("The values and standard errors of parameters 1 and 21 hold only for parameter 2 at "
                      "6.6500000000E-01, where it ended: the data determine only a combination of them and "
                      "parameter 2,"),
            0u)
      << text;
  EXPECT_NE(text.find("\nThe values and standard errors of parameter 14 hold only for parameter 17 at "
                      "0.0000000000E+00, where it ended: the data determine only a combination of it and parameter "
                      "17, so its value moves"),
            std::string::npos)
      << text;
}
