// The small Td model of tests/reference/eigvec_model.py: matrix-element
// files of two polyads and of the transition between them, the parameters,
// and the eigenvalues, assembled blocks, line intensities and partition
// functions that numpy computed from them. The fixture builds the
// eigenvector and transition-moment files in a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "calc/eigen_vector_builder.h"
#include "calc/eigen_vector_file.h"
#include "calc/matr_elm_file.h"
#include "calc/transition_moments.h"
#include "operators/binary_operator_set.h"
#include "tests/arith/group_tables_dir.h"

namespace eigvec_model {

namespace fs = std::filesystem;

using PJG = std::tuple<int, int, int>;

// One parameter of the model: its freedom flag and value, kept in the order of the file's
// operators.
struct Flag {
  int freedom = 0;
  double value = 0.0;
};

// One numpy line of the transition: the lower and upper levels by J and species, its intensity and
// its moment.
struct Line {
  int lowerJ, lowerG, upperJ, upperG, n, m;
  double intensity, moment;  // the moment as a magnitude
};

// The partition sum of polyad P at one temperature, with the five weights read from a "pf" record.
struct PartitionSum {
  int P;
  double temperature;
  std::vector<std::int32_t> weights;
  double value;
};

// Holds everything LoadModel reads from eigvec_model.txt. SetUp requires exactly four Hamiltonian
// and three dipole parameters.
struct Model {
  std::vector<Flag> hamiltonian, dipole;  // by operator of the files
  double temperature = 0, partitionFunction = 0;
  std::vector<std::int32_t> weights;
  std::map<PJG, std::vector<double>> eigenvalues;
  std::map<PJG, std::map<std::pair<int, int>, double>> blocks;  // lower triangle
  std::vector<Line> lines;
  std::vector<PartitionSum> partitionSums;
};

// Resolves a fixture name under PELK_TEST_DATA/reference/fixtures.
inline std::string Fixture(const std::string& name) {
  return std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/" + name;
}

// Reads the file line by line and dispatches on the first word. Lines with any other tag are
// ignored.
inline Model LoadModel() {
  Model model;
  std::ifstream in(Fixture("eigvec_model.txt"));
  EXPECT_TRUE(in.good());
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream line(text);
    std::string tag;
    line >> tag;
    // The set name "H" selects the Hamiltonian and any other name selects the dipole. The operator
    // index is read but not stored, so each list follows the file's order.
    if (tag == "param") {
      std::string set;
      int op = 0;
      Flag flag;
      line >> set >> op >> flag.freedom >> flag.value;
      (set == "H" ? model.hamiltonian : model.dipole).push_back(flag);
    } else if (tag == "conditions") {
      line >> model.temperature >> model.partitionFunction;
      // All remaining fields on the line, however many, are nuclear weights.
      for (std::int32_t g; line >> g;) model.weights.push_back(g);
    } else if (tag == "ham") {
      int P, J, G, i, j;
      double value;
      line >> P >> J >> G >> i >> j >> value;
      // A repeated (P, J, G, i, j) record overwrites the earlier one, so the last one wins.
      model.blocks[{P, J, G}][{i, j}] = value;
    } else if (tag == "eig") {
      int P, J, G, k;
      double value;
      line >> P >> J >> G >> k >> value;
      // Eigenvalues are appended in file order. k is read but not used, so the file order is the
      // stored order.
      model.eigenvalues[{P, J, G}].push_back(value);
    } else if (tag == "line") {
      Line l;
      line >> l.lowerJ >> l.lowerG >> l.upperJ >> l.upperG >> l.n >> l.m >> l.intensity >> l.moment;
      model.lines.push_back(l);
    } else if (tag == "pf") {
      PartitionSum s;
      line >> s.P >> s.temperature;
      // Each record carries exactly five weights, read positionally.
      for (int i = 0; i < 5; ++i) {
        std::int32_t g = 0;
        line >> g;
        s.weights.push_back(g);
      }
      line >> s.value;
      model.partitionSums.push_back(s);
    }
  }
  return model;
}

// The given parameter set: the file's operators in reverse order, with the
// model's flags and values, so that only the matching joins the two.
inline COperatorSet GivenParameters(const COperatorSet& fileSet, const std::vector<Flag>& flags) {
  COperatorSet given;
  CopyOperatorSet(given, fileSet);
  // After the reversal, position no longer matches the file's operator order, so the builder gets
  // correct values only by matching operators.
  std::reverse(given.pTensors.begin(), given.pTensors.end());
  const size_t n = given.pTensors.size();
  given.pFreedom.resize(n);
  given.pValues.resize(n);
  for (size_t q = 0; q < n; ++q) {
    // The flags follow file order, so reversed position q takes flags[n - 1 - q]; with four
    // operators, q = 0 takes flags[3]. flags must hold at least n entries.
    given.pFreedom[q] = flags[n - 1 - q].freedom;
    given.pValues[q] = flags[n - 1 - q].value;
  }
  given.withValues = 1;
  return given;
}

// Copies a matrix-element file, negating the records for which `negate`
// says so.
inline bool RewriteMatrElmFile(const std::string& source, const std::string& target,
                               const std::function<bool(const BlockKey&, const MatrElmRecord&)>& negate) {
  CMatrElmFile in;
  in.m_strFileName = source;
  // The file must be opened, then its parameters and functions loaded, before any block can be
  // read.
  if (!in.OpenMatrElmFile() || !in.LoadMatrElmParameters() || !in.LoadMatrElmFunctions()) return false;
  MatrElmFileWriter writer;
  // The copy keeps the source's group name and parameter type.
  if (!writer.Create(target, in.m_szGroupName, in.m_parameters.type)) return false;
  std::vector<MatrElmRecord> body;
  std::vector<MatrElmRefer> refer;
  for (const MatrElmBlockAddress& a : in.m_addresses) {
    // Each block keeps its addresses and reference records unchanged; only the values that
    // `negate` picks change sign.
    if (!in.LoadMatrElm(a.key, &body) || !in.LoadMatrElmRefer(a.key, &refer)) return false;
    for (MatrElmRecord& r : body)
      if (negate(a.key, r)) r.value = -r.value;
    if (!writer.WriteBlock(a.key, a.firstFunction, a.endFunction, a.firstUpperFunction, a.endUpperFunction, body,
                           refer))
      return false;
  }
  // Upper functions are written only for transition-kind files.
  return writer.Finish(in.m_parameters, in.m_functions, in.IsTransitionKind() ? &in.m_upperFunctions : nullptr);
}

// The parameter set stored in an eigenvector or transition-moment file.
inline COperatorSet StoredParameters(const CEigenVectorFile& file) {
  COperatorSet set;
  std::FILE* f = std::fopen(file.m_strFileName.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  // The operator set follows the header, the 8-byte doubles and 56 bytes per block. For example,
  // 100 doubles and 3 blocks place it at kEigenHeaderLength + 968.
  const std::int64_t offset =
      kEigenHeaderLength + 8 * file.m_nTotalDoubles + std::int64_t{56} * static_cast<std::int64_t>(file.m_nBlocks);
  EXPECT_EQ(fseeko(f, offset, SEEK_SET), 0);
  EXPECT_EQ(READ_OPERATORS_BINARY(f, set), 1);
  std::fclose(f);
  return set;
}

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Selects the Td group tables before the model and any matrix elements are loaded.
    UseGroup("Td");
    model_ = LoadModel();
    ASSERT_EQ(model_.hamiltonian.size(), 4u);
    ASSERT_EQ(model_.dipole.size(), 3u);
    // The process id plus a per-process serial gives each test its own directory, even when test
    // processes run in parallel. As a result Files() sees only this test's output, and TearDown
    // deletes all of it.
    static int serial = 0;
    dir_ = fs::temp_directory_path() / ("pelk_eigvec_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Temp(const std::string& name) const { return (dir_ / name).string(); }
  // Lists the temporary directory's file names, sorted and without recursing, so counts and
  // comparisons are stable.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Builds the eigenvector file of polyad P from a matrix-element file.
  int BuildPolyad(int P, const std::string& mte, const std::string& egn, const EigenVectorBuildOptions& options = {},
                  int firstJ = 0, int lastJ = 2, LEVEL* levels = nullptr, int levelCount = 0,
                  std::vector<FitLevelRecord>* labels = nullptr, std::vector<Flag> flags = {}) {
    CMatrElmFile matrElm;
    matrElm.m_strFileName = mte;
    EXPECT_EQ(matrElm.OpenMatrElmFile(), 1);
    EXPECT_EQ(matrElm.LoadMatrElmParameters(), 1);
    // An empty flags argument falls back to the model's Hamiltonian parameters; a test can pass
    // other flags to vary them.
    COperatorSet given = GivenParameters(matrElm.m_parameters, flags.empty() ? model_.hamiltonian : flags);
    CEigenVectorFile file;
    file.m_strFileName = egn;
    const int result =
        BuildEigenVectorFile(options, file, matrElm, given, P, firstJ, lastJ, levels, levelCount, labels);
    // The matrix-element file is closed whatever the build returned.
    matrElm.CloseMatrElmFile();
    return result;
  }

  // Builds the transition-moment file from two eigenvector files.
  int BuildTransition(const std::string& lowerEgn, const std::string& upperEgn, const std::string& mte,
                      const std::string& tir, int lowerJMax = 2, std::vector<CIdentification>* observations = nullptr,
                      IntensityConditions conditions = {}) {
    CEigenVectorFile lower, upper, file;
    lower.m_strFileName = lowerEgn;
    upper.m_strFileName = upperEgn;
    EXPECT_EQ(lower.OpenEigenVectorFile(), 1);
    EXPECT_EQ(upper.OpenEigenVectorFile(), 1);
    EXPECT_EQ(lower.LoadEigenVectorOperators(), 1);
    EXPECT_EQ(upper.LoadEigenVectorOperators(), 1);
    CMatrElmFile matrElm;
    matrElm.m_strFileName = mte;
    EXPECT_EQ(matrElm.OpenMatrElmFile(), 1);
    EXPECT_EQ(matrElm.LoadMatrElmParameters(), 1);
    COperatorSet given = GivenParameters(matrElm.m_parameters, model_.dipole);
    // Conditions with no nuclear weights count as unset, and all three fields are replaced by the
    // model's values. A caller's temperature without weights is therefore overwritten.
    if (conditions.nuclearWeights.empty()) {
      conditions.temperature = model_.temperature;
      conditions.partitionFunction = model_.partitionFunction;
      conditions.nuclearWeights = model_.weights;
    }
    file.m_strFileName = tir;
    return BuildTransitionMomentFile(file, lower, upper, matrElm, given, 0, 1, 0, 2, lowerJMax, observations,
                                     conditions);
  }

  // Both eigenvector files of the model, from the committed matrix elements.
  void BuildBothPolyads() {
    // Each build returns 1 on success. ASSERT stops the calling test as soon as either fails.
    ASSERT_EQ(BuildPolyad(0, Fixture("eigvec_lower.mte"), Temp("lower.egn")), 1);
    ASSERT_EQ(BuildPolyad(1, Fixture("eigvec_upper.mte"), Temp("upper.egn")), 1);
  }

  Model model_;
  fs::path dir_;
};

}  // namespace eigvec_model
