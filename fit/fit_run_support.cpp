/*
 * Shared steps around a regression run. It opens and commits the report and settles the report
 * path within the project directory. It binds the regression's parameter block to a residual
 * function and a workspace, then runs it with or without a Fit Thread Manager. The rest builds the
 * texts and checks that follow a run: interrupted series, values that are not finite, undetermined
 * parameters, leftover parameter set and fit statistics files, and the closing message. Most
 * functions return a text or a flag and leave the writing or showing to the caller. ShowFitEnd
 * builds the final message from a FitOutcome.
 */
#include "fit/fit_run_support.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "fit/line_flags.h"
#include "fit/numerical_library.h"
#include "levels/level_label.h"
#include "numlib/solvara.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/replaced_target.h"
#include "platform/write_failure.h"
#include "project/output_guard.h"
#include "project/pelk_doc.h"

// A failed open is told to the user here; the caller still gets whatever Stream() returns and must
// handle it.
std::FILE* OpenFitReport(TextOutputFile& report, const std::string& path) {
  if (!report.OpenChosen(path)) ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
  return report.Stream();
}

bool CommitFitReport(TextOutputFile& report) {
  // Returns false after telling the user which path failed and why, so the caller can record that
  // the report was not written whole.
  if (report.Commit()) return true;
  ShowText(WriteFailureText("the report", report.Path(), report.Error()), MB_OK | MB_ICONHAND);
  return false;
}

std::string ResolveProjectFile(const std::string& projectPath, const std::string& path) {
  std::string checked;
  // An empty string signals a path the directory check refused.
  if (!CheckProjectDirectory(projectPath, path, 0, checked)) return std::string();
  return checked;
}

bool SettleFitReportPath(CPELKDoc& document, const std::string& reportPath, std::string& documentReportFile,
                         std::string& checked, bool& refused) {
  // A fit needs the project's directory: a project never saved is saved
  // first.
  std::string projectPath = document.m_strProjectPath;
  // A project not yet opened, or without a path, is prepared first, and its path is read again
  // afterwards because preparing may set it.
  if (!document.m_bOpened || projectPath.empty()) {
    if (!document.PrepareProjectForCommand(projectPath)) return false;
    projectPath = document.m_strProjectPath;
  }
  // `refused` is set only when the output guard rejects the path, not when the directory check
  // fails, so callers can tell the two cases apart.
  if (!CheckProjectDirectory(projectPath, reportPath, 0, checked)) return false;
  if (!OutputAllowed(document, checked)) {
    refused = true;
    return false;
  }
  // The document is marked modified only when the stored report path actually changes.
  if (documentReportFile != checked) document.SetModifiedFlag();
  documentReportFile = checked;
  return true;
}

void StoreFittedValues(COperatorSet& parameters, const std::vector<std::int32_t>& fitParameterIndex,
                       const double* theta, int count) {
  // Precondition: fitParameterIndex holds at least `count` entries; an operator index outside the
  // set is skipped, not written.
  for (int k = 0; k < count; ++k) {
    const std::int32_t op = fitParameterIndex[static_cast<std::size_t>(k)];
    if (op >= 0 && op < parameters.nTensors) parameters.pValues[static_cast<std::size_t>(op)] = theta[k];
  }
}

FitStatistics RegressionResult(int nparm, const std::vector<double>& theta, const std::vector<std::int32_t>& index,
                               const std::vector<double>& R, double SSE, double DFE) {
  // Preconditions: theta and index hold at least nparm entries and R at least nparm*nparm.
  const std::ptrdiff_t n = nparm;
  FitStatistics result;
  result.N = nparm;
  result.SSE = SSE;
  result.DFE = DFE;
  result.values.assign(theta.begin(), theta.begin() + n);
  result.numbers.assign(index.begin(), index.begin() + n);
  result.R.assign(R.begin(), R.begin() + n * n);
  return result;
}

void RegressionWorkspace::Size(int nparm) {
  // Sized for at least one parameter, so each buffer is non-empty even with nparm 0; nparm 3 gives
  // wk 37 doubles.
  const std::size_t n = static_cast<std::size_t>(std::max(nparm, 1));
  scale.assign(n, 0.0);
  iwk.assign(n, 0);
  wk.assign(11 * n + 4, 0.0);
}

void BindFitRegression(NLIN_PARAMS& params, FitResiduals& function, int nparm, double* theta, double* R,
                       const RegressionOptionVectors& overrides, RegressionWorkspace& work) {
  // params keeps pointers into `work` and `overrides`: size the workspace before binding, do not
  // resize it afterwards, and keep both alive until the run ends.
  params.libraryPath = g_NumericalDllPath;
  params.FUNC = &function;
  params.NPARM = nparm;
  params.THETA = theta;
  params.R = R;
  params.IPARAM = overrides.iparam;
  params.RPARAM = overrides.rparam;
  params.SCALE = work.scale.data();
  params.IWK = work.iwk.data();
  params.WK = work.wk.data();
}

void RunRegressionWithProgress(NLIN_PARAMS& params, const FitHost& host, const std::string& reportPath,
                               bool withManager, CInterruptModal*& progress, FitRegressionSeries series) {
  // The manager lives only for this run; `progress` points to it during the run and is set back to
  // null once the run returns.
  if (withManager) {
    CInterruptModal manager(reportPath.c_str());
    // Without the host's view factory, the manager runs without a window.
    std::unique_ptr<FitManagerView> view = host.managerView ? host.managerView(manager) : nullptr;
    manager.SetView(view.get());
    progress = &manager;
    RunFitRegression(params, &manager, host.waitForWorker, std::move(series));
    progress = nullptr;
  } else {
    progress = nullptr;
    RunFitRegression(params, nullptr, host.waitForWorker, std::move(series));
  }
}

bool ReportMissingRegressionLibrary(const NLIN_PARAMS& params, std::FILE* report) {
  // Only the two library-loading outcomes count here; any other outcome returns false and writes
  // nothing.
  if (params.outcome != RegressionOutcome::kLibraryMissing && params.outcome != RegressionOutcome::kExportMissing)
    return false;
  const std::string text = RegressionFailureText(params);
  WriteReport(report, text + "\n");
  ShowText(text, MB_OK | MB_ICONHAND);
  return true;
}

void ShowSeriesStep(CInterruptModal* manager, const std::string& text) {
  if (manager == nullptr) return;
  manager->SetItemText(CInterruptModal::kSeriesProgress, text);
  // Resets the iteration count so each series step starts its own count at 0.
  manager->m_nIteration = 0;
}

std::string InterruptedStepText(int step, int steps, int lastStep, const std::string& lastStepFile, bool deletion,
                                const std::string& notFinite) {
  // A deletion series, or an interruption before any step ended, is called a fit. Example: a scan
  // interrupted in step 3 of 5 with step 2 done reads "The scan was interrupted in step 3 of 5:
  // ... the result of step 2, also in '...'".
  const std::string where = notFinite.empty()
                                ? FormatString("The %s was interrupted in step %d of %d",
                                               deletion || lastStep == 0 ? "fit" : "scan", step, steps)
                                : FormatString("The fit ended in step %d of %d, as %s", step, steps, notFinite.c_str());
  // lastStep 0 means no step finished, so the starting values stand.
  if (lastStep == 0)
    return where + ": the parameters keep their starting values, and current.par and the report hold them.";
  if (deletion)
    return where + FormatString(
                       ": current.par and the report hold the result of step %d (also in '%s') without the parameters "
                       "that step deleted.",
                       lastStep, lastStepFile.c_str());
  return where + FormatString(": current.par and the report hold the result of step %d, also in '%s'.", lastStep,
                              lastStepFile.c_str());
}

void RemoveEarlierSetFiles(const std::string& projectPath, const std::vector<int>& written, std::FILE* report) {
  const std::string folder = DirectoryOf(projectPath);
  std::error_code error;
  std::vector<std::pair<int, std::filesystem::path>> earlier;
  // An empty directory part means the working directory. A listing failure sets `error` and leaves
  // the loop with nothing to do.
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
    const std::string name = entry.path().filename().string();
    const std::string head = "XXXX", tail = ".cur.par";
    // The name must be longer than prefix plus suffix, so the digit part is non-empty before
    // digits[0] is read.
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    // The number as the fits write it ("%d"): "XXXX041.cur.par" is a user's.
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    // Nine digits at most keeps std::stoi within int.
    if (digits.size() > 9 || (digits[0] == '0' && digits.size() > 1) ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const int number = std::stoi(digits);
    // Numbers this fit wrote are kept; only regular files are collected.
    if (std::find(written.begin(), written.end(), number) == written.end() && entry.is_regular_file(error))
      earlier.emplace_back(number, entry.path());
  }
  // Sorting by number makes the report list the removals in ascending order.
  std::sort(earlier.begin(), earlier.end());
  for (const auto& [number, path] : earlier) {
    std::error_code ignored;
    // A failed removal is passed over without a report line.
    if (std::filesystem::remove(path, ignored))
      WriteReport(report, "Removed the parameter set file of an earlier fit: " + path.string() + "\n");
  }
}

std::string ObservedLineText(const CIdentification& line) {
  // Each level reads "J symmetry N", upper level first, then lower.
  auto level = [](const LevelLabel& label) {
    return FormatString("%d %s %d", label.J(), TrimmedSymmetryName(static_cast<int>(label.C())).c_str(),
                        static_cast<int>(label.N()));
  };
  return FormatString("line %s - %s at %.6lf cm-1", level(line.m_upper).c_str(), level(line.m_lower).c_str(),
                      line.m_dPosition);
}

// Example: five items with most 3 give "a; b; c and 2 more".
std::string SomeOf(const std::vector<std::string>& items, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < most; ++i) text += (i > 0 ? "; " : "") + items[i];
  if (items.size() > most) text += FormatString(" and %d more", static_cast<int>(items.size() - most));
  return text;
}

std::string NotFiniteInResult(const FitStatistics& result) {
  // Checks in a fixed order (sum of squares, standard deviation, values, standard errors) and
  // names the first quantity that is not finite.
  if (!std::isfinite(result.SSE)) return "the sum of squares";
  // With DFE of 0 or less, the standard deviation is not checked.
  if (result.DFE > 0 && !std::isfinite(std::sqrt(result.SSE / result.DFE))) return "the standard deviation";
  const std::size_t n = static_cast<std::size_t>(std::max(result.N, 0));
  for (std::size_t k = 0; k < n && k < result.values.size(); ++k)
    if (!std::isfinite(result.values[k])) return FormatString("the value of parameter %d", result.numbers[k] + 1);
  // Errors are checked only when there are parameters and positive degrees of freedom; failing
  // that, or when ParameterErrors fails, an empty string means nothing was found.
  if (n == 0 || !(result.DFE > 0)) return std::string();
  const ScopedMessageCapture quiet;  // a missing library leaves the errors unknown, not infinite
  std::vector<double> R = result.R, covariance(n * n, 0.0);
  if (!ParameterErrors(nullptr, result.N, result.values, result.numbers, R, covariance, result.SSE, result.DFE))
    return std::string();
  const std::vector<int> undetermined = UndeterminedParameters(result);
  // Undetermined parameters are skipped because their error is undefined anyway; only the diagonal
  // k*n+k of the covariance is tested.
  for (std::size_t k = 0; k < n; ++k) {
    const int number = result.numbers[k] + 1;
    if (std::find(undetermined.begin(), undetermined.end(), number) != undetermined.end()) continue;
    if (!std::isfinite(covariance[k * n + k])) return FormatString("the standard error of parameter %d", number);
  }
  return std::string();
}

std::string NotFiniteInRun(const NLIN_PARAMS& params, const FitStatistics& result) {
  // When the regression itself reported a non-finite outcome, a general wording is used; otherwise
  // the result is examined. An empty string means all is finite.
  const std::string what = params.outcome == RegressionOutcome::kNotFinite ? "the sum of squares or a derivative"
                                                                           : NotFiniteInResult(result);
  return what.empty() ? what : what + " is not a finite number";
}

std::string NotFiniteText(const std::string& what) {
  return "The fit ended without a result: " + what +
         ". The parameters keep their starting values, and current.par and the report hold "
         "them. Check the values of the parameter file and the weights of the observations (values so large that "
         "the levels or their squares overflow), then fit again.";
}

std::vector<int> UndeterminedParameters(const FitStatistics& result) {
  std::vector<int> numbers;
  const std::size_t n = static_cast<std::size_t>(std::max(result.N, 0));
  for (std::size_t k = 0; k < n && k < result.numbers.size() && k * n + k < result.R.size(); ++k)
    if (result.R[k * n + k] == 0.0) numbers.push_back(result.numbers[k] + 1);
  return numbers;
}

// Example: {3, 7, 12} gives "parameters 3, 7 and 12", and {5} gives "parameter 5".
std::string ParameterNumbers(const std::vector<int>& numbers) {
  std::string text = numbers.size() == 1 ? "parameter " : "parameters ";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

std::string UndeterminedParametersText(const std::vector<int>& undetermined) {
  const bool one = undetermined.size() == 1;
  return "The data do not determine " + ParameterNumbers(undetermined) + ": " +
         (one ? "its derivatives are" : "their derivatives are") +
         " at rounding level or combinations of the others', so " + (one ? "it does" : "they do") +
         " not count in IRANK and " + (one ? "its error is" : "their errors are") + " undefined. Fix " +
         (one ? "it" : "them") + " (freedom 1) or fit data that depend on " + (one ? "it." : "them.");
}

std::vector<int> ZeroStartParameters(const FitStatistics& result, const std::vector<double>& start) {
  std::vector<int> numbers;
  const std::size_t n = static_cast<std::size_t>(std::max(result.N, 0));
  // Needs both a zero diagonal element and a start of exactly 0; `start` is indexed like the
  // fitted values.
  for (std::size_t k = 0; k < n && k < start.size() && k < result.numbers.size() && k * n + k < result.R.size(); ++k)
    if (result.R[k * n + k] == 0.0 && start[k] == 0.0) numbers.push_back(result.numbers[k] + 1);
  return numbers;
}

std::string UndeterminedText(const std::vector<int>& undetermined, const std::vector<int>& zeroStart) {
  std::vector<int> others, atZero;
  // Splits the undetermined parameters into those that started at 0 and the others; each group
  // gets its own text, joined by a line end.
  for (int number : undetermined)
    (std::find(zeroStart.begin(), zeroStart.end(), number) != zeroStart.end() ? atZero : others).push_back(number);
  std::string text = others.empty() ? std::string() : UndeterminedParametersText(others);
  if (atZero.empty()) return text;
  const bool one = atZero.size() == 1;
  if (!text.empty()) text += "\n";
  return text + "The data do not determine " + ParameterNumbers(atZero) + ": " + (one ? "it starts" : "they start") +
         " at 0, and a parameter whose derivatives vanish at 0 (a coupling that acts only through others) cannot "
         "leave 0, so " +
         (one ? "it stays" : "they stay") + " there and " + (one ? "does" : "do") + " not count in IRANK. " +
         (one ? "It needs" : "They need") + " a non-zero start value: give " + (one ? "it one" : "them one") +
         " of the size and sign you expect and fit again (or fix " + (one ? "it" : "them") + ", freedom 1, to leave " +
         (one ? "it" : "them") + " out).";
}

bool RemoveEarlierFitStatistics(const std::string& path) {
  // Only a regular file is removed; a missing path, a directory or a status error returns false.
  if (path.empty()) return false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || error) return false;
  return std::filesystem::remove(path, error) && !error;
}

bool FitStatisticsReplaceable(const std::string& path) {
  // On a refusal the message is shown here and false is returned; nothing may change errno between
  // the two calls.
  if (ReplaceableTarget(path)) return true;
  FitStatisticsNotWritten(path);  // errno tells what stands there
  return false;
}

void EndEarlierFitStatistics(const std::string& path, bool written, bool& removed) {
  // The earlier file is removed only when this fit wrote none; `removed` is only ever set to true
  // here, never cleared.
  if (!path.empty() && !written && RemoveEarlierFitStatistics(path)) removed = true;
}

int FitStatisticsNotWritten(const std::string& path) {
  ShowText(WriteFailureText("the fit statistics file", path, errno), MB_OK | MB_ICONHAND);
  return 0;
}

std::string RemovedFitStatisticsText(const std::string& path, const std::string& task) {
  // An empty task selects the wording for a fit that ended without a result.
  if (task.empty())
    return "The fit ended without the result whose statistics it writes: the fit statistics file (" + path +
           ") was removed, so that Fit > Statistics does not take those of another run for this fit's.\n";
  return task + " writes no fit statistics: the fit statistics file of an earlier fit (" + path +
         ") was removed, so that Fit > Statistics does not take it for this fit's.\n";
}

void WriteResultConditions(std::FILE* report, const std::vector<int>& undetermined, const std::string& notConverged,
                           const std::string& converged, const std::vector<int>& zeroStart,
                           const std::string& conditional) {
  // Report order: undetermined, conditional, then either the not-converged text or, if that is
  // empty, the converged one.
  if (!undetermined.empty()) WriteReport(report, UndeterminedText(undetermined, zeroStart) + "\n");
  if (!conditional.empty()) WriteReport(report, conditional + "\n");
  if (!notConverged.empty()) WriteReport(report, notConverged + "\n");
  if (notConverged.empty() && !converged.empty()) WriteReport(report, converged + "\n");
}

void ShowFitEnd(const FitOutcome& outcome) {
  // A non-finite end takes precedence over an interruption and shows only its own text.
  if (outcome.notFinite) {
    ShowText(outcome.endText, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (outcome.interrupted) {
    ShowText((outcome.endText.empty() ? std::string("The fit was interrupted: the parameters keep the starting values "
                                                    "of the interrupted run, and current.par and the report hold them.")
                                      : outcome.endText) +
                 (outcome.closingText.empty() ? std::string() : "\n" + outcome.closingText),
             MB_OK | MB_ICONINFORMATION);
    return;
  }
  // A not-converged text replaces the end-of-calculation message, suppresses the converged line
  // and switches the icon to the exclamation mark.
  std::string text = outcome.notConverged.empty() ? MessageText(IDS_END_OF_CALCULATION) : outcome.notConverged;
  if (outcome.notConverged.empty() && !outcome.converged.empty()) text += "\n" + outcome.converged;
  if (!outcome.undetermined.empty()) text += "\n" + UndeterminedText(outcome.undetermined, outcome.zeroStart);
  if (!outcome.conditional.empty()) text += "\n" + ConditionalParametersText(outcome.conditional);
  if (!outcome.heldOutside.empty()) text += "\n" + outcome.heldOutside;
  if (!outcome.closingText.empty()) text += "\n" + outcome.closingText;
  ShowText(text, MB_OK | (outcome.notConverged.empty() ? MB_ICONINFORMATION : MB_ICONEXCLAMATION));
}
