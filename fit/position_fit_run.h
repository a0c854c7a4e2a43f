// One run of the position fit's driver: the report, the preparation of the
// parameters, polyads and observations, the task's regressions and the
// final report. The run owns the fit's state; whatever it opened is closed
// when it ends, also after an early stop.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fit/conditional_parameters.h"
#include "fit/deleted_parameters.h"
#include "fit/fit_host.h"
#include "fit/fit_run_support.h"
#include "fit/fit_thread.h"
#include "fit/observed_line_check.h"
#include "fit/parameter_errors.h"
#include "fit/position_fit_state.h"
#include "fit/regression_ending.h"
#include "fit/series_results.h"
#include "levels/nothing_to_fit_text.h"
#include "levels/observation_census.h"
#include "project/same_pair_transitions.h"

class CPELKDoc;

class PositionFitRun {
 public:
  PositionFitRun(CPELKDoc& document, const FitHost& host, PositionFitState settings);
  ~PositionFitRun();
  PositionFitRun(const PositionFitRun&) = delete;
  PositionFitRun& operator=(const PositionFitRun&) = delete;

  // Starts the report (see OpenFitReport) and writes its header. 0 after
  // message 62008 when it cannot be made.
  int OpenReport(const std::string& path);
  // Puts the whole report in place once the task ran to its end; false
  // after message 62008. A run ended without it leaves the previous report.
  bool CommitReport();
  // Brings the project up to date and prepares the fit. 0 to stop.
  int Prepare();
  // After Prepare: true when the task has observations enough, at least
  // one and for a fit as many as fitted parameters; otherwise shows which
  // were dropped, why, and what to do. First tells of the lines passed
  // over (with the report when the fit goes on).
  bool EnoughObservations();
  // Runs the task and writes the final report. 1 when the fit ran to its
  // end.
  int RunTask();

  PositionFitState& State() { return m_state; }
  // True when a regression of the run was interrupted.
  bool Interrupted() const { return m_bInterrupted; }
  // True when a regression gave values that are not finite numbers: the
  // fit ended there without a result.
  bool NotFinite() const { return m_bNotFinite; }
  // The end message of an interrupted series of regressions (the tasks
  // "Advanced Fit (Del)", "(Add)" and "(Scan)"), or of a fit that ended
  // without a result: where it stopped and what current.par holds. Empty
  // for an interrupt of the other tasks.
  const std::string& InterruptedText() const { return m_strInterruptedText; }
  // The result of the last regression that ran to its end (N = 0: none),
  // why that regression stopped before it converged (empty when it
  // converged) and the parameters it left undetermined.
  const FitStatistics& Result() const { return m_result; }
  const std::string& NotConverged() const { return m_strNotConverged; }
  // How the regression of the result ended, and that it converged (empty
  // when it did not).
  const RegressionEnding& Ending() const { return m_ending; }
  std::string Converged() const { return m_strNotConverged.empty() ? RegressionConverged(m_ending) : std::string(); }
  // The lines whose position weight the preparation raised, and the
  // observed lines and levels passed over as they hold no usable
  // observation.
  int RaisedWeights() const { return m_nRaisedWeights; }
  int WeightedLines() const { return m_nWeightedLines; }
  int PassedOver() const { return m_passedOver.Lines(); }
  int PassedOverLevels() const { return m_passedOver.Levels(); }
  // What the fit made of the data lines of each observed file it read,
  // when it left any out (ObservationCensus); empty when it used them all.
  std::string CensusText() const;
  std::vector<int> Undetermined() const { return UndeterminedParameters(m_result); }
  // Of those, the ones that started at 0.
  const std::vector<int>& ZeroStart() const { return m_zeroStart; }
  // The candidates of "Advanced Fit (Add)" or the steps of "(Scan)" that ran
  // to their end; which of them the result is ("the last candidate, ...",
  // empty for the other tasks); the best of them and what the fit's files
  // hold (after an interrupt, the best alone).
  const SeriesResults& Series() const { return m_series; }
  std::string ResultRun() const;
  std::string ClosingText() const;
  // "Free parameters held at their values: parameters 1 and 2 of polyad 0
  // Ground have freedom 2 but lie outside the Polyads Involved, ...": the
  // free parameters the fit held as they belong to polyads it does not
  // fit; empty when there are none, or when the task fits nothing.
  std::string HeldOutsideText() const;
  // The parameters of the result whose values hold only for the value
  // where an undetermined one ended.
  const std::vector<ConditionalParameters>& Conditional() const { return m_conditional; }
  // "Parameters deleted by Advanced Fit (Del), ...": each deleted parameter
  // with its multiple and the rise of the sum of squares; empty when none.
  std::string DeletionsText() const;

 private:
  // Preparation.
  int ReadParameters();
  int SelectFittedParameters();
  int PreparePolyads();
  int LoadObservedLevels();
  int LoadObservedLines();
  // The files of observed lines the fit reads (and copies): of the
  // transitions whose upper polyad it selects, each file once for its pair.
  std::vector<TransitionLinesFile> ObservedLinesFiles();
  // Why the fit cannot go on with the observations it has; empty when it
  // can.
  std::string TooFewObservationsText() const;
  void IncreaseWeights();
  int SuppressNearLevels(int observedLoaded);
  // Takes an observed level out of the fit as it lies too near another.
  void LeaveOutNearLevel(LEVEL& level);
  void SuppressLines();
  bool Selected(const CPolyad& polyad) const;
  bool BelongsToSelection(const TensorOperator& op) const;

  // Tasks.
  int MarkObservedFitLevels();
  int FollowChosenEigenVectors(bool& followed);
  int PrintStatistics();
  int MainRuns();
  int FitRuns();
  int SetLoop();
  int SetSteps();
  // Runs `loop` on one worker under one Fit Thread Manager: every
  // regression of the loop runs on that worker, so that the user can
  // suspend and interrupt the whole series. Returns the loop's result.
  int RunSeries(const std::function<int()>& loop);
  // Shows the step of the series in the manager.
  void ShowStep(const std::string& text);
  // Runs one regression, named `m_strRunName` in a series; false when the
  // fit must stop (after a message). An interrupt, or values that are not
  // finite numbers (THETA back at its starting values), end the run there:
  // Stopped() is then true.
  bool Regress(bool withManager);
  bool Stopped() const { return m_bInterrupted || m_bNotFinite; }
  // Matches the parameters with every fitted polyad's matrix elements again
  // and fills its indices of the fitted parameters.
  int MatchFittedPolyads();
  int RebuildFittedPolyads();
  // Puts THETA into the parameter values of the fitted parameters.
  void TakeTheta();
  // Writes the parameter set to a file of the project directory; 0 when the
  // path is refused or the file cannot be written.
  int WriteParameters(const std::string& name, std::string* written = nullptr);
  std::string SetFileName(int number) const;
  std::string Resolve(const std::string& path) const;
  // After an interrupted run, or one without a result: the working files
  // back to THETA.
  int RestoreAfterInterrupt();
  // "line 3 E 2 - 2 A1 1 at 1300.123456 cm-1", "observed level 3 E 1 of
  // polyad 1 at 1302.5 cm-1": observation `observation` (from 1) of the
  // residual function.
  std::string ObservationText(int observation) const;
  // The parameter set file `number` written by this run.
  int WriteSetFile(int number, std::string* written = nullptr);
  // Adds the regression that just ended, named `m_strRunName`, to the
  // series' table, with the parameters it tried and its set file.
  void AddSeriesResult(std::vector<std::pair<int, double>> parameters, int sign, bool undetermined, bool zeroStart,
                       const std::string& setFile);
  int FinalReport();
  int WriteObservedDataCopies();
  void Write(const std::string& text);
  void FlushReport();
  void Release();

  CPELKDoc& m_document;
  const FitHost& m_host;
  PositionFitState m_state;
  TextOutputFile m_reportFile;  // m_state.report writes to its temporary file
  std::string m_strStatistPath;
  RegressionWorkspace m_work;  // the numerical library's work arrays
  std::int32_t m_nRank = 0;
  double m_dDFE = 0.0, m_dSSE = 0.0;
  int m_nObservedLevels = 0;
  int m_nSuppressedLevels = 0;              // observed levels too near another of their block
  std::vector<std::string> m_droppedLines;  // lines to such a level
  FitPassedOver m_passedOver;               // observed lines and levels passed over
  // What became of each observed file's lines: the files of observed
  // levels, each with the numbers (m_nIndex) of its levels, first to last,
  // and the files of observed lines by their pair of polyads (upper,
  // lower), each a reading of one transition's file.
  std::vector<ObservationCensus> m_census;
  struct LevelCensus {
    std::size_t census;
    int first, last;
  };
  std::vector<LevelCensus> m_levelCensus;
  std::map<std::pair<int, int>, std::size_t> m_lineCensus;
  std::vector<char> m_raisedWeight;  // of each line of the line array: its position weight was raised
  bool m_bInterrupted = false;
  bool m_bNotFinite = false;
  std::string m_strNotFinite;  // what is not finite
  bool m_bPrepared = false;
  std::string m_strInterruptedText;
  FitStatistics m_result;
  std::vector<int> m_zeroStart;       // undetermined parameters of the result that started at 0
  SeriesResults m_series;             // "Advanced Fit (Add)", "(Scan)"
  bool m_bRemovedStatistics = false;  // the fit statistics of an earlier fit were removed
  bool m_bWroteStatistics = false;
  std::vector<ConditionalParameters> m_conditional;  // of m_result
  std::string m_strNotConverged;
  RegressionEnding m_ending;       // of the regression of the result
  std::string m_strRunName;        // of the next regression in a series; empty for a single one
  std::vector<SeriesRun> m_runs;   // the regressions of a series that ran to their end
  std::vector<int> m_writtenSets;  // the parameter set files this run wrote
  std::vector<int> m_heldOutside;  // operators of freedom 2 outside the polyads involved
  DeletionRecord m_deletions;      // "Advanced Fit (Del)"
  int m_nRaisedWeights = 0;        // of m_nWeightedLines lines
  int m_nWeightedLines = 0;
  // The worker of a series and its parameter block, while the series runs.
  CFitNLIN* m_pSeriesWorker = nullptr;
  NLIN_PARAMS* m_pSeriesParams = nullptr;
};
