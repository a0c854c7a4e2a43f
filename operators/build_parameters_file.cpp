/*
 * Turns the builder's entries and a model file into a written parameter file. The constructor
 * loads the entries from the profile. OnOK checks them and stores them back. It then reads the
 * model file and sets up a group table and vibrational pattern of its own. Next it parses the
 * development and calls BuildOperatorSet once per development group on one shared set. That set is
 * sorted (hyperfine excepted), labelled, given its freedom flags and values, formatted and written
 * atomically. CurrentGroupScope and OwnedGroupTable make the builder's table current and free it
 * on every return from OnOK.
 */
#include "operators/build_parameters_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "operators/build_parameters_settings.h"
#include "operators/model_file.h"
#include "operators/operator_orderings.h"
#include "operators/operator_set.h"
#include "operators/operator_set_builder.h"
#include "operators/parameter_file.h"
#include "operators/set_up_vibrational_pattern.h"
#include "operators/text_scan.h"
#include "operators/vibrational_pattern.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/profile.h"

namespace {

// Indexed by ParameterFileKindIndex, so entry i is kind i; the last field is the profile index of
// the kind's development, matching BuildParametersKeyName's order 0 to 5.
constexpr std::array<ParameterFileKind, kParameterFileKindCount> kKinds{{
    {"Generators", kGeneration, "GENERATION", 0},
    {"Hamiltonian", kHamiltonian, "HAMILTONIAN", 1},
    {"DipoleMoment", kTransitionIR, "TRANSITION_IR", 2},
    {"PES", kPotential, "PES_A1", 3},
    {"Basis Function", kFunction, "BASIS FUNCTION", 4},
    {"Hyperfine parameters", kHyperfine, "HYPERFINE", 5},
}};

constexpr const char* kFreedomRangeMessage = "Please enter an integer between 0 and 9.";

// Makes a table current for its lifetime and restores the previous one.
class CurrentGroupScope {
 public:
  explicit CurrentGroupScope(GROUP_TABLE& table) : previous_(g_pCurrentGroup) { g_pCurrentGroup = &table; }
  ~CurrentGroupScope() { g_pCurrentGroup = previous_; }
  CurrentGroupScope(const CurrentGroupScope&) = delete;
  // Copying is deleted so that the saved pointer is restored exactly once.
  CurrentGroupScope& operator=(const CurrentGroupScope&) = delete;

 private:
  GROUP_TABLE* previous_;
};

// Releases the builder's own table when it goes out of scope.
struct OwnedGroupTable {
  GROUP_TABLE table;
  ~OwnedGroupTable() { FreeGroupTable(table); }
};

// Shows message `id` with `argument` as its substitution and returns 0, so a caller can return it
// directly; in OnOK the 0 converts to false.
int StopMessage(int id, const std::string& argument) {
  ShowMessage(nullptr, MB_OK | MB_ICONHAND, id, argument.c_str());
  return 0;
}

// "%d%d" or "%d%lf" of a remembered value: both numbers or neither.
template <typename Second>
void ReadPair(const std::string& text, int& first, Second& second) {
  const char* p = text.c_str();
  int a = 0;
  Second b{};
  bool ok = textscan::ScanInt(p, a);
  if constexpr (std::is_same_v<Second, double>)
    ok = ok && textscan::ScanDouble(p, b);
  else
    ok = ok && textscan::ScanInt(p, b);
  // A failure of either scan resets both outputs, so a remembered "7" alone yields 0 and 0 rather
  // than 7 and 0, while "3 0.5" yields 3 and 0.5.
  first = ok ? a : 0;
  second = ok ? b : Second{};
}

}  // namespace

const ParameterFileKind* FindParameterFileKind(int index) {
  // Bounds are checked against kParameterFileKindCount, so -1 or 6 give null.
  if (index < 0 || index >= kParameterFileKindCount) return nullptr;
  return &kKinds[static_cast<size_t>(index)];
}

bool ParseDevelopment(const std::string& development, int kind, std::vector<DevelopmentGroup>& groups) {
  const bool dipole = kind == kKindDipoleMoment;
  const bool potential = kind == kKindPotentialSurface;
  const size_t separators = dipole ? 2 : 1;
  const std::vector<std::string> texts = textscan::Split(development, '|');
  std::vector<DevelopmentGroup> parsed;
  for (size_t g = 0; g < texts.size(); ++g) {
    const bool last = g + 1 == texts.size();
    const std::vector<std::string> fields = textscan::Split(texts[g], ',');
    // Only the last group of a potential surface may hold a single field; for example "2,4|3"
    // parses to polyad 2 order 4, then polyad 3 order 0.
    const bool orderOmitted = potential && last && fields.size() == 1;
    if (fields.size() != separators + 1 && !orderOmitted) return false;
    std::vector<int> numbers;
    for (const std::string& field : fields) {
      int value = 0;
      if (!textscan::ParseWholeInt(field, value)) return false;
      numbers.push_back(value);
    }
    DevelopmentGroup group;
    // Every group that gets here has one, two or three numbers, so numbers[0] exists.
    group.polyad = numbers[0];
    if (dipole) group.upperPolyad = numbers[1];
    // The order is the last number: the third of a dipole group such as "0,1,3", the second
    // otherwise.
    group.order = orderOmitted ? 0 : numbers.back();
    if (group.polyad < 0 || (dipole && group.upperPolyad < 0) || group.order < -1) return false;
    parsed.push_back(group);
  }
  // The caller's vector is replaced only on success; any false return leaves it as it was.
  groups = std::move(parsed);
  return true;
}

CBuildParametersFile::CBuildParametersFile() {
  ReadPair(GetBuildParametersSetting(kBuildSettingDefault), m_nFreedom, m_dValue);
  m_strModelFile = GetBuildParametersSetting(kBuildSettingModelFile);
  ReadPair(GetBuildParametersSetting(kBuildSettingUseDefault), m_nType, m_bUseDefault);
  // An out-of-range remembered kind leaves the development empty.
  if (const ParameterFileKind* kind = FindParameterFileKind(m_nType))
    m_strDevelopment = GetBuildParametersSetting(kind->settingIndex);
}

void CBuildParametersFile::OnBrowseModel(const PathChooser& chooseModel) {
  if (!chooseModel) return;
  const std::string path = chooseModel();
  // A cancelled chooser returns "", which keeps the previous path.
  if (!path.empty()) m_strModelFile = path;
}

bool CBuildParametersFile::OnOK(const PathChooser& chooseModel, const PathChooser& chooseOutput) {
  if (m_nFreedom < 0 || m_nFreedom > kMaxBuilderFreedom) {
    ShowText(kFreedomRangeMessage, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // An empty model path asks once; the second check stops when the chooser is absent or cancelled.
  if (m_strModelFile.empty()) OnBrowseModel(chooseModel);
  if (m_strModelFile.empty()) return false;
  const ParameterFileKind* kind = FindParameterFileKind(m_nType);
  if (kind == nullptr) return false;

  // The entries are written back before the output is chosen, so they stay remembered even when a
  // later step stops.
  WriteBuildParametersSetting(kind->settingIndex, m_strDevelopment);
  WriteBuildParametersSetting(kBuildSettingModelFile, m_strModelFile);
  // These formats match the ReadPair calls of the constructor, so the next dialog reads them back.
  WriteBuildParametersSetting(kBuildSettingUseDefault, FormatString("%d %d", m_nType, m_bUseDefault));
  WriteBuildParametersSetting(kBuildSettingDefault, FormatString("%d %lf", m_nFreedom, m_dValue));

  // A missing output chooser is treated like a cancelled one.
  const std::string output = chooseOutput ? chooseOutput() : std::string();
  if (output.empty()) return false;

  ModelFileLine model;
  if (!ReadModelFile(m_strModelFile, model)) return false;

  OwnedGroupTable group;
  CVibrationalPattern pattern;
  std::vector<std::int32_t> weights;
  if (!SetUpVibrationalPattern(group.table, pattern, weights, model.minWavenumber, model.maxWavenumber,
                               model.separation, model.group, model.wavenumbers, model.irreps, model.weights))
    return false;
  // Made current only after SetUpVibrationalPattern has filled the table. Declared after `group`,
  // it is destroyed first, so the previous table is current again before this one is freed.
  const CurrentGroupScope current(group.table);

  const bool potential = kind->setType == kPotential;
  // Potential surfaces enumerate quanta vectors; every other kind enumerates states.
  if (!(potential ? pattern.EnumerateQuantaVectors() : pattern.EnumerateStates())) return false;

  std::vector<DevelopmentGroup> groups;
  // The development is parsed by kind index (m_nType), not by set type.
  if (!ParseDevelopment(m_strDevelopment, m_nType, groups)) return StopMessage(IDS_WRONG_FILE_FORMAT, "Development");

  COperatorSet set;
  for (size_t g = 0; g < groups.size(); ++g) {
    const DevelopmentGroup& d = groups[g];
    // Only the first group is given the kind's set type and later groups pass 0; every group is
    // given the same `set`.
    if (!BuildOperatorSet(-1, g == 0 ? kind->setType : 0, pattern, d.polyad, d.upperPolyad, set, d.order, 1))
      return false;
  }
  // stable_sort keeps build order among operators that compare equal; hyperfine sets keep their
  // build order entirely.
  if (kind->setType != kHyperfine)
    std::stable_sort(set.pTensors.begin(), set.pTensors.end(), [](const TensorOperator& a, const TensorOperator& b) {
      return CompareOperatorsForParameterFile(a, b) < 0;
    });
  // With a single vibrational mode every operator's tree number is raised by one.
  if (set.NumberVibrMods == 1)
    for (TensorOperator& op : set.pTensors) ++op.tree;

  FormatPolyadStructureLabel(set, kind->keyword, group.table, m_strDevelopment, pattern);
  // A negative tensor count clamps to 0, giving empty flag and value arrays.
  const size_t count = static_cast<size_t>(std::max(set.nTensors, 0));
  // Without defaults every freedom flag and value is 0.
  set.pFreedom.assign(count, m_bUseDefault ? m_nFreedom : 0);
  set.pValues.assign(count, m_bUseDefault ? m_dValue : 0.0);
  set.path = output;
  const std::string text = FormatParameterFile(set, kDefaultOperatorFieldLength);
  if (!WriteFileAtomically(output, text)) return StopMessage(IDS_CANT_OPEN_FILE, output);
  return true;
}
