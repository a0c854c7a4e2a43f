// The intensity fit's residual function on a small Td transition: the
// residual of a line, derivatives against the Euler sum rule of a moment
// linear in its parameters and against central differences, the end of a
// pass, and a regression through libSolvara.so that recovers the true
// dipole parameters.
#include <gtest/gtest.h>

#include <cmath>

#include "fit/fit_thread.h"
#include "fit/regression_binding.h"
#include "operators/parameter_file.h"
#include "platform/recording_sink.h"
#include "tests/fit/fit_test_support.h"
#include "tests/fit/intensity_fit_model.h"

namespace {

using intensity_model::IntensityModel;

class IntensityResidualsTest : public IntensityModel {
 protected:
  int N() const { return state_.LineCount(); }

  std::vector<double> Pass(const std::vector<double>& theta, std::vector<std::vector<double>>* derivatives = nullptr) {
    return fit_test::ResidualPass(IntensityResiduals, state_, N(), theta, derivatives, false);
  }

  std::vector<double> Start() const {
    std::vector<double> theta = TrueTheta();
    for (double& t : theta) t *= 1.05;
    return theta;
  }
};

TEST_F(IntensityResidualsTest, ResidualIsTheRelativeDeviationInUnitsOfTheWeight) {
  ASSERT_GE(N(), 3);
  const std::vector<double> theta = TrueTheta();
  double frq, wt, e;
  std::int32_t iend;
  std::vector<double> de(3, 9.0);
  IntensityResiduals(state_, 3, theta.data(), 0, 1, frq, wt, e, de.data(), iend);  // starts the pass
  EXPECT_NEAR(e, 0.0, 1e-5);  // the true parameters reproduce the observations
  CIdentification& line = data_.m_lines[1];
  line.m_fIntensity = 2.0e-20f;
  line.m_fCalcIntensity = 1.8e-20f;
  line.m_fIntensityWeight = 0.05f;
  IntensityResiduals(state_, 3, theta.data(), 0, 2, frq, wt, e, de.data(), iend);
  EXPECT_NEAR(e, 2.0, 1e-5);
  EXPECT_EQ(frq, 1.0);
  EXPECT_EQ(wt, 1.0);
  EXPECT_EQ(iend, 0);
  data_.m_lines[2].m_fIntensityWeight = 0.0f;  // no weight: residual and derivatives 0
  IntensityResiduals(state_, 3, theta.data(), 0, 3, frq, wt, e, de.data(), iend);
  EXPECT_EQ(e, 0.0);
  IntensityResiduals(state_, 3, theta.data(), 1, 3, frq, wt, e, de.data(), iend);
  EXPECT_EQ(de, std::vector<double>(3, 0.0));
}

TEST_F(IntensityResidualsTest, DerivativesSatisfyTheEulerSumRuleAndCentralDifferences) {
  const std::vector<double> theta = Start();
  std::vector<std::vector<double>> de;
  Pass(theta, &de);
  // The moment is linear in the dipole parameters: sum theta_k dI/dtheta_k
  // = 2 I, and DE = -dI/dtheta / a.
  for (int k = 0; k < N(); ++k) {
    const CIdentification& line = data_.m_lines[static_cast<std::size_t>(k)];
    const double a = static_cast<double>(line.m_fIntensity * line.m_fIntensityWeight);
    double sum = 0.0;
    for (std::size_t i = 0; i < theta.size(); ++i) sum += theta[i] * de[static_cast<std::size_t>(k)][i] * a;
    EXPECT_NEAR(sum, -2.0 * line.m_fCalcIntensity, 1e-5 * line.m_fCalcIntensity) << k;
  }
  for (std::size_t i = 0; i < theta.size(); ++i) {
    const double h = 1e-3 * std::abs(theta[i]);
    std::vector<double> plus = theta, minus = theta;
    plus[i] += h;
    minus[i] -= h;
    std::vector<float> ip, im;
    Pass(plus);
    for (const CIdentification& l : data_.m_lines) ip.push_back(l.m_fCalcIntensity);
    Pass(minus);
    for (const CIdentification& l : data_.m_lines) im.push_back(l.m_fCalcIntensity);
    for (int k = 0; k < N(); ++k) {
      const CIdentification& line = data_.m_lines[static_cast<std::size_t>(k)];
      const double a = static_cast<double>(line.m_fIntensity * line.m_fIntensityWeight);
      const double fd =
          -(static_cast<double>(ip[static_cast<std::size_t>(k)]) - im[static_cast<std::size_t>(k)]) / (2 * h) / a;
      const double scale = 2.0 * line.m_fCalcIntensity / std::abs(theta[i]) / a;
      EXPECT_NEAR(de[static_cast<std::size_t>(k)][i], fd, 1e-3 * scale) << "param " << i << " line " << k;
    }
  }
}

TEST_F(IntensityResidualsTest, AnOperatorMissingFromTheMatrixElementsHasNoDerivative) {
  std::vector<std::vector<double>> reference, changed;
  Pass(Start(), &reference);
  transitions_[0]->m_pFitMatrElmIndex[1] = -1;
  Pass(Start(), &changed);
  for (std::size_t k = 0; k < reference.size(); ++k) {
    EXPECT_EQ(changed[k][0], reference[k][0]);
    EXPECT_EQ(changed[k][1], 0.0);
    EXPECT_EQ(changed[k][2], reference[k][2]);
  }
}

TEST_F(IntensityResidualsTest, EndOfPassWithoutSpareLinesWritesNoDeviationButCounts) {
  CInterruptModal manager;
  state_.progress = &manager;
  const std::vector<double> theta = Start();
  Pass(theta);
  EXPECT_EQ(ReportText().substr(0, 6), "StDev=");
  EXPECT_EQ(manager.ItemText(CInterruptModal::kIterations), "0");
  const std::string deviation = manager.ItemText(CInterruptModal::kStandardDeviation);
  EXPECT_FALSE(deviation.empty());
  std::vector<double> many(static_cast<std::size_t>(N()), 0.0);
  double frq, wt, e;
  std::int32_t iend;
  const std::string before = ReportText();
  IntensityResiduals(state_, N(), many.data(), 1, N() + 1, frq, wt, e, many.data(), iend);
  EXPECT_EQ(iend, 1);
  EXPECT_EQ(ReportText(), before);
  EXPECT_EQ(manager.ItemText(CInterruptModal::kStandardDeviation), deviation);
  EXPECT_EQ(manager.ItemText(CInterruptModal::kIterations), "1");
}

// A line list without its lowest upper J (its first lines blended, or a
// selection of J): each pass rebuilds the working moments from the lowest
// upper J of the lines, and the lines to a lower J one below it get the
// same calculated intensity and derivatives as in the whole list.
TEST_F(IntensityResidualsTest, LinesFromAHigherUpperJKeepTheirPairsWithTheLowerJBelow) {
  ScopedRecordingSink sink;
  const std::vector<double> theta = Start();
  std::vector<std::vector<double>> wholeDerivatives;
  Pass(theta, &wholeDerivatives);
  const std::vector<CIdentification> whole = data_.m_lines;
  for (int lowestUpperJ : {1, 2}) {
    SCOPED_TRACE(lowestUpperJ);
    std::vector<std::size_t> kept;  // positions in the whole list
    data_.m_lines.clear();
    int belowLowest = 0;  // lines to a lower J below the lowest upper J
    for (std::size_t i = 0; i < whole.size(); ++i) {
      if (whole[i].m_upper.J() < lowestUpperJ) continue;
      kept.push_back(i);
      data_.m_lines.push_back(whole[i]);
      data_.m_lines.back().m_fCalcIntensity = -7.0f;  // nothing left from the pass before
      if (whole[i].m_lower.J() < lowestUpperJ) ++belowLowest;
    }
    ASSERT_GT(belowLowest, 0);
    std::vector<std::vector<double>> derivatives;
    Pass(theta, &derivatives);
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const CIdentification& line = data_.m_lines[k];
      EXPECT_EQ(line.m_fCalcIntensity, whole[kept[k]].m_fCalcIntensity) << k;
      for (std::size_t i = 0; i < theta.size(); ++i)
        EXPECT_NEAR(derivatives[k][i], wholeDerivatives[kept[k]][i], 1e-12 * std::abs(wholeDerivatives[kept[k]][i]))
            << "line " << k << " parameter " << i;
    }
  }
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
}

TEST_F(IntensityResidualsTest, RegressionRecoversTheTrueDipoleParameters) {
  IntensityResidualFunction function(state_);
  std::vector<double> theta = Start(), r(9, 0.0), scale(3, 0.0), wk(37, 0.0);
  std::vector<std::int32_t> iwk(3, 0);
  const RegressionOptionVectors overrides = FitRegressionOverrides(30, 1e-10);
  NLIN_PARAMS params;
  params.libraryPath = std::string(std::getenv("PELK_BIN")) + "/libSolvara.so";
  params.FUNC = &function;
  params.NPARM = 3;
  params.THETA = theta.data();
  params.R = r.data();
  params.IPARAM = overrides.iparam;
  params.RPARAM = overrides.rparam;
  params.SCALE = scale.data();
  params.IWK = iwk.data();
  params.WK = wk.data();
  EXPECT_EQ(RunFitRegression(params, nullptr), kFitThreadFinished);
  ASSERT_EQ(params.outcome, RegressionOutcome::kCompleted);
  const std::vector<double> truth = TrueTheta();
  for (std::size_t i = 0; i < truth.size(); ++i) EXPECT_NEAR(theta[i], truth[i], 1e-5 * std::abs(truth[i])) << i;
  EXPECT_LT(params.SSE, 1e-6);
  EXPECT_EQ(params.IRANK, 3);
  COperatorSet written;
  written.withValues = 1;
  ASSERT_EQ(ReadParameterFile(written, state_.currentParPath), 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(written.pValues[i], theta[i], 1e-9 * std::abs(theta[i]));
}

}  // namespace
