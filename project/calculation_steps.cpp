#include "project/calculation_steps.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "arith/app_globals.h"
#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "calc/eigen_vector_builder.h"
#include "calc/eigen_vector_file.h"
#include "calc/matr_elm_builder.h"
#include "calc/matr_elm_file.h"
#include "calc/transition_moments.h"
#include "levels/observed_data.h"
#include "operators/operator_orderings.h"
#include "operators/operator_set_builder.h"
#include "operators/parameter_file.h"
#include "platform/archive.h"
#include "platform/calculation_progress.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"
#include "project/tables_check.h"

namespace {

constexpr int kErrorPolyadNotFound = 16;   // "Polyad %s not found in list of polyads\n"
constexpr int kErrorUnknownFileType = 32;  // "Unknown type of file '%s'"

// Frees the 6G table that the matrix-element builder leaves loaded.
struct SixGTableRelease {
  ~SixGTableRelease() { g_G6Table.Free(); }
};

// Closes a matrix-element file and drops its parameter set.
struct MatrElmFileScope {
  CMatrElmFile file;
  ~MatrElmFileScope() {
    FreeOperatorSet(file.m_parameters);
    file.CloseMatrElmFile();
  }
};

// Closes an eigenvector file and drops its operator sets.
struct EigenVectorFileScope {
  CEigenVectorFile file;
  ~EigenVectorFileScope() {
    file.FreeEigenVectorOperators();
    file.FreeEigenVectorBuffer();
    file.CloseEigenVectorFile();
  }
};

// Resolves a file of the project against its directory (question 62031);
// false when the user refused or the name is empty.
bool ProjectFile(const std::string& projectPath, const std::string& name, std::string& path) {
  return CheckProjectDirectory(projectPath, name, 0, path) != 0;
}

// Reads a parameter file with its freedom flags and values; false after
// the reader's message.
bool ReadParameterValues(const std::string& path, COperatorSet& set) {
  set = COperatorSet{};
  set.withValues = 1;
  return ReadParameterFile(set, path) != 0;
}

// Opens an eigenvector file and reads its basis functions, sorted by block
// as the transition-moment builder searches them.
bool OpenPolyadEigenVectors(const std::string& path, CEigenVectorFile& file) {
  file.m_strFileName = path;
  if (!file.OpenEigenVectorFile() || !file.LoadEigenVectorOperators()) return false;
  std::stable_sort(file.m_functions.pTensors.begin(), file.m_functions.pTensors.end(),
                   [](const TensorOperator& a, const TensorOperator& b) { return CompareBlockKeys(a, b) < 0; });
  return true;
}

// The basis functions of polyad `number` up to `jMax`, in parameter-file
// order, as the text of a basis-function file. False after the builder's
// message.
bool FormatBasisFunctions(const CPELKDoc& doc, int number, int jMax, std::string& text) {
  COperatorSet set;
  if (!BuildOperatorSet(doc.m_nMaxRotDegree, kFunction, doc.m_pattern, number, -1, set, jMax, 0)) return false;
  std::stable_sort(set.pTensors.begin(), set.pTensors.end(), [](const TensorOperator& a, const TensorOperator& b) {
    return CompareOperatorsForParameterFile(a, b) < 0;
  });
  if (set.NumberVibrMods == 1)
    for (TensorOperator& op : set.pTensors) ++op.tree;
  FormatPolyadStructureLabel(set, OperatorSetKeyword(kFunction, 0), *g_pCurrentGroup,
                             FormatString("%d,%d", number, jMax), doc.m_pattern);
  text = FormatParameterFile(set, doc.m_nOperatorFieldLength);
  return true;
}

// Writes a whole text file; false after 62008.
bool WriteTextFile(const std::string& path, const std::string& text) {
  if (WriteFileAtomically(path, text)) return true;
  ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
  return false;
}

int g_threadsOverride = 0;

// Whether the polyad at `position` of the list is there and its
// eigenvectors are not complete.
bool EigenVectorsIncomplete(const PolyadList& polyads, int position) {
  return position >= 0 && static_cast<std::size_t>(position) < polyads.size() &&
         polyads[static_cast<std::size_t>(position)]->m_nStatus < kStatusEigenvectors;
}

// The end of the eigenvector step: 1 when every polyad it took was
// completed; otherwise the statuses are saved, a message names the polyads
// and the calculation stops (0).
int ReportIncompleteEigenVectors(CPELKDoc& doc, const std::vector<std::string>& failed,
                                 const std::string& projectPath) {
  if (failed.empty()) return 1;
  std::string names;
  for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
  doc.OnSaveDocument(projectPath);
  const bool one = failed.size() == 1;
  ShowText(FormatString("Calculation stopped: the eigenvectors of %s %s are not complete; %s energy levels and the "
                        "transitions that involve %s were not calculated.",
                        one ? "polyad" : "polyads", names.c_str(), one ? "its" : "their", one ? "it" : "them"),
           MB_OK | MB_ICONHAND);
  return 0;
}

}  // namespace

void OverrideCalculationThreads(int threads) { g_threadsOverride = std::max(threads, 0); }

int CalculationThreads(const CPELKDoc& doc) {
  return g_threadsOverride > 0 ? g_threadsOverride : static_cast<int>(doc.m_nOmpKernels);
}

bool PrepareStep(CPELKDoc& doc, unsigned checks, std::string& projectPath) {
  projectPath = doc.m_bOpened ? doc.m_strProjectPath : std::string();
  if ((checks & kCheckHasPolyads) && doc.m_polyads.empty()) return false;
  if ((checks & kCheckOpened) && !doc.m_bOpened) return false;
  if ((checks & kCheckProjectPath) && projectPath.empty()) return false;
  if ((checks & kCheckPattern) && doc.m_pattern.m_bDefined != 1) {
    doc.MakeCurrent();
    doc.Ui().EditVibrationalPattern();
    if (doc.m_pattern.m_bDefined != 1) return false;
  }
  if (checks & kCheckGroupTable) {
    doc.MakeCurrent();
    if (doc.m_groupTable.Loaded <= 0) LoadGroupTable(doc.m_groupTable, g_TablesDir, doc.m_groupTable.Name);
    if (doc.m_groupTable.Loaded <= 0) return false;
  }
  if ((checks & kCheckEnumerateStates) && !doc.m_pattern.EnumerateStates()) return false;
  return true;
}

CPolyad* TransitionPolyad(const PolyadList& polyads, const CTransition& transition, bool upper) {
  const int position = upper ? transition.m_nUpper : transition.m_nLower;
  if (position < 0 || static_cast<std::size_t>(position) >= polyads.size()) {
    ReportError(kErrorPolyadNotFound, position);
    return nullptr;
  }
  return polyads[static_cast<std::size_t>(position)].get();
}

void SetStepStatus(CPELKDoc& doc, std::int32_t& status, int value) {
  if (status == value) return;
  status = value;
  doc.SetModifiedFlag();
}

void RecordStepResult(CPELKDoc& doc, std::int32_t& status, std::int64_t& stamp, const std::string& writtenFile,
                      int done, int otherwise) {
  std::int64_t time = 0;
  if (!FileModificationTime(writtenFile, time)) return SetStepStatus(doc, status, otherwise);
  if (stamp != time) {
    stamp = time;
    doc.SetModifiedFlag();
  }
  SetStepStatus(doc, status, done);
}

int CPELKDoc::BuildMatrixElements(int force, CalculationProgress* progress) {
  std::string projectPath;
  if (!PrepareStep(*this, kCheckOpened | kCheckProjectPath | kCheckPattern | kCheckGroupTable, projectPath)) return 0;
  // A group without rotational matrix elements stops here, before any file
  // is written or table loaded.
  if (!CheckRotationalMatrixElements(m_groupTable)) return 0;
  // Every coefficient table is checked when the step has work to do.
  const bool work =
      std::any_of(m_polyads.begin(), m_polyads.end(),
                  [&](const auto& p) { return TakenByStep(p->m_nStatus, kStatusMatrixElements, force); }) ||
      std::any_of(m_transitions.begin(), m_transitions.end(),
                  [&](const auto& t) { return TakenByStep(t->m_nStatus, kStatusMatrixElements, force); });
  if (CheckGroupTables(work ? 3 : 2) != 1) return 0;
  if (!PrepareStep(*this, kCheckEnumerateStates, projectPath)) return 0;
  const SixGTableRelease release;
  const CoefficientTableSession tables;
  CalculationProgress& display = progress != nullptr ? *progress : CurrentCalculationProgress();

  for (std::size_t i = 0; i < m_polyads.size(); ++i) {
    CPolyad& polyad = *m_polyads[i];
    if (!TakenByStep(polyad.m_nStatus, kStatusMatrixElements, force)) continue;
    display.ShowStep("Matrix elements of polyad " + polyad.m_strName);
    const int number = static_cast<int>(i);
    std::string parPath, funPath, mtePath;
    if (!ProjectFile(projectPath, m_polyads[ParameterFilePolyad(m_polyads, i)]->m_strParFile, parPath) ||
        !ProjectFile(projectPath, polyad.m_strFunFile, funPath))
      return 0;
    std::string functions;
    if (!FormatBasisFunctions(*this, number, polyad.m_nJMax, functions) || !WriteTextFile(funPath, functions)) return 0;
    if (!ProjectFile(projectPath, polyad.m_strMteFile, mtePath)) return 0;
    if (!BuildMatrElmFile(CalculationThreads(*this), m_nJMinFunction, m_bUseBeta, parPath, funPath, funPath,
                          kHamiltonian, mtePath, progress))
      return 0;
    RecordStepResult(*this, polyad.m_nStatus, polyad.m_tMte, mtePath, kStatusMatrixElements, kStatusParameters);
  }

  for (auto& t : m_transitions) {
    CTransition& transition = *t;
    if (!TakenByStep(transition.m_nStatus, kStatusMatrixElements, force)) continue;
    display.ShowStep("Matrix elements of transition " + transition.m_strName);
    const CPolyad* lower = TransitionPolyad(m_polyads, transition, false);
    const CPolyad* upper = TransitionPolyad(m_polyads, transition, true);
    if (lower == nullptr || upper == nullptr) return 0;
    std::string parPath, mtePath, lowerFunPath, upperFunPath;
    if (!ProjectFile(projectPath, transition.m_strParFile, parPath) ||
        !ProjectFile(projectPath, transition.m_strMteFile, mtePath) ||
        !ProjectFile(projectPath, lower->m_strFunFile, lowerFunPath) ||
        !ProjectFile(projectPath, upper->m_strFunFile, upperFunPath))
      return 0;
    if (!BuildMatrElmFile(CalculationThreads(*this), m_nJMinFunction, m_bUseBeta, parPath, lowerFunPath, upperFunPath,
                          kTransitionIR, mtePath, progress))
      return 0;
    RecordStepResult(*this, transition.m_nStatus, transition.m_tMte, mtePath, kStatusMatrixElements, kStatusParameters);
  }

  return OnSaveDocument(projectPath, "The calculation") ? 1 : 0;
}

int CPELKDoc::BuildEigenVectors(int force, int jLimit) {
  const StepWaitCursor wait(Ui());
  std::string projectPath;
  if (!PrepareStep(*this,
                   kCheckHasPolyads | kCheckOpened | kCheckProjectPath | kCheckPattern | kCheckGroupTable |
                       kCheckEnumerateStates,
                   projectPath))
    return 0;
  const EigenVectorBuildOptions options{m_nDiagProgram, projectPath, CalculationThreads(*this)};
  std::vector<std::string> failed;  // polyads whose eigenvectors were not completed
  CalculationProgress& progress = CurrentCalculationProgress();

  for (std::size_t i = 0; i < m_polyads.size(); ++i) {
    CPolyad& polyad = *m_polyads[i];
    if (!TakenByStep(polyad.m_nStatus, kStatusEigenvectors, force)) continue;
    if (progress.CheckInterrupt()) return 0;
    progress.ShowStep("Eigenvectors of polyad " + polyad.m_strName);
    std::string parPath, mtePath, egnPath;
    if (!ProjectFile(projectPath, m_polyads[ParameterFilePolyad(m_polyads, i)]->m_strParFile, parPath) ||
        !ProjectFile(projectPath, polyad.m_strMteFile, mtePath) ||
        !ProjectFile(projectPath, polyad.m_strEgnFile, egnPath))
      return 0;
    MatrElmFileScope matrElm;
    matrElm.file.m_strFileName = mtePath;
    if (!matrElm.file.OpenMatrElmFile() || !matrElm.file.LoadMatrElmParameters()) return 0;
    COperatorSet parameters;
    if (!ReadParameterValues(parPath, parameters)) return 0;
    if (parameters.type != kHamiltonian) {
      ReportError(kErrorUnknownFileType, parPath);
      return 0;
    }
    CEigenVectorFile egn;
    egn.m_strFileName = egnPath;
    progress.ShowFile(egnPath);
    const int result = BuildEigenVectorFile(options, egn, matrElm.file, parameters, static_cast<int>(i),
                                            m_nJMinFunction, std::min(polyad.m_nJMax, jLimit));
    egn.CloseEigenVectorFile();
    // The level list loaded from the earlier file is stale even when the new
    // file's time stamp (whole seconds) equals the time it was loaded at.
    g_ObservedData.m_bLoaded = 0;
    if (result == kEigenBuildComplete)
      RecordStepResult(*this, polyad.m_nStatus, polyad.m_tEgn, egnPath, kStatusEigenvectors, kStatusMatrixElements);
    else
      SetStepStatus(*this, polyad.m_nStatus, kStatusMatrixElements);
    if (progress.CheckInterrupt()) return 0;
    if (result != kEigenBuildComplete && m_nDiagProgram != kDiagOnDisk) failed.push_back(polyad.m_strName);
  }
  if (m_transitions.empty() || m_nDiagProgram == kDiagOnDisk)
    return ReportIncompleteEigenVectors(*this, failed, projectPath);

  const IntensityConditions conditions{m_dTemperature, m_dPartitionFunction, m_nNuclearWeights};
  for (auto& t : m_transitions) {
    CTransition& transition = *t;
    // The transition moments of a polyad whose eigenvectors are not complete
    // are not built (an older eigenvector file must not feed them), and a
    // transition built before does not stay complete.
    if (EigenVectorsIncomplete(m_polyads, transition.m_nLower) ||
        EigenVectorsIncomplete(m_polyads, transition.m_nUpper)) {
      if (transition.m_nStatus > kStatusMatrixElements)
        SetStepStatus(*this, transition.m_nStatus, kStatusMatrixElements);
      continue;
    }
    if (!TakenByStep(transition.m_nStatus, kStatusEigenvectors, force)) continue;
    if (progress.CheckInterrupt()) return 0;
    progress.ShowStep("Transition moments of " + transition.m_strName);
    progress.ShowProgress("");
    std::string parPath, mtePath, tirPath, lowerEgnPath, upperEgnPath;
    if (!ProjectFile(projectPath, transition.m_strParFile, parPath) ||
        !ProjectFile(projectPath, transition.m_strMteFile, mtePath) ||
        !ProjectFile(projectPath, transition.m_strTirFile, tirPath))
      return 0;
    const CPolyad* lower = TransitionPolyad(m_polyads, transition, false);
    const CPolyad* upper = TransitionPolyad(m_polyads, transition, true);
    if (lower == nullptr || upper == nullptr) return 0;
    if (!ProjectFile(projectPath, lower->m_strEgnFile, lowerEgnPath)) return 0;
    EigenVectorFileScope lowerEgn;
    if (!OpenPolyadEigenVectors(lowerEgnPath, lowerEgn.file)) return 0;
    if (!ProjectFile(projectPath, upper->m_strEgnFile, upperEgnPath)) return 0;
    EigenVectorFileScope upperEgn;
    if (!OpenPolyadEigenVectors(upperEgnPath, upperEgn.file)) return 0;

    MatrElmFileScope matrElm;
    matrElm.file.m_strFileName = mtePath;
    if (!matrElm.file.OpenMatrElmFile() || !matrElm.file.LoadMatrElmParameters()) return 0;
    COperatorSet parameters;
    if (!ReadParameterValues(parPath, parameters)) return 0;
    if ((parameters.type & 15) != kTransitionIR) {
      ReportError(kErrorUnknownFileType, parPath);
      return 0;
    }
    CEigenVectorFile tir;
    tir.m_strFileName = tirPath;
    if (!BuildTransitionMomentFile(tir, lowerEgn.file, upperEgn.file, matrElm.file, parameters, transition.m_nLower,
                                   transition.m_nUpper, m_nJMinFunction, upper->m_nJMax, lower->m_nJMax, nullptr,
                                   conditions, CalculationThreads(*this)))
      return 0;
    tir.CloseEigenVectorFile();
    g_ObservedData.m_bLoaded = 0;
    RecordStepResult(*this, transition.m_nStatus, transition.m_tTir, tirPath, kStatusEigenvectors,
                     kStatusMatrixElements);
  }
  return ReportIncompleteEigenVectors(*this, failed, projectPath);
}
