// The regression run on its worker thread through the built libSolvara.so:
// recovery of known parameters with the factor R checked against the
// normal matrix, the fits' option overrides, suspension, interruption and
// a missing library.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fit/fit_thread.h"
#include "fit/numerical_library.h"
#include "fit/regression_binding.h"
#include "numlib/solvara.h"
#include "platform/recording_sink.h"

namespace {

std::string LibraryPath() { return std::string(std::getenv("PELK_BIN")) + "/libSolvara.so"; }

// y = a exp(-b x) + c at x = 0, 0.25, ..., 4.75, exact data of a = 2.5,
// b = 0.7, c = -0.3. At one call it can stop until the test releases it.
class Decay : public FitResiduals {
 public:
  static constexpr int kObservations = 20;
  static constexpr double kTrue[3] = {2.5, 0.7, -0.3};

  static double X(int i) { return 0.25 * i; }
  static double Model(const double* t, double x) { return t[0] * std::exp(-t[1] * x) + t[2]; }
  static void Gradient(const double* t, double x, double* g) {
    g[0] = std::exp(-t[1] * x);
    g[1] = -t[0] * x * std::exp(-t[1] * x);
    g[2] = 1.0;
  }

  void Residual(std::int32_t, const double* theta, std::int32_t iopt, std::int32_t iobs, double& frq, double& wt,
                double& e, double* de, std::int32_t& iend) override {
    const int call = ++calls;
    if (call == gateAt) {
      std::unique_lock lock(mutex);
      reached = true;
      changed.notify_all();
      changed.wait(lock, [this] { return released; });
    }
    if (iobs > kObservations) {
      iend = 1;
      return;
    }
    iend = 0;
    frq = wt = 1.0;
    const double x = X(iobs - 1);
    if (iopt == 0)
      e = Model(theta, x) - Model(kTrue, x);
    else
      Gradient(theta, x, de);
  }

  void WaitUntilReached() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return reached; });
  }
  void Release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }

  std::atomic<int> calls{0};
  int gateAt = -1;
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false, released = false;
};

struct RegressionRun {
  explicit RegressionRun(Decay& f, int maxIterations = 50) : overrides(FitRegressionOverrides(maxIterations, 1e-12)) {
    params.libraryPath = LibraryPath();
    params.FUNC = &f;
    params.NPARM = 3;
    params.THETA = theta.data();
    params.R = r.data();
    params.IPARAM = overrides.iparam;
    params.RPARAM = overrides.rparam;
    params.SCALE = scale.data();
    params.IWK = iwk.data();
    params.WK = wk.data();
  }
  std::vector<double> theta{1.0, 0.3, 0.0}, r = std::vector<double>(9, 0.0), scale = std::vector<double>(3, 0.0),
                                            wk = std::vector<double>(11 * 3 + 4, 0.0);
  std::vector<std::int32_t> iwk = std::vector<std::int32_t>(3, 0);
  RegressionOptionVectors overrides;
  NLIN_PARAMS params;
};

TEST(FitRegression, RecoversKnownParametersWithTheFactorOfTheNormalMatrix) {
  Decay f;
  RegressionRun run(f);
  CInterruptModal manager("report.out");
  EXPECT_EQ(RunFitRegression(run.params, &manager), kFitThreadFinished);
  EXPECT_EQ(run.params.outcome, RegressionOutcome::kCompleted);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(run.theta[k], Decay::kTrue[k], 1e-9) << k;
  EXPECT_LT(run.params.SSE, 1e-20);
  EXPECT_EQ(run.params.IRANK, 3);
  EXPECT_DOUBLE_EQ(run.params.DFE, 17.0);

  // R is the unpivoted upper factor: R^T R = J^T J at the estimates.
  double normal[3][3] = {};
  for (int i = 0; i < Decay::kObservations; ++i) {
    double g[3];
    Decay::Gradient(run.theta.data(), Decay::X(i), g);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) normal[a][b] += g[a] * g[b];
  }
  for (int a = 0; a < 3; ++a) {
    EXPECT_GE(run.r[a + 3 * a], 0.0);
    for (int b = 0; b < 3; ++b) {
      if (b < a) {
        EXPECT_EQ(run.r[a + 3 * b], 0.0);
      }
      double rtr = 0.0;
      for (int k = 0; k < 3; ++k) rtr += run.r[k + 3 * a] * run.r[k + 3 * b];
      EXPECT_NEAR(rtr, normal[a][b], 1e-9 * (1.0 + std::abs(normal[a][b]))) << a << "," << b;
    }
  }

  // The worker closed the manager after the regression.
  EXPECT_TRUE(manager.Ended());
  EXPECT_EQ(manager.Result(), kFitManagerClosedByWorker);
  EXPECT_EQ(manager.ItemText(CInterruptModal::kInterruptButton), "End of calculation(OK)");
  EXPECT_EQ(manager.ItemText(CInterruptModal::kReportPath), "report.out");
  EXPECT_EQ(manager.m_bBusy.load(), 0);
}

TEST(FitRegression, TheIterationLimitOfTheOverridesReachesTheLibrary) {
  Decay f;
  RegressionRun run(f, 1);
  EXPECT_EQ(RunFitRegression(run.params, nullptr), kFitThreadFinished);
  EXPECT_EQ(run.params.outcome, RegressionOutcome::kCompleted);
  EXPECT_EQ(run.params.errorCode, SOLVARA_ITERATION_LIMIT);
  EXPECT_GT(std::abs(run.theta[1] - Decay::kTrue[1]), 1e-6);
}

TEST(FitRegression, OverridesReplaceIntegerOptionsWholeAndRealOptionsFromZeroUp) {
  RegressionOptionVectors options;
  for (int i = 0; i < 6; ++i) options.iparam[i] = 100 + i;
  for (int i = 0; i < 7; ++i) options.rparam[i] = 0.5 + i;
  const RegressionOptionVectors fit = FitRegressionOverrides(7, 0.25);
  ApplyRegressionOverrides(options, fit.iparam, fit.rparam);
  const std::int32_t iparam[6] = {1, 15, 7, 400, 100, 1};
  const double rparam[7] = {0.5, 0.25, 0.25, 3.5, 4.5, 5.5, 6.5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(options.iparam[i], iparam[i]) << i;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(options.rparam[i], rparam[i]) << i;
  const double zero[7] = {0, -1, -1, -1, -1, -1, -1};
  ApplyRegressionOverrides(options, nullptr, zero);
  EXPECT_EQ(options.iparam[2], 7);
  EXPECT_EQ(options.rparam[0], 0.0);
  EXPECT_EQ(options.rparam[1], 0.25);
}

// The fits' dialogs take a Maximum Number of Iterations of 0 or less as 3,
// and a negative Convergence Criterion keeps the library's own tolerances.
TEST(FitRegression, OverridesTakeTheDialogsMeaningOfIterationsAndCriterion) {
  for (const int typed : {0, -5}) {
    RegressionOptionVectors options;
    for (int i = 0; i < 7; ++i) options.rparam[i] = 0.5 + i;
    const RegressionOptionVectors fit = FitRegressionOverrides(typed, -1.0);
    ApplyRegressionOverrides(options, fit.iparam, fit.rparam);
    EXPECT_EQ(options.iparam[2], 3) << typed;
    EXPECT_EQ(options.rparam[1], 1.5);
    EXPECT_EQ(options.rparam[2], 2.5);
  }
}

// The driver on its own thread (the manager's modal run blocks it); the
// test's thread presses the manager's buttons.
class ManagedRun : public ::testing::Test {
 protected:
  void Start() {
    f_.gateAt = 3;
    driver_ = std::thread([this] { exitCode_ = RunFitRegression(run_.params, &manager_); });
    f_.WaitUntilReached();
  }
  void Finish() {
    if (driver_.joinable()) driver_.join();
  }
  void TearDown() override {
    f_.Release();
    Finish();
  }

  Decay f_;
  RegressionRun run_{f_};
  CInterruptModal manager_{"fit.out"};
  std::thread driver_;
  int exitCode_ = 0;
};

TEST_F(ManagedRun, SuspendStopsAtTheNextResidualCallAndResumeGoesOn) {
  Start();
  ASSERT_NE(manager_.m_pFitThread, nullptr);
  manager_.OnSuspendResume();
  EXPECT_TRUE(manager_.IsSuspended());
  EXPECT_EQ(manager_.ItemText(CInterruptModal::kSuspendButton), "Resume");
  f_.Release();
  while (!manager_.m_pFitThread->IsWaitingSuspended()) std::this_thread::yield();
  EXPECT_EQ(f_.calls.load(), 3);  // the call under way finished; the next one waits
  manager_.OnSuspendResume();
  EXPECT_EQ(manager_.ItemText(CInterruptModal::kSuspendButton), "Suspend");
  Finish();
  EXPECT_EQ(exitCode_, kFitThreadFinished);
  EXPECT_GT(f_.calls.load(), 3);
  EXPECT_NEAR(run_.theta[0], Decay::kTrue[0], 1e-9);
}

TEST_F(ManagedRun, InterruptAsksThenCancelsAtTheNextCallKeepingTheStartingValues) {
  ScopedRecordingSink sink;
  sink->Answer({IDNO, IDYES});
  Start();
  manager_.OnOK();  // No: nothing happens
  EXPECT_FALSE(manager_.Ended());
  manager_.OnSuspendResume();  // an interrupt must also end a suspended worker
  manager_.OnOK();
  ASSERT_EQ(sink->Count(), 2u);
  EXPECT_EQ(sink->Last(), "Do you really want to interrupt calculation");
  EXPECT_TRUE(manager_.Ended());
  EXPECT_EQ(manager_.Result(), IDOK);
  f_.Release();
  Finish();
  EXPECT_EQ(exitCode_, kFitThreadInterrupted);
  EXPECT_EQ(run_.params.outcome, RegressionOutcome::kInterrupted);
  EXPECT_EQ(f_.calls.load(), 3);
  EXPECT_EQ(run_.theta, (std::vector<double>{1.0, 0.3, 0.0}));
  EXPECT_EQ(run_.r, std::vector<double>(9, 0.0));
  EXPECT_EQ(manager_.m_bBusy.load(), 0);
}

TEST(FitRegression, MissingLibraryRunsNothingAndNamesTheLibrary) {
  Decay f;
  RegressionRun run(f);
  run.params.libraryPath = "/nonexistent/libSolvara.so";
  CInterruptModal manager;
  EXPECT_EQ(RunFitRegression(run.params, &manager), kFitThreadFinished);
  EXPECT_EQ(run.params.outcome, RegressionOutcome::kLibraryMissing);
  EXPECT_EQ(f.calls.load(), 0);
  EXPECT_EQ(run.theta, (std::vector<double>{1.0, 0.3, 0.0}));
  EXPECT_EQ(manager.Caption(), "Dll file '/nonexistent/libSolvara.so' not found");
  EXPECT_EQ(RegressionFailureText(run.params), manager.Caption());
  EXPECT_EQ(manager.Result(), kFitManagerClosedByWorker);
}

TEST(FitRegression, InterruptAfterTheRegressionEndsTheDialogWithoutAQuestion) {
  ScopedRecordingSink sink;
  CInterruptModal manager;
  manager.OnOK();
  EXPECT_EQ(sink->Count(), 0u);
  EXPECT_EQ(manager.Result(), IDOK);
}

}  // namespace

namespace {

// A residual function that, at its fifth call, cancels the run itself or
// throws, as a failing allocation or a broken invariant deep in a fit's
// residuals would.
class StoppingAtTheFifthCall : public Decay {
 public:
  explicit StoppingAtTheFifthCall(bool throws) : throws_(throws) {}
  void Residual(std::int32_t nparm, const double* theta, std::int32_t iopt, std::int32_t iobs, double& frq, double& wt,
                double& e, double* de, std::int32_t& iend) override {
    Decay::Residual(nparm, theta, iopt, iobs, frq, wt, e, de, iend);
    if (calls.load() != 5) return;
    if (throws_) throw std::runtime_error("block table inconsistent");
    iend = -1;
  }

 private:
  bool throws_;
};

TEST(FitRegression, ACancelByTheResidualFunctionStillClosesTheManager) {
  StoppingAtTheFifthCall f(false);
  RegressionRun run(f);
  CInterruptModal manager;
  EXPECT_EQ(RunFitRegression(run.params, &manager), kFitThreadInterrupted);
  EXPECT_EQ(run.params.outcome, RegressionOutcome::kInterrupted);
  EXPECT_EQ(f.calls.load(), 5);
  EXPECT_EQ(run.theta, (std::vector<double>{1.0, 0.3, 0.0}));
  EXPECT_EQ(manager.Result(), kFitManagerClosedByWorker);
}

// The exception neither crosses the library's C frames nor leaves the
// worker's thread: the regression is cancelled, the starting values stay,
// the manager closes and the driver shows the error.
TEST(FitRegression, AnExceptionOfTheResidualFunctionFailsTheRunWithItsMessage) {
  ScopedRecordingSink sink;
  StoppingAtTheFifthCall f(true);
  RegressionRun run(f);
  CInterruptModal manager;
  RunFitRegression(run.params, &manager);
  EXPECT_EQ(run.params.outcome, RegressionOutcome::kFailed);
  EXPECT_EQ(f.calls.load(), 5);
  EXPECT_EQ(run.theta, (std::vector<double>{1.0, 0.3, 0.0}));
  EXPECT_EQ(manager.Result(), kFitManagerClosedByWorker);
  ASSERT_EQ(sink->Count(), 1u);
  EXPECT_EQ(sink->Last(), "Internal Error: block table inconsistent");
}

}  // namespace

namespace {

// A residual function whose second pass has one observation fewer than its
// first.
class Shrinking : public Decay {
 public:
  void Residual(std::int32_t nparm, const double* theta, std::int32_t iopt, std::int32_t iobs, double& frq, double& wt,
                double& e, double* de, std::int32_t& iend) override {
    if (iobs == 1 && iopt == 0) ++passes_;
    Decay::Residual(nparm, theta, iopt, iobs, frq, wt, e, de, iend);
    if (passes_ >= 2 && iobs == kObservations) iend = 1;
  }

 private:
  int passes_ = 0;
};

// A regression that the library ends on a fatal condition leaves THETA as it
// was: the run fails with the condition's meaning, never as completed.
TEST(FitRegression, AFatalConditionOfTheLibraryFailsTheRunWithItsMeaning) {
  ScopedRecordingSink sink;
  Shrinking f;
  RegressionRun run(f);
  CInterruptModal manager;
  RunFitRegression(run.params, &manager);
  EXPECT_EQ(run.params.outcome, RegressionOutcome::kFailed);
  EXPECT_EQ(run.params.errorCode, SOLVARA_DATA_CHANGED);
  EXPECT_EQ(run.theta, (std::vector<double>{1.0, 0.3, 0.0}));
  ASSERT_EQ(sink->Count(), 1u);
  EXPECT_EQ(sink->Last(),
            "The regression failed: the number of observations changed between passes over the data. The parameters "
            "keep their starting values.");
}

}  // namespace
