// The parameters step: the symmetry-allowed operators of the polyads'
// Hamiltonian and of every transition's dipole moment, written as
// parameter files with zero values for the user to fill in. A file that
// exists is kept beside it first, under a name the question gives.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "operators/copy_parameters.h"
#include "operators/operator_orderings.h"
#include "operators/operator_set_builder.h"
#include "operators/parameter_file.h"
#include "platform/archive.h"
#include "platform/backup_copy.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/replaced_target.h"
#include "platform/write_failure.h"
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

// Every polyad of the document with its order.
std::vector<LabelPair> EveryPolyad(const CPELKDoc& doc) {
  std::vector<LabelPair> structure;
  for (std::size_t i = 0; i < doc.m_polyads.size(); ++i)
    structure.push_back({static_cast<int>(i), doc.m_polyads[i]->m_nOrder});
  return structure;
}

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

std::string FormatLabel(const std::vector<LabelPair>& pairs) {
  std::string label;
  for (const LabelPair& pair : pairs) {
    if (!label.empty()) label += '|';
    label += FormatString("%d,%d", pair.polyad, pair.order);
  }
  return label;
}

// The Hamiltonian operators of the polyads of `structure`, in the order
// of the parameter file. With the add-lower flag on the top polyad the set
// gathers the operators of every polyad of the structure, in list order.
// False after a message.
bool BuildHamiltonianSet(const CPELKDoc& doc, const std::vector<LabelPair>& structure, COperatorSet& set) {
  const int number = static_cast<int>(doc.m_polyads.size()) - 1;
  const CPolyad& top = *doc.m_polyads.back();
  const bool gather = top.m_bAddToUpper != 0 &&
                      std::all_of(structure.begin(), structure.end(), [](const LabelPair& p) { return p.order >= -1; });
  const std::vector<LabelPair> built = gather ? structure : std::vector<LabelPair>{{number, top.m_nOrder}};
  for (std::size_t k = 0; k < built.size(); ++k)
    if (!BuildOperatorSet(doc.m_nMaxRotDegree, k == 0 ? kHamiltonian : 0, doc.m_pattern, built[k].polyad, -1, set,
                          built[k].order, 0))
      return false;
  SortForParameterFile(set);
  ComparisonPair pair(set);
  std::stable_sort(set.pTensors.begin(), set.pTensors.end(), [&pair](const TensorOperator& a, const TensorOperator& b) {
    return pair.CompareOperatorsByOrderTrees(a, b) < 0;
  });
  if (pair.Corrupted()) return false;
  FormatPolyadStructureLabel(set, OperatorSetKeyword(kHamiltonian, 0), *g_pCurrentGroup, FormatLabel(built),
                             doc.m_pattern);
  return true;
}

// The dipole-moment operators of `transition`, and those of every
// ground-state transition below it that spans no more polyads, in the order
// of the parameter file. False after a message.
bool BuildDipoleSet(const CPELKDoc& doc, const CTransition& transition, COperatorSet& set) {
  const int span = transition.m_nUpper - transition.m_nLower;
  std::string label = FormatString("%d,%d,%d", transition.m_nLower, transition.m_nUpper, transition.m_nDipoleOrder);
  if (!BuildOperatorSet(doc.m_nMaxRotDegree, kTransitionIR, doc.m_pattern, transition.m_nLower, transition.m_nUpper,
                        set, transition.m_nDipoleOrder, 0))
    return false;
  for (const auto& x : doc.m_transitions) {
    if (x->m_nLower != 0 || x->m_nUpper >= transition.m_nUpper || x->m_nUpper - x->m_nLower > span) continue;
    label += FormatString("|%d,%d,%d", 0, x->m_nUpper, x->m_nDipoleOrder);
    if (!BuildOperatorSet(doc.m_nMaxRotDegree, 0, doc.m_pattern, 0, x->m_nUpper, set, x->m_nDipoleOrder, 0))
      return false;
  }
  SortForParameterFile(set);
  FormatPolyadStructureLabel(set, OperatorSetKeyword(kTransitionIR, 0), *g_pCurrentGroup, label, doc.m_pattern);
  return true;
}

// Whether the parameter file at `path` holds the operators of `model` (its
// flags and values aside): the model set is compared as the Parameters
// step would write it and read it back. The file's set goes to `read`.
bool FileHoldsModel(const CPELKDoc& doc, const COperatorSet& model, const std::string& path, COperatorSet& read) {
  COperatorSet written;
  written.withValues = 1;
  read = COperatorSet{};
  read.withValues = 1;
  if (!ReadParameterText(written, FormatParameterFile(model, doc.m_nOperatorFieldLength), path) ||
      !ReadParameterFile(read, path))
    return false;
  const int difference = std::abs(CompareOperatorSets(read, written));
  return difference == 0 || difference == 2;
}

// Writes a set with its header as a parameter file and reads it back with
// its values into `readBack`. False after a message.
bool WriteAndReadBack(const COperatorSet& set, const CPELKDoc& doc, const std::string& path, COperatorSet& readBack) {
  const std::string text = FormatParameterFile(set, doc.m_nOperatorFieldLength);
  if (!WriteFileAtomically(path, text)) {
    ShowText(WriteFailureText("the parameter file", path, errno), MB_OK | MB_ICONHAND);
    return false;
  }
  readBack = COperatorSet{};
  readBack.withValues = 1;
  return ReadParameterFile(readBack, path) != 0;
}

// Whether the parameter file at `path` may be written anew: a FIFO, a
// device or a folder there (also at the end of a link) is neither copied
// nor replaced. False after a message, before any file is written.
bool ParameterFileReplaceable(const std::string& path) {
  if (ReplaceableTarget(path)) return true;
  ShowText(WriteFailureText("the parameter file", path, errno), MB_OK | MB_ICONHAND);
  return false;
}

// The parameter files of one run that exist already, each with the name of
// the copy kept of it before it is written again.
class KeptCopies {
 public:
  void Plan(const std::string& path) {
    if (!FileExists(path)) return;
    for (const auto& [file, copy] : copies_)
      if (file == path) return;
    copies_.emplace_back(path, UnusedBackupPath(path));
  }
  bool Empty() const { return copies_.empty(); }

  // "  /w/Dyad.par (kept as Dyad.par.bak)" one line each.
  std::string List() const {
    std::string list;
    for (const auto& [file, copy] : copies_)
      list += FormatString("  %s (kept as %s)\n", file.c_str(), FileNameOf(copy).c_str());
    return list;
  }

  // Question 62033, or in a console the notice of what happens. True when
  // the files may be re-initialised.
  bool Agreed() const {
    const std::string list = List();
    if (!QuestionsCanBeAsked()) {
      ShowText(FormatString("Parameter files initialised anew with zero values, each kept first:\n%s"
                            "To bring the values back, run Tools > Copy parameters (Expert User) in pelk with the "
                            "kept copy as source and the new file as destination, then put the file it writes in "
                            "place of the new one.",
                            list.c_str()),
               MB_OK | MB_ICONINFORMATION);
      return true;
    }
    // "Keep the files and stop" is Yes, the first button and the answer of
    // Escape; "Re-initialise" is No.
    return ShowQuestion(FormatString(MessageText(IDS_INIT_PARAMETERS_ZERO), list.c_str()),
                        MB_YESNO | MB_ICONEXCLAMATION, {"Keep the files and stop", "Re-initialise"}) == IDNO;
  }

  // Makes every copy before any file is written. False after a message.
  bool Make() const {
    for (const auto& [file, copy] : copies_) {
      if (KeepCopy(file, copy)) continue;
      const int cause = errno;
      ShowText(
          FormatString("No parameter file was initialised anew: a copy of '%s' could not be kept.\n", file.c_str()) +
              WriteFailureText("the copy", copy, cause),
          MB_OK | MB_ICONHAND);
      return false;
    }
    return true;
  }

 private:
  std::vector<std::pair<std::string, std::string>> copies_;
};

}  // namespace

int CPELKDoc::BuildParameters(int force) {
  std::string projectPath;
  if (!PrepareStep(*this, kCheckHasPolyads | kCheckOpened | kCheckProjectPath, projectPath)) return 0;
  if (CheckGroupTables(1) != 1) return 0;
  if (!PrepareStep(*this, kCheckPattern | kCheckGroupTable, projectPath)) return 0;
  const StepWaitCursor wait(Ui());
  if (!PrepareStep(*this, kCheckEnumerateStates, projectPath)) return 0;

  // What the run writes: the top polyad's file when the top polyad is
  // taken, and the file of every transition taken.
  KeptCopies kept;
  std::vector<LabelPair> structure;
  std::string hamiltonianPath;
  for (std::size_t i = 0; i < m_polyads.size(); ++i) {
    CPolyad& polyad = *m_polyads[i];
    if (!TakenByStep(polyad.m_nStatus, kStatusParameters, force)) continue;
    structure.push_back({static_cast<int>(i), polyad.m_nOrder});
    std::string path;
    if (!CheckProjectDirectory(projectPath, polyad.m_strParFile, 0, path)) return 0;
    if (i + 1 == m_polyads.size()) {
      if (!ParameterFileReplaceable(path)) return 0;
      hamiltonianPath = path;
      kept.Plan(path);
    }
  }
  std::vector<std::pair<CTransition*, std::string>> transitions;
  for (auto& t : m_transitions) {
    if (!TakenByStep(t->m_nStatus, kStatusParameters, force)) continue;
    std::string path;
    if (!CheckProjectDirectory(projectPath, t->m_strParFile, 0, path) || !ParameterFileReplaceable(path)) return 0;
    transitions.emplace_back(t.get(), path);
    kept.Plan(path);
  }
  if (!kept.Empty() && (!kept.Agreed() || !kept.Make())) return 0;

  if (!hamiltonianPath.empty()) {
    COperatorSet set;
    if (!BuildHamiltonianSet(*this, structure, set)) return 0;
    COperatorSet written;
    if (!WriteAndReadBack(set, *this, hamiltonianPath, written)) return 0;
    FreeOperatorSet(set);
    std::int64_t time = 0;
    const bool stamped = FileModificationTime(hamiltonianPath, time);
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

  for (auto& [transitionPointer, path] : transitions) {
    CTransition& transition = *transitionPointer;
    COperatorSet set;
    if (!BuildDipoleSet(*this, transition, set)) return 0;

    COperatorSet written;
    if (!WriteAndReadBack(set, *this, path, written)) return 0;
    FreeOperatorSet(set);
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
    // A file whose values were lost is not quietly replaced by zeros.
    if (!transition.m_strLostParameterFile.empty()) {
      ShowText(FormatString("The dipole-moment parameter file '%s' of transition %s was missing: it was made anew with "
                            "every value zero, and %s. Give them in '%s' (or put the old file in its place) and run "
                            "Calculus > Build again.",
                            path.c_str(), transition.m_strName.c_str(), ZeroDipoleValuesEffect().c_str(), path.c_str()),
               MB_OK | MB_ICONEXCLAMATION);
      transition.m_strLostParameterFile.clear();
    }
  }

  return OnSaveDocument(projectPath, "The calculation") ? 1 : 0;
}

bool CPELKDoc::ParameterFileFitsModel(const CTransition* transition, const std::string& path, COperatorSet& read) {
  // Quiet: a file or model that cannot be read does not fit.
  const ScopedMessageCapture quiet;
  std::string projectPath;
  if (m_polyads.empty() || m_pattern.m_bDefined != 1 ||
      !PrepareStep(*this, kCheckGroupTable | kCheckEnumerateStates, projectPath))
    return false;
  COperatorSet model;
  const bool built = transition != nullptr ? BuildDipoleSet(*this, *transition, model)
                                           : BuildHamiltonianSet(*this, EveryPolyad(*this), model);
  return built && FileHoldsModel(*this, model, path, read);
}

namespace {

// The parameter file a polyad has of its own: the name of its other files
// (its matrix-element file without ".mte") with ".par", else its name.
std::string OwnParameterFileName(const CPolyad& polyad) {
  const std::string& mte = polyad.m_strMteFile;
  constexpr std::string_view kMte = ".mte";
  if (mte.size() > kMte.size() && mte.compare(mte.size() - kMte.size(), kMte.size(), kMte) == 0)
    return mte.substr(0, mte.size() - kMte.size()) + ".par";
  return polyad.m_strName + ".par";
}

}  // namespace

std::string CPELKDoc::TakeOverParameterFile(const std::string& deletedName, const std::string& deletedParFile) {
  if (m_polyads.empty() || m_polyads.back()->m_strParFile != deletedParFile) return {};
  CPolyad& top = *m_polyads.back();
  const std::string own = OwnParameterFileName(top);
  for (auto& polyad : m_polyads)
    if (polyad->m_strParFile == deletedParFile) {
      polyad->m_strParFile = own;
      polyad->m_nStatus = kStatusNothing;
      SetModifiedFlag();
    }
  const std::string notMade = FormatString(
      "Polyad %s deleted. %s now takes its parameters from a file of its own, %s, which the next Build makes with "
      "zero values. The values of %s stay there: bring them over afterwards with Tools > Copy parameters (Expert "
      "User), source %s, destination %s.",
      deletedName.c_str(), top.m_strName.c_str(), own.c_str(), deletedParFile.c_str(), deletedParFile.c_str(),
      own.c_str());

  // The file is made at once, with the values of the deleted polyad's file
  // for the operators that remain.
  const std::string projectPath = CommandProjectPath();
  std::string deletedPath, ownPath;
  if (projectPath.empty() || !CheckProjectDirectory(projectPath, deletedParFile, 0, deletedPath) ||
      !CheckProjectDirectory(projectPath, own, 0, ownPath) || !FileExists(deletedPath))
    return notMade;
  std::string stepPath;
  if (CheckGroupTables(1) != 1 ||
      !PrepareStep(*this, kCheckPattern | kCheckGroupTable | kCheckEnumerateStates, stepPath))
    return notMade;
  const StepWaitCursor wait(Ui());
  COperatorSet source;
  source.withValues = 1;
  if (!ReadParameterFile(source, deletedPath)) return notMade;
  COperatorSet built;
  if (!BuildHamiltonianSet(*this, EveryPolyad(*this), built)) return notMade;
  std::string keptNote;
  if (FileExists(ownPath)) {
    const std::string copy = UnusedBackupPath(ownPath);
    if (!KeepCopy(ownPath, copy)) return notMade;
    keptNote = FormatString(" The %s that was there is kept as %s.", own.c_str(), FileNameOf(copy).c_str());
  }
  COperatorSet zeros, carried;
  if (!WriteAndReadBack(built, *this, ownPath, zeros)) return notMade;
  const int taken = CarryParameterValues(source, zeros);
  if (taken < 0 || !WriteAndReadBack(zeros, *this, ownPath, carried)) return notMade;
  std::int64_t time = 0;
  if (!FileModificationTime(ownPath, time)) return notMade;
  m_hamiltonianSet = std::move(carried);
  m_bHamiltonianSetValid = 1;
  for (auto& polyad : m_polyads) {
    polyad->m_tPar = time;
    SetStepStatus(*this, polyad->m_nStatus, kStatusParameters);
  }
  SetModifiedFlag();
  return FormatString(
      "Polyad %s deleted. %s now takes its parameters from a file of its own, %s, made with the flags and values of "
      "%s for the %d of its %d operators found there (%s itself stays as it was).%s",
      deletedName.c_str(), top.m_strName.c_str(), own.c_str(), deletedParFile.c_str(), taken, m_hamiltonianSet.nTensors,
      deletedParFile.c_str(), keptNote.c_str());
}
