/*
 * Holds the Position Fit dialog's values and runs the fit from them, together with the lifetime,
 * report and file helpers of PositionFitRun. CPositFit::OnInitDialog copies the document's stored
 * position-fit settings into the dialog fields. WriteToFile checks the report path, takes the
 * locks and stores the settings in the profile and document. It then builds a PositionFitRun and
 * drives it through OpenReport, Prepare, EnoughObservations, RunTask and CommitReport in that
 * order, copying the run's state into m_outcome at each exit. The destructor and Release undo what
 * the run set on the document's polyads and on the global observed data, and discard a report that
 * was not committed.
 */
#include "fit/position_fit.h"

#include "fit/fit_run_support.h"
#include "fit/line_flags.h"
#include "fit/position_fit_run.h"
#include "fit/position_residuals.h"
#include "fit/regression_binding.h"
#include "levels/observed_data.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/project_lock.h"
#include "platform/version.h"
#include "project/output_guard.h"
#include "project/pelk_doc.h"
#include "project/project_folder_locks.h"

namespace {

// The profile section into which StoreSettings writes each dialog value under its own key.
constexpr const char* kProfileSection = "POSITION FIT";

}  // namespace

// ---- CPositFit ----------------------------------------------------------------

const std::vector<std::string>& CPositFit::TaskItems() {
  // Built once, on the first call, and shared; the returned reference stays valid for the rest of
  // the program.
  static const std::vector<std::string> items = {"Statistical Estimates", "Simple Fit", "Advanced Fit (Del)",
                                                 "Advanced Fit (Add)", "Advanced Fit (Scan)"};
  return items;
}

const std::vector<std::string>& CPositFit::DataTypeItems() {
  static const std::vector<std::string> items = {"Transitions", "Energy Levels", "All Sources"};
  return items;
}

CPositFit::CPositFit(CPELKDoc* document, FitHost host) : FitDialog(document, std::move(host), 1.0) {}

// One entry per document polyad, with All Polyads last, so that entry's index equals the polyad
// count, the value m_nPolyad holds for all polyads.
std::vector<std::string> CPositFit::PolyadItems() const {
  std::vector<std::string> items;
  if (m_pDocument != nullptr)
    for (const auto& polyad : m_pDocument->m_polyads) items.push_back(PolyadListEntry(*polyad));
  items.push_back("All Polyads");
  return items;
}

int CPositFit::OnInitDialog() {
  // Without a document the fields keep their defaults, and the result is still 1.
  if (m_pDocument == nullptr) return 1;
  const CPELKDoc& doc = *m_pDocument;
  const int polyads = static_cast<int>(doc.m_polyads.size());
  m_strPathName = doc.m_strPosReportFile;
  m_nTask = doc.m_nPosTask;
  m_nPolyad = doc.m_nPosPolyads;
  m_nDataType = doc.m_nPosDataType;
  m_nJMax = doc.m_nPosJMax;
  m_dObsCalcFilter = doc.m_dPosObsCalcFilter;
  m_strAdditionalLabels = doc.m_strPosSelectionKey;
  m_dSeparationTolerance = doc.m_dPosSeparationTolerance;
  m_dConvergence = doc.m_dPosConvergence;
  m_nMaxIterations = doc.m_nPosMaxIterations;
  m_bDetails = doc.m_bPosDetails;
  m_bAssignmentJumps = doc.m_bPosAssignmentJumps;
  if (m_nPolyad < 0 || m_nPolyad > polyads) m_nPolyad = polyads;
  if (m_nTask < 0) m_nTask = 0;
  if (m_nDataType < 0) m_nDataType = 0;
  m_nMaxIterations = MaxIterationsOf(m_nMaxIterations);
  return 1;
}

void CPositFit::StoreSettings(const std::string& reportPath) {
  if (m_pDocument == nullptr) return;
  CPELKDoc& doc = *m_pDocument;
  Profile& profile = AppProfile();
  // The profile receives the path exactly as the caller passed it; m_strPathName is updated only
  // later, in WriteToFile, once the path is settled.
  profile.WriteString(kProfileSection, "OUTPUT", reportPath);
  profile.WriteString(kProfileSection, "JMAX", FormatString("%d", m_nJMax));
  profile.WriteString(kProfileSection, "POLYAD", FormatString("%d", m_nPolyad));
  profile.WriteString(kProfileSection, "TASK", FormatString("%d", m_nTask));
  profile.WriteString(kProfileSection, "OBS_CALC", FormatString("%lf", m_dObsCalcFilter));
  profile.WriteString(kProfileSection, "ADDITIONAL LABELS", m_strAdditionalLabels);
  profile.WriteString(kProfileSection, "NEAREST_LEVEL", FormatString("%lf", m_dSeparationTolerance));
  profile.WriteString(kProfileSection, "SOURCE", FormatString("%d", m_nDataType));
  profile.WriteString(kProfileSection, "PRINT_MORE", FormatString("%d", m_bDetails));
  profile.WriteString(kProfileSection, "IDENTIFICATION_JUMP", FormatString("%d", m_bAssignmentJumps));
  profile.WriteString(kProfileSection, "CONVERGENCE", FormatString("%le", m_dConvergence));
  // The profile receives the raw iteration count, and only the value then copied into the document
  // is corrected by MaxIterationsOf.
  profile.WriteString(kProfileSection, "MAX_ITERATION", FormatString("%d", m_nMaxIterations));
  m_nMaxIterations = MaxIterationsOf(m_nMaxIterations);

  // This comparison runs before any document field changes. The report path field is not assigned
  // here; WriteToFile passes it to SettleFitReportPath.
  if (doc.m_strPosReportFile != reportPath) doc.SetModifiedFlag();
  doc.m_nPosTask = m_nTask;
  doc.m_nPosPolyads = m_nPolyad;
  doc.m_nPosDataType = m_nDataType;
  doc.m_nPosJMax = m_nJMax;
  doc.m_dPosObsCalcFilter = m_dObsCalcFilter;
  doc.m_strPosSelectionKey = m_strAdditionalLabels;
  doc.m_dPosSeparationTolerance = m_dSeparationTolerance;
  doc.m_dPosConvergence = m_dConvergence;
  doc.m_nPosMaxIterations = m_nMaxIterations;
  doc.m_bPosDetails = m_bDetails;
  doc.m_bPosAssignmentJumps = m_bAssignmentJumps;
}

int CPositFit::WriteToFile(const std::string& reportPath) {
  if (m_pDocument == nullptr) return 0;
  CPELKDoc& doc = *m_pDocument;
  std::string checked = reportPath;
  // The project is the fit's from before its settings are stored (for a
  // project saved only now, from then on).
  ProjectLock lock;
  // A refused report path stops the fit before any lock is taken or any setting is stored, and the
  // member keeps the refusal visible after the return.
  m_bReportRefused = !OutputAllowed(doc, reportPath);
  if (m_bReportRefused) return 0;
  // A command-line run skips the project lock, the stored settings and the path settling, and fits
  // with the path as given.
  if (!m_bCommandLine) {
    if (!LockProjectOrSay(lock, doc.m_bOpened ? doc.m_strProjectPath : std::string(), "Fit > Positions")) return 0;
    StoreSettings(reportPath);
    // checked may be rewritten here, and from this point on the run uses checked rather than
    // reportPath.
    if (!SettleFitReportPath(doc, reportPath, doc.m_strPosReportFile, checked, m_bReportRefused)) return 0;
  }
  // Folders are locked in both modes. lock lives until WriteToFile returns, so it covers the whole
  // run.
  if (!LockProjectFoldersOrSay(lock, doc, "Fit > Positions", true)) return 0;
  m_strPathName = checked;

  // The run gets its own copy of the settings and does not read the dialog's members afterwards.
  PositionFitState settings;
  settings.task = m_nTask;
  settings.polyadIndex = m_nPolyad;
  settings.dataType = m_nDataType;
  settings.jMax = m_nJMax;
  settings.obsCalcFilter = m_dObsCalcFilter;
  settings.additionalLabels = m_strAdditionalLabels;
  settings.separationTolerance = m_dSeparationTolerance;
  settings.convergence = m_dConvergence;
  settings.maxIterations = m_nMaxIterations;
  settings.details = m_bDetails;
  settings.assignmentJumps = m_bAssignmentJumps;

  // Reset so that no value from an earlier call survives into this one.
  m_outcome = FitOutcome{};
  PositionFitRun run(doc, m_host, std::move(settings));
  // keepOutcome copies the run's state into m_outcome and passes result through, so each early
  // return still records how far the run got. It captures run by reference, so it must be called
  // before run is destroyed at the end of this function.
  auto keepOutcome = [&](int result) {
    const PositionFitState& s = run.State();
    m_outcome.completed = result != 0;
    m_outcome.interrupted = run.Interrupted();
    m_outcome.regressions = s.regressions;
    m_outcome.passes = s.passes;
    m_outcome.errorCode = s.lastErrorCode;
    m_outcome.projectPath = s.projectPath;
    m_outcome.endText = run.InterruptedText();
    m_outcome.result = run.Result();
    m_outcome.notFinite = run.NotFinite();
    m_outcome.notConverged = run.NotConverged();
    m_outcome.converged = run.Converged();
    m_outcome.ending = run.Ending();
    m_outcome.undetermined = run.Undetermined();
    m_outcome.zeroStart = run.ZeroStart();
    m_outcome.resultRun = run.ResultRun();
    m_outcome.series = run.Series();
    m_outcome.closingText = run.ClosingText();
    m_outcome.conditional = run.Conditional();
    m_outcome.heldOutside = run.HeldOutsideText();
    m_outcome.census = run.CensusText();
    m_outcome.deletions = run.DeletionsText();
    m_outcome.raisedWeights = run.RaisedWeights();
    m_outcome.weightedLines = run.WeightedLines();
    m_outcome.passedOver = run.PassedOver();
    m_outcome.passedOverLevels = run.PassedOverLevels();
    return result;
  };
  // The report opens before Prepare so that the preparation steps can write their lines into it.
  if (!run.OpenReport(checked)) return keepOutcome(0);
  m_outcome.reportPath = checked;
  if (!run.Prepare()) return keepOutcome(0);
  if (!run.EnoughObservations()) return keepOutcome(0);
  // On 0 the report is not committed, and the run's destructor discards it.
  if (!keepOutcome(run.RunTask())) return 0;
  // completed becomes false even though RunTask succeeded; reportNotWritten, set after
  // keepOutcome, records why.
  if (!run.CommitReport()) {
    keepOutcome(0);
    m_outcome.reportNotWritten = true;
    return 0;
  }
  // The dialog is closed before the end summary is shown.
  if (m_host.endDialog) m_host.endDialog();
  ShowFitEnd(m_outcome);
  return 1;
}

// ---- PositionFitRun: lifetime, report and files ---------------------------------

PositionFitRun::PositionFitRun(CPELKDoc& document, const FitHost& host, PositionFitState settings)
    : m_document(document), m_host(host), m_state(std::move(settings)) {
  // The run keeps pointers into the document and into the global g_ObservedData, and both must
  // outlive it.
  m_state.polyads = &document.m_polyads;
  m_state.operatorFieldLength = document.m_nOperatorFieldLength;
  m_state.diagProgram = document.m_nDiagProgram;
  m_state.data = &g_ObservedData;
}

PositionFitRun::~PositionFitRun() {
  // A run that ended before its final report.
  EndEarlierFitStatistics(m_strStatistPath, m_bWroteStatistics, m_bRemovedStatistics);
  // Release runs while the report stream may still be open; it touches only the polyad readers and
  // the observed data.
  Release();
  m_state.report = nullptr;
  m_reportFile.Discard();  // the previous report stays unless committed
}

// Closes each polyad's working eigenvector reader. For fitted polyads it also closes the
// matrix-element and eigenvector readers and empties their parameter map. The observed data is
// cleared only once Prepare has claimed it (m_bPrepared), so a run that failed earlier leaves that
// data alone.
void PositionFitRun::Release() {
  for (auto& polyad : m_document.m_polyads) {
    polyad->m_egnFitReader.FreeEigenVectorOperators();
    polyad->m_egnFitReader.CloseEigenVectorFile();
    if (polyad->m_bInFit) {
      polyad->m_pFitMatrElmIndex.clear();
      polyad->m_mteReader.m_parameters = COperatorSet();
      polyad->m_mteReader.CloseMatrElmFile();
      polyad->m_egnReader.CloseEigenVectorFile();
    }
  }
  if (m_bPrepared) {
    CObservedData& data = *m_state.data;
    data.RemoveAll();
    data.m_lines.clear();
    data.m_levels.Clear();
    data.m_nObservedLevelCount = 0;
    data.m_fitLevels.clear();
  }
  ClearPositionFitCache(m_state.cache);
  RemoveJumpReferences(m_state);
}

void PositionFitRun::Write(const std::string& text) { WriteReport(m_state.report, text); }

void PositionFitRun::FlushReport() {
  if (m_state.report != nullptr) std::fflush(m_state.report);
}

bool PositionFitRun::CommitReport() {
  // The stream pointer is dropped first, so no later report write can reach the committed file.
  m_state.report = nullptr;
  return CommitFitReport(m_reportFile);
}

int PositionFitRun::OpenReport(const std::string& path) {
  m_state.reportPath = path;
  m_state.report = OpenFitReport(m_reportFile, path);
  if (m_state.report == nullptr) return 0;
  const PositionFitState& s = m_state;
  // The header records each setting of the run, so a report can be matched to the settings that
  // produced it.
  Write(FormatString("Pelk %s position fit report. ", kPelkVersion));
  Write(FitReportDateTime());
  Write(FormatString("JMax=%d Task=%d Source=%d Polyad=%d AddLabels=%s\nDon't consider levels dEnergy < %lf cm-1\n",
                     s.jMax, s.task, s.dataType, s.polyadIndex, s.additionalLabels.c_str(), s.separationTolerance));
  Write(FormatString("PrintLevel=%d  IdentificationJump=%d\nOutput transitions(levels) Obs-Calc > %lf cm-1\n",
                     s.details, s.assignmentJumps, s.obsCalcFilter));
  Write(FormatString("Convergence=%g Number Fit Iterations=%d\n", s.convergence, s.maxIterations));
  return 1;
}

std::string PositionFitRun::Resolve(const std::string& path) const {
  return ResolveProjectFile(m_state.projectPath, path);
}

std::string PositionFitRun::SetFileName(int number) const {
  // The file sits in the project's directory, named XXXX, then the number, then .cur.par; number 7
  // gives XXXX7.cur.par.
  return DirectoryOf(m_state.projectPath) + "XXXX" + FormatString("%d.cur.par", number);
}

int PositionFitRun::WriteParameters(const std::string& name, std::string* written) {
  const std::string path = Resolve(name);
  // An empty resolved path writes nothing. Otherwise the parameter set records the path it was
  // written to, and the caller gets it through written when asked.
  if (path.empty()) return 0;
  m_state.parameters.path = path;
  if (written != nullptr) *written = path;
  return WriteParameterFile(m_state.parameters, m_state.operatorFieldLength);
}

void PositionFitRun::TakeTheta() {
  // Copies theta's first nparm values back into the parameter set at the operator positions listed
  // in fitParameterIndex.
  StoreFittedValues(m_state.parameters, m_state.fitParameterIndex, m_state.theta.data(), m_state.nparm);
}

bool PositionFitRun::Selected(const CPolyad& polyad) const {
  // A polyad index equal to the polyad count means All Polyads, which selects every polyad.
  return m_state.polyadIndex == static_cast<int>(m_state.polyads->size()) || polyad.m_nNumber == m_state.polyadIndex;
}

bool PositionFitRun::BelongsToSelection(const TensorOperator& op) const {
  // An operator belongs to the selection by its order(); with All Polyads every operator does.
  return m_state.polyadIndex == static_cast<int>(m_state.polyads->size()) || op.order() == m_state.polyadIndex;
}
