// The Commutators command (Tools > "&Commutators (Expert User)"): expands
// the commutator of every operator of a first parameter file (O1) with every
// operator of a second one (O2) on the operators of a third (O3), and writes
// the non-zero coefficients to a text file. It runs in exact arithmetic when
// the exact-mode flag is set, in floating point otherwise.
//
// Output file, one line per written coefficient, O1 outermost and O3
// innermost:
//   "%4d %4d %4d %lf"  1-based operator numbers in O1, O2, O3 and the value
//   exact mode only: " + " or " - ", then "%d{%d} " per prime factor (prime
//                    and power in halves), "1" for none
//   "\n"
// then "\n", " %d %d %d\n" (the operator counts of O1, O2, O3) and
// "End of calculations\n". The imaginary flag is not written.
//
// The four paths are remembered in the profile section "DEMO COMMUTATOR".
// CCommutators is the dialog's logic without widgets: the dialog shows
// ShowFileNames() and hands its file choosers to the operations.
#pragma once

#include <array>
#include <functional>
#include <string>

inline constexpr const char* kCommutatorSection = "DEMO COMMUTATOR";

// Indices of the remembered paths.
enum CommutatorPathIndex : int {
  kCommutatorOperand1 = 0,
  kCommutatorOperand2 = 1,
  kCommutatorOperand3 = 2,
  kCommutatorOutput = 3,
};

// The value name of an index: 0 "O1", 1 "O2", 2 "O3", any other "OUTPUT".
const char* CommutatorKeyName(int index);
// The profile's value under CommutatorKeyName(index); "" when absent.
std::string GetCommutatorSetting(int index);
void WriteCommutatorSetting(int index, const std::string& value);

// File-dialog settings of the choosers.
inline constexpr const char* kCommutatorOperandExtension = "par";
inline constexpr const char* kCommutatorOperandFilter = "Hamiltonian Parameter Files (*.par)|*.par||";
inline constexpr const char* kCommutatorOutputExtension = "out";
inline constexpr const char* kCommutatorOutputFilter = "Output Files (*.out)||";

// Dialog texts.
inline constexpr const char* kCommutatorDialogTitle = "Commutator calculation";
inline constexpr const char* kCommutatorOperandButtons[3] = {"&Hamiltonian Parameters", "&Generators",
                                                             "Hamiltonian &Parameters"};
// Shown in place of an operand path that is not set.
inline constexpr const char* kUnknownOperandPath = "Unknown";

// Floating-point coefficients of smaller magnitude are not written.
inline constexpr double kCommutatorThreshold = 1e-08;

// The calculation: reads the three parameter files, loads the 6G, Y, X and
// K tables of their group in the current mode (and the group's phase
// files, which the coefficients do not use), and writes the output file
// whole. Triples whose degree excess J_i + J_j - J_k is below
// `lowestDegreeExcess` are skipped. Works on a group table of its own,
// loaded from the first file that names a group; the current group table is
// the same before and after. Every table it loads is freed when it ends.
//
// Returns 1 when the output file has been written. Returns 0, with no
// output file written or changed, after the message of what failed: a
// parameter file that cannot be read (the reader's message), a file of
// another group than the first ("Can't load group %s other than project
// group\n"), a table that cannot be loaded (the loader's message), a
// coefficient that cannot be computed (its message, e.g. a K, X or Y lookup
// beyond the loaded table), or an output file that cannot be written ("Not
// able to open the file '%s'"). Files without operators give no lines; when
// none names a group, no table is loaded.
int CalculateCommutators(const std::string& operand1, const std::string& operand2, const std::string& operand3,
                         const std::string& output, int lowestDegreeExcess = 0);

class CCommutators {
 public:
  // Opens a file dialog with `current` as the initial name; returns the
  // chosen full path, or "" when the user cancels.
  using PathChooser = std::function<std::string(const std::string& current)>;

  // Loads the four remembered paths from the profile.
  CCommutators();

  std::string m_strOperator1;
  std::string m_strOperator2;
  std::string m_strOperator3;
  std::string m_strOutput;
  int m_nLowestDegreeExcess = 0;

  // The texts shown beside the three operand buttons: each path, or
  // "Unknown" when it is empty. The output path is not shown.
  std::array<std::string, 3> ShowFileNames() const;

  // The operand choosers (buttons "&Hamiltonian Parameters", "&Generators",
  // "Hamiltonian &Parameters") and the output chooser: a chosen path
  // replaces the current one; a cancelled chooser changes nothing.
  void OnBrowseOperator1(const PathChooser& chooseParameters);
  void OnBrowseOperator2(const PathChooser& chooseParameters);
  void OnBrowseOperator3(const PathChooser& chooseParameters);
  void OnBrowseOutput(const PathChooser& chooseOutput);

  // OK: asks for every operand path that is empty (O1, O2, O3 in turn),
  // always for the output (once more when it is still empty), stops
  // silently when one stays empty; stops when `outputAllowed` (when given)
  // refuses the output path (it says why and may empty it); remembers the
  // four paths, runs CalculateCommutators and shows "End of calculation".
  // True when the output has been written (the dialog then closes); false
  // leaves the dialog open.
  using PathCheck = std::function<bool(std::string& path)>;
  bool OnOK(const PathChooser& chooseParameters, const PathChooser& chooseOutput, const PathCheck& outputAllowed = {});

 private:
  std::string& Path(int index);
};
