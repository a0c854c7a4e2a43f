#include "ui/console_fit.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "arith/group_table.h"
#include "fit/numerical_library.h"
#include "fit/parameter_errors.h"
#include "fit/position_fit.h"
#include "numlib/solvara.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "project/pelk_doc.h"
#include "ui/settings_profile.h"

const char* const kFitUsage =
    "       pelk --fit project.plk [--task T] [--jmax N] [--iterations N] [--convergence X] [--report FILE]\n"
    "            (run Fit > Positions on the project, no window; the settings are those last chosen\n"
    "             in the Position Fit dialog, each replaced by its option when given:\n"
    "             --task estimates|simple|delete|add|scan (or 0-4), --jmax J max,\n"
    "             --iterations maximum number of iterations, --convergence convergence criterion,\n"
    "             --report the report file (default: the project's report file, else <project>.out).\n"
    "             Prints the fitted values with their standard errors; exit code 0 when the fit\n"
    "             converged, 3 when it stopped at the iteration limit, 1 on any failure)\n";

namespace {

constexpr const char* kSection = "POSITION FIT";

struct FitOptions {
  std::string project;
  std::optional<int> task, jMax, iterations;
  std::optional<double> convergence;
  std::string report;
  std::string error;
};

bool ToInt(const std::string& text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < -1000000 || v > 1000000) return false;
  value = static_cast<int>(v);
  return true;
}

bool ToDouble(const std::string& text, double& value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool ToTask(const std::string& text, int& task) {
  static const char* const kNames[] = {"estimates", "simple", "delete", "add", "scan"};
  for (int i = 0; i < 5; ++i)
    if (text == kNames[i]) {
      task = i;
      return true;
    }
  return ToInt(text, task) && task >= 0 && task <= 4;
}

FitOptions ParseFitOptions(int argc, char** argv) {
  FitOptions options;
  for (int i = 1; i < argc && options.error.empty(); ++i) {
    const std::string argument = argv[i];
    if (argument == "--fit") continue;
    const bool takesValue = argument == "--task" || argument == "--jmax" || argument == "--iterations" ||
                            argument == "--convergence" || argument == "--report";
    if (takesValue) {
      if (i + 1 >= argc) {
        options.error = "Option '" + argument + "' needs a value";
        break;
      }
      const std::string value = argv[++i];
      int number = 0;
      double real = 0;
      if (argument == "--task") {
        if (ToTask(value, number))
          options.task = number;
        else
          options.error = "Unknown task '" + value + "'";
      } else if (argument == "--jmax") {
        if (ToInt(value, number) && number >= 0)
          options.jMax = number;
        else
          options.error = "Wrong J max '" + value + "'";
      } else if (argument == "--iterations") {
        if (ToInt(value, number) && number >= 1)
          options.iterations = number;
        else
          options.error = "Wrong number of iterations '" + value + "'";
      } else if (argument == "--convergence") {
        if (ToDouble(value, real) && real >= 0)
          options.convergence = real;
        else
          options.error = "Wrong convergence criterion '" + value + "'";
      } else {
        options.report = value;
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      options.error = "Unknown option '" + argument + "'";
    } else if (options.project.empty()) {
      options.project = argument;
    } else {
      options.error = "One project at a time: '" + argument + "'";
    }
  }
  if (options.error.empty() && options.project.empty()) options.error = "No project file given";
  return options;
}

// The dialog's value of `key` from the profile, when it holds a readable one.
void TakeProfileInt(Profile& profile, const char* key, int& value) {
  int read = 0;
  if (ToInt(profile.GetString(kSection, key), read)) value = read;
}

void TakeProfileDouble(Profile& profile, const char* key, double& value) {
  double read = 0;
  if (ToDouble(profile.GetString(kSection, key), read)) value = read;
}

// The settings a user last chose in the dialog, corrected as the dialog
// corrects them, then the options.
void TakeSettings(CPositFit& fit, const FitOptions& options, int polyads) {
  Profile& profile = AppProfile();
  TakeProfileInt(profile, "TASK", fit.m_nTask);
  TakeProfileInt(profile, "POLYAD", fit.m_nPolyad);
  TakeProfileInt(profile, "SOURCE", fit.m_nDataType);
  TakeProfileInt(profile, "JMAX", fit.m_nJMax);
  TakeProfileDouble(profile, "OBS_CALC", fit.m_dObsCalcFilter);
  fit.m_strAdditionalLabels = profile.GetString(kSection, "ADDITIONAL LABELS", fit.m_strAdditionalLabels);
  TakeProfileDouble(profile, "NEAREST_LEVEL", fit.m_dSeparationTolerance);
  TakeProfileDouble(profile, "CONVERGENCE", fit.m_dConvergence);
  TakeProfileInt(profile, "MAX_ITERATION", fit.m_nMaxIterations);
  TakeProfileInt(profile, "PRINT_MORE", fit.m_bDetails);
  TakeProfileInt(profile, "IDENTIFICATION_JUMP", fit.m_bAssignmentJumps);
  if (fit.m_nPolyad < 0 || fit.m_nPolyad > polyads) fit.m_nPolyad = polyads;
  if (fit.m_nTask < 0 || fit.m_nTask > 4) fit.m_nTask = 0;
  if (fit.m_nDataType < 0 || fit.m_nDataType > 2) fit.m_nDataType = 0;
  if (fit.m_nMaxIterations < 1) fit.m_nMaxIterations = 3;
  if (options.task) fit.m_nTask = *options.task;
  if (options.jMax) fit.m_nJMax = *options.jMax;
  if (options.iterations) fit.m_nMaxIterations = *options.iterations;
  if (options.convergence) fit.m_dConvergence = *options.convergence;
}

// The report path: the option, else the project's report file, else the
// project's name with ".out".
std::string ReportPathOf(const FitOptions& options, const CPELKDoc& doc) {
  std::error_code error;
  if (!options.report.empty()) {
    const std::filesystem::path path = std::filesystem::absolute(options.report, error);
    return error ? options.report : path.lexically_normal().string();
  }
  if (!doc.m_strPosReportFile.empty()) return doc.m_strPosReportFile;
  std::filesystem::path path(doc.m_strProjectPath);
  return path.replace_extension(".out").string();
}

// The summary of "statist.fit": standard deviation and each fitted
// parameter with its standard error.
bool PrintFitStatistics(const std::string& statisticsPath, std::FILE* out) {
  FitStatistics statistics;
  if (!ReadFitStatistics(statisticsPath, statistics)) {
    ShowText("The fit wrote no readable statistics file '" + statisticsPath + "'", MB_OK | MB_ICONHAND);
    return false;
  }
  const std::size_t N = static_cast<std::size_t>(statistics.N);
  std::vector<double> covariance(N * N, 0.0);
  if (N > 0 && !ParameterErrors(nullptr, statistics.N, statistics.values, statistics.numbers, statistics.R, covariance,
                                statistics.SSE, statistics.DFE))
    return false;
  const double deviation = statistics.DFE > 0 ? std::sqrt(statistics.SSE / statistics.DFE) : 0.0;
  std::fprintf(out, "Standard deviation: %.6g (SSE %.6g, degrees of freedom %.0f)\n", deviation, statistics.SSE,
               statistics.DFE);
  std::fprintf(out, "Fitted parameters (number in the parameter file, value, standard error):\n");
  for (std::size_t k = 0; k < N; ++k) {
    const double error = std::sqrt(std::max(covariance[k * N + k], 0.0));
    std::fprintf(out, "  %5d %22.12E %12.4E\n", statistics.numbers[k] + 1, statistics.values[k], error);
  }
  return true;
}

}  // namespace

int RunProjectFit(int argc, char** argv, std::FILE* out) {
  const FitOptions options = ParseFitOptions(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "%s\n", options.error.c_str());
    return kFitExitUsage;
  }
  const auto previousSink = SetMessageSink(std::make_shared<ConsoleMessageSink>());
  const auto previousProfile = SetAppProfile(std::make_shared<SettingsProfile>());
  struct Restore {
    std::shared_ptr<MessageSink> sink;
    std::shared_ptr<Profile> profile;
    ~Restore() {
      SetAppProfile(profile);
      SetMessageSink(sink);
    }
  } restore{previousSink, previousProfile};
  InitProgramStartupPaths();
  ResetProcessGroupTable();

  std::error_code error;
  const std::string path = std::filesystem::absolute(options.project, error).lexically_normal().string();
  CPELKDoc doc;
  if (!doc.OnOpenDocument(error ? options.project : path)) {
    std::fprintf(stderr, "Project '%s' is not readable\n", options.project.c_str());
    return kFitExitFailed;
  }
  doc.MakeCurrent();

  CPositFit fit(&doc);  // headless: no window, no file dialog
  fit.OnInitDialog();
  TakeSettings(fit, options, static_cast<int>(doc.m_polyads.size()));
  const std::string report = ReportPathOf(options, doc);
  // A fit works on a saved project: the console stores the settings and
  // saves it without asking.
  fit.StoreSettings(report);
  doc.m_strPosReportFile = report;
  if (doc.IsModified() && !doc.OnSaveDocument(doc.m_strProjectPath)) return kFitExitFailed;
  std::fprintf(out, "Position fit of %s: %s\n", options.project.c_str(),
               CPositFit::TaskItems()[static_cast<std::size_t>(fit.m_nTask)].c_str());
  std::fflush(out);
  const int completed = fit.WriteToFile(report);
  const PositionFitOutcome& outcome = fit.Outcome();
  if (doc.IsModified() && !doc.m_strProjectPath.empty()) doc.OnSaveDocument(doc.m_strProjectPath);
  if (!completed) {
    std::fprintf(out, "The fit did not run to its end; see the messages above (the report %s was left as it was)\n",
                 outcome.reportPath.c_str());
    return kFitExitFailed;
  }
  std::fprintf(out, "Report: %s\n", outcome.reportPath.c_str());
  if (outcome.interrupted) {
    std::fprintf(out, "The fit was interrupted; the starting values were kept\n");
    return kFitExitFailed;
  }
  if (outcome.regressions == 0) {
    std::fprintf(out, "No regression was run (%s); the statistics are in the report\n",
                 fit.m_nTask == 0 ? "Statistical Estimates" : "fewer observations than fitted parameters");
    return fit.m_nTask == 0 ? kFitExitConverged : kFitExitFailed;
  }
  std::fprintf(out, "Iterations: %d\n", outcome.passes);
  std::string statisticsPath;
  if (!CheckProjectDirectory(outcome.projectPath, kFitStatisticsFileName, IDS_OTHER_DIRECTORY, statisticsPath) ||
      !PrintFitStatistics(statisticsPath, out))
    return kFitExitFailed;
  std::fprintf(out, "The fitted parameter set is in %s\n", (DirectoryOf(outcome.projectPath) + "current.par").c_str());
  if (outcome.errorCode == SOLVARA_ITERATION_LIMIT || outcome.errorCode == SOLVARA_EVALUATION_LIMIT) {
    std::fprintf(out,
                 "The regression stopped at its iteration limit (%d) before it converged: raise --iterations, or "
                 "continue from current.par\n",
                 fit.m_nMaxIterations);
    return kFitExitNotConverged;
  }
  if (outcome.errorCode != SOLVARA_OK && outcome.errorCode != SOLVARA_NO_PROGRESS &&
      outcome.errorCode != SOLVARA_OPTION_REPLACED && outcome.errorCode != SOLVARA_ILL_CONDITIONED) {
    std::fprintf(out, "The regression ended on the numerical library's condition %d\n", outcome.errorCode);
    return kFitExitFailed;
  }
  std::fprintf(out, "The fit converged\n");
  return kFitExitConverged;
}
