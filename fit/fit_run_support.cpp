#include "fit/fit_run_support.h"

#include "fit/line_flags.h"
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

void RunRegressionWithProgress(NLIN_PARAMS& params, const FitHost& host, const std::string& reportPath,
                               bool withManager, CInterruptModal*& progress) {
  if (withManager) {
    CInterruptModal manager(reportPath.c_str());
    std::unique_ptr<FitManagerView> view = host.managerView ? host.managerView(manager) : nullptr;
    manager.SetView(view.get());
    progress = &manager;
    RunFitRegression(params, &manager, host.waitForWorker);
    progress = nullptr;
  } else {
    progress = nullptr;
    RunFitRegression(params, nullptr, host.waitForWorker);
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
