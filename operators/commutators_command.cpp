/*
 * Runs the commutator calculation and holds the dialog logic around it. CalculateCommutators first
 * builds a CalculationState, which makes its own group table current and, in exact mode, builds
 * the prime and factorial tables. It then reads the three parameter files into the state's sets
 * and loads the coefficient and phase tables when a group was loaded. Next it checks the output
 * path, collects every line in memory through AppendCoefficients and writes the file in one step.
 * The state's destructor frees the tables and sets and restores the previous group. CCommutators
 * keeps the four paths, loads and saves them through the profile and passes them to the
 * calculation.
 */
#include "operators/commutators_command.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "arith/app_globals.h"
#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/k_symbol_table.h"
#include "arith/prime_tables.h"
#include "arith/rational_mode.h"
#include "arith/represent_double.h"
#include "arith/x_coeff_table.h"
#include "arith/y_coeff_table.h"
#include "operators/operator_products.h"
#include "operators/operator_set.h"
#include "operators/parameter_file.h"
#include "operators/phase_file.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/profile.h"

namespace {

// Bounds of the exact-number tables of the command.
constexpr int32_t kPrimeBound = 2000;
constexpr int32_t kExactFactorialBound = 50;

// Name may fill its array without a terminating zero, so strnlen bounds the copy by the array
// size.
std::string GroupName(const GROUP_TABLE& table) {
  return std::string(table.Name, strnlen(table.Name, sizeof table.Name));
}

// Everything the calculation loads, current or filled for its lifetime: a
// group table of its own made current, the three operand sets, the
// exact-number tables, the coefficient tables and the phase tables. All of
// it is freed, and the previous current group restored, on every way out.
class CalculationState {
 public:
  // Exact mode is sampled once here; the destructor frees the exact tables only when exact_ was
  // set, whatever g_bRationalMode holds by then.
  CalculationState() : previousGroup_(g_pCurrentGroup), exact_(g_bRationalMode != 0) {
    g_pCurrentGroup = &group_;
    if (exact_) {
      BuildPrimeList(kPrimeBound);
      BuildExactFactorials(kExactFactorialBound);
    }
  }
  // Runs on every way out of CalculateCommutators, so the G6, Y, K and X Free calls happen even
  // when LoadTables never ran. The previous group is restored before this table is freed, so
  // g_pCurrentGroup is never left pointing at a freed table.
  ~CalculationState() {
    g_G6Table.Free();
    g_YTable.Free();
    g_KSymbolTable.Free();
    g_XTable.Free();
    for (COperatorSet& set : sets) FreeOperatorSet(set);
    if (firstPhase_) FreeOperatorSet(g_FirstPhaseTable);
    if (secondPhase_) FreeOperatorSet(g_SecondPhaseTable);
    if (exact_) {
      FreePrimeList();
      FreeExactFactorials();
    }
    g_pCurrentGroup = previousGroup_;
    FreeGroupTable(group_);
  }
  CalculationState(const CalculationState&) = delete;
  CalculationState& operator=(const CalculationState&) = delete;

  const GROUP_TABLE& group() const { return group_; }
  bool exact() const { return exact_; }

  // The coefficient tables of the current group and mode; false after the
  // first loader's message.
  bool LoadTables() {
    g_YTable.m_bYY = 0;
    // The loads stop at the first failure through ||, so later tables stay unloaded and the lookup
    // failures stay uncleared.
    if (!g_G6Table.Load() || !g_YTable.Load() || !g_XTable.Load() || !g_KSymbolTable.Load()) return false;
    CKSymbolTable::ClearLookupFailure();
    g_XTable.ClearLookupFailure();
    g_YTable.ClearLookupFailure();
    return true;
  }

  // The phase files of Td and C3v; a file that cannot be read is reported
  // by its loader and the calculation goes on without it.
  void LoadPhaseFiles() {
    const std::string name = GroupName(group_);
    if (name == "Td") {
      // The flags are set before loading, so the destructor frees a phase table even when its file
      // could not be read; groups other than Td and C3v load none.
      firstPhase_ = secondPhase_ = true;
      LoadPhaseFile(g_FirstPhaseTable, g_TablesDir, "qrv_e.pha");
      LoadPhaseFile(g_SecondPhaseTable, g_TablesDir, "qrv_f2.pha");
    } else if (name == "C3v") {
      firstPhase_ = true;
      LoadPhaseFile(g_FirstPhaseTable, g_TablesDir, "c3v_e.pha");
    }
  }

  // Indexed 0, 1, 2 for O1, O2, O3.
  std::array<COperatorSet, 3> sets;

 private:
  GROUP_TABLE group_;
  GROUP_TABLE* previousGroup_;
  bool exact_;
  bool firstPhase_ = false;
  bool secondPhase_ = false;
};

// Whether `path` names a file that can be created or replaced.
bool OutputWritable(const std::string& path) {
  namespace fs = std::filesystem;
  // Filesystem errors are not reported; a failing check reads as false.
  std::error_code ignored;
  const fs::path target(path);
  // A path ending in a separator, or naming a directory, is refused.
  if (target.filename().empty() || fs::is_directory(target, ignored)) return false;
  // A bare file name is checked against the working directory.
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // Creating the file needs write and search permission on its directory.
  if (!fs::is_directory(directory, ignored) || ::access(directory.c_str(), W_OK | X_OK) != 0) return false;
  // An existing file must itself be writable.
  return !fs::exists(target, ignored) || ::access(target.c_str(), W_OK) == 0;
}

int CannotWrite(const std::string& path) {
  ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
  return 0;
}

// Appends the line of every written coefficient; false after the message of
// a coefficient that could not be computed.
bool AppendCoefficients(const CalculationState& state, int lowestDegreeExcess, std::string& text) {
  const COperatorSet& A = state.sets[0];
  const COperatorSet& B = state.sets[1];
  const COperatorSet& C = state.sets[2];
  for (int i = 0; i < A.nTensors; ++i)
    for (int j = 0; j < B.nTensors; ++j)
      for (int k = 0; k < C.nTensors; ++k) {
        // For example J values 2, 2 and 3 give an excess of 1, which is skipped when
        // lowestDegreeExcess is 2.
        const int excess = A.pTensors[static_cast<size_t>(i)].J() + B.pTensors[static_cast<size_t>(j)].J() -
                           C.pTensors[static_cast<size_t>(k)].J();
        if (excess < lowestDegreeExcess) continue;
        int imaginary = 0;
        if (state.exact()) {
          CRepresentDouble x;
          if (!CommuteOperatorsExact(A, i, B, j, C, k, imaginary, x)) return false;
          if (x.IsZero()) continue;
          // Operator numbers are written 1-based; in exact mode the double approximation comes
          // first, then the sign and the prime-power list.
          text += FormatString("%4d %4d %4d %lf", i + 1, j + 1, k + 1, x.ToDouble());
          text += x.sign > 0 ? " + " : " - ";
          FormatPowerList(text, x.factors);
          text += "\n";
        } else {
          double v = 0.0;
          if (!CommuteOperators(A, i, B, j, C, k, imaginary, v)) return false;
          // Floating-point values below the threshold are treated as zero and give no line.
          if (std::fabs(v) < kCommutatorThreshold) continue;
          text += FormatString("%4d %4d %4d %lf\n", i + 1, j + 1, k + 1, v);
        }
      }
  return true;
}

}  // namespace

const char* CommutatorKeyName(int index) {
  switch (index) {
    case kCommutatorOperand1:
      return "O1";
    case kCommutatorOperand2:
      return "O2";
    case kCommutatorOperand3:
      return "O3";
    default:
      return "OUTPUT";
  }
}

std::string GetCommutatorSetting(int index) {
  return AppProfile().GetString(kCommutatorSection, CommutatorKeyName(index));
}

void WriteCommutatorSetting(int index, const std::string& value) {
  AppProfile().WriteString(kCommutatorSection, CommutatorKeyName(index), value);
}

int CalculateCommutators(const std::string& operand1, const std::string& operand2, const std::string& operand3,
                         const std::string& output, int lowestDegreeExcess) {
  // Constructed first, so its destructor covers every return below.
  CalculationState state;
  const std::string* paths[3] = {&operand1, &operand2, &operand3};
  // Stops at the first unreadable file; sets already read are freed by the state.
  for (int n = 0; n < 3; ++n)
    if (!ReadParameterFile(state.sets[static_cast<size_t>(n)], *paths[n])) return 0;

  // The reader has refused a file of another group than the first file's.
  if (state.group().Loaded > 0) {
    if (!state.LoadTables()) return 0;
    state.LoadPhaseFiles();
  }
  // Checked before any coefficient is computed, so an unwritable output stops the run early.
  if (!OutputWritable(output)) return CannotWrite(output);

  std::string text;
  // The text stays in memory, so a failed coefficient leaves no output file written or changed.
  if (!AppendCoefficients(state, lowestDegreeExcess, text)) return 0;
  text += FormatString("\n %d %d %d\nEnd of calculations\n", state.sets[0].nTensors, state.sets[1].nTensors,
                       state.sets[2].nTensors);
  if (!WriteFileAtomically(output, text)) return CannotWrite(output);
  return 1;
}

CCommutators::CCommutators()
    : m_strOperator1(GetCommutatorSetting(kCommutatorOperand1)),
      m_strOperator2(GetCommutatorSetting(kCommutatorOperand2)),
      m_strOperator3(GetCommutatorSetting(kCommutatorOperand3)),
      m_strOutput(GetCommutatorSetting(kCommutatorOutput)) {}

// Any index outside 0 to 2 returns the output path, so loops over 0 to 3 reach all four paths.
std::string& CCommutators::Path(int index) {
  switch (index) {
    case kCommutatorOperand1:
      return m_strOperator1;
    case kCommutatorOperand2:
      return m_strOperator2;
    case kCommutatorOperand3:
      return m_strOperator3;
    default:
      return m_strOutput;
  }
}

std::array<std::string, 3> CCommutators::ShowFileNames() const {
  auto shown = [](const std::string& path) { return path.empty() ? std::string(kUnknownOperandPath) : path; };
  return {shown(m_strOperator1), shown(m_strOperator2), shown(m_strOperator3)};
}

namespace {

// The chooser gets the current path as its initial name; an empty result keeps that path.
void Choose(std::string& path, const CCommutators::PathChooser& choose) {
  if (!choose) return;
  std::string chosen = choose(path);
  if (!chosen.empty()) path = std::move(chosen);
}

}  // namespace

void CCommutators::OnBrowseOperator1(const PathChooser& chooseParameters) { Choose(m_strOperator1, chooseParameters); }
void CCommutators::OnBrowseOperator2(const PathChooser& chooseParameters) { Choose(m_strOperator2, chooseParameters); }
void CCommutators::OnBrowseOperator3(const PathChooser& chooseParameters) { Choose(m_strOperator3, chooseParameters); }
void CCommutators::OnBrowseOutput(const PathChooser& chooseOutput) { Choose(m_strOutput, chooseOutput); }

bool CCommutators::OnOK(const PathChooser& chooseParameters, const PathChooser& chooseOutput,
                        const PathCheck& outputAllowed) {
  for (int n = kCommutatorOperand1; n <= kCommutatorOperand3; ++n) {
    std::string& path = Path(n);
    if (path.empty()) Choose(path, chooseParameters);
    if (path.empty()) return false;
  }
  // The output chooser is always called once, and again only when the path is still empty.
  OnBrowseOutput(chooseOutput);
  if (m_strOutput.empty()) OnBrowseOutput(chooseOutput);
  if (m_strOutput.empty()) return false;
  if (outputAllowed && !outputAllowed(m_strOutput)) return false;

  // All four paths are saved before the calculation, so they stay remembered even when it fails.
  for (int n = kCommutatorOperand1; n <= kCommutatorOutput; ++n) WriteCommutatorSetting(n, Path(n));
  if (!CalculateCommutators(m_strOperator1, m_strOperator2, m_strOperator3, m_strOutput, m_nLowestDegreeExcess))
    return false;
  ShowMessage(nullptr, MB_OK | MB_ICONINFORMATION, IDS_END_OF_CALCULATION);
  return true;
}
