// The steps the position and intensity fits take alike: the report file,
// the project-relative paths, the report path of the dialog, the fitted
// values back into the parameter set and the regression run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "calc/text_output_file.h"
#include "fit/fit_host.h"
#include "fit/fit_outcome.h"
#include "fit/fit_thread.h"
#include "fit/parameter_errors.h"
#include "fit/regression_binding.h"
#include "levels/identification.h"
#include "operators/operator_set.h"

class CPELKDoc;

// A fit's report appears whole or not at all: it is written to a temporary
// file beside `path`, and CommitFitReport renames it over the report when
// the fit ends (also after an interrupt: the report then says so). A fit
// that fails leaves the previous report as it was. OpenFitReport returns
// the stream, or null after showing "can't open".
std::FILE* OpenFitReport(TextOutputFile& report, const std::string& path);
// False after showing why when the report could not be written or put in
// place (WriteFailureText: a full disk, the broken pipe of a FIFO whose
// reader closed it); the previous report then stays.
bool CommitFitReport(TextOutputFile& report);
// `path` checked against the project's directory; empty when it fails.
std::string ResolveProjectFile(const std::string& projectPath, const std::string& path);
// The report path of a fit's dialog: saves a project never saved, checks
// `reportPath` against its directory and stores the result in both
// `documentReportFile` and `checked` (the document marked modified when it
// changes). False when the project was not saved or the path fails; false
// with `refused` set after the refusal of a result that is a file of the
// project or a table (OutputAllowed), which is not stored.
bool SettleFitReportPath(CPELKDoc& document, const std::string& reportPath, std::string& documentReportFile,
                         std::string& checked, bool& refused);
// Puts the first `count` fitted values of `theta` into the values of the
// operators named by `fitParameterIndex`.
void StoreFittedValues(COperatorSet& parameters, const std::vector<std::int32_t>& fitParameterIndex,
                       const double* theta, int count);
// A regression's result as the fit-statistics file holds it: the first
// `nparm` values of `theta`, their operator indices and the nparm x nparm
// factor `R`.
FitStatistics RegressionResult(int nparm, const std::vector<double>& theta, const std::vector<std::int32_t>& index,
                               const std::vector<double>& R, double SSE, double DFE);
// The numerical library's work arrays.
struct RegressionWorkspace {
  std::vector<double> scale, wk;
  std::vector<std::int32_t> iwk;
  // Zeroed and sized for `nparm` parameters (at least one).
  void Size(int nparm);
};
// Points `params` at the numerical library, the residual function, the
// `nparm` values of `theta`, the matrix `R`, the option overrides and the
// work arrays.
void BindFitRegression(NLIN_PARAMS& params, FitResiduals& function, int nparm, double* theta, double* R,
                       const RegressionOptionVectors& overrides, RegressionWorkspace& work);
// Runs the regression, or `series` when given; with `withManager` under a
// Fit Thread Manager named after the report, which `progress` points at
// while it runs.
void RunRegressionWithProgress(NLIN_PARAMS& params, const FitHost& host, const std::string& reportPath,
                               bool withManager, CInterruptModal*& progress, FitRegressionSeries series = {});
// Shows `text` as the step of a series of regressions in the Fit Thread
// Manager `manager` (none: nothing) and starts its pass counter anew.
void ShowSeriesStep(CInterruptModal* manager, const std::string& text);
// The end message of a series of steps (Advanced Fit (Del) or (Scan))
// interrupted in `step` of `steps`, or ended there without a result when
// the regression met `notFinite` ("... is not a finite number"):
// the parameters keep their starting values when no step was complete,
// else current.par holds the result of step `lastStep`, also in
// `lastStepFile` (without the parameters the step deleted, with
// `deletion`).
std::string InterruptedStepText(int step, int steps, int lastStep, const std::string& lastStepFile, bool deletion,
                                const std::string& notFinite = std::string());
// The parameter set files "XXXX<n>.cur.par" of the project's folder that a
// series of runs did not write (`written`: the numbers it wrote): files of
// an earlier run that would pass for this run's. Removes them and writes
// their names to the report.
void RemoveEarlierSetFiles(const std::string& projectPath, const std::vector<int>& written, std::FILE* report);
// "line 3 E 2 - 2 A1 1 at 1300.123456 cm-1": an observed line by its upper
// and lower levels (J, symmetry, N) and its position.
std::string ObservedLineText(const CIdentification& line);
// The first `most` of `items` joined by "; ", then "and N more".
std::string SomeOf(const std::vector<std::string>& items, std::size_t most = 5);
// What of a regression's result is not a finite number: "the sum of
// squares", "the standard deviation", "the value of parameter 14" or "the
// standard error of parameter 14" (the parameters the data do not
// determine aside); empty when all are finite.
std::string NotFiniteInResult(const FitStatistics& result);
// What of the regression that just ran on `params`, with `result`, is not a
// finite number: "the sum of squares or a derivative is not a finite
// number" when the library ended it so (RegressionOutcome::kNotFinite),
// else NotFiniteInResult with "is not a finite number"; empty when none.
std::string NotFiniteInRun(const NLIN_PARAMS& params, const FitStatistics& result);
// The end message of a fit of one regression that met `what` ("... is not
// a finite number", "... are not finite numbers ..."): no result, the
// parameters keep their starting values, and what to check.
std::string NotFiniteText(const std::string& what);
// The operator numbers (from 1) of the fitted parameters that a regression
// found undetermined: the zero diagonal elements of its factor R.
std::vector<int> UndeterminedParameters(const FitStatistics& result);
// "parameter 17" or "parameters 6, 10 and 12".
std::string ParameterNumbers(const std::vector<int>& numbers);
// That the data do not determine the parameters `undetermined` (operator
// numbers), why that matters and what to do.
std::string UndeterminedParametersText(const std::vector<int>& undetermined);
// The operator numbers (from 1) of the parameters of `result` that the data
// do not determine and whose value was 0 where its regression started
// (`start`, by fitted slot).
std::vector<int> ZeroStartParameters(const FitStatistics& result, const std::vector<double>& start);
// UndeterminedParametersText of `undetermined`, save that those of
// `zeroStart` (started at 0) are said to need a non-zero start.
std::string UndeterminedText(const std::vector<int>& undetermined, const std::vector<int>& zeroStart);
// The report's closing lines on the kept result: the parameters the data do
// not determine (those of `zeroStart` started at 0), those whose values hold
// only for the values where the undetermined ones ended (`conditional`,
// ConditionalParametersText), and that the fit did not converge
// (`notConverged`) or how it converged (`converged`).
void WriteResultConditions(std::FILE* report, const std::vector<int>& undetermined, const std::string& notConverged,
                           const std::string& converged, const std::vector<int>& zeroStart = {},
                           const std::string& conditional = std::string());
// Removes the fit statistics file at `path` that an earlier fit left, so that
// a fit that writes none, or stops before it does, leaves none that Fit >
// Statistics would take for its own. Only a regular file or a symbolic link
// to one is removed (the link, not what it names); what Fit > Statistics
// cannot read (a FIFO, a device, a folder, a link to one) is left as it
// is. True when one was removed.
bool RemoveEarlierFitStatistics(const std::string& path);
// Whether a fit that writes statistics may write them at `path`: true, or
// false after showing why (FitStatisticsNotWritten) when what is there may
// not be replaced (a FIFO, a device, a folder, a link to one), so that the
// fit stops before its regressions.
bool FitStatisticsReplaceable(const std::string& path);
// The end of a fit whose regressions began with the fit statistics file at
// `path` (empty when they never began). An earlier fit's file stays while
// the fit runs, so that a run killed before its end leaves it as it was; at
// the end the fit's own have replaced it (`written`), or it is removed
// (RemoveEarlierFitStatistics) and `removed` is set.
void EndEarlierFitStatistics(const std::string& path, bool written, bool& removed);
// Shows that the fit statistics file at `path` could not be written (errno
// holding the cause: a full disk, a FIFO in its place, ...); 0, with which
// the fit stops as for any file it cannot write.
int FitStatisticsNotWritten(const std::string& path);
// The report's line when a fit that wrote no statistics removed those at
// `path`: its task `task` writes none, or (`task` empty) it ended without
// its result.
std::string RemovedFitStatisticsText(const std::string& path, const std::string& task);
// The end of a fit that ran to its end: "End of calculation", after an
// interrupt or a result that is not finite the outcome's text (or that the
// fit kept its starting values), and that the fit did not converge, or how
// it converged, and the parameters it left undetermined.
void ShowFitEnd(const FitOutcome& outcome);
// When the numerical library or its export is missing: writes the failure
// text to the report, shows it and returns true.
bool ReportMissingRegressionLibrary(const NLIN_PARAMS& params, std::FILE* report);
