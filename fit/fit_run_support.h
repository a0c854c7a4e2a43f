// The steps the position and intensity fits take alike: the report file,
// the project-relative paths, the report path of the dialog, the fitted
// values back into the parameter set and the regression run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fit/fit_host.h"
#include "fit/fit_thread.h"
#include "fit/parameter_errors.h"
#include "fit/regression_binding.h"
#include "operators/operator_set.h"

class CPELKDoc;

// Opens the report in `mode` ("w" or "a"); null after showing "can't open"
// when it cannot be opened.
std::FILE* OpenFitReport(const std::string& path, const char* mode);
// `path` checked against the project's directory; empty when it fails.
std::string ResolveProjectFile(const std::string& projectPath, const std::string& path);
// The report path of a fit's dialog: saves a project never saved, checks
// `reportPath` against its directory and stores the result in both
// `documentReportFile` and `checked` (the document marked modified when it
// changes). False when the project was not saved or the path fails.
bool SettleFitReportPath(CPELKDoc& document, const std::string& reportPath, std::string& documentReportFile,
                         std::string& checked);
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
// interrupted in `step` of `steps`: the parameters keep their starting
// values when no step was complete, else current.par holds the result of
// step `lastStep`, also in `lastStepFile` (without the parameters the step
// deleted, with `deletion`).
std::string InterruptedStepText(int step, int steps, int lastStep, const std::string& lastStepFile, bool deletion);
// The end of a fit that ran to its end: "End of calculation", or, after an
// interrupt, `interruptedText` when given, else that the fit was
// interrupted and kept its starting values.
void ShowFitEnd(bool interrupted, const std::string& interruptedText = {});
// When the numerical library or its export is missing: writes the failure
// text to the report, shows it and returns true.
bool ReportMissingRegressionLibrary(const NLIN_PARAMS& params, std::FILE* report);
