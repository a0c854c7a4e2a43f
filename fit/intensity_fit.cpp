#include "fit/intensity_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>

#include "fit/basis_statistics.h"
#include "fit/conditional_parameters.h"
#include "fit/deleted_parameters.h"
#include "fit/finite_start_residuals.h"
#include "fit/fit_report.h"
#include "fit/fit_run_support.h"
#include "fit/identification_order.h"
#include "fit/intensity_fit_state.h"
#include "fit/intensity_residuals.h"
#include "fit/level_energies.h"
#include "fit/line_flags.h"
#include "fit/numerical_library.h"
#include "fit/observed_copy.h"
#include "fit/observed_line_check.h"
#include "fit/parameter_errors.h"
#include "fit/regression_binding.h"
#include "levels/nothing_to_fit_text.h"
#include "operators/parameter_file.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/project_lock.h"
#include "platform/version.h"
#include "project/census_names.h"
#include "project/level_files.h"
#include "project/level_matching.h"
#include "project/observation_fields.h"
#include "project/output_guard.h"
#include "project/passed_over_listing.h"
#include "project/pelk_doc.h"
#include "project/project_folder_locks.h"
#include "project/project_status.h"
#include "project/same_pair_transitions.h"

namespace {

constexpr int kErrorCantOpen = 7;

// Error factors of "Advanced Fit (Del)"; indices 0 to 31 are used.
constexpr double kDeletionLadder[] = {0.0001, 0.001, 0.01, 0.02, 0.05, 0.07, 0.1, 0.15, 0.2, 0.3, 0.4,
                                      0.6,    0.8,   1,    1.5,  2,    2.5,  3,   3.5,  4,   4.5, 5,
                                      6,      7,     8,    9,    10,   11,   12,  13,   14,  15,  16};
constexpr int kDeletionSteps = 32;
constexpr int kMaxDeletionPass = 31;
constexpr double kOutlierFactor = 2.6;
constexpr int kCacheCapacity = 40;
// The sign scan fits every combination of the signs of its parameters: 2^n
// regressions, each rebuilding the working transition-moment files at
// every pass. Beyond 10 parameters (1024 regressions) a scan of a real
// project runs for days.
constexpr int kMaxSignScanParameters = 10;

// The lower levels' J limit of the working transition moments: a lower J
// reaches one above the fit's J Max, within the lower polyad's own (a J Max
// of the largest int, as a dialog takes it, does not overflow).
int LowerJLimit(int jMax, const CPolyad& lower) { return std::min(jMax, lower.m_nJMax - 1) + 1; }

constexpr const char* kNoObservedIntensitiesMessage =
    "Nothing to fit: no transition of this fit has observed intensities. Give the transition its file of observed "
    "lines (*.exp) with the use of observed data checked and the intensities to fit flagged, and run the fit again.";

// The intensity flag of a line of an observed-data file.
constexpr std::size_t kIntensityFlagColumn = 32;

int CountSignScanParameters(const COperatorSet& set) {
  return static_cast<int>(std::count(set.pFreedom.begin(), set.pFreedom.end(), 3));
}

// Shows the refusal of a sign scan of `count` parameters of `parameterPath`
// beyond the limit; true when the scan may run.
bool SignScanWithinLimit(int count, const std::string& parameterPath) {
  if (count <= kMaxSignScanParameters) return true;
  const std::string fits = count < 64 ? FormatString("%llu", 1ULL << count) : FormatString("2^%d", count);
  ShowText(FormatString("The sign scan of %d parameters needs %s fits; at most %d parameters (%d fits) can be scanned. "
                        "Mark at most %d parameters with freedom 3 in '%s'.",
                        count, fits.c_str(), kMaxSignScanParameters, 1 << kMaxSignScanParameters,
                        kMaxSignScanParameters, parameterPath.c_str()),
           MB_OK | MB_ICONHAND);
  return false;
}

// The sign scan's limit checked on the chosen transition's parameter file
// before the fit writes anything; a file not there yet is left to the run.
bool SignScanFileWithinLimit(CPELKDoc& doc, int transition) {
  if (transition < 0 || transition >= static_cast<int>(doc.m_transitions.size())) return true;
  const std::string& name = doc.m_transitions[static_cast<std::size_t>(transition)]->m_strParFile;
  if (name.empty()) return true;
  std::filesystem::path path(name);
  if (path.is_relative() && !doc.m_strProjectPath.empty())
    path = std::filesystem::path(DirectoryOf(doc.m_strProjectPath)) / path;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return true;
  doc.MakeCurrent();  // the file is read against the project's group
  COperatorSet set;
  set.withValues = 1;
  if (!ReadParameterFile(set, path.string())) return false;
  return SignScanWithinLimit(CountSignScanParameters(set), path.string());
}

class IntensityFitRun {
 public:
  IntensityFitRun(CPELKDoc& document, const FitHost& host, const CIntensityFit& dialog)
      : m_document(document), m_host(host), m_dialog(dialog) {
    m_state.transitions = &document.m_transitions;
    m_state.operatorFieldLength = document.m_nOperatorFieldLength;
    m_state.data = &g_ObservedData;
  }
  ~IntensityFitRun() {
    // A run that ended before its final part.
    EndEarlierFitStatistics(m_strStatistPath, m_bWroteStatistics, m_bRemovedStatistics);
    Release();
    m_state.report = nullptr;
    m_reportFile.Discard();  // the previous report stays unless committed
  }
  IntensityFitRun(const IntensityFitRun&) = delete;
  IntensityFitRun& operator=(const IntensityFitRun&) = delete;
  bool Interrupted() const { return m_bInterrupted; }
  // The end message of an interrupted sign scan; empty for the other tasks.
  std::string InterruptedText() const;
  // The regressions, passes and kept result of the run.
  void FillOutcome(FitOutcome& outcome) const;

  int OpenReport(const std::string& path);
  // Puts the whole report in place once the fit ran to its end; false
  // after message 62008. A run ended without it leaves the previous report.
  bool CommitReport();
  int Run();

 private:
  int Prepare();
  int PrepareTransition(CTransition& t);
  // Reads the observed lines of the in-fit transition `t` from `exp`.
  int ReadObservedLines(CTransition& t, const std::string& exp);
  int CollectLines();
  void SelectFittedParameters();
  // Empty when the task has lines enough: as many as fitted parameters, and
  // for a fit as many that carry a weight, at least one (the readers pass
  // over a line without one, but the halving of an unresolved A1+A2
  // intensity may take a line's below the limit). Otherwise which lines
  // were dropped, the likely cause and what to do.
  std::string TooFewLinesText() const;
  // When no line was read and every line the readers passed over was so
  // for an intensity times its weight not above 1e-33, the text that says
  // so; else empty.
  std::string AllUnweightedText() const;
  // "Nothing to fit: none of the N lines ..." or "Too few weighted
  // intensities: ...": `weighted` of `count` lines with a marked intensity
  // count, `which` names those that do not, `perAtmosphere` the
  // transitions of these lines that read their intensities in cm-2/atm.
  std::string UnweightedLinesText(int weighted, int count, const std::string& which,
                                  const std::vector<std::string>& perAtmosphere) const;
  int MatchTransitions();
  int RebuildWorkingFiles(bool withLines);
  // Binds the regression to the fitted values and runs it, or `series`.
  // Returns what a run met when the residuals of its first pass were not
  // all finite numbers (NotFiniteStartText), which cancelled it; else empty.
  std::string RunBoundRegression(NLIN_PARAMS& params, bool withManager, FitRegressionSeries series = {});
  // What the run of the residual function `watched` met at its start, when
  // it stopped there; else empty.
  std::string NotFiniteStart(const FiniteStartResiduals& watched) const;
  bool Regress(bool withManager);
  int SignScan();
  void SignScanSeries(CFitNLIN& worker, NLIN_PARAMS& params, const std::vector<double>& start);
  void SetSignCombination(std::uint64_t k, const std::vector<double>& start);
  int OuterSteps();
  int FitSteps();
  int MarkRejectedLines();
  int MarkRejectedLinesIn(const std::string& expPath, const std::vector<CIdentification>& rejected);
  int FinalPart();
  void TakeTheta();
  // The result of the regression that just ended, as the one kept.
  void KeepResult(const RegressionEnding& ending, FitStatistics result);
  bool Stopped() const { return m_bInterrupted || m_bNotFinite; }
  // After a sign scan: the combinations whose sum of squares the data cannot
  // tell from the best one's, when there are more than one; empty
  // otherwise.
  std::string SignTiesText() const;
  // Each parameter "Advanced Fit (Del)" deleted (DeletionRecord::Text).
  std::string DeletionsText() const {
    return m_deletions.Text(Stopped()      ? "the fit stopped before it fitted without them"
                            : m_nParm == 0 ? "no parameter was left to fit"
                                           : "no fit followed: that was the last step of the task");
  }
  // That the kept result converged, by which test; empty when it, or a run
  // of a series, did not.
  std::string Converged() const { return m_strNotConverged.empty() ? RegressionConverged(m_ending) : std::string(); }
  std::string Resolve(const std::string& path) const;
  int WriteParameters(const std::string& name);
  void FlushReport();
  void Write(const std::string& text) { WriteReport(m_state.report, text); }
  void Release();

  CPELKDoc& m_document;
  const FitHost& m_host;
  const CIntensityFit& m_dialog;
  IntensityFitState m_state;
  TextOutputFile m_reportFile;  // m_state.report writes to its temporary file
  std::string m_strReportPath;
  std::string m_strProjectPath;
  std::vector<std::string> m_expPaths;  // every observed-data file read, in order
  std::string m_strStatistPath;
  std::string m_strParameterPath;  // the chosen transition's parameter file
  std::vector<double> m_theta, m_R;
  RegressionWorkspace m_work;
  int m_nParm = 0;
  int m_nScan = 0;
  std::int32_t m_nRank = 0;
  double m_dDFE = 0.0, m_dSSE = 0.0;
  bool m_bInterrupted = false;
  bool m_bNotFinite = false;   // a regression gave values that are not finite: no result
  std::string m_strNotFinite;  // what is not finite
  bool m_bPrepared = false;
  FitPassedOver m_passedOver;    // observed lines that hold no usable observation
  int m_nHalvedIntensities = 0;  // lines of an unresolved A1+A2 pair, of m_nObservedLines
  int m_nObservedLines = 0;
  std::vector<ObservationCensus> m_census;  // what became of each observed file's lines
  std::string m_strCensus;                  // their text (CensusText), for a fit that goes on
  std::string m_strRunName;                 // of the next regression of a series; empty for a single one
  std::vector<SeriesRun> m_runs;            // the regressions of a series that ran to their end
  RegressionEnding m_ending;                // of the kept result's regression
  std::vector<int> m_writtenSets;           // the parameter set files this run wrote
  bool m_bHaveResult = false;               // a regression ran to its end
  int m_nRegressions = 0;
  std::int32_t m_nErrorCode = 0;  // the library's condition of the kept result
  std::string m_strNotConverged;  // why the kept result's regression, or a run of a series, did not converge
  FitStatistics m_result;         // the kept result
  std::vector<int> m_zeroStart;   // its undetermined parameters that started at 0
  // "Advanced Fit (Del)": the last regression, its R conditioned as for the
  // errors.
  FitStatistics m_statistics;
  bool m_bRemovedStatistics = false;  // the fit statistics of an earlier fit were removed
  bool m_bWroteStatistics = false;
  std::string m_strInterruptedText;  // the end message of an interrupted "Advanced Fit (Del)"
  // The parameters whose values hold only for the value where an
  // undetermined one of m_result ended, and those "Advanced Fit (Del)"
  // deleted.
  std::vector<ConditionalParameters> m_conditional;
  DeletionRecord m_deletions;
  // The worker of a series of regressions and its parameter block, while
  // the series runs.
  CFitNLIN* m_pSeriesWorker = nullptr;
  NLIN_PARAMS* m_pSeriesParams = nullptr;
  // The residual function of the running regressions, which a series
  // restarts for each of its runs.
  FiniteStartResiduals* m_pWatched = nullptr;
  // The sign scan: its combinations, those fitted, and the one of the
  // lowest weighted residual (SSE) with its estimates.
  struct SignScanProgress {
    std::uint64_t runs = 0, completed = 0;
    bool found = false, failed = false;
    std::uint64_t best = 0;
    std::int32_t rank = 0;
    FitStatistics result;
    std::vector<ConditionalParameters> conditional;  // of result
    RegressionEnding ending;
    std::uint64_t withoutResult = 0;  // combinations whose values are not finite
    std::vector<int> zeroStart;       // of the best
    // Each combination fitted with its sum of squares.
    std::vector<std::pair<std::uint64_t, double>> sums;
  } m_scan;
};

int IntensityFitRun::OpenReport(const std::string& path) {
  m_strReportPath = path;
  m_state.report = OpenFitReport(m_reportFile, path);
  if (m_state.report == nullptr) return 0;
  Write(FormatString("Pelk %s intensity fit report. ", kPelkVersion));
  Write(FitReportDateTime());
  return 1;
}

void IntensityFitRun::FlushReport() {
  if (m_state.report != nullptr) std::fflush(m_state.report);
}

bool IntensityFitRun::CommitReport() {
  m_state.report = nullptr;
  return CommitFitReport(m_reportFile);
}

void IntensityFitRun::Release() {
  for (auto& t : m_document.m_transitions) {
    if (!t->m_bInFit) continue;
    t->m_tirReader.CloseEigenVectorFile();
    t->m_pFitMatrElmIndex.clear();
    t->m_mteReader.m_parameters = COperatorSet();
    t->m_mteReader.CloseMatrElmFile();
  }
  for (auto& p : m_document.m_polyads) {
    if (!p->m_bInFit) continue;
    p->m_egnReader.FreeEigenVectorOperators();
    p->m_egnReader.CloseEigenVectorFile();
  }
  if (m_bPrepared) {
    CObservedData& data = *m_state.data;
    data.RemoveAll();
    data.m_lines.clear();
    data.m_levels.Clear();
  }
  FreeIntensityFitBuffers(m_state.cache);
}

std::string IntensityFitRun::Resolve(const std::string& path) const {
  return ResolveProjectFile(m_strProjectPath, path);
}

int IntensityFitRun::WriteParameters(const std::string& name) {
  const std::string path = Resolve(name);
  if (path.empty()) return 0;
  m_state.parameters.path = path;
  return WriteParameterFile(m_state.parameters, m_state.operatorFieldLength);
}

void IntensityFitRun::TakeTheta() {
  StoreFittedValues(m_state.parameters, m_state.fitParameterIndex, m_theta.data(), m_nParm);
}

int IntensityFitRun::Run() {
  if (!Prepare()) return 0;
  const int task = m_dialog.m_nTask;
  if (task == kIntensityStatistics) return FinalPart();
  if (task == kIntensitySign && !SignScanWithinLimit(m_nScan, m_strParameterPath)) return 0;
  m_state.cache.capacity = kCacheCapacity;
  FreeIntensityFitBuffers(m_state.cache);
  Write("Copy in parametr.bak\n");
  if (!WriteParameters("parametr.bak")) return 0;
  m_work.Size(m_nParm);
  // An earlier fit's statistics stay until this run ends (FinalPart).
  m_strStatistPath = Resolve(kFitStatisticsFileName);
  if (m_strStatistPath.empty()) return 0;
  if (task != kIntensitySign && !FitStatisticsReplaceable(m_strStatistPath)) return 0;
  m_state.currentParPath = Resolve("current.par");
  if (m_state.currentParPath.empty()) return 0;

  if (task == kIntensitySign) {
    if (!SignScan()) return 0;
  } else {
    if (!OuterSteps()) return 0;
    if (!Stopped() && task == kIntensitySimpleFit && !MarkRejectedLines()) return 0;
    if (!Stopped()) {
      // "Advanced Fit (Del)": the last regression, whose values current.par
      // receives, with R as the errors conditioned it (the parameters it
      // deleted included).
      const FitStatistics written =
          task == kIntensityDelete ? m_statistics
                                   : RegressionResult(m_nParm, m_theta, m_state.fitParameterIndex, m_R, m_dSSE, m_dDFE);
      m_bWroteStatistics = WriteFitStatistics(m_strStatistPath, written.N, written.values, written.numbers, written.R,
                                              written.SSE, written.DFE) != 0;
      if (!m_bWroteStatistics) return FitStatisticsNotWritten(m_strStatistPath);
    }
  }
  TakeTheta();
  if (!WriteParameters("current.par")) return 0;
  Write("Update file current.par\n");
  if (task != kIntensitySign || m_bHaveResult)
    Write(FormatString("IRANK = %d DFE= %lf SSE= %lf\n", m_nRank, m_dDFE, m_dSSE));
  return FinalPart();
}

int IntensityFitRun::Prepare() {
  CPELKDoc& doc = m_document;
  if (!doc.PrepareProjectForCommand(m_strProjectPath)) return 0;
  doc.MakeCurrent();
  const int updated =
      m_host.updateProject ? m_host.updateProject(doc, m_strProjectPath) : UpdateProjectForFit(doc, m_strProjectPath);
  if (!updated) return 0;
  m_passedOver.SetListing(PassedOverListing(doc, m_strProjectPath));

  TransitionList& transitions = doc.m_transitions;
  const int count = static_cast<int>(transitions.size());
  const int chosen = m_dialog.m_nTransition;
  if (chosen < 0 || chosen >= count) {
    ShowText(count == 0 ? std::string("The project has no transition: an intensity fit fits the dipole-moment "
                                      "parameters of a transition to its observed intensities.")
                        : FormatString("The project has no transition %d; it has %d.", chosen + 1, count),
             MB_OK | MB_ICONHAND);
    return 0;
  }
  CTransition& target = *transitions[static_cast<std::size_t>(chosen)];
  const int span = target.m_nUpper - target.m_nLower;
  for (int i = 0; i < count; ++i) {
    CTransition& t = *transitions[static_cast<std::size_t>(i)];
    t.m_bInFit = i == chosen || (m_dialog.m_bFitLowerTransitions && t.m_nUpper - t.m_nLower == span &&
                                 t.m_nUpper < target.m_nUpper)
                     ? 1
                     : 0;
  }

  m_strParameterPath = Resolve(target.m_strParFile);
  if (m_strParameterPath.empty()) return 0;
  m_state.parameters = COperatorSet();
  m_state.parameters.withValues = 1;
  if (!ReadParameterFile(m_state.parameters, m_strParameterPath)) return 0;
  if (m_state.parameters.type != kTransitionIR) {
    ShowText("'" + m_strParameterPath +
                 "' is not a parameter file of type TRANSITION_IR: an intensity fit fits dipole-moment parameters.",
             MB_OK | MB_ICONHAND);
    return 0;
  }

  CObservedData& data = *m_state.data;
  doc.ClaimObservedData();
  m_bPrepared = true;
  data.RemoveAll();
  data.m_lines.clear();
  data.m_levels.Clear();
  g_RejectedIntensityLines.clear();
  m_state.conditions.temperature = doc.m_dTemperature;
  m_state.conditions.partitionFunction = doc.m_dPartitionFunction;
  m_state.conditions.nuclearWeights = doc.m_nNuclearWeights;

  for (auto& p : doc.m_polyads) p->m_bInFit = 0;
  for (auto& t : transitions)
    if (t->m_bInFit && !PrepareTransition(*t)) return 0;
  for (const TransitionLinesFile& file :
       PooledObservedFiles(transitions, m_strProjectPath, [](const CTransition& t) { return t.m_bInFit != 0; }))
    if (!ReadObservedLines(*file.transition, file.path)) return 0;
  // The lines passed over are told before a refusal, and with the report
  // once the fit goes on.
  const auto refuse = [this](const std::string& text) {
    m_passedOver.Tell(nullptr, std::string());
    ShowText(text, MB_OK | MB_ICONHAND);
    return 0;
  };
  if (data.m_readingList.empty()) {
    std::string unused = AllUnweightedText();
    if (unused.empty()) unused = NothingToFitText(m_census);
    return refuse(unused.empty() ? kNoObservedIntensitiesMessage : unused);
  }
  if (!CollectLines()) return 0;
  SelectFittedParameters();
  if (m_dialog.m_nTask != kIntensityStatistics && m_nParm == 0)
    return refuse("Nothing to fit: no parameter of '" + m_strParameterPath +
                  "' is free. Give the parameters to fit the freedom flag 2 (3 for those whose sign the sign scan "
                  "tries) in the parameter file and run the fit again.");
  if (const std::string few = TooFewLinesText(); !few.empty()) return refuse(few);
  m_passedOver.Tell(m_state.report, m_strReportPath);
  if (m_nHalvedIntensities > 0) Write(HalvedIntensitiesText(m_nHalvedIntensities, m_nObservedLines) + "\n");
  m_strCensus = CensusText(m_census, PolyadNamesOf(m_document), TransitionPairsOf(m_document));
  if (!m_strCensus.empty()) Write(m_strCensus + "\n");
  m_R.assign(static_cast<std::size_t>(m_nParm) * static_cast<std::size_t>(m_nParm), 0.0);
  if (!MatchTransitions()) return 0;
  SortLines(data.m_lines, CompareIdentificationsByBlock);
  return 1;
}

int IntensityFitRun::PrepareTransition(CTransition& t) {
  PolyadList& polyads = m_document.m_polyads;
  const int jMax = m_dialog.m_nJMax;
  const std::string mte = Resolve(t.m_strMteFile);
  if (mte.empty()) return 0;
  t.m_mteReader.CloseMatrElmFile();
  t.m_mteReader.m_strFileName = mte;
  if (!t.m_mteReader.OpenMatrElmFile() || !t.m_mteReader.LoadMatrElmParameters()) return 0;
  t.m_pLowerPolyad = NamedPolyad(polyads, t.m_nLower);
  t.m_pUpperPolyad = NamedPolyad(polyads, t.m_nUpper);
  if (t.m_pLowerPolyad == nullptr || t.m_pUpperPolyad == nullptr)
    return ReportError(14, "intensity fit: a transition names no polyad");
  for (CPolyad* polyad : {t.m_pLowerPolyad, t.m_pUpperPolyad}) {
    if (polyad->m_bInFit) continue;
    const std::string egn = Resolve(polyad->m_strEgnFile);
    if (egn.empty()) return 0;
    polyad->m_egnReader.CloseEigenVectorFile();
    polyad->m_egnReader.m_strFileName = egn;
    if (!polyad->m_egnReader.OpenEigenVectorFile() || !polyad->m_egnReader.LoadEigenVectorOperators()) return 0;
    polyad->m_bInFit = 1;
  }
  const std::string tir = Resolve(t.m_strTirFile);
  if (tir.empty()) return 0;
  t.m_tirReader.CloseEigenVectorFile();
  if (m_dialog.m_nTask == kIntensityStatistics) {
    t.m_tirReader.m_strFileName = tir;
  } else {
    std::string working;
    ChangeFileName(tir, ".fit", working);
    t.m_tirReader.m_strFileName = working;
    if (!BuildTransitionMomentFile(t.m_tirReader, t.m_pLowerPolyad->m_egnReader, t.m_pUpperPolyad->m_egnReader,
                                   t.m_mteReader, m_state.parameters, t.m_nLower, t.m_nUpper, 0,
                                   std::min(jMax, t.m_pUpperPolyad->m_nJMax),
                                   LowerJLimit(jMax, *t.m_pLowerPolyad), nullptr, m_state.conditions))
      return 0;
  }
  return t.m_tirReader.OpenEigenVectorFile() ? 1 : 0;
}

int IntensityFitRun::ReadObservedLines(CTransition& t, const std::string& exp) {
  const int jMax = m_dialog.m_nJMax;
  CObservedData& data = *m_state.data;
  data.m_nJMax = jMax;
  data.m_nLayout = 0;
  data.m_nIntensityUnits = t.m_nObsIntensityUnits;
  data.m_strExtraFlags = m_dialog.m_strAdditionalLabels;
  const std::size_t before = data.m_readingList.size();
  PassedOverLines passed;
  ObservationCensus census = LinesCensus(exp, t, *t.m_pUpperPolyad, *t.m_pLowerPolyad, 2);
  census.fitJMax = jMax;
  census.extraFlags = m_dialog.m_strAdditionalLabels;
  if (!data.ReadExpFile(exp, t.m_nUpper, t.m_nLower, std::min(jMax, t.m_pUpperPolyad->m_nJMax),
                        std::min(jMax, t.m_pLowerPolyad->m_nJMax), 2, &passed, &census))
    return 0;
  // A line whose levels, or pair of blocks, the calculation lacks would
  // stop the fit.
  const int observations = static_cast<int>(data.m_readingList.size() - before) + passed.Count();
  const int missing = PassOverMissingLines(
      data.m_readingList, before, passed,
      [&](const CIdentification& line) {
        return MissingForLine(line, t.m_pLowerPolyad->m_egnReader, t.m_pUpperPolyad->m_egnReader, &t.m_tirReader);
      },
      &census);
  m_census.push_back(std::move(census));
  NoteMissingLevels(passed, missing, observations);
  if (std::find(m_expPaths.begin(), m_expPaths.end(), exp) == m_expPaths.end()) m_expPaths.push_back(exp);
  m_passedOver.Add(std::move(passed));
  return 1;
}

int IntensityFitRun::CollectLines() {
  CObservedData& data = *m_state.data;
  for (const auto& record : data.m_readingList) {
    if (!IsMarkedFlag(record->m_cIntensityFlag, m_dialog.m_strAdditionalLabels)) continue;
    for (auto& t : m_document.m_transitions)
      if (t->m_bInFit && t->m_nUpper == record->m_upper.P() && t->m_nLower == record->m_lower.P()) {
        data.m_lines.push_back(*record);
        break;
      }
  }
  data.RemoveAll();
  if (!LevelsCollectFromTransitions(data.m_levels, m_document.m_polyads, m_dialog.m_nJMax)) return 0;
  for (auto& p : m_document.m_polyads)
    if (p->m_bInFit && !FillLevelVector(p->m_egnReader, data.m_levels, *p, m_dialog.m_nJMax)) return 0;
  m_nObservedLines = static_cast<int>(data.m_lines.size());
  return DivideUnresolvedA1A2Intensities(data.m_lines, m_document.m_polyads, m_document.m_transitions, m_strProjectPath,
                                         &m_nHalvedIntensities);
}

void IntensityFitRun::SelectFittedParameters() {
  const COperatorSet& set = m_state.parameters;
  const std::size_t operators = static_cast<std::size_t>(set.nTensors);
  m_state.fitParameterIndex.assign(std::max<std::size_t>(operators, 1), 0);
  m_theta.assign(std::max<std::size_t>(operators, 1), 0.0);
  m_nParm = 0;
  m_nScan = 0;
  for (std::size_t op = 0; op < operators; ++op) {
    const int freedom = set.pFreedom[op];
    if (freedom != 2 && freedom != 3) continue;
    m_state.fitParameterIndex[static_cast<std::size_t>(m_nParm)] = static_cast<std::int32_t>(op);
    m_theta[static_cast<std::size_t>(m_nParm)] = set.pValues[op];
    ++m_nParm;
    if (freedom == 3) ++m_nScan;
  }
}

std::string IntensityFitRun::TooFewLinesText() const {
  const std::vector<CIdentification>& lines = m_state.data->m_lines;
  const int count = static_cast<int>(lines.size());
  if (m_dialog.m_nTask == kIntensityStatistics) {
    if (count >= m_nParm) return std::string();
    return FormatString(
        "Too few observed intensities: %d lines of this fit carry a marked intensity, fewer than the %d fitted "
        "parameters.",
        count, m_nParm);
  }
  std::vector<std::string> dropped;
  std::vector<std::string> perAtmosphere;  // transitions that read their intensities in cm-2/atm
  for (const CIdentification& line : lines) {
    if (IsWeightedIntensity(line)) continue;
    dropped.push_back(ObservedLineText(line) + FormatString(" (intensity %.3g, weight %.3g)",
                                                            static_cast<double>(line.m_fIntensity),
                                                            static_cast<double>(line.m_fIntensityWeight)));
    for (const auto& t : m_document.m_transitions)
      if (t->m_bInFit && t->m_nUpper == line.m_upper.P() && t->m_nLower == line.m_lower.P() &&
          t->m_nObsIntensityUnits == kIntensityCm2PerAtm &&
          std::find(perAtmosphere.begin(), perAtmosphere.end(), t->m_strName) == perAtmosphere.end())
        perAtmosphere.push_back(t->m_strName);
  }
  const int weighted = count - static_cast<int>(dropped.size());
  if (weighted >= std::max(m_nParm, 1)) return std::string();
  return UnweightedLinesText(weighted, count, ": " + SomeOf(dropped), perAtmosphere);
}

std::string IntensityFitRun::AllUnweightedText() const {
  int unweighted = 0;
  std::vector<std::string> perAtmosphere;
  for (const ObservationCensus& census : m_census) {
    if (census.passedOver != census.unweightedIntensities) return std::string();
    unweighted += census.unweightedIntensities;
    if (census.unweightedIntensities == 0) continue;
    for (const auto& t : m_document.m_transitions)
      if (t->m_bInFit && t->m_nObsIntensityUnits == kIntensityCm2PerAtm && TransitionOwner(*t) == census.owner &&
          std::find(perAtmosphere.begin(), perAtmosphere.end(), t->m_strName) == perAtmosphere.end())
        perAtmosphere.push_back(t->m_strName);
  }
  if (unweighted == 0) return std::string();
  return UnweightedLinesText(0, unweighted, " (see the messages above)", perAtmosphere);
}

std::string IntensityFitRun::UnweightedLinesText(int weighted, int count, const std::string& which,
                                                 const std::vector<std::string>& perAtmosphere) const {
  std::string text =
      weighted == 0 ? FormatString(
                          "Nothing to fit: none of the %d lines with a marked intensity counts, because for each the "
                          "product of its intensity and its intensity weight is 1e-33 or less%s.",
                          count, which.c_str())
                    : FormatString(
                          "Too few weighted intensities: %d of the %d lines with a marked intensity count, fewer than "
                          "the %d fitted parameters. Dropped, as the product of intensity and intensity weight is "
                          "1e-33 or less%s.",
                          weighted, count, m_nParm, which.c_str());
  if (!perAtmosphere.empty()) {
    std::string names;
    for (const std::string& name : perAtmosphere) names += (names.empty() ? "" : ", ") + name;
    text += FormatString(
        " Transition %s reads the observed intensities in cm-2/atm and divides them by 2.48e19; intensities written "
        "in cm-1/(molecule cm-2), as the line predictions list them, then become too small to count. If the file "
        "holds that unit, choose \"cm-1/(mol cm-2)\" under Model > Transition Properties and run the fit again.",
        names.c_str());
  } else {
    text += " Give these lines their observed intensities and intensity weights in the observed-data file";
    text += weighted > 0 ? ", or free fewer parameters," : "";
    text += " and run the fit again.";
  }
  return text;
}

int IntensityFitRun::MatchTransitions() {
  for (auto& t : m_document.m_transitions) {
    if (!t->m_bInFit) continue;
    if (m_state.parameters.MatchOperators(t->m_mteReader.m_parameters) == 0) return 0;
    t->m_pFitMatrElmIndex.assign(static_cast<std::size_t>(m_nParm), -1);
    for (int k = 0; k < m_nParm; ++k) {
      const std::int32_t op = m_state.fitParameterIndex[static_cast<std::size_t>(k)];
      t->m_pFitMatrElmIndex[static_cast<std::size_t>(k)] =
          m_state.parameters.pTensors[static_cast<std::size_t>(op)].cross;
    }
  }
  return 1;
}

int IntensityFitRun::RebuildWorkingFiles(bool withLines) {
  const int jMax = m_dialog.m_nJMax;
  for (auto& t : m_document.m_transitions) {
    if (!t->m_bInFit) continue;
    if (!RebuildWorkingTransitionMoments(m_state, *t, 0, std::min(jMax, t->m_pUpperPolyad->m_nJMax),
                                         LowerJLimit(jMax, *t->m_pLowerPolyad),
                                         withLines ? &m_state.data->m_lines : nullptr))
      return 0;
  }
  return 1;
}

std::string IntensityFitRun::NotFiniteStart(const FiniteStartResiduals& watched) const {
  if (!watched.Stopped()) return std::string();
  const std::vector<CIdentification>& lines = m_state.data->m_lines;
  return NotFiniteStartText(
      watched, "observed lines",
      [&](std::int32_t observation) {
        return observation >= 1 && observation <= static_cast<int>(lines.size())
                   ? ObservedLineText(lines[static_cast<std::size_t>(observation - 1)])
                   : FormatString("observation %d", observation);
      },
      m_state.fitParameterIndex);
}

std::string IntensityFitRun::RunBoundRegression(NLIN_PARAMS& params, bool withManager, FitRegressionSeries series) {
  IntensityResidualFunction function(m_state);
  FiniteStartResiduals watched(function);
  FiniteStartResiduals* const outer = m_pWatched;
  m_pWatched = &watched;
  const RegressionOptionVectors overrides = FitRegressionOverrides(m_dialog.m_nMaxIterations, m_dialog.m_dConvergence);
  BindFitRegression(params, watched, m_nParm, m_theta.data(), m_R.data(), overrides, m_work);
  m_state.failed = false;
  m_state.failure.clear();
  if (m_pSeriesWorker == nullptr)
    RunRegressionWithProgress(params, m_host, m_strReportPath, withManager, m_state.progress, std::move(series));
  else if (m_pSeriesWorker->CheckPoint())
    m_pSeriesWorker->RunRegression();
  else
    params.outcome = RegressionOutcome::kInterrupted;  // interrupted between two runs
  FreeIntensityFitBuffers(m_state.cache);
  m_pWatched = outer;
  // Only the results and the outcome of `params` are read from here on.
  return NotFiniteStart(watched);
}

bool IntensityFitRun::Regress(bool withManager) {
  const std::vector<double> start(m_theta.begin(), m_theta.begin() + m_nParm);
  NLIN_PARAMS single;
  NLIN_PARAMS& params = m_pSeriesParams != nullptr ? *m_pSeriesParams : single;
  const std::string notFiniteStart = RunBoundRegression(params, withManager);
  ++m_nRegressions;
  if (m_state.failed || params.outcome == RegressionOutcome::kFailed) return false;  // after the failure's message
  if (ReportMissingRegressionLibrary(params, m_state.report)) return false;
  FitStatistics result = RegressionResult(m_nParm, m_theta, m_state.fitParameterIndex, m_R, params.SSE, params.DFE);
  const std::string notFinite = !notFiniteStart.empty()                             ? notFiniteStart
                                : params.outcome == RegressionOutcome::kInterrupted ? std::string()
                                                                                    : NotFiniteInRun(params, result);
  if (params.outcome == RegressionOutcome::kInterrupted || !notFinite.empty()) {
    // The run keeps its starting values; the working files go back to them.
    m_bInterrupted = notFinite.empty();
    m_bNotFinite = !notFinite.empty();
    m_strNotFinite = notFinite;
    std::copy(start.begin(), start.end(), m_theta.begin());
    Write(m_bNotFinite ? "Fit ended: " + notFinite + "\n" : std::string("Fit interrupted\n"));
    TakeTheta();
    return RebuildWorkingFiles(true) != 0;
  }
  m_nRank = params.IRANK;
  m_dDFE = params.DFE;
  m_dSSE = params.SSE;
  m_zeroStart = ZeroStartParameters(result, start);
  m_deletions.Refitted(m_dSSE, m_dDFE);
  m_conditional = ParametersConditionalOnUndetermined(result, params.derivativeRows, params.derivativeObservations);
  KeepResult(EndingOf(params), std::move(result));
  return true;
}

void IntensityFitRun::KeepResult(const RegressionEnding& ending, FitStatistics result) {
  m_bHaveResult = true;
  m_nErrorCode = ending.errorCode;
  m_ending = ending;
  m_runs.push_back({m_strRunName, ending});
  m_strNotConverged = m_strRunName.empty() ? RegressionNotConverged(ending) : SeriesNotConverged(m_runs);
  m_result = std::move(result);
}

void IntensityFitRun::FillOutcome(FitOutcome& outcome) const {
  outcome.interrupted = m_bInterrupted;
  outcome.notFinite = m_bNotFinite;
  outcome.regressions = m_nRegressions;
  outcome.passes = m_state.passes;
  outcome.errorCode = m_nErrorCode;
  outcome.projectPath = m_strProjectPath;
  outcome.endText = InterruptedText();
  outcome.passedOver = m_passedOver.Lines();
  outcome.halvedIntensities = m_nHalvedIntensities;
  outcome.intensityLines = m_nObservedLines;
  outcome.census = m_strCensus;
  outcome.deletions = DeletionsText();
  if (!m_bHaveResult) return;
  outcome.result = m_result;
  outcome.ending = m_ending;
  outcome.notConverged = m_strNotConverged;
  outcome.converged = Converged();
  outcome.undetermined = UndeterminedParameters(m_result);
  outcome.zeroStart = m_zeroStart;
  outcome.closingText = SignTiesText();
  outcome.conditional = m_conditional;
}

void IntensityFitRun::SetSignCombination(std::uint64_t k, const std::vector<double>& start) {
  std::uint64_t mask = 1;
  for (int i = 0; i < m_nParm; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    const int op = m_state.fitParameterIndex[s];
    if (m_state.parameters.pFreedom[static_cast<std::size_t>(op)] == 3) {
      const bool flipped = (k & mask) != 0;
      m_theta[s] = flipped ? -start[s] : start[s];
      Write(FormatString("%3u %5d %12.4le\n", flipped ? 0u : 1u, i + 1, m_theta[s]));
      mask <<= 1;
    } else {
      m_theta[s] = start[s];
    }
  }
  Write(FormatString(" Number ScanParm=%llu\n", static_cast<unsigned long long>(k)));
  TakeTheta();
}

// The scan on the worker thread, one regression per combination under the
// same Fit Thread Manager; the driver waits meanwhile.
void IntensityFitRun::SignScanSeries(CFitNLIN& worker, NLIN_PARAMS& params, const std::vector<double>& start) {
  SignScanProgress& scan = m_scan;
  for (std::uint64_t k = 0; k < scan.runs; ++k) {
    if (!worker.CheckPoint()) return;  // interrupted between two runs
    std::string text = FormatString("combination %llu of %llu", static_cast<unsigned long long>(k + 1),
                                    static_cast<unsigned long long>(scan.runs));
    if (scan.found)
      text += FormatString(" (best so far: %llu, SSE= %lg)", static_cast<unsigned long long>(scan.best + 1),
                           scan.result.SSE);
    ShowSeriesStep(m_state.progress, text);
    SetSignCombination(k, start);
    if (k >= 1 && !RebuildWorkingFiles(true)) {
      scan.failed = true;
      return;
    }
    const std::vector<double> begun(m_theta.begin(), m_theta.begin() + m_nParm);
    if (m_pWatched != nullptr) m_pWatched->Restart();
    worker.RunRegression();
    ++m_nRegressions;
    FreeIntensityFitBuffers(m_state.cache);
    const std::string notFiniteStart = m_pWatched != nullptr ? NotFiniteStart(*m_pWatched) : std::string();
    if (m_state.failed || (notFiniteStart.empty() && params.outcome != RegressionOutcome::kCompleted &&
                           params.outcome != RegressionOutcome::kNotFinite))
      return;
    const std::string name = FormatString("combination %llu of %llu", static_cast<unsigned long long>(k + 1),
                                          static_cast<unsigned long long>(scan.runs));
    FitStatistics result = RegressionResult(m_nParm, m_theta, m_state.fitParameterIndex, m_R, params.SSE, params.DFE);
    const std::string notFinite = !notFiniteStart.empty() ? notFiniteStart : NotFiniteInRun(params, result);
    if (!notFinite.empty()) {
      // A combination without a result: the others go on.
      ++scan.withoutResult;
      m_strNotFinite = notFinite;
      Write(FormatString("Combination %llu of %llu: no result, %s\n", static_cast<unsigned long long>(k + 1),
                         static_cast<unsigned long long>(scan.runs), notFinite.c_str()));
      continue;
    }
    ++scan.completed;
    Write(FormatString("Combination %llu of %llu: IRANK = %d DFE= %lf SSE= %lg\n",
                       static_cast<unsigned long long>(k + 1), static_cast<unsigned long long>(scan.runs), params.IRANK,
                       params.DFE, params.SSE));
    const RegressionEnding ending = EndingOf(params);
    m_runs.push_back({name, ending});
    scan.sums.emplace_back(k, params.SSE);
    if (!scan.found || params.SSE < scan.result.SSE) {
      scan.found = true;
      scan.best = k;
      scan.rank = params.IRANK;
      scan.ending = ending;
      scan.zeroStart = ZeroStartParameters(result, begun);
      scan.conditional =
          ParametersConditionalOnUndetermined(result, params.derivativeRows, params.derivativeObservations);
      scan.result = std::move(result);
    }
  }
}

int IntensityFitRun::SignScan() {
  const std::vector<double> start(m_theta.begin(), m_theta.begin() + m_nParm);
  m_scan = SignScanProgress{};
  m_scan.runs = std::uint64_t{1} << m_nScan;
  NLIN_PARAMS params;
  RunBoundRegression(params, true, [&](CFitNLIN& worker) { SignScanSeries(worker, params, start); });
  if (m_scan.failed || m_state.failed || params.outcome == RegressionOutcome::kFailed)
    return 0;  // the failing writer or reader, or the worker, showed its message
  if (ReportMissingRegressionLibrary(params, m_state.report)) return 0;

  // current.par, the working files and the report take the combination of
  // the lowest weighted residual; without any, the starting values.
  m_bInterrupted = m_scan.completed + m_scan.withoutResult < m_scan.runs;
  m_bNotFinite = !m_bInterrupted && !m_scan.found;  // no combination gave a finite result
  if (m_bInterrupted)
    Write(FormatString("Sign scan interrupted after %llu of %llu combinations\n",
                       static_cast<unsigned long long>(m_scan.completed + m_scan.withoutResult),
                       static_cast<unsigned long long>(m_scan.runs)));
  if (m_scan.found) {
    std::copy(m_scan.result.values.begin(), m_scan.result.values.end(), m_theta.begin());
    m_nRank = m_scan.rank;
    m_dDFE = m_scan.result.DFE;
    m_dSSE = m_scan.result.SSE;
    m_bHaveResult = true;
    m_nErrorCode = m_scan.ending.errorCode;
    m_ending = m_scan.ending;
    m_strNotConverged = SeriesNotConverged(m_runs);
    m_result = m_scan.result;
    m_zeroStart = m_scan.zeroStart;
    m_conditional = m_scan.conditional;
    Write(FormatString("Best sign combination %llu of %llu: SSE= %lg\n",
                       static_cast<unsigned long long>(m_scan.best + 1), static_cast<unsigned long long>(m_scan.runs),
                       m_scan.result.SSE));
    if (const std::string ties = SignTiesText(); !ties.empty()) Write(ties + "\n");
  } else {
    std::copy(start.begin(), start.end(), m_theta.begin());
    Write(m_bNotFinite ? "Fit ended: " + m_strNotFinite + "\n" : std::string("Fit interrupted\n"));
  }
  TakeTheta();
  return RebuildWorkingFiles(true);
}

std::string IntensityFitRun::SignTiesText() const {
  if (m_dialog.m_nTask != kIntensitySign || !m_scan.found) return std::string();
  // Sums of squares closer than a hundredth of the variance: their values
  // differ by less than a tenth of a standard error.
  const double variance = m_scan.result.DFE > 0 ? m_scan.result.SSE / m_scan.result.DFE : 0.0;
  const double tolerance = kMinimumStepInStandardErrors * kMinimumStepInStandardErrors * variance;
  std::vector<std::uint64_t> ties;
  for (const auto& [k, sum] : m_scan.sums)
    if (std::fabs(sum - m_scan.result.SSE) <= tolerance) ties.push_back(k);
  if (ties.size() < 2) return std::string();
  const unsigned long long first = static_cast<unsigned long long>(m_scan.best + 1);
  if (ties.size() == m_scan.sums.size())
    return FormatString(
        "The data cannot tell the signs apart: every combination fitted gives the same sum of squares (SSE= %lg, "
        "within a hundredth of the variance), so the scan keeps the first, combination %llu, and any other is as "
        "good. The intensities fitted do not depend on the signs scanned: a line's intensity depends only on the "
        "relative signs of the parameters that contribute to it together, and does not change when all of them "
        "change sign. Fit lines to which the scanned parameters contribute together, or keep the signs the scan "
        "started from.",
        m_scan.result.SSE, first);
  std::string names;
  constexpr std::size_t kNamed = 10;  // combinations named
  for (std::size_t i = 0; i < ties.size() && i < kNamed; ++i)
    names += (i == 0                 ? ""
              : i + 1 == ties.size() ? " and "
                                     : ", ") +
             FormatString("%llu", static_cast<unsigned long long>(ties[i] + 1));
  if (ties.size() > kNamed) names += FormatString(" and %d more", static_cast<int>(ties.size() - kNamed));
  return FormatString(
      "Combinations %s give the same lowest sum of squares (SSE= %lg, within a hundredth of the variance): the data "
      "cannot tell their signs apart, and the scan keeps the first, combination %llu, where any of them is as good.",
      names.c_str(), m_scan.result.SSE, first);
}

std::string IntensityFitRun::InterruptedText() const {
  if (m_bNotFinite) {
    if (!m_strInterruptedText.empty()) return m_strInterruptedText;
    if (m_dialog.m_nTask == kIntensitySign)
      return "The sign scan ended without a result: no combination gave one (in the last, " + m_strNotFinite +
             "). The parameters keep their starting values, and current.par and the report hold them.";
    return NotFiniteText(m_strNotFinite);
  }
  if (!m_bInterrupted) return std::string();
  if (m_dialog.m_nTask != kIntensitySign) return m_strInterruptedText;
  if (!m_scan.found)
    return "The sign scan was interrupted before its first combination was fitted: the parameters keep the starting "
           "values, and current.par and the report hold them.";
  return FormatString(
      "The sign scan was interrupted after %llu of %llu combinations: current.par and the report hold the best "
      "combination so far (combination %llu, SSE= %lg).",
      static_cast<unsigned long long>(m_scan.completed), static_cast<unsigned long long>(m_scan.runs),
      static_cast<unsigned long long>(m_scan.best + 1), m_scan.result.SSE);
}

int IntensityFitRun::OuterSteps() {
  if (m_dialog.m_nTask != kIntensityDelete) return FitSteps();
  // The steps of the deletion on one worker under one Fit Thread Manager.
  NLIN_PARAMS params;
  int result = 0;
  RunBoundRegression(params, true, [&](CFitNLIN& worker) {
    m_pSeriesWorker = &worker;
    m_pSeriesParams = &params;
    result = FitSteps();
    m_pSeriesWorker = nullptr;
    m_pSeriesParams = nullptr;
  });
  if (result) RemoveEarlierSetFiles(m_strProjectPath, m_writtenSets, m_state.report);
  return result;
}

int IntensityFitRun::FitSteps() {
  CObservedData& data = *m_state.data;
  const bool deletion = m_dialog.m_nTask == kIntensityDelete;
  const int steps = deletion ? kDeletionSteps : 1;
  int lastSet = 0;  // the step whose set file was written last
  std::string lastSetFile;
  for (int p = 0, g = 0; g < steps; ++p, ++g) {
    if (deletion) {
      m_strRunName = FormatString("step %d of %d", p + 1, steps);
      ShowSeriesStep(m_state.progress, m_strRunName);
    }
    if (!MatchTransitions()) return 0;
    if (!Regress(!deletion)) return 0;
    if (Stopped()) {
      if (deletion)
        m_strInterruptedText = InterruptedStepText(p + 1, steps, lastSet, lastSetFile, true,
                                                   m_bNotFinite ? m_strNotFinite : std::string());
      return 1;
    }
    if (!FillCalculatedIntensities(data, m_document.m_transitions)) return 0;
    const int count = static_cast<int>(data.m_lines.size());
    if (!deletion) {
      const double s = count > 0 ? std::sqrt(m_dSSE / count) : 0.0;
      double r = 0.0;
      RejectIntensityOutliers(data, r, kOutlierFactor * s);
      Write(FormatString("#=%4d Old StDev=%lf New StDEv=%lf Old #=%4d New #=%4d\n", p + 1, s, r, count,
                         static_cast<int>(data.m_lines.size())));
    }
    const std::size_t n = static_cast<std::size_t>(m_nParm);
    std::vector<double> covariance;
    if (deletion) {
      covariance.assign(n * n, 0.0);
      ParameterErrors(nullptr, m_nParm, std::span<const double>(m_theta.data(), n),
                      std::span<const std::int32_t>(m_state.fitParameterIndex.data(), n), m_R, covariance, m_dSSE,
                      m_dDFE);
      m_statistics = RegressionResult(m_nParm, m_theta, m_state.fitParameterIndex, m_R, m_dSSE, m_dDFE);
    }
    FlushReport();
    TakeTheta();
    if (!deletion) {
      Write(FormatString("# Deleted transitions=%5d\n", static_cast<int>(g_RejectedIntensityLines.size())));
      continue;
    }
    m_state.parameters.path = Resolve(DirectoryOf(m_strProjectPath) + "XXXX" + FormatString("%d.cur.par", p + 1));
    if (m_state.parameters.path.empty() || !WriteParameterFile(m_state.parameters, m_state.operatorFieldLength))
      return 0;
    lastSet = p + 1;
    lastSetFile = m_state.parameters.path;
    m_writtenSets.push_back(lastSet);
    for (;;) {
      int deleted = 0;
      for (int i = 0; i < m_nParm; ++i) {
        const std::size_t s = static_cast<std::size_t>(i);
        if (std::sqrt(covariance[s * n + s]) * kDeletionLadder[g] > std::fabs(m_theta[s])) {
          m_state.parameters.pFreedom[static_cast<std::size_t>(m_state.fitParameterIndex[s])] = 5;
          ++deleted;
          m_deletions.Deleted(m_state.fitParameterIndex[s] + 1, m_theta[s], std::sqrt(covariance[s * n + s]),
                              m_result.R[s * (n + 1)] == 0.0, p + 1, kDeletionLadder[g], m_dSSE, m_dDFE);
        }
      }
      Write(FormatString("%d parameters deleted IRANK = %d DFE= %lf SSE= %lf\n", deleted, m_nRank, m_dDFE, m_dSSE));
      if (deleted != 0 || p >= kMaxDeletionPass) break;
      ++p;
      ++g;
      Write(
          FormatString("B. New parameters set, #=%d Error=%lf NumberVarParm=%d\n", p + 1, kDeletionLadder[g], m_nParm));
    }
    SelectFittedParameters();
    if (m_nParm == 0) break;  // nothing left to fit
    m_R.assign(static_cast<std::size_t>(m_nParm) * static_cast<std::size_t>(m_nParm), 0.0);
    Write(FormatString("A. New parameters set, #=%d Error=%lf NumberVarParm=%d\n", p + 1, kDeletionLadder[g], m_nParm));
  }
  return 1;
}

int IntensityFitRun::MarkRejectedLines() {
  std::vector<CIdentification> rejected;
  for (CIdentification& line : g_RejectedIntensityLines) {
    std::string text;
    FormatIntensityLine(line, text, m_dialog.m_strAdditionalLabels, m_state.data->m_levels);
    Write(text);
    rejected.push_back(line);
  }
  g_RejectedIntensityLines.clear();
  SortIdentifications(rejected);
  // The copy of every transition's file marks its rejected lines.
  for (const std::string& expPath : m_expPaths)
    if (!MarkRejectedLinesIn(expPath, rejected)) return 0;
  return 1;
}

int IntensityFitRun::MarkRejectedLinesIn(const std::string& expPath, const std::vector<CIdentification>& rejected) {
  std::string copyPath;
  ChangeFileName(expPath, ".cur", copyPath);
  std::function<bool(const CIdentification&)> isRejected;
  if (!rejected.empty())
    isRejected = [&](const CIdentification& record) {
      return FindIdentification(rejected, record.m_upper, record.m_lower) != nullptr;
    };
  const ObservedCopy copy =
      WriteObservedCopy(expPath, copyPath, *m_state.data, 2, kIntensityFlagColumn, '1', isRejected);
  if (!copy.read) return 0;  // after the message that says why
  if (!copy.written) return ReportError(kErrorCantOpen, copyPath);
  // The marks are in the copy; the file read stays as it was.
  Write(FormatString("%5d new transitions marked 1 in file %s\n", copy.marked, copyPath.c_str()));
  return 1;
}

int IntensityFitRun::FinalPart() {
  CObservedData& data = *m_state.data;
  const int task = m_dialog.m_nTask;
  if (static_cast<int>(data.m_lines.size()) > m_nParm) {
    if (task == kIntensityStatistics && !FillCalculatedIntensities(data, m_document.m_transitions)) return 0;
    if (task != kIntensityDelete) {
      for (auto& t : m_document.m_transitions) {
        if (!t->m_bInFit) continue;
        COperatorSet copy;
        CopyOperatorSet(copy, m_state.parameters);
        double sumWeighted = 0.0;
        if (!PrintStatisticsByVibrationalBasis(m_state.report, t->m_pUpperPolyad->m_egnReader, copy, t->m_nUpper,
                                               kStatisticsIntensities, m_nParm, data.m_levels, 0, nullptr,
                                               m_dialog.m_nJMax, m_dialog.m_strAdditionalLabels, sumWeighted))
          return 0;
      }
    }
  } else {
    Write("NumberTransitions <= NumberVarParm\n");
  }
  WriteIntensityReportHeader(m_state.report, data, m_dialog.m_dObsCalcFilter, m_dialog.m_strAdditionalLabels,
                             data.m_levels);
  EndEarlierFitStatistics(m_strStatistPath, m_bWroteStatistics, m_bRemovedStatistics);
  if (m_bRemovedStatistics && !m_bWroteStatistics)
    Write(RemovedFitStatisticsText(m_strStatistPath, task == kIntensitySign
                                                         ? CIntensityFit::TaskItems()[static_cast<std::size_t>(task)]
                                                         : std::string()));
  if (!m_deletions.Empty()) Write(DeletionsText() + "\n");
  if (m_bHaveResult && !m_bNotFinite)
    WriteResultConditions(m_state.report, UndeterminedParameters(m_result), m_strNotConverged, Converged(), m_zeroStart,
                          ConditionalParametersText(m_conditional));
  Write("End of calculation\n");
  Release();
  return 1;
}

}  // namespace

// ---- CIntensityFit ----------------------------------------------------------------

const std::vector<std::string>& CIntensityFit::TaskItems() {
  static const std::vector<std::string> items = {"Statistical Estimates", "Simple Fit", "Advanced Fit (Del)",
                                                 "Advanced Fit (Sign)"};
  return items;
}

CIntensityFit::CIntensityFit(CPELKDoc* document, FitHost host) : FitDialog(document, std::move(host), 0.0001) {}

std::vector<std::string> CIntensityFit::TransitionItems() const {
  std::vector<std::string> items;
  if (m_pDocument != nullptr)
    for (const auto& t : m_pDocument->m_transitions) items.push_back(TransitionListEntry(*t));
  return items;
}

int CIntensityFit::OnInitDialog() {
  if (m_pDocument == nullptr) return 1;
  const CPELKDoc& doc = *m_pDocument;
  const int count = static_cast<int>(doc.m_transitions.size());
  m_strPathName = doc.m_strIntReportFile;
  m_nTask = doc.m_nIntTask;
  m_nTransition = doc.m_nIntTransition;
  m_nJMax = doc.m_nIntJMax;
  m_dObsCalcFilter = doc.m_dIntObsCalcFilter;
  m_strAdditionalLabels = doc.m_strIntSelectionKey;
  m_dConvergence = doc.m_dIntConvergence;
  m_nMaxIterations = doc.m_nIntMaxIterations;
  m_bDetails = doc.m_bIntDetails;
  m_bFitLowerTransitions = doc.m_bIntFitAllLower;
  if (m_nTransition < 0 || m_nTransition > count - 1) m_nTransition = count - 1;
  if (m_nTask < 0) m_nTask = 0;
  m_nMaxIterations = MaxIterationsOf(m_nMaxIterations);
  return 1;
}

void CIntensityFit::StoreSettings(const std::string& reportPath) {
  if (m_pDocument == nullptr) return;
  CPELKDoc& doc = *m_pDocument;
  if (doc.m_strIntReportFile != reportPath) doc.SetModifiedFlag();
  doc.m_nIntTask = m_nTask;
  doc.m_nIntTransition = m_nTransition;
  doc.m_nIntJMax = m_nJMax;
  doc.m_dIntObsCalcFilter = m_dObsCalcFilter;
  doc.m_strIntSelectionKey = m_strAdditionalLabels;
  doc.m_dIntConvergence = m_dConvergence;
  doc.m_nIntMaxIterations = m_nMaxIterations;
  doc.m_bIntDetails = m_bDetails;
  doc.m_bIntFitAllLower = m_bFitLowerTransitions;
}

int CIntensityFit::WriteToFile(const std::string& reportPath) {
  if (m_pDocument == nullptr) return 0;
  CPELKDoc& doc = *m_pDocument;
  g_ObservedData.m_levels.Clear();
  m_outcome = FitOutcome{};
  std::string checked = reportPath;
  // The project is the fit's from before its settings are stored (for a
  // project saved only now, from then on).
  ProjectLock lock;
  m_bReportRefused = !OutputAllowed(doc, reportPath);
  if (m_bReportRefused) return 0;
  if (!m_bCommandLine) {
    if (!LockProjectOrSay(lock, doc.m_bOpened ? doc.m_strProjectPath : std::string(), "Fit > Intensities")) return 0;
    StoreSettings(reportPath);
    if (!SettleFitReportPath(doc, reportPath, doc.m_strIntReportFile, checked, m_bReportRefused)) return 0;
  }
  if (!LockProjectFoldersOrSay(lock, doc, "Fit > Intensities", true)) return 0;
  m_strPathName = checked;
  if (m_nTask == kIntensitySign && !SignScanFileWithinLimit(doc, m_nTransition)) return 0;

  IntensityFitRun run(doc, m_host, *this);
  if (!run.OpenReport(checked)) return 0;
  m_outcome.reportPath = checked;
  const bool ran = run.Run() != 0;
  const bool completed = ran && run.CommitReport();
  run.FillOutcome(m_outcome);
  m_outcome.reportNotWritten = ran && !completed;
  if (!completed) return 0;
  m_outcome.completed = true;
  if (m_host.endDialog) m_host.endDialog();
  ShowFitEnd(m_outcome);
  return 1;
}
