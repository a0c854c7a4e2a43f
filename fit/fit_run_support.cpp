#include "fit/fit_run_support.h"

#include <algorithm>

#include "fit/line_flags.h"
#include "fit/numerical_library.h"
#include "levels/level_label.h"
#include "levels/observed_data.h"
#include "numlib/solvara.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/level_files.h"
#include "project/pelk_doc.h"

std::FILE* OpenFitReport(TextOutputFile& report, const std::string& path) {
  if (!report.OpenChosen(path)) ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
  return report.Stream();
}

bool CommitFitReport(TextOutputFile& report) {
  if (report.Commit()) return true;
  ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, report.Path().c_str());
  return false;
}

std::string ResolveProjectFile(const std::string& projectPath, const std::string& path) {
  std::string checked;
  if (!CheckProjectDirectory(projectPath, path, 0, checked)) return std::string();
  return checked;
}

bool SettleFitReportPath(CPELKDoc& document, const std::string& reportPath, std::string& documentReportFile,
                         std::string& checked) {
  // A fit needs the project's directory: a project never saved is saved
  // first.
  std::string projectPath = document.m_strProjectPath;
  if (!document.m_bOpened || projectPath.empty()) {
    if (!document.EnsureProjectSaved(projectPath)) return false;
    projectPath = document.m_strProjectPath;
  }
  if (!CheckProjectDirectory(projectPath, reportPath, 0, checked)) return false;
  if (documentReportFile != checked) document.SetModifiedFlag();
  documentReportFile = checked;
  return true;
}

int CountObservedLines(const std::string& path, int upperPolyad, int lowerPolyad, int upperJMax, int lowerJMax,
                       int requiredFlags, const std::string& extraFlags) {
  const ScopedMessageCapture quiet;  // the fit read the file already, with its messages
  CObservedData data;
  data.m_nJMax = std::max(upperJMax, lowerJMax);
  data.m_nLayout = 0;
  data.m_strExtraFlags = extraFlags;
  if (!data.ReadExpFile(path, upperPolyad, lowerPolyad, upperJMax, lowerJMax, requiredFlags)) return 0;
  return static_cast<int>(data.m_readingList.size());
}

int CountObservedLevels(const std::string& path, int jMax) {
  const ScopedMessageCapture quiet;  // the fit read the file already, with its messages
  LevelArray levels;
  if (!LoadLevelsFile(path, jMax, levels, nullptr)) return 0;
  return levels.count;
}

void StoreFittedValues(COperatorSet& parameters, const std::vector<std::int32_t>& fitParameterIndex,
                       const double* theta, int count) {
  for (int k = 0; k < count; ++k) {
    const std::int32_t op = fitParameterIndex[static_cast<std::size_t>(k)];
    if (op >= 0 && op < parameters.nTensors) parameters.pValues[static_cast<std::size_t>(op)] = theta[k];
  }
}

FitStatistics RegressionResult(int nparm, const std::vector<double>& theta, const std::vector<std::int32_t>& index,
                               const std::vector<double>& R, double SSE, double DFE) {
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
  const std::size_t n = static_cast<std::size_t>(std::max(nparm, 1));
  scale.assign(n, 0.0);
  iwk.assign(n, 0);
  wk.assign(11 * n + 4, 0.0);
}

void BindFitRegression(NLIN_PARAMS& params, FitResiduals& function, int nparm, double* theta, double* R,
                       const RegressionOptionVectors& overrides, RegressionWorkspace& work) {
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
  if (withManager) {
    CInterruptModal manager(reportPath.c_str());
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
  manager->m_nIteration = 0;
}

std::string InterruptedStepText(int step, int steps, int lastStep, const std::string& lastStepFile, bool deletion) {
  if (lastStep == 0)
    return FormatString(
        "The fit was interrupted in step %d of %d: the parameters keep their starting values, and current.par and the "
        "report hold them.",
        step, steps);
  if (deletion)
    return FormatString(
        "The fit was interrupted in step %d of %d: current.par and the report hold the result of step %d (also in "
        "'%s') without the parameters that step deleted.",
        step, steps, lastStep, lastStepFile.c_str());
  return FormatString(
      "The scan was interrupted in step %d of %d: current.par and the report hold the result of step %d, also in '%s'.",
      step, steps, lastStep, lastStepFile.c_str());
}

std::string ObservedLineText(const CIdentification& line) {
  auto level = [](const LevelLabel& label) {
    std::string symmetry = LevelSymmetryName(static_cast<int>(label.C()));
    symmetry.erase(symmetry.find_last_not_of(' ') + 1);
    return FormatString("%d %s %d", label.J(), symmetry.c_str(), static_cast<int>(label.N()));
  };
  return FormatString("line %s - %s at %.6lf cm-1", level(line.m_upper).c_str(), level(line.m_lower).c_str(),
                      line.m_dPosition);
}

std::string SomeOf(const std::vector<std::string>& items, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < most; ++i) text += (i > 0 ? "; " : "") + items[i];
  if (items.size() > most) text += FormatString(" and %d more", static_cast<int>(items.size() - most));
  return text;
}

std::string RegressionNotConverged(std::int32_t errorCode, int maxIterations) {
  std::string cause, remedy;
  switch (errorCode) {
    case SOLVARA_ITERATION_LIMIT:
      cause = FormatString("the regression reached its limit of %d iteration%s", maxIterations,
                           maxIterations == 1 ? "" : "s");
      remedy = "raise the number of iterations, or fit again from current.par";
      break;
    case SOLVARA_EVALUATION_LIMIT:
      cause = "the regression reached its limit of evaluations of the sum of squares";
      remedy = "fit again from current.par";
      break;
    case SOLVARA_NO_PROGRESS:
      cause = "the regression could not lower the sum of squares any further at the convergence criterion asked for";
      remedy = "raise the convergence criterion, or fit again from current.par";
      break;
    case SOLVARA_STEP_COLLAPSED:
      cause =
          "every trial step of the regression failed (levels or intensities that are not finite numbers, or a sum of "
          "squares that grew) until its step shrank to nothing, so the values did not move";
      remedy = "check the starting values and the parameters set free, then fit again";
      break;
    default:
      return std::string();
  }
  return "The fit did not converge: " + cause +
         ". The values in current.par are those of the last iteration, not converged values; " + remedy + ".";
}

std::vector<int> UndeterminedParameters(const FitStatistics& result) {
  std::vector<int> numbers;
  const std::size_t n = static_cast<std::size_t>(std::max(result.N, 0));
  for (std::size_t k = 0; k < n && k < result.numbers.size() && k * n + k < result.R.size(); ++k)
    if (result.R[k * n + k] == 0.0) numbers.push_back(result.numbers[k] + 1);
  return numbers;
}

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

void WriteResultConditions(std::FILE* report, const std::vector<int>& undetermined, const std::string& notConverged) {
  if (!undetermined.empty()) WriteReport(report, UndeterminedParametersText(undetermined) + "\n");
  if (!notConverged.empty()) WriteReport(report, notConverged + "\n");
}

void ShowFitEnd(const FitOutcome& outcome) {
  if (outcome.interrupted) {
    ShowText(outcome.endText.empty() ? "The fit was interrupted: the parameters keep the starting values of the "
                                       "interrupted run, and current.par and the report hold them."
                                     : outcome.endText,
             MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (outcome.notConverged.empty() && outcome.undetermined.empty()) {
    ShowMessage(nullptr, MB_OK | MB_ICONINFORMATION, IDS_END_OF_CALCULATION);
    return;
  }
  std::string text = outcome.notConverged.empty() ? "End of calculation." : outcome.notConverged;
  if (!outcome.undetermined.empty()) text += "\n" + UndeterminedParametersText(outcome.undetermined);
  ShowText(text, MB_OK | (outcome.notConverged.empty() ? MB_ICONINFORMATION : MB_ICONEXCLAMATION));
}
