// The tasks of a position fit: the regression runs of "Simple Fit" and
// "Advanced Fit (Add)", the parameter sets of "Advanced Fit (Del)" and
// "Advanced Fit (Scan)", and the final report with the copies of the
// observed-data files in which newly assignable lines are marked.
#include <algorithm>
#include <cmath>

#include "fit/assignment_jumps.h"
#include "fit/basis_statistics.h"
#include "fit/finite_start_residuals.h"
#include "fit/fit_report.h"
#include "fit/fit_run_support.h"
#include "fit/identification_order.h"
#include "fit/level_energies.h"
#include "fit/level_line_statistics.h"
#include "fit/line_flags.h"
#include "fit/numerical_library.h"
#include "fit/observed_copy.h"
#include "fit/parameter_errors.h"
#include "fit/position_fit.h"
#include "fit/position_fit_run.h"
#include "fit/position_residuals.h"
#include "fit/regression_binding.h"
#include "levels/level_label.h"
#include "operators/parameter_file.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/level_matching.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"
#include "project/same_pair_transitions.h"

namespace {

// Reported in the deletion loop of SetSteps when a parameter listed as fitted no longer has
// freedom code 2.
constexpr int kErrorStatisticFile = 36;  // "Wrong number parameters in Statistic file '%s'"

// Error factors of "Advanced Fit (Del)".
constexpr double kDeletionLadder[] = {1e-6, 1e-4, 0.001, 0.01, 0.02, 0.05, 0.07, 0.1, 0.15, 0.2, 0.3, 0.4,
                                      0.6,  0.8,  1,     1.5,  2,    2.5,  3,    3.5, 4,    4.5, 5};
// Must equal the entry count of kDeletionLadder (23), because SetSteps reads kDeletionLadder[L]
// for each L below it. The inner deletion loop moves L on only while S is below kDeletionSteps -
// 1, so L never passes 22.
constexpr int kDeletionSteps = 23;
// A scan takes 40 equal steps: at step k the scanned parameters sit k/40 of the way from their
// saved values to their third values, so step 40 reaches the third values.
constexpr int kScanSteps = 40;
// Number of (P, J, C) blocks PositionDerivatives keeps loaded at once before it replaces one.
constexpr int kCacheCapacity = 200;

// The position flag of a line of an observed-data file.
constexpr std::size_t kPositionFlagColumn = 19;

}  // namespace

// The statistics task only reports. Every other task marks the observed levels, prints the
// starting statistics, backs up the parameters and then fits. Returns 0 on any failure, and also
// after a Simple Fit that only followed chosen eigenvectors.
int PositionFitRun::RunTask() {
  PositionFitState& s = m_state;
  if (s.task == kPositionStatistics) return FinalReport();

  if (!MarkObservedFitLevels()) return 0;
  if (s.task == kPositionSimpleFit) {
    bool followed = false;
    if (!FollowChosenEigenVectors(followed)) return 0;
    if (followed) {  // only the jumps were reported: the report is whole
      CommitReport();
      return 0;
    }
  }
  if (!PrintStatistics()) return 0;
  // The capacity is set before any regression, because PositionDerivatives reads it for every new
  // block.
  s.cache.capacity = kCacheCapacity;
  ClearPositionFitCache(s.cache);
  // The backup is written before any run changes the parameters, so parametr.bak holds the
  // starting values that ClosingText names.
  Write("Copy in parametr.bak\n");
  if (!WriteParameters("parametr.bak")) return 0;
  m_work.Size(s.nparm);
  // With no fitted parameter, or fewer observations than parameters (say 3 observations for 5
  // parameters), no regression runs and only the report is written.
  if (s.nparm < 1 || s.ObservationCount() < s.nparm) return FinalReport();
  // An earlier fit's statistics stay until this run ends (FinalReport).
  m_strStatistPath = Resolve(kFitStatisticsFileName);
  if (m_strStatistPath.empty()) return 0;
  // Only Simple Fit and Advanced Fit (Add) write the statistics file, so only they first check
  // that the file may be replaced.
  const bool writesStatistics = s.task == kPositionSimpleFit || s.task == kPositionAdd;
  if (writesStatistics && !FitStatisticsReplaceable(m_strStatistPath)) return 0;
  // Del and Scan fit a sequence of parameter sets; Simple Fit and Add run MainRuns, which makes
  // one fit, or one fit per candidate.
  const int ran = s.task == kPositionDelete || s.task == kPositionScan ? SetLoop() : MainRuns();
  if (!ran) return 0;
  return FinalReport();
}

// The observed flag of each fit level record is taken while the lines are in SortIdentifications
// order. Afterwards the lines are re-sorted lower level first, and the records are ordered by
// label, with equal labels keeping their order. Always returns 1.
int PositionFitRun::MarkObservedFitLevels() {
  CObservedData& data = *m_state.data;
  SortIdentifications(data.m_lines);
  for (FitLevelRecord& record : data.m_fitLevels) record.observed = IsLevelObserved(data, record.label) ? 1 : 0;
  SortLines(data.m_lines, CompareIdentificationsLowerFirst);
  std::stable_sort(
      data.m_fitLevels.begin(), data.m_fitLevels.end(),
      [](const FitLevelRecord& a, const FitLevelRecord& b) { return CompareLevelLabels(a.label, b.label) < 0; });
  return 1;
}

// Returns 1 with followed false when the host offers no chooser or nothing is chosen. Otherwise it
// tracks the jumps of every fitted polyad whose number matches the chosen file, for J from 0 up to
// the smaller of the fit's and the polyad's maximum J.
int PositionFitRun::FollowChosenEigenVectors(bool& followed) {
  followed = false;
  if (!m_host.chooseEigenVectorFile) return 1;
  const std::string path = m_host.chooseEigenVectorFile();
  if (path.empty()) return 1;
  // followed is set before the file is opened, so a chosen file that can't be opened or holds no
  // operators still ends the task in RunTask.
  followed = true;
  CEigenVectorFile chosen;
  chosen.m_strFileName = path;
  if (!chosen.OpenEigenVectorFile()) return 0;
  if (!chosen.LoadEigenVectorOperators() || chosen.m_functions.pTensors.empty()) {
    chosen.CloseEigenVectorFile();
    return 0;
  }
  // The polyad compared is the one whose number equals the order of the file's first tensor; the
  // emptiness check above guarantees that tensor exists.
  const int polyadNumber = chosen.m_functions.pTensors.front().order();
  for (auto& polyad : *m_state.polyads)
    if (polyad->m_bInFit && polyad->m_nNumber == polyadNumber)
      TrackAssignmentJumps(m_state.report, polyad->m_egnFitReader, chosen, polyadNumber, 0,
                           std::min(m_state.jMax, polyad->m_nJMax), *m_state.data);
  chosen.FreeEigenVectorOperators();
  chosen.CloseEigenVectorFile();
  return 1;
}

// Prints, for each selected polyad, the statistics by vibrational basis. Each call gets its own
// fresh copy of the parameter set, and the weighted sum it returns is not used. Returns 0 at the
// first failure.
int PositionFitRun::PrintStatistics() {
  PositionFitState& s = m_state;
  for (auto& polyad : *s.polyads) {
    if (!Selected(*polyad)) continue;
    COperatorSet copy;
    CopyOperatorSet(copy, s.parameters);
    double sumWeighted = 0.0;
    if (!PrintStatisticsByVibrationalBasis(s.report, polyad->m_egnFitReader, copy, polyad->m_nNumber,
                                           kStatisticsPositions, s.nparm, s.data->m_levels, s.LevelCount(),
                                           s.levelIndex.data(), s.jMax, s.additionalLabels, sumWeighted))
      return 0;
  }
  return 1;
}

// Rebuilds the working eigenvector files of every fitted polyad for J from 0 up to the smaller of
// the fit's and the polyad's maximum J, without level data. Returns 0 at the first polyad that
// fails.
int PositionFitRun::RebuildFittedPolyads() {
  for (auto& polyad : *m_state.polyads) {
    if (!polyad->m_bInFit) continue;
    if (!RebuildWorkingEigenVectors(m_state, *polyad, 0, std::min(m_state.jMax, polyad->m_nJMax), nullptr)) return 0;
  }
  return 1;
}

// Runs one regression from the current theta. Returns false only after a failure with its message,
// or when the regression library is missing. It returns true when the run is interrupted or ends
// on non-finite values, so callers must check Stopped() afterwards. A normal ending stores rank,
// SSE, DFE, result and ending for the report.
bool PositionFitRun::Regress(bool withManager) {
  PositionFitState& s = m_state;
  // start keeps the parameters the regression begins from; the max with 0 leaves it empty for a
  // negative count.
  const std::vector<double> start(s.theta.begin(), s.theta.begin() + std::max(s.nparm, 0));
  PositionResidualFunction function(s);
  FiniteStartResiduals watched(function);
  const RegressionOptionVectors overrides = FitRegressionOverrides(s.maxIterations, s.convergence);
  NLIN_PARAMS single;
  // Inside a series (RunSeries) every run shares the series' params; a single fit uses a local
  // one.
  NLIN_PARAMS& params = m_pSeriesParams != nullptr ? *m_pSeriesParams : single;
  BindFitRegression(params, watched, s.nparm, s.theta.data(), s.R.data(), overrides, m_work);
  s.failed = false;
  s.failure.clear();
  // A standalone run gets its own progress. Inside a series the worker runs it, and a failed
  // checkpoint marks the run interrupted without regressing.
  if (m_pSeriesWorker == nullptr)
    RunRegressionWithProgress(params, m_host, s.reportPath, withManager, s.progress);
  else if (m_pSeriesWorker->CheckPoint())
    m_pSeriesWorker->RunRegression();
  else
    params.outcome = RegressionOutcome::kInterrupted;  // interrupted between two runs
  ++s.regressions;
  s.lastErrorCode = params.errorCode;
  // The cached blocks belong to this regression's eigenvectors, so they are dropped before the
  // next run.
  ClearPositionFitCache(s.cache);
  if (s.failed || params.outcome == RegressionOutcome::kFailed) return false;  // after the failure's message
  if (ReportMissingRegressionLibrary(params, s.report)) return false;
  // An interruption the watcher caused, by a non-finite residual at the start, is not treated as a
  // plain interruption: it goes on to the not-finite text below.
  if (params.outcome == RegressionOutcome::kInterrupted && !watched.Stopped()) {
    m_bInterrupted = true;
    return true;
  }
  FitStatistics result = RegressionResult(s.nparm, s.theta, s.fitParameterIndex, s.R, params.SSE, params.DFE);
  // The text comes from the watcher's record of the start, naming observations through
  // ObservationText, or else from the outcome and result of the run.
  const std::string notFinite =
      watched.Stopped()
          ? NotFiniteStartText(
                watched, "observations", [&](std::int32_t observation) { return ObservationText(observation); },
                s.fitParameterIndex)
          : NotFiniteInRun(params, result);
  if (!notFinite.empty()) {
    // No result: the parameters go back to where the regression started.
    std::copy(start.begin(), start.end(), s.theta.begin());
    m_bNotFinite = true;
    m_strNotFinite = notFinite;
    return true;
  }
  m_nRank = params.IRANK;
  m_dDFE = params.DFE;
  m_dSSE = params.SSE;
  m_zeroStart = ZeroStartParameters(result, start);
  // Deletions recorded before this fit are told the SSE and DFE of the fit without them.
  m_deletions.Refitted(m_dSSE, m_dDFE);
  m_conditional = ParametersConditionalOnUndetermined(result, params.derivativeRows, params.derivativeObservations);
  m_result = std::move(result);
  m_ending = EndingOf(params);
  m_runs.push_back({m_strRunName, m_ending});
  // A single fit reports its own ending; a series reports over every run recorded in m_runs.
  m_strNotConverged = m_strRunName.empty() ? RegressionNotConverged(m_ending) : SeriesNotConverged(m_runs);
  return true;
}

// Observations are numbered from 1: the first LineCount are the lines, the rest the observed
// levels through levelIndex. With 100 lines, observation 103 is level slot 2, that is
// records[levelIndex[2]]; a number outside both ranges is printed bare.
std::string PositionFitRun::ObservationText(int observation) const {
  const PositionFitState& s = m_state;
  if (observation >= 1 && observation <= s.LineCount())
    return ObservedLineText(s.data->m_lines[static_cast<std::size_t>(observation - 1)]);
  const int level = observation - s.LineCount() - 1;
  if (level < 0 || level >= s.LevelCount()) return FormatString("observation %d", observation);
  const LEVEL& record =
      s.data->m_levels.records[static_cast<std::size_t>(s.levelIndex[static_cast<std::size_t>(level)])];
  const LevelLabel& label = record.m_label;
  return FormatString("observed level %d %s %d of polyad %d at %.6lf cm-1", label.J(),
                      TrimmedSymmetryName(static_cast<int>(label.C())).c_str(), static_cast<int>(label.N()), label.P(),
                      record.m_dObsEnergy);
}

// After a stop it takes theta and writes current.par. It then rebuilds the eigenvectors and
// follows jumps from that same parameter set, and refills the calculated energies, so the report
// matches current.par. Returns 0 at the first failing step.
int PositionFitRun::RestoreAfterInterrupt() {
  Write(m_bNotFinite ? "Fit ended: " + m_strNotFinite + "\n" : std::string("Fit interrupted\n"));
  // An interrupted text set already by the task is kept; only without one is the not-finite text
  // used.
  if (m_bNotFinite && m_strInterruptedText.empty()) m_strInterruptedText = NotFiniteText(m_strNotFinite);
  TakeTheta();
  if (!WriteParameters("current.par")) return 0;
  if (!RebuildFittedPolyads()) return 0;
  // The observations follow their levels back to the starting values.
  if (m_state.assignmentJumps && !FollowAssignmentJumps(m_state)) return 0;
  return LevelsFillCalculatedEnergy(*m_state.data, *m_state.polyads);
}

// The number is recorded only once the file is written, so m_writtenSets, which MainRuns and
// SetLoop hand to RemoveEarlierSetFiles, lists only files that exist.
int PositionFitRun::WriteSetFile(int number, std::string* written) {
  if (!WriteParameters(SetFileName(number), written)) return 0;
  m_writtenSets.push_back(number);
  return 1;
}

// Appends one row of the series table. A run counts as converged when WhyNotConverged finds no
// cause in its ending; scan steps pass sign -1.
void PositionFitRun::AddSeriesResult(std::vector<std::pair<int, double>> parameters, int sign, bool undetermined,
                                     bool zeroStart, const std::string& setFile) {
  SeriesResult run;
  run.name = m_strRunName;
  run.parameters = std::move(parameters);
  run.sign = sign;
  run.SSE = m_dSSE;
  run.DFE = m_dDFE;
  run.converged = WhyNotConverged(m_ending).cause.empty();
  run.undetermined = undetermined;
  run.zeroStart = zeroStart;
  run.setFile = setFile;
  m_series.runs.push_back(std::move(run));
}

std::string PositionFitRun::ResultRun() const {
  // Empty when no run was recorded or the last regression gave no result.
  if (m_series.empty() || m_result.N == 0) return std::string();
  const SeriesResult& last = m_series.runs.back();
  return FormatString("the last %s, %s", m_series.candidates ? "candidate" : "step", last.name.c_str());
}

std::string PositionFitRun::ClosingText() const {
  const std::string best = SeriesBestText(m_series);
  // After a stop only the best text is given, without naming current.par and the parametr.bak in
  // the project directory.
  if (best.empty() || Stopped()) return best;
  return best + " " +
         SeriesFilesText(m_series, m_state.currentParPath, DirectoryOf(m_state.projectPath) + "parametr.bak");
}

// Runs the whole loop inside one regression-with-progress call. While the loop runs, the worker
// and params pointers make each Regress go through this worker, and pass numbers stay out of the
// report. Both are reset afterwards, so later Regress calls run on their own. Returns the loop's
// result.
int PositionFitRun::RunSeries(const std::function<int()>& loop) {
  PositionFitState& s = m_state;
  NLIN_PARAMS params;
  int result = 0;
  s.passNumbersInReport = false;
  RunRegressionWithProgress(params, m_host, s.reportPath, true, s.progress, [&](CFitNLIN& worker) {
    m_pSeriesWorker = &worker;
    m_pSeriesParams = &params;
    result = loop();
    m_pSeriesWorker = nullptr;
    m_pSeriesParams = nullptr;
  });
  s.passNumbersInReport = true;
  return result;
}

void PositionFitRun::ShowStep(const std::string& text) { ShowSeriesStep(m_state.progress, text); }

int PositionFitRun::MainRuns() {
  // Without candidates the single fit runs directly; with candidates they run as a series and the
  // set files are handed on afterwards.
  if (m_state.candidates.empty()) return FitRuns();
  if (!RunSeries([this] { return FitRuns(); })) return 0;
  RemoveEarlierSetFiles(m_state.projectPath, m_writtenSets, m_state.report);
  return 1;
}

// Runs the single fit, or one fit per Add candidate. The candidate always takes the last fitted
// slot (nparm - 1), while the other slots restart from savedValues, so each candidate is fitted
// from the same start. Returns 0 on failure, or the result of RestoreAfterInterrupt after a stop.
int PositionFitRun::FitRuns() {
  PositionFitState& s = m_state;
  CObservedData& data = *s.data;
  // Each candidate restores these weights before its fit, undoing any change the previous fit
  // made.
  for (CIdentification& line : data.m_lines) line.m_dSavedPositionWeight = line.m_dPositionWeight;
  // At least one run, so without candidates the loop makes the single fit.
  const int runs = std::max(static_cast<int>(s.candidates.size()), 1);
  const bool withCandidates = !s.candidates.empty();
  m_series = SeriesResults{};
  m_series.candidates = true;
  m_series.total = withCandidates ? runs : 0;
  const int last = s.nparm - 1;
  for (int k = 0; k < runs; ++k) {
    double kept = 0.0;
    const AddCandidate candidate = withCandidates ? s.candidates[static_cast<std::size_t>(k)] : AddCandidate{};
    const std::size_t c = static_cast<std::size_t>(candidate.operatorIndex);
    if (withCandidates) {
      const char* sign = candidate.sign == 1 ? "its value" : "its value with the opposite sign";
      m_strRunName =
          FormatString("candidate %d of %d (parameter %d, %s)", k + 1, runs, candidate.operatorIndex + 1, sign);
      ShowStep(FormatString("candidate %d of %d: parameter %d, %s", k + 1, runs, candidate.operatorIndex + 1, sign));
      for (CIdentification& line : data.m_lines) line.m_dPositionWeight = line.m_dSavedPositionWeight;
      Write(FormatString("\n%d New scan parm=%d Sign=%d\n", k, candidate.operatorIndex + 1, candidate.sign));
      s.fitParameterIndex[static_cast<std::size_t>(last)] = candidate.operatorIndex;
      for (int i = 0; i < last; ++i) s.theta[static_cast<std::size_t>(i)] = s.savedValues[static_cast<std::size_t>(i)];
      kept = s.parameters.pValues[c];
      // Sign 1 starts from the present value, any other sign from its negative: a value 0.5 starts
      // at -0.5.
      s.theta[static_cast<std::size_t>(last)] = candidate.sign == 1 ? kept : -kept;
      // Freedom code 2 makes the candidate a fitted parameter for MatchOperators below.
      s.parameters.pFreedom[c] = 2;
      for (auto& polyad : *s.polyads) {
        if (!polyad->m_bInFit) continue;
        if (s.parameters.MatchOperators(polyad->m_mteReader.m_parameters) == 0) return 0;
        // The last slot's matrix-element index becomes the candidate's cross, so its derivatives
        // come from its operator's references.
        polyad->m_pFitMatrElmIndex[static_cast<std::size_t>(last)] = s.parameters.pTensors[c].cross;
        // From the second candidate on, the eigenvector files are rebuilt from the reset
        // parameters; the first candidate uses them as they are.
        if (k >= 1 && !RebuildWorkingEigenVectors(s, *polyad, 0, std::min(s.jMax, polyad->m_nJMax), nullptr)) return 0;
      }
    }
    // Only the single fit runs with a manager.
    if (!Regress(!withCandidates)) return 0;
    if (Stopped()) {
      if (withCandidates) {
        // The candidate goes back as it was, its own value included: the
        // parameters keep the starting values of the fit.
        s.parameters.pFreedom[c] = candidate.sign == 1 ? 3 : 4;
        s.parameters.pValues[c] = kept;
        s.theta[static_cast<std::size_t>(last)] = kept;
        const std::string where =
            m_bNotFinite
                ? FormatString("The fit ended at candidate %d of %d, as %s", k + 1, runs, m_strNotFinite.c_str())
                : FormatString("The fit was interrupted at candidate %d of %d", k + 1, runs);
        m_strInterruptedText =
            where + (k == 0 ? std::string(": the parameters keep their starting values, and current.par and the "
                                          "report hold them.")
                            : std::string(": the fits of the candidates before it are in their parameter set files "
                                          "(listed in the report); current.par and the report hold the starting "
                                          "values."));
        // The statistics of the candidate before are not those of the
        // starting values current.par takes: removed at the end.
        m_bWroteStatistics = false;
      }
      return RestoreAfterInterrupt();
    }
    Write(FormatString("IRANK = %d DFE= %lf SSE= %lf\n", m_nRank, m_dDFE, m_dSSE));
    const std::size_t n = static_cast<std::size_t>(s.nparm);
    m_bWroteStatistics =
        WriteFitStatistics(m_strStatistPath, s.nparm, std::span<const double>(s.theta.data(), n),
                           std::span<const std::int32_t>(s.fitParameterIndex.data(), n), s.R, m_dSSE, m_dDFE) != 0;
    if (!m_bWroteStatistics) return FitStatisticsNotWritten(m_strStatistPath);
    if (withCandidates) {
      TakeTheta();
      std::string written;
      // A set file that can't be written ends the candidate loop, yet current.par is still written
      // below.
      if (!WriteSetFile(k + 1, &written)) break;
      Write("Current parameters saved in file:" + written + "\n");
      // Undetermined parameters are numbered from 1, hence operatorIndex + 1. An undetermined
      // candidate that started from 0 is also marked as a zero start.
      const std::vector<int> undetermined = UndeterminedParameters(m_result);
      const bool candidateUndetermined =
          std::find(undetermined.begin(), undetermined.end(), candidate.operatorIndex + 1) != undetermined.end();
      AddSeriesResult({{candidate.operatorIndex + 1, s.theta[static_cast<std::size_t>(last)]}}, candidate.sign,
                      candidateUndetermined, candidateUndetermined && kept == 0.0, written);
      // The candidate goes back to its own value, with code 3 or 4 by sign, before the next
      // candidate takes the last slot.
      s.parameters.pFreedom[c] = candidate.sign == 1 ? 3 : 4;
      s.parameters.pValues[c] = kept;
    }
  }
  // After the last run, theta is taken once more and written to current.par.
  TakeTheta();
  if (!WriteParameters("current.par")) return 0;
  Write("Update file current.par\n");
  if (s.task == kPositionAdd) Write("Changed identification:\n");
  return 1;
}

int PositionFitRun::SetLoop() {
  if (!RunSeries([this] { return SetSteps(); })) return 0;
  RemoveEarlierSetFiles(m_state.projectPath, m_writtenSets, m_state.report);
  return 1;
}

// Runs the steps of Del or Scan, each a regression followed by a set file. Del removes, after each
// fit, parameters whose absolute value is below their error times the ladder factor, by giving
// them freedom code 5. Scan moves the scanned parameters along a straight line. Returns 0 on
// failure.
int PositionFitRun::SetSteps() {
  PositionFitState& s = m_state;
  const bool deletion = s.task == kPositionDelete;
  const int steps = deletion ? kDeletionSteps : kScanSteps;
  // The scanned parameters at step `set` of the straight line from their
  // saved values to their third values (step 0: the saved values).
  auto setScanStep = [&](int set) {
    for (const ThirdValue& entry : s.scanEntries) {
      const int op = entry.operatorIndex;
      // Only entries with a valid operator index and freedom code 1 inside the selection are
      // moved.
      if (op < 0 || op >= s.parameters.nTensors) continue;
      const std::size_t o = static_cast<std::size_t>(op);
      if (s.parameters.pFreedom[o] != 1 || !BelongsToSelection(s.parameters.pTensors[o])) continue;
      // Example: saved value 2.0, third value 6.0, step 10 of 40: 10/40 × 4.0 + 2.0 = 3.0.
      s.parameters.pValues[o] = static_cast<double>(set) / steps * (entry.value - s.savedValues[o]) + s.savedValues[o];
    }
  };
  m_series = SeriesResults{};
  m_series.total = deletion ? 0 : steps;
  int S = 0;
  int lastSet = 0;  // the step whose set file was written last
  // S and L advance together, and the deletion loop below moves both further, so set numbers stay
  // one above the ladder index.
  for (int L = 0; L < steps; ++S, ++L) {
    int set = S + 1;
    m_strRunName = FormatString("step %d of %d", set, steps);
    ShowStep(m_strRunName);
    if (deletion)
      Write(FormatString("A. New parameters set, #=%d Error=%lf NumberVarParm=%d\n", set, kDeletionLadder[L], s.nparm));
    else
      Write(FormatString("A. New parameters set, #=%dNumberVarParm=%d\n", set, s.nparm));
    FlushReport();
    if (!deletion) setScanStep(set);
    // Operators are matched and eigenvectors rebuilt before each regression, since the previous
    // step changed values (Scan) or freedom codes (Del).
    if (!MatchFittedPolyads() || !RebuildFittedPolyads()) return 0;
    if (!Regress(false)) return 0;
    if (Stopped()) {
      // A scan goes back to the values of its last complete step, so that
      // current.par holds that step's result.
      if (!deletion) setScanStep(lastSet);
      m_strInterruptedText = InterruptedStepText(set, steps, lastSet, SetFileName(lastSet), deletion,
                                                 m_bNotFinite ? m_strNotFinite : std::string());
      return RestoreAfterInterrupt();
    }

    const std::size_t n = static_cast<std::size_t>(s.nparm);
    // ParameterErrors fills the covariance of the fitted parameters; its diagonal gives each
    // parameter's error below.
    std::vector<double> covariance(n * n, 0.0);
    ParameterErrors(nullptr, s.nparm, std::span<const double>(s.theta.data(), n),
                    std::span<const std::int32_t>(s.fitParameterIndex.data(), n), std::span<double>(s.R.data(), n * n),
                    covariance, m_dSSE, m_dDFE);
    FlushReport();
    TakeTheta();
    std::string written;
    if (!WriteSetFile(set, &written)) return 0;
    lastSet = set;
    // A scan row lists the values of the scanned parameters still free with code 1, numbered from
    // 1.
    if (!deletion) {
      Write(FormatString("IRANK = %d DFE= %lf SSE= %lf\n", m_nRank, m_dDFE, m_dSSE));
      std::vector<std::pair<int, double>> scanned;
      for (const ThirdValue& entry : s.scanEntries) {
        const int op = entry.operatorIndex;
        if (op < 0 || op >= s.parameters.nTensors) continue;
        const std::size_t o = static_cast<std::size_t>(op);
        if (s.parameters.pFreedom[o] == 1 && BelongsToSelection(s.parameters.pTensors[o]))
          scanned.emplace_back(op + 1, s.parameters.pValues[o]);
      }
      AddSeriesResult(std::move(scanned), -1, false, false, written);
    }

    if (deletion) {
      // When a fit deletes nothing, the next ladder factor is tried on the same fit without
      // refitting. Example: set 1 with 1e-6 deletes none, so S = 1, L = 1, and set 2 is tested
      // with 1e-4; if that deletes some, the next outer step is set 3 with 0.001.
      for (;;) {
        int deleted = 0;
        for (int i = 0; i < s.nparm; ++i) {
          const std::size_t op = static_cast<std::size_t>(s.fitParameterIndex[static_cast<std::size_t>(i)]);
          if (s.parameters.pFreedom[op] != 2) {
            ReportError(kErrorStatisticFile, m_strStatistPath);
            deleted = 0;
            break;
          }
          // Diagonal element i of the n × n covariance sits at i × n + i.
          const double error = std::sqrt(covariance[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(i)]);
          // Example: theta 0.003, error 0.05, factor 0.1: 0.003 < 0.005, so the parameter is
          // deleted.
          if (std::fabs(s.theta[static_cast<std::size_t>(i)]) < error * kDeletionLadder[L]) {
            s.parameters.pFreedom[op] = 5;
            ++deleted;
            // R[i × (n + 1)] is diagonal element i of the n × n matrix; whether it is zero is
            // passed along with the deletion.
            m_deletions.Deleted(static_cast<int>(op) + 1, s.theta[static_cast<std::size_t>(i)], error,
                                m_result.R[static_cast<std::size_t>(i) * (n + 1)] == 0.0, set, kDeletionLadder[L],
                                m_dSSE, m_dDFE);
          }
        }
        Write(FormatString("%d parameters deleted IRANK = %d DFE= %lf SSE= %lf\n", deleted, m_nRank, m_dDFE, m_dSSE));
        if (deleted != 0 || S >= steps - 1) break;
        S = set;
        ++L;
        ++set;
        Write(
            FormatString("B. New parameters set, #=%d Error=%lf NumberVarParm=%d\n", set, kDeletionLadder[L], s.nparm));
      }
      // The fitted parameters from the freedom codes.
      int fitted = 0;
      // The fitted list is rebuilt from the freedom codes: only code 2 inside the selection stays,
      // in operator order, and theta restarts from pValues.
      for (int op = 0; op < s.parameters.nTensors; ++op) {
        const std::size_t o = static_cast<std::size_t>(op);
        if (s.parameters.pFreedom[o] != 2 || !BelongsToSelection(s.parameters.pTensors[o])) continue;
        s.fitParameterIndex[static_cast<std::size_t>(fitted)] = op;
        s.theta[static_cast<std::size_t>(fitted)] = s.parameters.pValues[o];
        ++fitted;
      }
      s.nparm = fitted;
      if (s.nparm == 0) break;  // nothing left to fit
      // R is resized and zeroed for the new parameter count.
      s.R.assign(static_cast<std::size_t>(s.nparm) * static_cast<std::size_t>(s.nparm), 0.0);
    }
  }
  return 1;
}

std::string PositionFitRun::DeletionsText() const {
  // The reason given after the deletions depends on whether the fit stopped, no parameter was
  // left, or the ladder ended.
  return m_deletions.Text(Stopped()            ? "the fit stopped before it fitted without them"
                          : m_state.nparm == 0 ? "no parameter was left to fit"
                                               : "no fit followed: that was the last step of the task");
}

// Writes the tables, level lists, copies of the observed files, statistics notes, series table and
// closing conditions, then releases the run. The statistics task and runs with nothing to fit come
// here directly.
int PositionFitRun::FinalReport() {
  PositionFitState& s = m_state;
  CObservedData& data = *s.data;
  LevelArray& levels = data.m_levels;
  const bool lines = s.dataType == kDataTransitions || s.dataType == kDataAll;
  const bool observedLevels = s.dataType == kDataLevels || s.dataType == kDataAll;
  // The observed tables appear only for the statistics task or with details.
  const bool tables = s.task == kPositionStatistics || s.details;
  if (lines) SortIdentifications(data.m_lines);
  // Simple Fit prints the statistics again, now after the fit.
  if (s.task == kPositionStatistics || s.task == kPositionSimpleFit)
    if (!PrintStatistics()) return 0;
  if (lines && tables) {
    Write(FormatString("Observed Transitions (|O-C|>=%lfCm-1):\n", s.obsCalcFilter));
    for (auto& polyad : *s.polyads)
      if (Selected(*polyad))
        WritePositionReportHeader(s.report, data, polyad->m_nNumber, s.obsCalcFilter, s.additionalLabels, levels);
  }
  if (observedLevels && tables) {
    Write(FormatString("Observed Energy Levels (|O-C|>=%lfCm-1):\n", s.obsCalcFilter));
    Write("__#__ P_ J_ _C_ _N__ _EnergyObs_ _O-C__\n");
    if (!LevelsFillCalculatedEnergy(data, *s.polyads)) return 0;
    s.levelIndex.clear();
    // levelIndex is rebuilt, after the energies are filled, from the records whose m_nIndex is
    // positive.
    for (int i = 0; i < levels.count; ++i)
      if (levels.records[static_cast<std::size_t>(i)].m_nIndex > 0) s.levelIndex.push_back(i);
    double sum = 0.0;
    int counted = 0;
    for (int i = 0; i < s.LevelCount(); ++i) {
      const LEVEL& level = levels.records[static_cast<std::size_t>(s.levelIndex[static_cast<std::size_t>(i)])];
      // Only weighted levels of selected polyads count. Rows appear only when |O-C| reaches the
      // filter, but every such level adds to the deviation. O-C is printed times 1000: obs
      // 1000.0123 against calc 1000.0100 prints 2.30.
      if (level.m_pPolyad == nullptr || !Selected(*level.m_pPolyad) || !(level.m_dObsWeight > 0)) continue;
      const double difference = level.m_dObsEnergy - level.m_dEnergy;
      if (std::fabs(difference) >= s.obsCalcFilter) {
        const LevelLabel& l = level.m_label;
        PrintLevelLine(s.report ? s.report : stdout, i, l.P(), l.J(), static_cast<int>(l.C()), static_cast<int>(l.N()),
                       level.m_dObsEnergy);
        Write(FormatString(" %6.2lf\n", difference * 1000.0));
      }
      sum += (difference / level.m_dObsWeight) * (difference / level.m_dObsWeight);
      ++counted;
    }
    // The deviation is the root mean square of the weighted differences; the number after IRANK is
    // the count of levels used.
    if (counted > 0) Write(FormatString("Observed Levels St.Dev.=%lf IRANK=%d\n", std::sqrt(sum / counted), counted));
  }
  for (auto& polyad : *s.polyads) ComputeLevelStatistics(data, polyad->m_nNumber);
  int addable = 0;
  MarkAddableLines(data, 2, 0.0006, 0.012, addable);

  Write("Calculated Levels:\n");
  Write("__#__ P_ J_ _C_ _N__ _EnergyCalc _O-C__ _EnergyObs_\n");
  for (int i = 0; i < levels.count; ++i) {
    const LEVEL& level = levels.records[static_cast<std::size_t>(i)];
    double E = level.m_dEnergy;
    // E is the observed energy when not negative, else the mean observed energy, else the mean of
    // all. A level with none of these shows O-C 0.00.
    if (level.m_dObsEnergy >= 0)
      E = level.m_dObsEnergy;
    else if (level.m_nObsCount > 0)
      E = level.m_dMeanObsEnergy;
    else if (level.m_nAllCount > 0)
      E = level.m_dMeanAllEnergy;
    const LevelLabel& l = level.m_label;
    PrintLevelLine(s.report ? s.report : stdout, i, l.P(), l.J(), static_cast<int>(l.C()), static_cast<int>(l.N()),
                   level.m_dEnergy);
    Write(FormatString(" %6.2lf %11.5lf\n", (E - level.m_dEnergy) * 1000.0, E));
  }
  if (!WriteObservedDataCopies()) return 0;
  // The lines are cleared only after the copies, which look the lines up.
  if (lines) data.m_lines.clear();
  EndEarlierFitStatistics(m_strStatistPath, m_bWroteStatistics, m_bRemovedStatistics);
  // When an earlier statistics file was removed and none written, this says so, naming the task
  // only for Del and Scan, which write none.
  if (m_bRemovedStatistics && !m_bWroteStatistics) {
    const bool writesNone = s.task == kPositionDelete || s.task == kPositionScan;
    Write(RemovedFitStatisticsText(
        m_strStatistPath, writesNone ? CPositFit::TaskItems()[static_cast<std::size_t>(s.task)] : std::string()));
  }
  if (!m_series.empty()) {
    WriteSeriesTable(s.report ? s.report : stdout, m_series);
    Write(ClosingText() + "\n");
  }
  if (!HeldOutsideText().empty()) Write(HeldOutsideText() + "\n");
  if (!m_deletions.Empty()) Write(DeletionsText() + "\n");
  // Result conditions are written only for a result that ended finite.
  if (m_result.N > 0 && !m_bNotFinite)
    WriteResultConditions(s.report, Undetermined(), m_strNotConverged, Converged(), m_zeroStart,
                          ConditionalParametersText(m_conditional));
  Write("End of calculation. ");
  Write(FitReportDateTime());
  if (s.details) {
    Write("Hamiltonian Parameters:\n");
    PrintParameterFile(s.parameters, s.report ? s.report : stdout, s.operatorFieldLength);
  }
  Release();
  return 1;
}

// For transition data, copies each observed-lines file under a .cur name, putting 'n' in the flag
// column of each line whose identification has fit flag 'n'. Returns 0 when a file can't be read
// or a copy can't be written.
int PositionFitRun::WriteObservedDataCopies() {
  PositionFitState& s = m_state;
  CObservedData& data = *s.data;
  if (s.dataType != kDataTransitions && s.dataType != kDataAll) return 1;
  // As the files were read.
  for (const TransitionLinesFile& file : ObservedLinesFiles()) {
    const std::string& path = file.path;
    std::string copyPath;
    ChangeFileName(path, ".cur", copyPath);
    const ObservedCopy copy =
        WriteObservedCopy(path, copyPath, data, 1, kPositionFlagColumn, 'n', [&](const CIdentification& record) {
          const CIdentification* found = FindIdentification(data.m_lines, record.m_upper, record.m_lower);
          return found != nullptr && found->m_cFitFlag == 'n';
        });
    if (!copy.read) return 0;  // after the message that says why
    if (!copy.written) {
      ReportError(7, copyPath);
      return 0;
    }
    // The marks are in the copy; the file read stays as it was.
    Write(FormatString("%5d new transitions marked n in file %s\n", copy.marked, copyPath.c_str()));
  }
  return 1;
}
