#include "fit/fit_run_support.h"

#include <algorithm>

#include "fit/line_flags.h"
#include "fit/numerical_library.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/pelk_doc.h"

std::FILE* OpenFitReport(const std::string& path, const char* mode) {
  std::FILE* report = std::fopen(path.c_str(), mode);
  if (report == nullptr) ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
  return report;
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

void ShowFitEnd(bool interrupted, const std::string& interruptedText) {
  if (interrupted && !interruptedText.empty())
    ShowText(interruptedText, MB_OK | MB_ICONINFORMATION);
  else if (interrupted)
    ShowText(
        "The fit was interrupted: the parameters keep the starting values of the interrupted run, and current.par and "
        "the report hold them.",
        MB_OK | MB_ICONINFORMATION);
  else
    ShowMessage(nullptr, MB_OK | MB_ICONINFORMATION, IDS_END_OF_CALCULATION);
}
