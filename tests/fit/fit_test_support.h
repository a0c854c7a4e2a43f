// What the position and intensity fit tests share: the committed fixtures,
// the text of a written file, the parameter-file header of a set, the
// eigenvector file of a polyad at a fixed Hamiltonian and one pass of a
// residual function over every observation.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "calc/eigen_vector_builder.h"
#include "fit/numerical_library.h"
#include "operators/operator_set.h"
#include "project/pelk_doc.h"
#include "tests/arith/group_tables_dir.h"

namespace fit_test {

inline std::string Fixture(const std::string& name) {
  return std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/" + name;
}

// A new empty directory "<prefix><pid>_<serial>" in the system's temporary
// directory.
inline std::filesystem::path NewTempDirectory(const std::string& prefix) {
  static int serial = 0;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()) + "_" + std::to_string(serial++));
  std::filesystem::create_directories(dir);
  return dir;
}

// A Td document opened from `projectPath`, made current, with the
// committed tables and the numerical library of the build.
inline void OpenTdProject(CPELKDoc& doc, const std::string& projectPath) {
  g_TablesDir = CommittedTablesDir();
  g_NumericalDllPath = std::string(std::getenv("PELK_BIN")) + "/libSolvara.so";
  ASSERT_EQ(LoadGroupTable(doc.m_groupTable, g_TablesDir, "Td"), 1);
  doc.MakeCurrent();
  doc.m_bOpened = 1;
  doc.m_strProjectPath = projectPath;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The set's modes as the parameter-file header lists them: "m|m|...".
inline std::string JoinedModes(const COperatorSet& set) {
  std::string modes;
  for (std::int32_t m : set.pModes) modes += (modes.empty() ? "" : "|") + std::to_string(m);
  return modes;
}

// The eigenvector file `file` (named by the caller) of polyad `polyad`
// from the matrix elements `mte`, every Hamiltonian operator at a fixed
// value, J 0..2.
inline void BuildFixedHamiltonianEigenVectors(const std::string& mte, CEigenVectorFile& file, int polyad) {
  CMatrElmFile matrElm;
  matrElm.m_strFileName = mte;
  ASSERT_EQ(matrElm.OpenMatrElmFile(), 1);
  ASSERT_EQ(matrElm.LoadMatrElmParameters(), 1);
  COperatorSet hamiltonian;
  CopyOperatorSet(hamiltonian, matrElm.m_parameters);
  hamiltonian.pFreedom.assign(static_cast<std::size_t>(hamiltonian.nTensors), 1);
  hamiltonian.pValues = {1.0, 0.5, 7.0, -3.0};
  hamiltonian.withValues = 1;
  ASSERT_EQ(BuildEigenVectorFile({}, file, matrElm, hamiltonian, polyad, 0, 2), 1);
  matrElm.CloseMatrElmFile();
}

// One pass of `residuals` (the fit's residual function) over observations
// 1..count at theta: their residuals and, with `derivatives`, their DE; the
// call past the last ends the pass. With `unitFrequencyAndWeight` every
// observation reports FRQ = WT = 1.
template <class State, class Residuals>
std::vector<double> ResidualPass(Residuals residuals, State& state, int count, const std::vector<double>& theta,
                                 std::vector<std::vector<double>>* derivatives, bool unitFrequencyAndWeight) {
  std::vector<double> e(static_cast<std::size_t>(count));
  std::vector<double> de(theta.size());
  double frq = 0, wt = 0, unused = 0;
  std::int32_t iend = 0;
  const int nparm = static_cast<int>(theta.size());
  for (int i = 1; i <= count; ++i) {
    residuals(state, nparm, theta.data(), 0, i, frq, wt, e[static_cast<std::size_t>(i - 1)], de.data(), iend);
    EXPECT_EQ(iend, 0);
    if (unitFrequencyAndWeight) {
      EXPECT_EQ(frq, 1.0);
      EXPECT_EQ(wt, 1.0);
    }
    if (derivatives) {
      residuals(state, nparm, theta.data(), 1, i, frq, wt, unused, de.data(), iend);
      derivatives->push_back(de);
    }
  }
  residuals(state, nparm, theta.data(), 0, count + 1, frq, wt, unused, de.data(), iend);
  EXPECT_EQ(iend, 1);
  EXPECT_FALSE(state.failed) << state.failure;
  return e;
}

}  // namespace fit_test
