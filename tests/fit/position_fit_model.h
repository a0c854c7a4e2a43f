// A tiny position-fit model on the committed Td matrix elements of the
// eigenvector builder's tests (tests/reference/eigvec_model.py): polyad 0
// is not fitted, polyad 1 (J 0..2, 30 levels, four Hamiltonian operators)
// is. Observed levels and lines come from the eigenvector builder run with
// the true parameters.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calc/eigen_vector_builder.h"
#include "fit/position_fit_state.h"
#include "levels/observed_data.h"
#include "project/polyad.h"
#include "tests/arith/group_tables_dir.h"
#include "tests/fit/fit_test_support.h"

namespace position_model {

namespace fs = std::filesystem;

using fit_test::Fixture;

// True values by operator of the matrix-element file.
inline const std::vector<double> kTrue = {1.0, 0.5, 7.0, -3.0};

class PositionModel : public ::testing::Test {
 protected:
  void SetUp() override {
    UseGroup("Td");
    dir_ = fit_test::NewTempDirectory("pelk_posfit_");
    for (int p = 0; p < 2; ++p) {
      auto polyad = std::make_unique<CPolyad>();
      polyad->m_nNumber = p;
      polyad->m_nJMax = 2;
      polyad->m_strName = "P" + std::to_string(p);
      polyads_.push_back(std::move(polyad));
    }
    CPolyad& upper = *polyads_[1];
    upper.m_mteReader.m_strFileName = Fixture("eigvec_upper.mte");
    ASSERT_EQ(upper.m_mteReader.OpenMatrElmFile(), 1);
    ASSERT_EQ(upper.m_mteReader.LoadMatrElmParameters(), 1);
    upper.m_egnFitReader.m_strFileName = Temp("P1.fit.egn");
    upper.m_bInFit = 1;

    // The parameter set: the file's operators in reverse order, so that
    // only the matching joins the two, all fitted.
    state_.parameters = COperatorSet();
    CopyOperatorSet(state_.parameters, upper.m_mteReader.m_parameters);
    std::reverse(state_.parameters.pTensors.begin(), state_.parameters.pTensors.end());
    state_.parameters.pFreedom.assign(4, 2);
    state_.parameters.pValues = TrueTheta();
    state_.parameters.withValues = 1;
    const std::string modes = fit_test::JoinedModes(state_.parameters);
    state_.parameters.header = {"HAMILTONIAN", "Td", "0_0_0_", modes, "1,4"};

    report_ = std::tmpfile();
    state_.report = report_;
    state_.polyads = &polyads_;
    state_.projectPath = Temp("project.plk");
    state_.data = &data_;
    state_.currentParPath = Temp("current.par");
    state_.fitParameterIndex = {0, 1, 2, 3};
    state_.nparm = 4;
    ASSERT_EQ(state_.parameters.MatchOperators(upper.m_mteReader.m_parameters), -1);
    upper.m_pFitMatrElmIndex.clear();
    for (int i = 0; i < 4; ++i) upper.m_pFitMatrElmIndex.push_back(state_.parameters.pTensors[i].cross);

    MakeObservations();
  }

  void TearDown() override {
    for (auto& p : polyads_) {
      p->m_egnFitReader.CloseEigenVectorFile();
      p->m_mteReader.CloseMatrElmFile();
    }
    if (report_) std::fclose(report_);
    fs::remove_all(dir_);
  }

  // The text written to the report so far.
  std::string ReportText() {
    std::fflush(report_);
    std::rewind(report_);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, report_)) > 0;) text.append(buffer, n);
    return text;
  }

  std::string Temp(const std::string& name) const { return (dir_ / name).string(); }
  // The true values of the fitted parameters, in set order.
  static std::vector<double> TrueTheta() { return {kTrue[3], kTrue[2], kTrue[1], kTrue[0]}; }

  // Observed levels: every level of polyad 1 at the true parameters, weight
  // 0.01; lines: from the ground level of polyad 0 (energy 0, not fitted)
  // to each level of J 1 of polyad 1, and between the two lowest levels of
  // every block of polyad 1 that has two, weight 0.002.
  void MakeObservations() {
    CPolyad& upper = *polyads_[1];
    ASSERT_EQ(RebuildWorkingEigenVectors(state_, upper, 0, 2, nullptr), 1);
    std::vector<LEVEL> levels;
    LEVEL ground;
    ground.m_label = LevelLabel::Make(0, 0, 1, 1);
    ground.m_dEnergy = 0.0;
    ground.m_pPolyad = polyads_[0].get();
    levels.push_back(ground);
    for (const EigenBlockAddress& a : upper.m_egnFitReader.m_addresses) {
      std::vector<double> data;
      ASSERT_NE(upper.m_egnFitReader.LoadEigenVector(a.key, &data), nullptr);
      for (int k = 0; k < a.Functions(); ++k) {
        LEVEL level;
        level.m_label = LevelLabel::Make(1, a.key.J, a.key.G, k + 1);
        level.m_dObsEnergy = data[static_cast<std::size_t>(k)];
        level.m_dObsWeight = 0.01;
        level.m_dEnergy = data[static_cast<std::size_t>(k)];
        level.m_pPolyad = &upper;
        level.m_nIndex = static_cast<int>(levels.size());
        levels.push_back(level);
      }
    }
    std::sort(levels.begin(), levels.end(), [](const LEVEL& a, const LEVEL& b) { return CompareLevels(a, b) < 0; });
    data_.m_levels.records = levels;
    data_.m_levels.count = static_cast<int>(levels.size());
    data_.m_lines.clear();
    state_.levelIndex.clear();
    for (int i = 0; i < data_.m_levels.count; ++i) {
      const LEVEL& level = data_.m_levels.records[static_cast<std::size_t>(i)];
      if (level.m_label.P() != 1) continue;
      state_.levelIndex.push_back(i);
      CIdentification line;
      line.m_dPositionWeight = 0.002;
      if (level.m_label.J() == 1) {
        line.m_nUpperIndex = i;
        line.m_nLowerIndex = 0;
        line.m_upper = level.m_label;
        line.m_lower = data_.m_levels.records[0].m_label;
        line.m_dPosition = level.m_dObsEnergy;
        data_.m_lines.push_back(line);
      }
      if (level.m_label.N() == 2) {
        line.m_nUpperIndex = i;
        line.m_nLowerIndex = i - 1;
        line.m_upper = level.m_label;
        line.m_lower = data_.m_levels.records[static_cast<std::size_t>(i - 1)].m_label;
        line.m_dPosition = level.m_dObsEnergy - data_.m_levels.records[static_cast<std::size_t>(i - 1)].m_dObsEnergy;
        data_.m_lines.push_back(line);
      }
    }
  }

  fs::path dir_;
  std::FILE* report_ = nullptr;
  PolyadList polyads_;
  CObservedData data_;
  PositionFitState state_;
};

}  // namespace position_model
