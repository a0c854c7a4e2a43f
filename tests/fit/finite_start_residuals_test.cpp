// The residual function watched at the start of a regression: observations
// whose residual is not a finite number at the starting values stop the run
// at the end of that pass (the regression would pass over them as missing
// and fit the others in silence); later passes, the regression's trial
// points, are left to the regression; the text names the observations and
// the fitted values.
#include "fit/finite_start_residuals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "fit/fit_thread.h"
#include "fit/regression_binding.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// y = a + b x at x = 1 .. 10, exact data of a = 2, b = 0.5; the
// observations in `overflowing` give an infinite residual in pass
// `overflowingPass` (from 0; in every pass when negative: a calculated
// value that overflows at the values of that pass).
class Line : public FitResiduals {
 public:
  static constexpr int kObservations = 10;

  Line(std::set<int> overflowing, int overflowingPass)
      : overflowing_(std::move(overflowing)), overflowingPass_(overflowingPass) {}

  void Residual(std::int32_t, const double* theta, std::int32_t iopt, std::int32_t iobs, double& frq, double& wt,
                double& e, double* de, std::int32_t& iend) override {
    if (iobs > kObservations) {
      iend = 1;
      ++passes;
      return;
    }
    iend = 0;
    frq = wt = 1.0;
    const double x = iobs;
    if (iopt == 1) {
      de[0] = 1.0;
      de[1] = x;
      return;
    }
    e = overflowing_.count(iobs) != 0 && (overflowingPass_ < 0 || passes == overflowingPass_)
            ? -kInfinity
            : theta[0] + theta[1] * x - (2.0 + 0.5 * x);
  }

  int passes = 0;

 private:
  std::set<int> overflowing_;
  int overflowingPass_;
};

struct Regression {
  Regression(FitResiduals& function, std::vector<double> start)
      : theta(std::move(start)), overrides(FitRegressionOverrides(20, 1e-12)) {
    params.libraryPath = std::string(std::getenv("PELK_BIN")) + "/libSolvara.so";
    params.FUNC = &function;
    params.NPARM = 2;
    params.THETA = theta.data();
    params.R = r.data();
    params.IPARAM = overrides.iparam;
    params.RPARAM = overrides.rparam;
    params.SCALE = scale.data();
    params.IWK = iwk.data();
    params.WK = wk.data();
  }
  std::vector<double> theta, r = std::vector<double>(4, 0.0), scale = std::vector<double>(2, 0.0),
                             wk = std::vector<double>(11 * 2 + 4, 0.0);
  std::vector<std::int32_t> iwk = std::vector<std::int32_t>(2, 0);
  RegressionOptionVectors overrides;
  NLIN_PARAMS params;
};

// The regression alone passes over the observations that are not finite at
// its start and fits the others (its degrees of freedom count them out);
// watched, the run stops at the end of its first pass, keeps the starting
// values, and names those observations and the values of that pass.
TEST(FiniteStartResiduals, AStartWithResidualsThatAreNotFiniteStopsTheRunThere) {
  {
    Line line({3, 7}, 0);
    Regression run(line, {1000.0, 0.25});
    RunFitRegression(run.params, nullptr);
    ASSERT_EQ(run.params.outcome, RegressionOutcome::kCompleted);
    EXPECT_DOUBLE_EQ(run.params.DFE, Line::kObservations - 2 - 2.0);  // two observations left out in silence
  }
  Line line({3, 7}, 0);
  FiniteStartResiduals watched(line);
  Regression run(watched, {1000.0, 0.25});
  RunFitRegression(run.params, nullptr);
  EXPECT_EQ(run.params.outcome, RegressionOutcome::kInterrupted);  // cancelled by the residual function
  EXPECT_TRUE(watched.Stopped());
  EXPECT_EQ(line.passes, 1);
  EXPECT_EQ(watched.NotFinite(), (std::vector<std::int32_t>{3, 7}));
  EXPECT_EQ(watched.Observations(), Line::kObservations);
  EXPECT_EQ(watched.Values(), (std::vector<double>{1000.0, 0.25}));
  EXPECT_EQ(run.theta, (std::vector<double>{1000.0, 0.25}));
  EXPECT_EQ(NotFiniteStartText(watched, "observed lines", [](std::int32_t n) { return "line " + std::to_string(n); },
                               {13, 19}),
            "the residuals (observed minus calculated, over the weight) of 2 of the 10 observed lines are not finite "
            "numbers at the values the regression started from: line 3; line 7; the fitted parameters there, the "
            "largest first: 14 = 1000 and 20 = 0.25");
}

// Finite at the start, the run is the regression's: its first trial point,
// whose residuals are not all finite, is rejected by it, a shorter step
// taken, and the fit ends at the solution with every observation.
TEST(FiniteStartResiduals, LaterPassesAreTheRegressions) {
  Line line({3, 7}, 1);
  FiniteStartResiduals watched(line);
  Regression run(watched, {-40.0, 3.0});
  RunFitRegression(run.params, nullptr);
  EXPECT_EQ(run.params.outcome, RegressionOutcome::kCompleted);
  EXPECT_FALSE(watched.Stopped());
  EXPECT_NEAR(run.theta[0], 2.0, 1e-6);
  EXPECT_NEAR(run.theta[1], 0.5, 1e-6);
  EXPECT_DOUBLE_EQ(run.params.DFE, Line::kObservations - 2.0);
  EXPECT_GT(line.passes, 3);
}

// Driven pass by pass: only the first pass after a start (or a restart, for
// the next run of a series) is watched; one observation is named in the
// singular; the values are listed the largest first, at most six.
TEST(FiniteStartResiduals, OnlyTheFirstPassOfEachRunIsWatched) {
  Line line({2}, -1);
  FiniteStartResiduals watched(line);
  const double theta[7] = {1.0, 0.5, -3.0, 1e-6, 250.0, 7.0, -0.1};
  // One pass at `theta`; the IEND of its end.
  auto pass = [&]() {
    double frq = 0, wt = 0, e = 0, de[7] = {};
    std::int32_t iend = 0;
    for (std::int32_t iobs = 1;; ++iobs) {
      watched.Residual(7, theta, 0, iobs, frq, wt, e, de, iend);
      if (iend != 0) return iend;
    }
  };
  EXPECT_EQ(pass(), -1);
  EXPECT_TRUE(watched.Stopped());
  EXPECT_EQ(NotFiniteStartText(watched, "observations", [](std::int32_t n) { return "obs " + std::to_string(n); },
                               {0, 1, 2, 3, 4, 5, 6}),
            "the residual (observed minus calculated, over the weight) of 1 of the 10 observations is not a finite "
            "number at the values the regression started from: obs 2; the fitted parameters there, the largest "
            "first: 5 = 250, 6 = 7, 3 = -3, 1 = 1, 2 = 0.5, 7 = -0.1 and 1 more");
  EXPECT_EQ(pass(), 1);  // a trial point, not finite either
  watched.Restart();
  EXPECT_FALSE(watched.Stopped());
  EXPECT_EQ(pass(), -1);
  EXPECT_TRUE(watched.Stopped());
}

// The report's line of a pass.
TEST(FiniteStartResiduals, APassThatIsNotFiniteSaysSo) {
  EXPECT_EQ(PassDeviationText(0.5), "StDev=        0.500000000000000\n");
  EXPECT_EQ(PassDeviationText(kInfinity), "StDev= not a finite number\n");
  EXPECT_EQ(PassDeviationText(std::nan("")), "StDev= not a finite number\n");
}

}  // namespace
