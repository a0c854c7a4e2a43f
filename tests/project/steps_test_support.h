// Helpers of the calculation-step tests: a small C3v project saved in a
// temporary directory, a user interface that counts wait cursors and
// pattern dialogs, and parameter-file readers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "arith/app_globals.h"
#include "calc/matr_elm_file.h"
#include "calc/transition_moments.h"
#include "document_test_support.h"
#include "operators/operator_orderings.h"
#include "operators/operator_set_builder.h"
#include "operators/parameter_file.h"
#include "operators/set_up_vibrational_pattern.h"
#include "operators/table_commands.h"
#include "platform/recording_sink.h"
#include "project/calculation_road.h"
#include "project/calculation_steps.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"

namespace stepstest {

using doctest::Exists;
using doctest::TempDir;

class StepUi : public doctest::RecordingUi {
 public:
  void BeginWaitCursor() override { ++waitCursors, ++waitDepth; }
  void EndWaitCursor() override { --waitDepth; }
  bool EditVibrationalPattern() override {
    ++patternDialogs;
    return false;
  }
  int waitDepth = 0;
  int patternDialogs = 0;
};

// The pattern of the projects: C3v, nu1 = 2917 (A1), nu2 = 1534 (E),
// nu3 = 3019 (E); polyads 0 (ground), 1 (nu2), 2 (nu1, nu3, 2nu2), 3, ...
inline void SetUpPattern(CPELKDoc& doc) {
  ASSERT_EQ(SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 6200.0, 300.0, "C3v",
                                    "2917.0|1534.0|3019.0", "1|3|3", "4|4|2"),
            1);
}

// Appends polyad `number` with files "P<number>.*" and its own parameter
// file.
inline CPolyad* AddStepPolyad(CPELKDoc& doc, int number, int order, int jMax) {
  const std::string stem = "P" + std::to_string(number);
  CPolyad* p = doc.AddPolyad();
  p->m_nNumber = number;
  p->m_nOrder = order;
  p->m_nJMax = jMax;
  p->m_strName = stem;
  p->m_strFunFile = stem + ".fun";
  p->m_strParFile = stem + ".par";
  p->m_strMteFile = stem + ".mte";
  p->m_strEgnFile = stem + ".egn";
  p->m_strElvFile = stem + ".elv";
  return p;
}

inline CTransition* AddStepTransition(CPELKDoc& doc, int lower, int upper, int order) {
  const std::string stem = "T" + std::to_string(lower) + std::to_string(upper);
  CTransition* t = doc.AddTransition();
  t->m_nLower = lower;
  t->m_nUpper = upper;
  t->m_nDipoleOrder = order;
  t->m_strName = stem;
  t->m_strParFile = stem + ".par";
  t->m_strMteFile = stem + ".mte";
  t->m_strTirFile = stem + ".tir";
  t->m_strPrdFile = stem + ".prd";
  return t;
}

// A document with the pattern, saved as "project.plk" in `dir`, the tables
// directory `tables`.
class StepProject {
 public:
  explicit StepProject(const std::string& tables, void (*setUpPattern)(CPELKDoc&) = &SetUpPattern) {
    g_TablesDir = tables;
    doc.SetUi(&ui);
    doc.OnNewDocument();
    setUpPattern(doc);
  }
  // Saves the project under its name; the steps need a saved project.
  void Save() { ASSERT_EQ(doc.OnSaveDocument(dir / "project.plk"), 1); }
  std::string File(const std::string& name) const { return dir / name; }

  TempDir dir;
  StepUi ui;
  CPELKDoc doc;
};

// A parameter file read with its values; an empty set when it cannot be
// read.
inline COperatorSet ReadValues(const std::string& path) {
  COperatorSet set;
  set.withValues = 1;
  EXPECT_EQ(ReadParameterFile(set, path), 1) << path;
  return set;
}

inline std::vector<int> Statuses(const CPELKDoc& doc) {
  std::vector<int> s;
  for (const auto& p : doc.m_polyads) s.push_back(p->m_nStatus);
  for (const auto& t : doc.m_transitions) s.push_back(t->m_nStatus);
  return s;
}

// The value of function k (from 0) of block (P, J, G) on the diagonal of
// the synthetic Hamiltonians: distinct and increasing with k, so that the
// eigenvalues of the blocks are B times these values in this order.
inline double DiagonalValue(int P, int J, int G, int k) { return 1000.0 * P + J * (J + 1) + 0.01 * G + 0.25 * k; }

// The basis functions of polyad `polyad` up to `jMax`, sorted by block.
inline COperatorSet BasisFunctions(const CPELKDoc& doc, int polyad, int jMax) {
  COperatorSet set;
  EXPECT_EQ(BuildOperatorSet(doc.m_nMaxRotDegree, kFunction, doc.m_pattern, polyad, -1, set, jMax, 0), 1);
  std::stable_sort(set.pTensors.begin(), set.pTensors.end(),
                   [](const TensorOperator& a, const TensorOperator& b) { return CompareBlockKeys(a, b) < 0; });
  if (set.NumberVibrMods == 1)
    for (TensorOperator& op : set.pTensors) ++op.tree;
  return set;
}

// The function ranges of the blocks (J, G) of a sorted function set.
inline std::map<std::pair<int, int>, std::pair<int, int>> BlockRanges(const COperatorSet& functions) {
  std::map<std::pair<int, int>, std::pair<int, int>> ranges;
  for (int i = 0; i < functions.nTensors; ++i) {
    const TensorOperator& f = functions.pTensors[static_cast<size_t>(i)];
    auto [it, inserted] = ranges.try_emplace({f.J(), f.G()}, i, i + 1);
    if (!inserted) it->second.second = i + 1;
  }
  return ranges;
}

// The operator set of a parameter file without values.
inline COperatorSet ReadOperators(const std::string& path) {
  COperatorSet set;
  EXPECT_EQ(ReadParameterFile(set, path), 1) << path;
  return set;
}

// A matrix-element file of polyad `polyad` in which operator 0 of the
// parameter file is diagonal with DiagonalValue and every other operator
// vanishes.
inline void WriteDiagonalMatrElm(const CPELKDoc& doc, int polyad, int jMax, const std::string& parPath,
                                 const std::string& mtePath) {
  COperatorSet parameters = ReadOperators(parPath);
  COperatorSet functions = BasisFunctions(doc, polyad, jMax);
  MatrElmFileWriter writer;
  ASSERT_TRUE(writer.Create(mtePath, doc.m_groupTable.Name, parameters.type));
  const auto ranges = BlockRanges(functions);
  int position = 0;  // where an empty block lies
  for (int J = 0; J <= jMax; ++J)
    for (int G = 1; G <= doc.m_groupTable.NumberRepr; ++G) {
      const auto found = ranges.find({J, G});
      const std::pair<int, int> range = found == ranges.end() ? std::pair{position, position} : found->second;
      position = range.second;
      std::vector<MatrElmRecord> body;
      for (int k = 0; k < range.second - range.first; ++k)
        body.push_back(
            {DiagonalValue(polyad, J, G, k), 0, static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(k)});
      const auto size = static_cast<std::int64_t>(body.size());
      std::vector<MatrElmRefer> refer(static_cast<size_t>(parameters.nTensors), MatrElmRefer{size, size});
      refer[0].first = 0;
      ASSERT_TRUE(writer.WriteBlock(BlockKey{polyad, J, G, 0, 0, 0}, range.first, range.second, 0, 0, body, refer));
    }
  ASSERT_TRUE(writer.Finish(parameters, functions, nullptr));
}

// A matrix-element file of a transition in which operator 0 of the
// parameter file joins the first lower and the first upper function of
// every pair of blocks that the dipole joins.
inline void WriteTransitionMatrElm(const CPELKDoc& doc, int lower, int lowerJMax, int upper, int upperJMax,
                                   const std::string& parPath, const std::string& mtePath) {
  COperatorSet parameters = ReadOperators(parPath);
  COperatorSet lowerFunctions = BasisFunctions(doc, lower, lowerJMax);
  COperatorSet upperFunctions = BasisFunctions(doc, upper, upperJMax);
  const auto lowerRanges = BlockRanges(lowerFunctions);
  MatrElmFileWriter writer;
  ASSERT_TRUE(writer.Create(mtePath, doc.m_groupTable.Name, parameters.type));
  for (const auto& [jg, upperRange] : BlockRanges(upperFunctions)) {
    const int lowerG = DipoleLowerIrrep(doc.m_groupTable, jg.second);
    for (int jl = jg.first - 1; jl <= jg.first + 1; ++jl) {
      const auto found = lowerRanges.find({jl, lowerG});
      if (found == lowerRanges.end()) continue;
      const std::vector<MatrElmRecord> body{{1.0, 0, 0, 0}};
      std::vector<MatrElmRefer> refer(static_cast<size_t>(parameters.nTensors), MatrElmRefer{1, 1});
      refer[0].first = 0;
      ASSERT_TRUE(writer.WriteBlock(BlockKey{lower, jl, lowerG, upper, jg.first, jg.second}, found->second.first,
                                    found->second.second, upperRange.first, upperRange.second, body, refer));
    }
  }
  ASSERT_TRUE(writer.Finish(parameters, lowerFunctions, &upperFunctions));
}

// Gives operator 0 of a parameter file freedom 1 and `value`.
inline void SetFirstParameter(const std::string& path, double value) {
  COperatorSet set = ReadValues(path);
  ASSERT_GT(set.nTensors, 0);
  set.pFreedom[0] = 1;
  set.pValues[0] = value;
  set.path = path;
  ASSERT_EQ(WriteParameterFile(set, 6), 1);
}

// A tables directory of its own with the C3v group table and phase file,
// made the tables directory for its lifetime.
class StepTables {
 public:
  StepTables() : previous_(g_TablesDir) {
    std::filesystem::copy_file(std::string(std::getenv("PELK_TABLES")) + "/GroupC3v.tbl", dir / "GroupC3v.tbl");
    std::filesystem::copy_file(std::string(std::getenv("PELK_TABLES")) + "/c3v_e.pha", dir / "c3v_e.pha");
    g_TablesDir = dir.str();
  }
  ~StepTables() { g_TablesDir = previous_; }
  StepTables(const StepTables&) = delete;
  StepTables& operator=(const StepTables&) = delete;

  // Builds the C3v K table with ranks up to jHam and momenta up to jMatr.
  bool BuildKTable(int jHam, int jMatr) {
    return BuildParticularTable(kTableK, "C3v", FormatString("%d|%d|%d|%d|0", jHam, jHam, jMatr, jMatr + 1)) == 1;
  }
  // Builds what the matrix-element builder reads: the 6G table, the Y
  // table (powers up to yPower) and the K table.
  bool BuildAll(int jHam, int jMatr, int yPower) {
    return BuildParticularTable(kTable6G, "C3v", "") == 1 &&
           BuildParticularTable(kTableY, "C3v", FormatString("%d %d 1|2|3", yPower, yPower)) == 1 &&
           BuildKTable(jHam, jMatr);
  }

  const std::string& path() const { return dir.str(); }
  TempDir dir;

 private:
  std::string previous_;
};

// A project of the ground state (order 2, J max 4) and the nu2 polyad
// (order 2, J max 3), whose parameters gather in P1.par, and the band
// between them (T01, order 0); Create runs the Parameters command and sets
// the scalar J^2 parameter to 5, the nu2 number operator to 1534 and the
// first dipole parameter to 0.1.
class SpectrumProject {
 public:
  void Create(RecordingMessageSink& sink) {
    ASSERT_TRUE(tables_.BuildAll(6, 4, 4)) << sink.Last();
    project_ = std::make_unique<StepProject>(tables_.path());
    AddStepPolyad(doc(), 0, 2, 4)->m_bAddToUpper = 1;
    AddStepPolyad(doc(), 1, 2, 3)->m_bAddToUpper = 1;
    doc().ShareTopParameterFile();
    AddStepTransition(doc(), 0, 1, 0);
    project_->Save();
    sink.Clear();

    ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kParameters), 1) << sink.Last();
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{"End of calculation"});
    EXPECT_EQ(Statuses(doc()), (std::vector<int>{1, 1, 1}));

    COperatorSet hamiltonian = ReadValues(File("P1.par"));
    int rotational = -1, vibrational = -1;
    for (int i = 0; i < hamiltonian.nTensors; ++i) {
      const TensorOperator& op = hamiltonian.pTensors[static_cast<size_t>(i)];
      if (rotational < 0 && op.order() == 0 && op.J() == 2 && op.K() == 0) rotational = i;
      if (vibrational < 0 && op.order() == 1 && op.J() == 0) vibrational = i;
    }
    ASSERT_GE(rotational, 0);
    ASSERT_GE(vibrational, 0);
    hamiltonian.pFreedom[static_cast<size_t>(rotational)] = 1;
    hamiltonian.pValues[static_cast<size_t>(rotational)] = 5.0;
    hamiltonian.pFreedom[static_cast<size_t>(vibrational)] = 1;
    hamiltonian.pValues[static_cast<size_t>(vibrational)] = 1534.0;
    hamiltonian.path = File("P1.par");
    ASSERT_EQ(WriteParameterFile(hamiltonian, 6), 1);
    SetFirstParameter(File("T01.par"), 0.1);
    sink.Clear();
  }

  CPELKDoc& doc() { return project_->doc; }
  std::string File(const std::string& name) const { return project_->File(name); }
  std::int64_t Time(const std::string& name) const {
    std::int64_t t = -1;
    FileModificationTime(File(name), t);
    return t;
  }

 private:
  StepTables tables_;
  std::unique_ptr<StepProject> project_;
};

}  // namespace stepstest
