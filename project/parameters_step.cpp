// The parameters step: the symmetry-allowed operators of the polyads'
// Hamiltonian and of every transition's dipole moment, written as
// parameter files with zero values for the user to fill in.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "operators/operator_orderings.h"
#include "operators/operator_set_builder.h"
#include "operators/parameter_file.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/calculation_steps.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"

namespace {

// One polyad of a structure label: its number and the order of its
// Hamiltonian expansion.
struct LabelPair {
  int polyad = 0;
  int order = 0;
};

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void SortForParameterFile(COperatorSet& set) {
  std::stable_sort(set.pTensors.begin(), set.pTensors.end(), [](const TensorOperator& a, const TensorOperator& b) {
    return CompareOperatorsForParameterFile(a, b) < 0;
  });
  if (set.NumberVibrMods == 1)
    for (TensorOperator& op : set.pTensors) ++op.tree;
}

// Question 62033, asked once a run before the first existing parameter
// file is overwritten. Only "No" (do not cancel) lets the run go on.
class OverwriteQuestion {
 public:
  bool Allows(const std::string& path) {
    if (answered_ || !FileExists(path)) return true;
    answered_ = true;
    return ShowMessage(nullptr, MB_YESNOCANCEL | MB_ICONEXCLAMATION, IDS_INIT_PARAMETERS_ZERO) == IDNO;
  }

 private:
  bool answered_ = false;
};

// Writes a built set as a parameter file with zero values and reads it back
// with its values into `readBack`. False after a message.
bool WriteAndReadBack(COperatorSet& set, const char* keyword, const std::string& label, const CPELKDoc& doc,
                      const std::string& path, COperatorSet& readBack) {
  FormatPolyadStructureLabel(set, keyword, *g_pCurrentGroup, label, doc.m_pattern);
  const std::string text = FormatParameterFile(set, doc.m_nOperatorFieldLength);
  FreeOperatorSet(set);
  if (!WriteFileAtomically(path, text)) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
    return false;
  }
  readBack = COperatorSet{};
  readBack.withValues = 1;
  return ReadParameterFile(readBack, path) != 0;
}

std::string FormatLabel(const std::vector<LabelPair>& pairs) {
  std::string label;
  for (const LabelPair& pair : pairs) {
    if (!label.empty()) label += '|';
    label += FormatString("%d,%d", pair.polyad, pair.order);
  }
  return label;
}

}  // namespace

int CPELKDoc::BuildParameters(int force) {
  std::string projectPath;
  if (!PrepareStep(*this, kCheckHasPolyads | kCheckOpened | kCheckProjectPath, projectPath)) return 0;
  if (CheckGroupTables(1) != 1) return 0;
  if (!PrepareStep(*this, kCheckPattern | kCheckGroupTable, projectPath)) return 0;
  const StepWaitCursor wait(Ui());
  if (!PrepareStep(*this, kCheckEnumerateStates, projectPath)) return 0;

  OverwriteQuestion overwrite;
  std::vector<LabelPair> structure;
  for (std::size_t i = 0; i < m_polyads.size(); ++i) {
    CPolyad& polyad = *m_polyads[i];
    if (!TakenByStep(polyad.m_nStatus, kStatusParameters, force)) continue;
    const int number = static_cast<int>(i);
    structure.push_back({number, polyad.m_nOrder});
    std::string path;
    if (!CheckProjectDirectory(projectPath, polyad.m_strParFile, 0, path)) return 0;
    if (i + 1 != m_polyads.size()) continue;

    // With the add-lower flag the last polyad's file gathers the operators
    // of every polyad taken, in list order.
    const bool gather = polyad.m_bAddToUpper != 0 && std::all_of(structure.begin(), structure.end(),
                                                                 [](const LabelPair& p) { return p.order >= -1; });
    const std::vector<LabelPair> built = gather ? structure : std::vector<LabelPair>{{number, polyad.m_nOrder}};
    COperatorSet set;
    for (std::size_t k = 0; k < built.size(); ++k)
      if (!BuildOperatorSet(m_nMaxRotDegree, k == 0 ? kHamiltonian : 0, m_pattern, built[k].polyad, -1, set,
                            built[k].order, 0))
        return 0;
    SortForParameterFile(set);
    ComparisonPair pair(set);
    std::stable_sort(set.pTensors.begin(), set.pTensors.end(),
                     [&pair](const TensorOperator& a, const TensorOperator& b) {
                       return pair.CompareOperatorsByOrderTrees(a, b) < 0;
                     });
    if (pair.Corrupted()) return 0;

    if (!overwrite.Allows(path)) return 0;
    COperatorSet written;
    if (!WriteAndReadBack(set, OperatorSetKeyword(kHamiltonian, 0), FormatLabel(built), *this, path, written)) return 0;
    std::int64_t time = 0;
    const bool stamped = FileModificationTime(path, time);
    if (stamped) {
      m_hamiltonianSet = std::move(written);
      m_bHamiltonianSetValid = 1;
    }
    for (auto& each : m_polyads) {
      if (stamped && each->m_tPar != time) {
        each->m_tPar = time;
        SetModifiedFlag();
      }
      SetStepStatus(*this, each->m_nStatus, stamped ? kStatusParameters : kStatusNothing);
    }
  }

  for (auto& t : m_transitions) {
    CTransition& transition = *t;
    if (!TakenByStep(transition.m_nStatus, kStatusParameters, force)) continue;
    std::string path;
    if (!CheckProjectDirectory(projectPath, transition.m_strParFile, 0, path)) return 0;
    if (!overwrite.Allows(path)) return 0;

    // The dipole moment of the transition, and that of every ground-state
    // transition below it that spans no more polyads.
    const int span = transition.m_nUpper - transition.m_nLower;
    std::string label = FormatString("%d,%d,%d", transition.m_nLower, transition.m_nUpper, transition.m_nDipoleOrder);
    COperatorSet set;
    if (!BuildOperatorSet(m_nMaxRotDegree, kTransitionIR, m_pattern, transition.m_nLower, transition.m_nUpper, set,
                          transition.m_nDipoleOrder, 0))
      return 0;
    for (const auto& x : m_transitions) {
      if (x->m_nLower != 0 || x->m_nUpper >= transition.m_nUpper || x->m_nUpper - x->m_nLower > span) continue;
      label += FormatString("|%d,%d,%d", 0, x->m_nUpper, x->m_nDipoleOrder);
      if (!BuildOperatorSet(m_nMaxRotDegree, 0, m_pattern, 0, x->m_nUpper, set, x->m_nDipoleOrder, 0)) return 0;
    }
    SortForParameterFile(set);

    COperatorSet written;
    if (!WriteAndReadBack(set, OperatorSetKeyword(kTransitionIR, 0), label, *this, path, written)) return 0;
    std::int64_t time = 0;
    if (FileModificationTime(path, time)) {
      if (transition.m_tPar != time) {
        transition.m_tPar = time;
        SetModifiedFlag();
      }
      transition.m_dipoleSet = std::move(written);
      transition.m_bDipoleSetValid = 1;
      SetStepStatus(*this, transition.m_nStatus, kStatusParameters);
    } else {
      SetStepStatus(*this, transition.m_nStatus, kStatusNothing);
    }
  }

  return OnSaveDocument(projectPath) ? 1 : 0;
}
