// A tiny intensity-fit model on the committed Td matrix elements of the
// eigenvector builder's tests (tests/reference/eigvec_model.py): the
// transition from polyad 0 to polyad 1 with three dipole operators, all
// fitted. The observed intensities come from the transition-moment builder
// run with the true parameters.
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
#include "calc/transition_moments.h"
#include "fit/identification_order.h"
#include "fit/intensity_fit_state.h"
#include "fit/intensity_residuals.h"
#include "levels/observed_data.h"
#include "project/polyad.h"
#include "project/transition.h"
#include "tests/arith/group_tables_dir.h"
#include "tests/fit/fit_test_support.h"

namespace intensity_model {

namespace fs = std::filesystem;

using fit_test::Fixture;

// True dipole values by operator of the matrix-element file.
inline const std::vector<double> kTrue = {0.1, -0.05, 2.0};
// Nuclear weights handed to the fit's intensity conditions; the driver tests set the same five
// values on their document, with the same temperature and partition function, so both build
// intensities under equal conditions.
inline const std::vector<std::int32_t> kWeights = {5, 1, 2, 3, 4};

// Fixture for the residual tests: SetUp builds both polyads, the transition between them, a fit
// state holding the true parameters and observed lines computed from them, so every test starts
// where the true values leave a zero residual.
class IntensityModel : public ::testing::Test {
 protected:
  // Order matters: the polyads exist before the transition points at them, and the state's
  // parameters hold the true values before the working moments are rebuilt, because the observed
  // intensities are read back from that rebuild.
  void SetUp() override {
    UseGroup("Td");
    dir_ = fit_test::NewTempDirectory("pelk_intfit_");
    const char* mte[2] = {"eigvec_lower.mte", "eigvec_upper.mte"};
    for (int p = 0; p < 2; ++p) {
      auto polyad = std::make_unique<CPolyad>();
      polyad->m_nNumber = p;
      polyad->m_nJMax = 2;
      BuildPolyad(*polyad, Fixture(mte[p]), Temp("P" + std::to_string(p) + ".egn"));
      polyads_.push_back(std::move(polyad));
    }
    auto transition = std::make_unique<CTransition>();
    CTransition& t = *transition;
    t.m_nLower = 0;
    t.m_nUpper = 1;
    // Raw pointers into polyads_: each polyad lives behind its own unique_ptr, so these addresses
    // stay valid while the list grows.
    t.m_pLowerPolyad = polyads_[0].get();
    t.m_pUpperPolyad = polyads_[1].get();
    t.m_bInFit = 1;
    t.m_mteReader.m_strFileName = Fixture("eigvec_transition.mte");
    ASSERT_EQ(t.m_mteReader.OpenMatrElmFile(), 1);
    ASSERT_EQ(t.m_mteReader.LoadMatrElmParameters(), 1);
    transitions_.push_back(std::move(transition));

    // The fit's set: the file's operators in reverse order, all fitted.
    CopyOperatorSet(state_.parameters, t.m_mteReader.m_parameters);
    // Reversing makes the fit's order differ from the file's, so fit index k is not file operator
    // k; TrueTheta reverses kTrue to match, e.g. fit parameter 0 gets 2.0, the file's third value.
    std::reverse(state_.parameters.pTensors.begin(), state_.parameters.pTensors.end());
    state_.parameters.pFreedom.assign(3, 2);
    state_.parameters.pValues = TrueTheta();
    state_.parameters.withValues = 1;
    const std::string modes = fit_test::JoinedModes(state_.parameters);
    state_.parameters.header = {"TRANSITION_IR", "Td", "0_0_0_", modes, "0,1,1"};
    // All three parameters take part in the fit, in the fit's order.
    state_.fitParameterIndex = {0, 1, 2};
    ASSERT_EQ(state_.parameters.MatchOperators(t.m_mteReader.m_parameters), -1);
    // Each fit parameter's cross index into the file's operators, in fit order; the residual tests
    // set one entry to -1 to model an operator missing from the matrix elements.
    for (int k = 0; k < 3; ++k) t.m_pFitMatrElmIndex.push_back(state_.parameters.pTensors[k].cross);

    // Anonymous temporary file, removed by the C library when TearDown closes it; ReportText reads
    // it back.
    report_ = std::tmpfile();
    state_.report = report_;
    state_.transitions = &transitions_;
    state_.conditions.temperature = 296.0;
    state_.conditions.partitionFunction = 1234.5;
    state_.conditions.nuclearWeights = kWeights;
    state_.data = &data_;
    state_.currentParPath = Temp("current.par");

    // Observed lines: every line of the true transition moments above a
    // millionth of the strongest, weight 0.05.
    t.m_tirReader.m_strFileName = Temp("T01.fit.tir");
    // Writes T01.fit.tir in the temporary directory from the state's current values, the true ones
    // here, and leaves the reader open for the block loads below.
    ASSERT_EQ(RebuildWorkingTransitionMoments(state_, t, 0, 2, 2, nullptr), 1);
    double strongest = 0.0;
    std::vector<std::pair<EigenBlockAddress, std::vector<double>>> blocks;
    for (const EigenBlockAddress& a : t.m_tirReader.m_addresses) {
      std::vector<double> data;
      ASSERT_NE(t.m_tirReader.LoadEigenVector(a.key, &data), nullptr);
      // Only the first half of each block is scanned, the part indexed below as line intensities;
      // strongest is the maximum over all blocks, found before any line is kept.
      for (std::size_t i = 0; i < data.size() / 2; ++i) strongest = std::max(strongest, data[i]);
      blocks.emplace_back(a, data);
    }
    for (const auto& [a, data] : blocks) {
      const int NL = a.Functions(), NU = a.UpperFunctions();
      for (int n = 1; n <= NU; ++n)
        for (int m = 1; m <= NL; ++m) {
          // Blocks are laid out upper function major, lower function minor, both 1-based in the
          // labels: with NL = 3, upper n = 2 and lower m = 1 read entry 3.
          const double intensity = data[static_cast<std::size_t>((n - 1) * NL + (m - 1))];
          // Relative cut: lines at or below a millionth of the strongest are left out, so no
          // near-zero intensity enters the observed list.
          if (intensity <= 1e-6 * strongest) continue;
          CIdentification line;
          line.m_upper = LevelLabel::Make(a.key.upperP, a.key.upperJ, a.key.upperG, n);
          line.m_lower = LevelLabel::Make(a.key.P, a.key.J, a.key.G, m);
          line.m_fIntensity = static_cast<float>(intensity);
          line.m_fIntensityWeight = 0.05f;
          line.m_cIntensityFlag = '+';
          data_.m_lines.push_back(line);
        }
    }
    // Sorted by block so lines of one J and symmetry pair sit together; the residual tests address
    // lines by their position in this order.
    SortLines(data_.m_lines, CompareIdentificationsByBlock);
  }

  // Readers are closed before the directory goes, so the removal meets no file the test still
  // holds open.
  void TearDown() override {
    for (auto& t : transitions_) {
      t->m_tirReader.CloseEigenVectorFile();
      t->m_mteReader.CloseMatrElmFile();
    }
    for (auto& p : polyads_) p->m_egnReader.CloseEigenVectorFile();
    if (report_) std::fclose(report_);
    fs::remove_all(dir_);
  }

  std::string Temp(const std::string& name) const { return (dir_ / name).string(); }
  static std::vector<double> TrueTheta() { return {kTrue[2], kTrue[1], kTrue[0]}; }

  std::string ReportText() {
    std::fflush(report_);
    std::rewind(report_);
    std::string text;
    char buffer[4096];
    // Reads until fread returns 0, leaving the position at the end of the report.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, report_)) > 0;) text.append(buffer, n);
    return text;
  }

  // The polyad's eigenvector file from its matrix elements, every
  // Hamiltonian operator at a fixed value; opened with its function set.
  void BuildPolyad(CPolyad& polyad, const std::string& mte, const std::string& egn) {
    polyad.m_egnReader.m_strFileName = egn;
    fit_test::BuildFixedHamiltonianEigenVectors(mte, polyad.m_egnReader, polyad.m_nNumber);
    // An ASSERT failing inside the helper returns only from the helper, so this check stops
    // BuildPolyad before it opens a file that was never written.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(polyad.m_egnReader.OpenEigenVectorFile(), 1);
    ASSERT_EQ(polyad.m_egnReader.LoadEigenVectorOperators(), 1);
  }

  fs::path dir_;
  std::FILE* report_ = nullptr;
  PolyadList polyads_;
  TransitionList transitions_;
  CObservedData data_;
  IntensityFitState state_;
};

}  // namespace intensity_model
