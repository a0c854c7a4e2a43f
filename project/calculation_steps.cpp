#include "project/calculation_steps.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "arith/app_globals.h"
#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "arith/table_file_io.h"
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
#include "platform/write_failure.h"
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

// Reads a parameter file with its freedom flags and values, and keeps its
// path; false after the reader's message.
bool ReadParameterValues(const std::string& path, COperatorSet& set) {
  set = COperatorSet{};
  set.withValues = 1;
  if (ReadParameterFile(set, path) == 0) return false;
  set.path = path;  // named when a value overflows
  return true;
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
// order, as the text of a basis-function file, and their count. False after
// the builder's message.
bool FormatBasisFunctions(const CPELKDoc& doc, int number, int jMax, std::string& text, std::size_t& count) {
  COperatorSet set;
  if (!BuildOperatorSet(doc.m_nMaxRotDegree, kFunction, doc.m_pattern, number, -1, set, jMax, 0)) return false;
  count = set.pTensors.size();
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

// Writes a whole text file; false after a message that gives the cause.
bool WriteTextFile(const std::string& path, const std::string& text) {
  if (WriteFileAtomically(path, text)) return true;
  ShowText(WriteFailureText("the file", path, errno), MB_OK | MB_ICONHAND);
  return false;
}

// A matrix-element build of the step: its files, and how it ended.
constexpr int kMatrElmJobNotRun = -1;
struct MatrElmJob {
  std::string step;  // the progress display's step
  std::string parPath, lowerFunPath, upperFunPath, mtePath;
  int kind = 0;
  std::int32_t* status = nullptr;
  std::int64_t* stamp = nullptr;
  double cost = 0.0;  // the product of the basis sizes, 0 when unknown
  int result = kMatrElmJobNotRun;
  std::vector<ScopedMessageCapture::Message> messages;  // held while the builds ran side by side
};

// The progress of the builds that run side by side: the calculation's own
// (null: none) for its interruption, or the end of the lanes after a
// failure; shown only for the builds of the calling thread.
class LaneProgress : public CalculationProgress {
 public:
  LaneProgress(CalculationProgress* progress, std::atomic<bool>& stop, bool shown)
      : progress_(progress), stop_(stop), shown_(shown && progress != nullptr) {}
  void ShowStep(const std::string& text) override {
    if (shown_) progress_->ShowStep(text);
  }
  void ShowFile(const std::string& path) override {
    if (shown_) progress_->ShowFile(path);
  }
  void ShowProgress(const std::string& text) override {
    if (shown_) progress_->ShowProgress(text);
  }
  int CheckInterrupt() override {
    return stop_.load() || (progress_ != nullptr && progress_->CheckInterrupt() != 0) ? 1 : 0;
  }

 private:
  CalculationProgress* progress_;
  std::atomic<bool>& stop_;
  bool shown_;
};

// Runs the builds on the shared tables, on two lanes that draw from one
// queue: the calling thread, which starts with the largest build and shows
// its step (on `display`) and progress (on `progress`), and a helper thread
// on half the threads. The messages of every build are held for the caller
// to show in the order of the jobs. The first build that fails ends the
// others at their next poll; those, and the builds the shared tables do not
// cover, are left for the caller to run on their own (result
// kMatrElmJobNotRun or kMatrElmNeedsOwnTables).
template <class Build>
void RunMatrElmJobsSideBySide(std::vector<MatrElmJob>& jobs, int threads, const SharedCoefficientTables& shared,
                              CalculationProgress& display, CalculationProgress* progress, Build& build) {
  // The largest build first, then the others in the order of the step.
  std::vector<std::size_t> order(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return jobs[a].cost > jobs[b].cost; });
  std::sort(order.begin() + 1, order.end());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  auto lane = [&](int laneThreads, bool shown) {
    LaneProgress laneProgress(progress, stop, shown);
    for (std::size_t n = next++; n < order.size() && !stop.load(); n = next++) {
      MatrElmJob& job = jobs[order[n]];
      if (shown) display.ShowStep(job.step);
      int result = kMatrElmJobNotRun;
      try {
        ScopedMessageCapture capture;
        result = build(job, laneThreads, &laneProgress, &shared);
        job.messages = capture.Take();
      } catch (const std::exception&) {
        stop = true;  // run again on its own, where it fails with its message
      }
      // A build that ended because another failed is run again on its own.
      if (result == 0 && stop.exchange(true)) result = kMatrElmJobNotRun;
      job.result = result;
    }
  };
  std::thread helper;
  try {
    helper = std::thread([&] { lane(std::max(1, threads / 2), false); });
  } catch (const std::system_error&) {
    // No second lane: the calling thread takes every build.
  }
  lane(threads, true);
  if (helper.joinable()) helper.join();
}

int g_threadsOverride = 0;
double g_sideBySideWork = 1e8;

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

double SetSideBySideWork(double work) { return std::exchange(g_sideBySideWork, work); }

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
  if (!doc.RecordFileStamp(writtenFile, stamp)) return SetStepStatus(doc, status, otherwise);
  SetStepStatus(doc, status, done);
}

int CPELKDoc::BuildMatrixElements(int force, CalculationProgress* progress) {
  std::string projectPath;
  if (!PrepareStep(*this, kCheckOpened | kCheckProjectPath | kCheckPattern | kCheckGroupTable, projectPath)) return 0;
  // A damaged coefficient table is reported with how to build it again.
  const ScopedCorruptedTableRemedy remedy(
      [this, &projectPath](const std::string& table) { return ProjectTablesRemedy(*this, projectPath, table); });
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

  const int threads = CalculationThreads(*this);

  // The files of every build, and the basis-function files they read.
  std::vector<MatrElmJob> jobs;
  std::vector<std::size_t> functionCounts(m_polyads.size(), 0);  // 0: not built here
  int largestJ = 0;
  for (std::size_t i = 0; i < m_polyads.size(); ++i) {
    CPolyad& polyad = *m_polyads[i];
    if (!TakenByStep(polyad.m_nStatus, kStatusMatrixElements, force)) continue;
    MatrElmJob job;
    job.step = "Matrix elements of polyad " + polyad.m_strName;
    job.kind = kHamiltonian;
    job.status = &polyad.m_nStatus;
    job.stamp = &polyad.m_tMte;
    if (!ProjectFile(projectPath, m_polyads[ParameterFilePolyad(m_polyads, i)]->m_strParFile, job.parPath) ||
        !ProjectFile(projectPath, polyad.m_strFunFile, job.lowerFunPath))
      return 0;
    job.upperFunPath = job.lowerFunPath;
    std::string functions;
    if (!FormatBasisFunctions(*this, static_cast<int>(i), polyad.m_nJMax, functions, functionCounts[i]) ||
        !WriteTextFile(job.lowerFunPath, functions))
      return 0;
    if (!ProjectFile(projectPath, polyad.m_strMteFile, job.mtePath)) return 0;
    job.cost = static_cast<double>(functionCounts[i]) * static_cast<double>(functionCounts[i]);
    largestJ = std::max(largestJ, polyad.m_nJMax);
    jobs.push_back(std::move(job));
  }
  for (auto& t : m_transitions) {
    CTransition& transition = *t;
    if (!TakenByStep(transition.m_nStatus, kStatusMatrixElements, force)) continue;
    const CPolyad* lower = TransitionPolyad(m_polyads, transition, false);
    const CPolyad* upper = TransitionPolyad(m_polyads, transition, true);
    if (lower == nullptr || upper == nullptr) return 0;
    MatrElmJob job;
    job.step = "Matrix elements of transition " + transition.m_strName;
    job.kind = kTransitionIR;
    job.status = &transition.m_nStatus;
    job.stamp = &transition.m_tMte;
    if (!ProjectFile(projectPath, transition.m_strParFile, job.parPath) ||
        !ProjectFile(projectPath, transition.m_strMteFile, job.mtePath) ||
        !ProjectFile(projectPath, lower->m_strFunFile, job.lowerFunPath) ||
        !ProjectFile(projectPath, upper->m_strFunFile, job.upperFunPath))
      return 0;
    job.cost = static_cast<double>(functionCounts[static_cast<std::size_t>(transition.m_nLower)]) *
               static_cast<double>(functionCounts[static_cast<std::size_t>(transition.m_nUpper)]);
    largestJ = std::max({largestJ, lower->m_nJMax, upper->m_nJMax});
    jobs.push_back(std::move(job));
  }

  auto build = [&](MatrElmJob& job, int jobThreads, CalculationProgress* jobProgress,
                   const SharedCoefficientTables* shared) {
    return BuildMatrElmFile(jobThreads, m_nJMinFunction, m_bUseBeta, job.parPath, job.lowerFunPath, job.upperFunPath,
                            job.kind, job.mtePath, jobProgress, shared);
  };
  // Large builds run side by side on tables loaded once. Exact mode, whose
  // tables are not shared, and small builds, for which the contention of two
  // lanes for memory costs more than their overlap gains, run in turn.
  double cost = 0.0;
  for (const MatrElmJob& job : jobs) cost += job.cost;
  if (threads > 1 && jobs.size() > 1 && !g_bRationalMode && cost >= g_sideBySideWork) {
    SharedCoefficientTables shared;
    bool loaded = false;
    {
      // A table that fails to load fails again, with its message, in the
      // build that then loads its own.
      const ScopedMessageCapture quiet;
      loaded = shared.Load(threads, largestJ) == 1;
    }
    if (loaded) RunMatrElmJobsSideBySide(jobs, threads, shared, display, progress, build);
  }

  for (MatrElmJob& job : jobs) {
    if (job.result == kMatrElmJobNotRun || job.result == kMatrElmNeedsOwnTables) {
      display.ShowStep(job.step);
      job.result = build(job, threads, progress, nullptr);
    } else {
      ShowMessages(job.messages);
    }
    if (job.result != 1) return 0;
    RecordStepResult(*this, *job.status, *job.stamp, job.mtePath, kStatusMatrixElements, kStatusParameters);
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
