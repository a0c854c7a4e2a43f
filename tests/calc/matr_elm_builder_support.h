// Shared set-up of the matrix-element builder tests: a scratch tables
// directory with the committed group tables and phase files and the 6G, Y
// and K tables built for one group; parameter and basis-function files
// written as the calculation steps write them; the eigenvalues of a built
// file through the eigenvector builder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "arith/app_globals.h"
#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "calc/eigen_vector_builder.h"
#include "calc/eigen_vector_file.h"
#include "calc/matr_elm_builder.h"
#include "calc/matr_elm_file.h"
#include "operators/operator_orderings.h"
#include "operators/operator_set.h"
#include "operators/operator_set_builder.h"
#include "operators/parameter_file.h"
#include "operators/table_commands.h"
#include "operators/vibrational_pattern.h"
#include "platform/messages.h"
#include "tests/operators/builder_test_support.h"

namespace mte_test {

inline std::string SourceDir(const char* variable, const char* fallback) {
  const char* dir = std::getenv(variable);
  return std::string(dir ? dir : fallback);
}
inline std::string SourceTables() { return SourceDir("PELK_TABLES", "tables") + "/"; }
inline std::string Fixture(const std::string& name) {
  return SourceDir("PELK_TEST_DATA", "tests") + "/reference/fixtures/" + name;
}

// A scratch directory that is the tables directory (with the committed
// group tables and phase files) and the project directory of a test. The
// previous directory, current group and mode come back afterwards.
class Workspace {
 public:
  Workspace()
      : previousDir_(g_TablesDir),
        previousProgramDir_(g_ProgramDir),
        previousLibrary_(g_QrvDllPath),
        previousGroup_(g_pCurrentGroup),
        previousMode_(g_bRationalMode) {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "x";
    std::replace(name.begin(), name.end(), '/', '-');
    root_ = fs::temp_directory_path() / ("pelk-mte-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(root_);
    fs::create_directories(root_ / "tables");
    for (const auto& entry : fs::directory_iterator(SourceTables()))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), root_ / "tables" / entry.path().filename());
    g_TablesDir = (root_ / "tables").string() + "/";
  }
  ~Workspace() {
    FreeGroupTable(table_);
    g_G6Table.Free();
    g_TablesDir = previousDir_;
    g_ProgramDir = previousProgramDir_;
    g_QrvDllPath = previousLibrary_;
    g_pCurrentGroup = previousGroup_;
    g_bRationalMode = previousMode_;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  std::string File(const std::string& name) const { return (root_ / name).string(); }
  std::string TablesDir() const { return (root_ / "tables").string() + "/"; }
  std::string Root() const { return root_.string() + "/"; }

  // Makes `group` the current group (a table of the workspace's own).
  bool UseGroup(const char* group) {
    FreeGroupTable(table_);
    if (LoadGroupTable(table_, g_TablesDir, group) != 1) return false;
    g_pCurrentGroup = &table_;
    return true;
  }

  // Points the K-symbol library at the built library and at the data under
  // `programDir` + "tables/GTD" (the committed data when empty).
  static void UseKSymbolLibrary(const std::string& programDir = std::string()) {
    g_QrvDllPath = SourceDir("PELK_BIN", ".") + "/libqrv_dll.so";
    g_ProgramDir = programDir.empty() ? SourceTables() + "../" : programDir;
  }

  // Builds the 6G table, the Y table (powers up to `yPower`, every irrep)
  // and the K table (ranks up to jHam, momenta up to jMatr) of `group` in the
  // current mode, then makes the group current.
  bool BuildTables(const char* group, int jHam, int jMatr, int yPower) {
    std::string irreps;
    const int n = std::string(group) == "Td" ? 5 : 3;
    for (int i = 1; i <= n; ++i) irreps += (i > 1 ? "|" : "") + std::to_string(i);
    const std::string y = std::to_string(yPower) + " " + std::to_string(yPower) + " " + irreps;
    const std::string k = std::to_string(jHam) + "|" + std::to_string(jHam) + "|" + std::to_string(jMatr) + "|" +
                          std::to_string(jMatr + 1) + "|0";
    if (std::string(group) == "Td" && g_ProgramDir.empty()) UseKSymbolLibrary();
    return BuildParticularTable(kTable6G, group, "") == 1 && BuildParticularTable(kTableY, group, y) == 1 &&
           BuildParticularTable(kTableK, group, k) == 1 && UseGroup(group);
  }

 private:
  std::filesystem::path root_;
  GROUP_TABLE table_;
  std::string previousDir_;
  std::string previousProgramDir_;
  std::string previousLibrary_;
  GROUP_TABLE* previousGroup_;
  int previousMode_;
};

// A pattern with its states enumerated.
inline CVibrationalPattern Pattern(const std::vector<double>& wavenumbers, const std::vector<int>& irreps,
                                   double maximum, double separation) {
  return MakePattern(wavenumbers, irreps, maximum, separation);
}

// Writes the basis-function file of `polyad` (J up to jMax) as the
// matrix-element step does.
inline bool WriteFunctionFile(const std::string& path, const CVibrationalPattern& pattern, int polyad, int jMax) {
  COperatorSet set;
  if (!BuildOperatorSet(-1, kFunction, pattern, polyad, -1, set, jMax, 0)) return false;
  std::stable_sort(set.pTensors.begin(), set.pTensors.end(), [](const TensorOperator& a, const TensorOperator& b) {
    return CompareOperatorsForParameterFile(a, b) < 0;
  });
  if (set.NumberVibrMods == 1)
    for (TensorOperator& op : set.pTensors) ++op.tree;
  FormatPolyadStructureLabel(set, "FUNCTION", *g_pCurrentGroup, std::to_string(polyad) + "," + std::to_string(jMax),
                             pattern);
  set.path = path;
  return WriteParameterFile(set, kDefaultOperatorFieldLength) == 1;
}

// Writes, as the parameters step does and with zero values, the
// Hamiltonian parameter file of the polyads `polyads` (each with its order;
// several: the add-lower set of all of them, in that order).
inline bool WriteHamiltonianFile(const std::string& path, const CVibrationalPattern& pattern,
                                 const std::vector<std::pair<int, int>>& polyads, int maxRotDegree = -1) {
  COperatorSet set;
  std::string label;
  for (size_t i = 0; i < polyads.size(); ++i) {
    if (!BuildOperatorSet(maxRotDegree, i == 0 ? kHamiltonian : 0, pattern, polyads[i].first, -1, set,
                          polyads[i].second, 0))
      return false;
    label += (i ? "|" : "") + FormatString("%d,%d", polyads[i].first, polyads[i].second);
  }
  std::stable_sort(set.pTensors.begin(), set.pTensors.end(), [](const TensorOperator& a, const TensorOperator& b) {
    return CompareOperatorsForParameterFile(a, b) < 0;
  });
  if (set.NumberVibrMods == 1)
    for (TensorOperator& op : set.pTensors) ++op.tree;
  ComparisonPair pair(set);
  std::stable_sort(set.pTensors.begin(), set.pTensors.end(), [&pair](const TensorOperator& a, const TensorOperator& b) {
    return pair.CompareOperatorsByOrderTrees(a, b) < 0;
  });
  FormatPolyadStructureLabel(set, "HAMILTONIAN", *g_pCurrentGroup, label, pattern);
  set.withValues = 1;
  set.pFreedom.assign(set.pTensors.size(), 1);
  set.pValues.assign(set.pTensors.size(), 0.0);
  set.path = path;
  return WriteParameterFile(set, kDefaultOperatorFieldLength) == 1;
}

// The dipole parameter file of the transition lower -> upper (dipole order
// `order`), with zero values.
inline bool WriteTransitionFile(const std::string& path, const CVibrationalPattern& pattern, int lower, int upper,
                                int order, int maxRotDegree = -1) {
  COperatorSet set;
  if (!BuildOperatorSet(maxRotDegree, kTransitionIR, pattern, lower, upper, set, order, 0)) return false;
  std::stable_sort(set.pTensors.begin(), set.pTensors.end(), [](const TensorOperator& a, const TensorOperator& b) {
    return CompareOperatorsForParameterFile(a, b) < 0;
  });
  if (set.NumberVibrMods == 1)
    for (TensorOperator& op : set.pTensors) ++op.tree;
  FormatPolyadStructureLabel(set, "TRANSITION_IR", *g_pCurrentGroup, FormatString("%d,%d,%d", lower, upper, order),
                             pattern);
  set.withValues = 1;
  set.pFreedom.assign(set.pTensors.size(), 1);
  set.pValues.assign(set.pTensors.size(), 0.0);
  set.path = path;
  return WriteParameterFile(set, kDefaultOperatorFieldLength) == 1;
}

// Reads a parameter file with its values.
inline bool ReadWithValues(const std::string& path, COperatorSet& set) {
  FreeOperatorSet(set);
  set = COperatorSet();
  set.withValues = 1;
  return ReadParameterFile(set, path) == 1;
}

// The text of each operator: its rotational part (form 4) and its
// vibrational tree, e.g. "R 2( 0, 0A1) V((1A1 1A1)A1(00E  00E )A1)A1".
inline std::vector<std::string> OperatorTexts(const COperatorSet& set) {
  std::vector<std::string> texts;
  for (const TensorOperator& op : set.pTensors) {
    const VibTreeRun run = set.NumberVibrMods >= 2 ? set.TreeOf(op) : VibTreeRun();
    texts.push_back(FormatRotationalPart(op, 4) + " V" +
                    FormatVibrationalTree(2, run, set.TopReference(op), set.leafSize, VibLeafTable(set.pLeaves)));
  }
  return texts;
}

// Rewrites the parameter file with the values chosen by `value` (operator
// index, OperatorTexts text) -> value.
inline bool SetValues(const std::string& path, const std::function<double(int, const std::string&)>& value) {
  COperatorSet set;
  if (!ReadWithValues(path, set)) return false;
  const auto labels = OperatorTexts(set);
  for (int i = 0; i < set.nTensors; ++i) {
    set.pFreedom[static_cast<size_t>(i)] = 1;
    set.pValues[static_cast<size_t>(i)] = value(i, labels[static_cast<size_t>(i)]);
  }
  set.path = path;
  return WriteParameterFile(set, kDefaultOperatorFieldLength) == 1;
}

// Eigenvalues of every (J, G) block of a polyad's matrix-element file for
// the parameter file's values, sorted within each block.
using BlockEigenvalues = std::map<std::pair<int, int>, std::vector<double>>;
inline bool PolyadEigenvalues(const std::string& mte, const std::string& par, const std::string& egn, int P, int firstJ,
                              int lastJ, BlockEigenvalues& out) {
  out.clear();
  CMatrElmFile matrElm;
  matrElm.m_strFileName = mte;
  if (!matrElm.OpenMatrElmFile() || !matrElm.LoadMatrElmParameters()) return false;
  COperatorSet parameters;
  if (!ReadWithValues(par, parameters)) return false;
  CEigenVectorFile file;
  file.m_strFileName = egn;
  EigenVectorBuildOptions options;
  const int built = BuildEigenVectorFile(options, file, matrElm, parameters, P, firstJ, lastJ);
  matrElm.CloseMatrElmFile();
  if (built != kEigenBuildComplete) return false;
  CEigenVectorFile reader;
  reader.m_strFileName = egn;
  if (!reader.OpenEigenVectorFile()) return false;
  const GROUP_TABLE& t = *g_pCurrentGroup;
  for (int J = firstJ; J <= lastJ; ++J)
    for (int G = 1; G <= t.NumberRepr; ++G) {
      std::vector<double> data;
      const EigenBlockAddress* a = reader.LoadEigenVector(BlockKey{P, J, G, 0, 0, 0}, &data);
      if (a == nullptr) continue;
      const int n = a->Functions();
      std::vector<double> values(data.begin(), data.begin() + std::max(n, 0));
      std::sort(values.begin(), values.end());
      out[{J, G}] = values;
    }
  reader.CloseEigenVectorFile();
  return true;
}

}  // namespace mte_test
