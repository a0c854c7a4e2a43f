// The parameter-file builder ("Build a parameter file"): independently of
// any project, it reads a vibrational model file, sets up a point-group
// table and a vibrational pattern of its own, builds the operators of one
// effective operator for a list of polyads (or polyad pairs), optionally
// gives every parameter the same freedom flag and value, and writes the set
// as a parameter file. Its entries are remembered in the profile section
// "Build Parameters File".
//
// This is the dialog's logic without widgets: the dialog copies its
// controls into the members, and hands the file choosers to OnOK.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One kind of parameter file the builder makes.
struct ParameterFileKind {
  const char* listText;  // the text of the kind list
  int setType;           // operator-set type of the build
  const char* keyword;   // first header line of the file
  int settingIndex;      // the profile value of its development (BuildParametersKeyName)
};

enum ParameterFileKindIndex : int {
  kKindGenerators = 0,
  kKindHamiltonian = 1,
  kKindDipoleMoment = 2,
  kKindPotentialSurface = 3,
  kKindBasisFunction = 4,
  kKindHyperfine = 5,
  kParameterFileKindCount = 6,
};

// The kind of a list index, or null for an index outside the list.
const ParameterFileKind* FindParameterFileKind(int index);

// One group of a development: the polyad (the lower one of a dipole moment;
// the total quanta of a potential surface), the upper polyad of a dipole
// moment (-1 for the other kinds) and the order (-1: no limit; the highest J
// of basis functions).
struct DevelopmentGroup {
  int polyad = 0;
  int upperPolyad = -1;
  int order = 0;
};

// Parses a development: groups separated by '|', numbers within a group by
// ','. A dipole moment's group holds lower polyad, upper polyad and order;
// every other kind's polyad and order, except that the last group of a
// potential surface may omit its order (read as 0). Polyads must be at least
// 0, orders at least -1, and every number must fill its field. False for a
// malformed development.
bool ParseDevelopment(const std::string& development, int kind, std::vector<DevelopmentGroup>& groups);

// File-dialog settings of the dialog's two choosers.
inline constexpr const char* kModelFileExtension = "mod";
inline constexpr const char* kModelFileFilter = "Model Files (*.mod)|*.mod||";
inline constexpr const char* kBuiltParameterFileExtension = "par";
inline constexpr const char* kBuiltParameterFileFilter = "Parameter Files (*.par)|*.par||";

// The highest freedom flag the dialog accepts.
inline constexpr int kMaxBuilderFreedom = 9;

class CBuildParametersFile {
 public:
  // Returns the chosen path, or "" when the user cancels.
  using PathChooser = std::function<std::string()>;

  // Loads the remembered values: "Default" into the freedom flag and value,
  // "Modele File", "Use default" into the kind and the use-default flag, then
  // the development remembered for that kind.
  CBuildParametersFile();

  int m_nFreedom = 0;     // flag given to every parameter with defaults; 0..9
  int m_nType = 0;        // index of the kind (0..5)
  int m_bUseDefault = 0;  // 1: every parameter gets m_nFreedom and m_dValue
  std::string m_strDevelopment;
  double m_dValue = 0.0;
  std::string m_strModelFile;

  // Asks for a model file; a chosen path replaces m_strModelFile.
  void OnBrowseModel(const PathChooser& chooseModel);

  // Builds and writes the file; true when it has been written (the dialog
  // then closes). A stop shows its message (none for a cancelled chooser)
  // and leaves the entries as they are. The entries are remembered in the
  // profile once the kind is known, whatever follows. While it runs, the
  // builder's own group table is the current one; the previous current table
  // is restored on every way out.
  bool OnOK(const PathChooser& chooseModel, const PathChooser& chooseOutput);
};
