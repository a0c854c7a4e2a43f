// The position fit's residual function on a small Td polyad: derivatives
// against central differences of the residuals and against the Euler sum
// rule of a Hamiltonian linear in its parameters, the block cache, the
// end-of-pass report, and whole regressions through libSolvara.so that
// recover the true parameters or are interrupted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "fit/fit_thread.h"
#include "fit/position_residuals.h"
#include "fit/regression_binding.h"
#include "operators/parameter_file.h"
#include "platform/recording_sink.h"
#include "tests/fit/fit_test_support.h"
#include "tests/fit/position_fit_model.h"

namespace {

using position_model::PositionModel;

// Adds to the model fixture a single call that runs every observation through the position
// residuals, and a starting point set off from the true parameters.
class PositionResidualsTest : public PositionModel {
 protected:
  // Residual rows hold the lines first and then the fitted levels, which is how the sum-rule test
  // indexes de as nLines + k.
  int N() const { return state_.ObservationCount(); }

  // One pass: the residuals (and, with derivatives, DE) of every
  // observation at theta.
  std::vector<double> Pass(const std::vector<double>& theta, std::vector<std::vector<double>>* derivatives = nullptr) {
    // Hands the pass to the shared test helper, with PositionResiduals as the residual function.
    return fit_test::ResidualPass(PositionResiduals, state_, N(), theta, derivatives, true);
  }

  // Each true value is raised by 3 percent, so the start is close to the truth without equalling
  // it: the set order {-3.0, 7.0, 0.5, 1.0} becomes {-3.09, 7.21, 0.515, 1.03}, and the residuals
  // are not zero.
  std::vector<double> Start() const {
    std::vector<double> theta = TrueTheta();
    for (double& t : theta) t *= 1.03;
    return theta;
  }
};

TEST_F(PositionResidualsTest, DerivativesAreCentralDifferencesOfTheResiduals) {
  const std::vector<double> theta = Start();
  std::vector<std::vector<double>> de;
  Pass(theta, &de);
  ASSERT_EQ(de.size(), static_cast<std::size_t>(N()));
  for (std::size_t i = 0; i < theta.size(); ++i) {
    // The step is relative to large parameters and fixed below magnitude 1: for 7.21 h is 7.21e-5,
    // and for 0.515 h is 1e-5.
    const double h = 1e-5 * std::max(1.0, std::abs(theta[i]));
    std::vector<double> plus = theta, minus = theta;
    plus[i] += h;
    minus[i] -= h;
    const std::vector<double> ep = Pass(plus), em = Pass(minus);
    for (int k = 0; k < N(); ++k) {
      const double fd = (ep[static_cast<std::size_t>(k)] - em[static_cast<std::size_t>(k)]) / (2 * h);
      // The tolerance is mixed absolute and relative, so small and large derivatives are held to
      // the same number of digits.
      EXPECT_NEAR(de[static_cast<std::size_t>(k)][i], fd, 1e-5 * (1.0 + std::abs(fd))) << "param " << i << " obs " << k;
    }
  }
}

TEST_F(PositionResidualsTest, LevelDerivativesSatisfyTheEulerSumRule) {
  // With every parameter of the Hamiltonian fitted, sum theta_i dE/dtheta_i
  // is the energy of the level.
  const std::vector<double> theta = Start();
  std::vector<std::vector<double>> de;
  Pass(theta, &de);
  const int nLines = state_.LineCount();
  for (int k = 0; k < state_.LevelCount(); ++k) {
    const LEVEL& level = data_.m_levels.records[static_cast<std::size_t>(state_.levelIndex[k])];
    double sum = 0.0;
    for (std::size_t i = 0; i < theta.size(); ++i)
      sum += theta[i] * de[static_cast<std::size_t>(nLines + k)][i] * -level.m_dObsWeight;
    EXPECT_NEAR(sum, level.m_dEnergy, 1e-9 * (1.0 + std::abs(level.m_dEnergy))) << k;
  }
  // The line from the unfitted ground level takes the upper level alone.
  std::size_t first = 0;
  while (first < data_.m_lines.size() && data_.m_lines[first].m_nLowerIndex != 0) ++first;
  ASSERT_LT(first, data_.m_lines.size());
  const CIdentification& fromGround = data_.m_lines[first];
  double sum = 0.0;
  // The ground level is not fitted and contributes no derivative, so the line's weighted sum must
  // come back to the energy of its upper level only.
  for (std::size_t i = 0; i < theta.size(); ++i) sum += theta[i] * de[first][i] * -fromGround.m_dPositionWeight;
  const double upper = data_.m_levels.records[static_cast<std::size_t>(fromGround.m_nUpperIndex)].m_dEnergy;
  EXPECT_NEAR(sum, upper, 1e-9 * (1.0 + std::abs(upper)));
}

TEST_F(PositionResidualsTest, AMissingOperatorAndASmallCacheChangeNothingElse) {
  const std::vector<double> theta = Start();
  std::vector<std::vector<double>> reference, changed;
  Pass(theta, &reference);
  // Index -1 cuts parameter 2 off from the polyad's matrix elements, and the test expects that
  // whole derivative column to become exactly zero.
  polyads_[1]->m_pFitMatrElmIndex[2] = -1;
  // With one cache slot, blocks are rebuilt or evicted during the pass; the other columns must
  // still match the reference bit for bit.
  state_.cache.capacity = 1;
  Pass(theta, &changed);
  for (std::size_t k = 0; k < reference.size(); ++k)
    for (std::size_t i = 0; i < theta.size(); ++i) {
      if (i == 2) {
        EXPECT_EQ(changed[k][i], 0.0);
      } else {
        EXPECT_DOUBLE_EQ(changed[k][i], reference[k][i]) << k << " " << i;
      }
    }
}

TEST_F(PositionResidualsTest, EndOfPassWritesTheStandardDeviation) {
  const std::vector<double> theta = Start();
  const std::vector<double> e = Pass(theta);
  double sum = 0.0;
  for (double x : e) sum += x * x;
  // The pass used no derivative block.
  EXPECT_EQ(ReportText(), FormatString("NumberUsedBlock=%5d StDev=%25.15lf\n", 0, std::sqrt(sum / (N() - 4))));
  // A fresh report file makes the next read show only the text of the calls below.
  std::fclose(report_);
  report_ = std::tmpfile();
  state_.report = report_;
  CInterruptModal manager;
  state_.progress = &manager;
  double frq, wt, unused;
  std::int32_t iend;
  std::vector<double> de(4);
  // A pass of derivatives only ends like one of residuals, with the sum of
  // the last residual pass; as many parameters as observations divide by n.
  for (int nparm : {4, N()}) {
    std::vector<double> padded = theta;
    // Parameters past the four real ones are zeros.
    padded.resize(static_cast<std::size_t>(nparm), 0.0);
    de.resize(padded.size());
    PositionResiduals(state_, nparm, padded.data(), 1, N() + 1, frq, wt, unused, de.data(), iend);
  }
  const std::string text = ReportText();
  const std::string expected =
      FormatString("ITERATION=0 NumberUsedBlock=%5d StDev=%25.15lf\n", 0, std::sqrt(sum / (N() - 4))) +
      FormatString("ITERATION=1 NumberUsedBlock=%5d StDev=%25.15lf\n", 0, std::sqrt(sum / N()));
  EXPECT_EQ(text, expected);
  // The progress manager shows the latest iteration number and the latest standard deviation in
  // %lf form.
  EXPECT_EQ(manager.ItemText(CInterruptModal::kIterations), "1");
  EXPECT_EQ(manager.ItemText(CInterruptModal::kStandardDeviation), FormatString("%lf", std::sqrt(sum / N())));
}

// Holds the buffers the regression library needs: R is n by n, SCALE and IWK have n entries, and
// WK has 11n+4; params keeps raw pointers into these vectors, so a FitRun must stay in place and
// its vectors must not be resized.
struct FitRun {
  FitRun(PositionFitState& state, const std::vector<double>& start)
      : function(state), theta(start), overrides(FitRegressionOverrides(20, 1e-10)) {
    const std::size_t n = theta.size();
    r.assign(n * n, 0.0);
    scale.assign(n, 0.0);
    iwk.assign(n, 0);
    wk.assign(11 * n + 4, 0.0);
    // The solver library is loaded from the directory named by the PELK_BIN environment variable.
    params.libraryPath = std::string(std::getenv("PELK_BIN")) + "/libSolvara.so";
    params.FUNC = &function;
    params.NPARM = static_cast<std::int32_t>(n);
    // The regression writes its estimates through this pointer, so run.theta holds the result
    // afterwards.
    params.THETA = theta.data();
    params.R = r.data();
    params.IPARAM = overrides.iparam;
    params.RPARAM = overrides.rparam;
    params.SCALE = scale.data();
    params.IWK = iwk.data();
    params.WK = wk.data();
  }
  PositionResidualFunction function;
  std::vector<double> theta, r, scale, wk;
  std::vector<std::int32_t> iwk;
  RegressionOptionVectors overrides;
  NLIN_PARAMS params;
};

TEST_F(PositionResidualsTest, RegressionRecoversTheTrueParameters) {
  FitRun run(state_, Start());
  EXPECT_EQ(RunFitRegression(run.params, nullptr), kFitThreadFinished);
  ASSERT_EQ(run.params.outcome, RegressionOutcome::kCompleted);
  EXPECT_FALSE(state_.failed);
  const std::vector<double> truth = TrueTheta();
  for (std::size_t i = 0; i < truth.size(); ++i) EXPECT_NEAR(run.theta[i], truth[i], 1e-8) << i;
  // The observations were computed at the true parameters, so the fit must reach an SSE of almost
  // zero, with full rank 4 and N-4 degrees of freedom.
  EXPECT_LT(run.params.SSE, 1e-12);
  EXPECT_EQ(run.params.IRANK, 4);
  EXPECT_DOUBLE_EQ(run.params.DFE, N() - 4);
  // The last pass was at the estimates: the working parameter file and the
  // levels' energies hold them.
  COperatorSet written;
  written.withValues = 1;
  // Reads back the working parameter file that the last residual pass wrote.
  ASSERT_EQ(ReadParameterFile(written, state_.currentParPath), 1);
  ASSERT_EQ(written.nTensors, 4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(written.pValues[i], run.theta[i], 1e-9 * (1 + std::abs(run.theta[i])));
  for (std::int32_t index : state_.levelIndex) {
    const LEVEL& level = data_.m_levels.records[static_cast<std::size_t>(index)];
    EXPECT_NEAR(level.m_dEnergy, level.m_dObsEnergy, 1e-8);
  }
}

// Interrupts from inside the run, at a given residual call.
class InterruptingResiduals : public FitResiduals {
 public:
  InterruptingResiduals(PositionFitState& state, CInterruptModal& manager, int at)
      : inner(state), manager(manager), at(at) {}
  void Residual(std::int32_t NPARM, const double* THETA, std::int32_t IOPT, std::int32_t IOBS, double& FRQ, double& WT,
                double& E, double* DE, std::int32_t& IEND) override {
    // The inner residual runs first, so the call on which the interrupt is raised still completes.
    inner.Residual(NPARM, THETA, IOPT, IOBS, FRQ, WT, E, DE, IEND);
    if (++calls == at) manager.OnOK();
  }
  PositionResidualFunction inner;
  CInterruptModal& manager;
  int at, calls = 0;
};

TEST_F(PositionResidualsTest, InterruptedRegressionKeepsTheStartingValuesAndAWholeParameterFile) {
  ScopedRecordingSink sink;
  // IDYES is queued as the sink's answer, so any prompt shown while interrupting needs no user.
  sink->Answer({IDYES});
  const std::vector<double> start = Start();
  CInterruptModal manager("fit.out");
  state_.progress = &manager;
  FitRun run(state_, start);
  InterruptingResiduals interrupting(state_, manager, 3 * N() + 5);  // within the second pass
  run.params.FUNC = &interrupting;
  EXPECT_EQ(RunFitRegression(run.params, &manager), kFitThreadInterrupted);
  EXPECT_EQ(run.params.outcome, RegressionOutcome::kInterrupted);
  EXPECT_EQ(interrupting.calls, 3 * N() + 5);
  // An interrupted run leaves theta exactly at its starting values.
  EXPECT_EQ(run.theta, start);
  EXPECT_EQ(manager.Result(), IDOK);
  COperatorSet written;
  written.withValues = 1;
  ASSERT_EQ(ReadParameterFile(written, state_.currentParPath), 1);
  EXPECT_EQ(written.nTensors, 4);
  // No file with the temporary-name marker may be left next to the parameter file, which shows the
  // file was written whole and not left half-replaced.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(state_.currentParPath).parent_path()))
    EXPECT_EQ(entry.path().filename().string().find(".pelk-tmp-"), std::string::npos) << entry.path();
}

}  // namespace
