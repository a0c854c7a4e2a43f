#include "ui/console_fit.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#include "arith/group_table.h"
#include "arith/j_max_limit.h"
#include "fit/fit_report.h"
#include "fit/fit_run_support.h"
#include "fit/intensity_fit.h"
#include "fit/intensity_fit_state.h"
#include "fit/numerical_library.h"
#include "fit/parameter_errors.h"
#include "fit/position_fit.h"
#include "fit/position_fit_state.h"
#include "fit/regression_binding.h"
#include "levels/level_label.h"
#include "levels/selection_key.h"
#include "numlib/solvara.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/project_lock.h"
#include "platform/trusted_links.h"
#include "project/output_guard.h"
#include "project/pelk_doc.h"
#include "project/project_folder_locks.h"
#include "ui/command_line.h"
#include "ui/console_modes.h"
#include "ui/settings_profile.h"

namespace {

constexpr const char* kSection = "POSITION FIT";

struct FitOptions {
  std::string project;
  bool intensities = false;
  std::string taskText, transition, polyads;
  std::optional<int> task, jMax, iterations, lower, dataType, jumps;
  std::optional<double> convergence, tolerance;
  std::optional<std::string> labels;
  std::string report;
  std::string error;
};

// A whole number given to an option, or stored by a dialog: digits with
// an optional sign, however many. One beyond the range of an int is taken
// as the nearest end of that range, which holds every option's own: each
// option then judges the number by its range (a count above 100 means 100,
// however large).
bool ToWholeNumber(const std::string& text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end == text.c_str() || *end != '\0') return false;
  value = static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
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

const std::vector<std::string>& TaskNames(bool intensities) {
  static const std::vector<std::string> kPositionTasks = {"estimates", "simple", "delete", "add", "scan"};
  static const std::vector<std::string> kIntensityTasks = {"estimates", "simple", "delete", "sign"};
  return intensities ? kIntensityTasks : kPositionTasks;
}

// The task of its name or number: those of the position fit, or with
// `intensities` those of the intensity fit.
bool ToTask(const std::string& text, bool intensities, int& task) {
  const std::vector<std::string>& names = TaskNames(intensities);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (text == names[i]) {
      task = static_cast<int>(i);
      return true;
    }
  return ToWholeNumber(text, task) && task >= 0 && task < static_cast<int>(names.size());
}

// "estimates, simple, delete, add or scan (or their numbers, 0 to 4)"
std::string TaskChoices(bool intensities) {
  const std::vector<std::string>& names = TaskNames(intensities);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text + FormatString(" (or their numbers, 0 to %d)", static_cast<int>(names.size()) - 1);
}

// 1 for "yes" or "1", 0 for "no" or "0"; none for anything else.
std::optional<int> YesNo(const std::string& value) {
  if (value == "yes" || value == "1") return 1;
  if (value == "no" || value == "0") return 0;
  return std::nullopt;
}

// The Data Type of its name or number (DataTypeItems).
std::optional<int> DataTypeOf(const std::string& value) {
  static const char* const kNames[] = {"transitions", "levels", "all"};
  for (int i = 0; i < 3; ++i)
    if (value == kNames[i] || value == std::to_string(i)) return i;
  return std::nullopt;
}

// The value of one option, or in `error` its refusal, which says what the
// option takes.
void TakeOptionValue(FitOptions& options, const std::string& option, const std::string& value) {
  int number = 0;
  double real = 0;
  if (option == "--task") {
    options.taskText = value;
  } else if (option == "--transition") {
    options.transition = value;
  } else if (option == "--report") {
    options.report = value;
  } else if (option == "--lower") {
    options.lower = YesNo(value);
    if (!options.lower) options.error = "Option '--lower' takes yes or no, not '" + value + "'";
  } else if (option == "--jumps") {
    options.jumps = YesNo(value);
    if (!options.jumps) options.error = "Option '--jumps' (Assignment Jumps) takes yes or no, not '" + value + "'";
  } else if (option == "--polyads") {
    options.polyads = value;
  } else if (option == "--data") {
    options.dataType = DataTypeOf(value);
    if (!options.dataType)
      options.error = "Unknown Data Type '" + value + "': give transitions, levels or all (or their numbers, 0 to 2)";
  } else if (option == "--tolerance") {
    if (ToDouble(value, real) && real >= 0)
      options.tolerance = real;
    else
      options.error = "Wrong EigenValue Separation Tolerance '" + value +
                      "': give a number of cm-1, 0 or more (0 keeps every level)";
  } else if (option == "--labels") {
    if (const std::string refusal = SelectionKeyRefusal(value); refusal.empty())
      options.labels = value;
    else
      options.error = "Wrong Additional selection key of --labels: " + refusal + " ('' gives none)";
  } else if (option == "--jmax") {
    // The observations up to it are fitted; none has a J above the largest
    // a calculation carries, so a J max above it means that one.
    if (ToWholeNumber(value, number) && number >= 0)
      options.jMax = std::min(number, kLargestJMax);
    else
      options.error = "Wrong J max '" + value +
                      FormatString(
                          "': give a whole number, 0 or more (above %d, the largest J a calculation "
                          "carries, means %d): the highest upper and lower J of the lines fitted",
                          kLargestJMax, kLargestJMax);
  } else if (option == "--iterations") {
    if (ToWholeNumber(value, number))
      options.iterations = MaxIterationsOf(number);
    else
      options.error = "Wrong number of iterations '" + value +
                      "': give a whole number, 1 or more (0 or less: 3; above 100: 100, the most a regression makes)";
  } else if (option == "--convergence") {
    if (ToDouble(value, real))
      options.convergence = real;
    else
      options.error = "Wrong convergence criterion '" + value +
                      "': give a number, such as 1e-10 (a negative one uses the library's own tolerances)";
  }
}

FitOptions ParseFitOptions(int argc, char** argv) {
  FitOptions options;
  options.intensities = HasArgument(argc, argv, "--intensities");
  std::set<std::string> seen;
  for (int i = 1; i < argc && options.error.empty(); ++i) {
    const std::string argument = argv[i];
    if (argument.size() > 1 && argument[0] == '-' && !seen.insert(argument).second) {
      options.error = "Option '" + argument + "' is given twice";
      break;
    }
    if (argument == "--fit" || argument == "--intensities") continue;
    const bool takesValue = argument == "--task" || argument == "--jmax" || argument == "--iterations" ||
                            argument == "--convergence" || argument == "--report" || argument == "--transition" ||
                            argument == "--lower" || argument == "--polyads" || argument == "--data" ||
                            argument == "--jumps" || argument == "--tolerance" || argument == "--labels";
    if (takesValue) {
      // The selection key may be empty: no characters besides '+' and the
      // letters.
      if (i + 1 >= argc || (argv[i + 1][0] == '\0' && argument != "--labels")) {
        options.error = "Option '" + argument + "' needs a value";
        break;
      }
      TakeOptionValue(options, argument, argv[++i]);
    } else if (argument.size() > 1 && argument[0] == '-') {
      options.error = OptionOfAnotherMode(argument, "--fit");
      if (options.error.empty()) options.error = "Unknown option '" + argument + "' of --fit";
    } else if (options.project.empty()) {
      options.project = argument;
    } else {
      options.error = "One project at a time: '" + argument + "'";
    }
  }
  if (options.error.empty() && options.project.empty()) options.error = "No project file given";
  if (options.error.empty() && !options.report.empty()) {
    std::error_code error;
    if (options.report.back() == '/' || std::filesystem::is_directory(options.report, error))
      options.error = "The report '" + options.report + "' is a directory: give --report the path of a file";
  }
  if (options.error.empty() && !options.taskText.empty()) {
    int task = 0;
    if (ToTask(options.taskText, options.intensities, task))
      options.task = task;
    else
      options.error = "Unknown task '" + options.taskText + "' of the " +
                      (options.intensities ? "intensity fit" : "position fit") + ": give " +
                      TaskChoices(options.intensities);
  }
  if (options.error.empty() && !options.intensities && (!options.transition.empty() || options.lower))
    options.error = std::string("Option '") + (options.lower ? "--lower" : "--transition") +
                    "' belongs to the intensity fit (--intensities)";
  if (options.error.empty() && options.intensities) {
    const char* position = !options.polyads.empty() ? "--polyads"
                           : options.dataType       ? "--data"
                           : options.jumps          ? "--jumps"
                           : options.tolerance      ? "--tolerance"
                                                    : nullptr;
    if (position != nullptr)
      options.error = std::string("Option '") + position +
                      "' belongs to the position fit (without --intensities; the intensity fit takes --transition)";
  }
  return options;
}

// A wrong option: its refusal, then the command line of the fit it was
// given to.
int WrongFitOption(const std::string& error, bool intensities) {
  std::fprintf(stderr, "%s\nusage: %s\n(pelk --help describes each option)\n", error.c_str(),
               intensities ? kIntensityFitSynopsis : kPositionFitSynopsis);
  return kFitExitUsage;
}

// The dialog's value of `key` from the profile, when it holds a readable one.
void TakeProfileInt(Profile& profile, const char* key, int& value) {
  int read = 0;
  if (ToWholeNumber(profile.GetString(kSection, key), read)) value = read;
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
  fit.m_nMaxIterations = MaxIterationsOf(fit.m_nMaxIterations);
  if (options.task) fit.m_nTask = *options.task;
  if (options.jMax) fit.m_nJMax = *options.jMax;
  if (options.iterations) fit.m_nMaxIterations = *options.iterations;
  if (options.convergence) fit.m_dConvergence = *options.convergence;
  if (options.dataType) fit.m_nDataType = *options.dataType;
  if (options.jumps) fit.m_bAssignmentJumps = *options.jumps;
  if (options.tolerance) fit.m_dSeparationTolerance = *options.tolerance;
  if (options.labels) fit.m_strAdditionalLabels = *options.labels;
}

// The Polyads Involved of `text`: a polyad's name or number (as the dialog
// lists them), or "all" for All Polyads (the number of polyads). -1 after
// the refusal, which names the choices, when the project has none such.
int PolyadsInvolvedOf(const std::string& text, const CPELKDoc& doc) {
  const int count = static_cast<int>(doc.m_polyads.size());
  if (text == "all") return count;
  for (const auto& polyad : doc.m_polyads)
    if (polyad->m_strName == text) return polyad->m_nNumber;
  int number = 0;
  if (ToWholeNumber(text, number))
    for (const auto& polyad : doc.m_polyads)
      if (polyad->m_nNumber == number) return number;
  constexpr int kNamed = 10;  // polyads named in the refusal
  std::string names;
  for (int i = 0; i < std::min(count, kNamed); ++i) {
    const CPolyad& polyad = *doc.m_polyads[static_cast<std::size_t>(i)];
    names += (i == 0 ? "" : ", ") + FormatString("%d %s", polyad.m_nNumber, polyad.m_strName.c_str());
  }
  if (count > kNamed) names += FormatString(" and %d more", count - kNamed);
  WrongFitOption(FormatString("The project has no polyad '%s' (%d polyad%s%s%s): give the number or the name of one, "
                              "or all for All Polyads",
                              text.c_str(), count, count == 1 ? "" : "s", count > 0 ? ": " : "", names.c_str()),
                 false);
  return -1;
}

// "'*'", or "none" for an empty setting.
std::string OrNone(const std::string& text) { return text.empty() ? std::string("none") : "'" + text + "'"; }

// The settings the position fit runs with, as the dialog names them.
void PrintPositionSettings(const CPositFit& fit, const CPELKDoc& doc, std::FILE* out) {
  std::string polyads = "All Polyads";
  for (const auto& polyad : doc.m_polyads)
    if (polyad->m_nNumber == fit.m_nPolyad && fit.m_nPolyad != static_cast<int>(doc.m_polyads.size()))
      polyads = FormatString("%d %s", polyad->m_nNumber, polyad->m_strName.c_str());
  const std::vector<std::string>& dataTypes = CPositFit::DataTypeItems();
  const std::string dataType = fit.m_nDataType >= 0 && fit.m_nDataType < static_cast<int>(dataTypes.size())
                                   ? dataTypes[static_cast<std::size_t>(fit.m_nDataType)]
                                   : std::to_string(fit.m_nDataType);
  std::fprintf(out,
               "Settings: Polyads Involved %s; Data Type %s; J Max %d; Assignment Jumps %s; EigenValue Separation "
               "Tolerance %g cm-1; Additional selection key %s; Maximum Number of Iterations %d; Convergence "
               "Criterion %g\n",
               polyads.c_str(), dataType.c_str(), fit.m_nJMax, fit.m_bAssignmentJumps ? "yes" : "no",
               fit.m_dSeparationTolerance, OrNone(SelectionKeyMarks(fit.m_strAdditionalLabels)).c_str(),
               fit.m_nMaxIterations, fit.m_dConvergence);
}

// The transition of `text` in the project's list: its name, else its number
// from 1. -1 after the refusal, which names the transitions there are, when
// there is none.
int TransitionOf(const std::string& text, const CPELKDoc& doc) {
  const int count = static_cast<int>(doc.m_transitions.size());
  for (int i = 0; i < count; ++i)
    if (doc.m_transitions[static_cast<std::size_t>(i)]->m_strName == text) return i;
  int number = 0;
  if (ToWholeNumber(text, number) && number >= 1 && number <= count) return number - 1;
  std::string refusal =
      FormatString("The project has no transition '%s' (%d transition%s)", text.c_str(), count, count == 1 ? "" : "s");
  if (count > 0) {
    constexpr int kNamed = 10;  // transitions named in the refusal
    std::string names;
    for (int i = 0; i < std::min(count, kNamed); ++i)
      names += (i == 0           ? ""
                : i + 1 == count ? " or "
                                 : ", ") +
               doc.m_transitions[static_cast<std::size_t>(i)]->m_strName;
    if (count > kNamed) names += FormatString(" or %d more", count - kNamed);
    refusal += count == 1 ? ": give its name, " + names + ", or its number, 1"
                          : FormatString(": give the name of one, %s, or its number, 1 to %d", names.c_str(), count);
  }
  WrongFitOption(refusal, true);
  return -1;
}

// The intensity-fit settings stored in the project, corrected as the
// dialog corrects them, then the options. False when the transition
// option names none (a wrong option).
bool TakeIntensitySettings(CIntensityFit& fit, const FitOptions& options, const CPELKDoc& doc) {
  if (fit.m_nTask > kIntensitySign) fit.m_nTask = 0;
  if (options.task) fit.m_nTask = *options.task;
  if (!options.transition.empty()) {
    const int transition = TransitionOf(options.transition, doc);
    if (transition < 0) return false;
    fit.m_nTransition = transition;
  }
  if (options.lower) fit.m_bFitLowerTransitions = *options.lower;
  if (options.labels) fit.m_strAdditionalLabels = *options.labels;
  if (options.jMax) fit.m_nJMax = *options.jMax;
  if (options.iterations) fit.m_nMaxIterations = *options.iterations;
  if (options.convergence) fit.m_dConvergence = *options.convergence;
  return true;
}

// The report path: the option, else the project's report file of the fit,
// else the project's name followed by `suffix`.
std::string ReportPathOf(const FitOptions& options, const CPELKDoc& doc, const std::string& documentReport,
                         const char* suffix) {
  // Absolute, with ".." kept for the kernel to resolve: after a symbolic
  // link it leads elsewhere than its text says.
  std::error_code error;
  if (!options.report.empty()) {
    const std::filesystem::path path = std::filesystem::absolute(options.report, error);
    return error ? options.report : path.string();
  }
  const std::filesystem::path project(doc.m_strProjectPath);
  if (documentReport.empty()) return (project.parent_path() / (project.stem().string() + suffix)).string();
  // The project stores the path beside it relative to it.
  const std::filesystem::path stored(documentReport);
  return stored.is_absolute() ? documentReport : (project.parent_path() / stored).string();
}

// The standard deviation and each fitted parameter with its standard
// error ("undetermined" for a parameter the data do not determine).
bool PrintFitStatistics(FitStatistics statistics, std::FILE* out) {
  const std::size_t N = static_cast<std::size_t>(statistics.N);
  const std::vector<int> undetermined = UndeterminedParameters(statistics);
  std::vector<double> covariance(N * N, 0.0);
  if (N > 0 && !ParameterErrors(nullptr, statistics.N, statistics.values, statistics.numbers, statistics.R, covariance,
                                statistics.SSE, statistics.DFE))
    return false;
  const double deviation = statistics.DFE > 0 ? std::sqrt(statistics.SSE / statistics.DFE) : 0.0;
  std::fprintf(out, "Standard deviation: %.6g (SSE %.6g, degrees of freedom %.0f)\n", deviation, statistics.SSE,
               statistics.DFE);
  std::fprintf(out, "Fitted parameters (number in the parameter file, value, standard error):\n");
  for (std::size_t k = 0; k < N; ++k) {
    const int number = statistics.numbers[k] + 1;
    if (std::find(undetermined.begin(), undetermined.end(), number) != undetermined.end()) {
      std::fprintf(out, "  %5d %22.12E %12s\n", number, statistics.values[k], "undetermined");
      continue;
    }
    const double error = std::sqrt(std::max(covariance[k * N + k], 0.0));
    std::fprintf(out, "  %5d %22.12E %12.4E\n", number, statistics.values[k], error);
  }
  return true;
}

// The table of the candidates or steps of a series, then the best of them
// and what the fit's files hold, or what else closes the fit.
void PrintClosing(const FitOutcome& outcome, std::FILE* out) {
  WriteSeriesTable(out, outcome.series);
  if (!outcome.closingText.empty()) std::fprintf(out, "%s\n", outcome.closingText.c_str());
}

// "A1 or A2": the names of the symmetries 1 and 2 of the current group.
std::string OneDimensionalSymmetries() { return TrimmedSymmetryName(1) + " or " + TrimmedSymmetryName(2); }

// The summary of a fit that ran to its end and its exit code, with the
// statistics of the result the run kept.
int SummarizeFit(const FitOutcome& outcome, bool statisticalEstimates, std::FILE* out) {
  if (!outcome.reportNotWritten) std::fprintf(out, "Report: %s\n", outcome.reportPath.c_str());
  for (const auto& [count, what] :
       {std::pair{outcome.passedOver, "lines"}, std::pair{outcome.passedOverLevels, "levels"}})
    if (count > 0)
      std::fprintf(out,
                   "Observed %s passed over, as they hold no usable observation: %d (see the messages above and the "
                   "report)\n",
                   what, count);
  if (!outcome.census.empty()) std::fprintf(out, "%s\n", outcome.census.c_str());
  if (outcome.halvedIntensities > 0)
    std::fprintf(out, "%s\n", HalvedIntensitiesText(outcome.halvedIntensities, outcome.intensityLines).c_str());
  if (outcome.notFinite) {
    std::fprintf(out, "%s\n", outcome.endText.c_str());
    return kFitExitNotConverged;
  }
  if (outcome.interrupted) {
    std::fprintf(
        out, "%s\n",
        outcome.endText.empty() ? "The fit was interrupted; the starting values were kept" : outcome.endText.c_str());
    PrintClosing(outcome, out);
    return kFitExitFailed;
  }
  if (outcome.regressions == 0) {
    std::fprintf(out, "No regression was run (%s); the statistics are in the report\n",
                 statisticalEstimates ? "Statistical Estimates" : "fewer observations than fitted parameters");
    return statisticalEstimates ? kFitExitConverged : kFitExitFailed;
  }
  if (outcome.regressions > 1) std::fprintf(out, "Regressions: %d\n", outcome.regressions);
  const RegressionEnding& ending = outcome.ending;
  if (outcome.result.N == 0) {
    std::fprintf(out, "No regression ran to its end; see the report\n");
    return kFitExitFailed;
  }
  const std::string endedBy = EndingTestText(ending);
  if (endedBy.empty()) {
    std::fprintf(out, "Passes over the data: %d\n", outcome.passes);
  } else {
    const std::string cut = ending.iterationsAsked > ending.iterationLimit
                                ? FormatString(" (%d were asked for: a regression makes at most %d)",
                                               ending.iterationsAsked, ending.iterationLimit)
                                : std::string();
    std::fprintf(out, "Iterations: %d of at most %d%s%s\n", ending.iterations, ending.iterationLimit, cut.c_str(),
                 outcome.regressions > 1 ? " (in the regression of the result)" : "");
    std::fprintf(out, "Ended by %s\n", endedBy.c_str());
    // Where it ended: at the minimum or how far from it.
    std::string endPoint = MinimumAfterLargeStepText(ending);
    if (endPoint.empty()) endPoint = EndPointText(ending);
    if (!endPoint.empty()) {
      endPoint[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(endPoint[0])));
      std::fprintf(out, "%s\n", endPoint.c_str());
    }
  }
  if (outcome.raisedWeights > 0)
    std::fprintf(out,
                 "Position weights multiplied by 1.5: %d of the %d lines (those of an upper level of symmetry %s), "
                 "whose residuals then count less in the standard deviation\n",
                 outcome.raisedWeights, outcome.weightedLines, OneDimensionalSymmetries().c_str());
  if (!outcome.resultRun.empty()) std::fprintf(out, "The result of %s:\n", outcome.resultRun.c_str());
  if (!PrintFitStatistics(outcome.result, out)) return kFitExitFailed;
  std::fprintf(out, "The fitted parameter set is in %s\n", (DirectoryOf(outcome.projectPath) + "current.par").c_str());
  if (!outcome.undetermined.empty())
    std::fprintf(out, "%s\n", UndeterminedText(outcome.undetermined, outcome.zeroStart).c_str());
  if (!outcome.conditional.empty()) std::fprintf(out, "%s\n", ConditionalParametersText(outcome.conditional).c_str());
  if (!outcome.heldOutside.empty()) std::fprintf(out, "%s\n", outcome.heldOutside.c_str());
  if (!outcome.deletions.empty()) std::fprintf(out, "%s\n", outcome.deletions.c_str());
  PrintClosing(outcome, out);
  if (!outcome.notConverged.empty()) {
    std::fprintf(out, "%s\n", outcome.notConverged.c_str());
    return kFitExitNotConverged;
  }
  std::fprintf(out, "The fit converged\n");
  return kFitExitConverged;
}

// The summary of a fit's run and its exit code: that of SummarizeFit, or 1
// when the fit did not run to its end or its report could not be written.
int ReportFitOutcome(bool completed, const FitOutcome& outcome, bool statisticalEstimates, std::FILE* out) {
  if (!completed && !outcome.reportNotWritten) {
    if (outcome.reportPath.empty())
      std::fprintf(out, "The fit did not run; see the messages above\n");
    else
      std::fprintf(out, "The fit did not run to its end; see the messages above (the report %s was left as it was)\n",
                   outcome.reportPath.c_str());
    return kFitExitFailed;
  }
  const int summarized = SummarizeFit(outcome, statisticalEstimates, out);
  if (!outcome.reportNotWritten) return summarized;
  std::fprintf(out,
               "The fit ran to its end and its files hold what it made, but its report %s could not be written whole; "
               "see the message above\n",
               outcome.reportPath.c_str());
  return kFitExitFailed;
}

// A report that would replace a file of the project is refused: as a wrong
// option when the option named it. So is, before anything is written, one
// reached through a link that another user made in a shared folder. 0 when
// it may be written.
int RefusedReport(const CPELKDoc& doc, const FitOptions& options, const std::string& report) {
  if (!LinksTrusted(report)) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, report.c_str());
    return kFitExitFailed;
  }
  const std::string refusal = OutputRefusal(doc, report);
  if (refusal.empty()) return 0;
  std::fprintf(stderr, "%s\n", refusal.c_str());
  return options.report.empty() ? kFitExitFailed : kFitExitUsage;
}

int RunPositionFit(CPELKDoc& doc, const FitOptions& options, std::FILE* out) {
  CPositFit fit(&doc);  // headless: no window, no file dialog
  fit.OnInitDialog();
  TakeSettings(fit, options, static_cast<int>(doc.m_polyads.size()));
  if (!options.polyads.empty()) {
    const int polyads = PolyadsInvolvedOf(options.polyads, doc);
    if (polyads < 0) return kFitExitUsage;
    fit.m_nPolyad = polyads;
  }
  const std::string report = ReportPathOf(options, doc, doc.m_strPosReportFile, ".out");
  if (const int refused = RefusedReport(doc, options, report)) return refused;
  // The options and the report path apply to this run only: the profile
  // and the project keep the dialog's settings.
  fit.m_bCommandLine = true;
  if (doc.IsModified() && !doc.OnSaveDocument(doc.m_strProjectPath)) return kFitExitFailed;
  std::fprintf(out, "Position fit of %s: %s\n", options.project.c_str(),
               CPositFit::TaskItems()[static_cast<std::size_t>(fit.m_nTask)].c_str());
  PrintPositionSettings(fit, doc, out);
  std::fflush(out);
  const int completed = fit.WriteToFile(report);
  if (doc.IsModified() && !doc.m_strProjectPath.empty()) doc.OnSaveDocument(doc.m_strProjectPath);
  return ReportFitOutcome(completed != 0, fit.Outcome(), fit.m_nTask == kPositionStatistics, out);
}

int RunIntensityFit(CPELKDoc& doc, const FitOptions& options, std::FILE* out) {
  CIntensityFit fit(&doc);  // headless: no window
  fit.OnInitDialog();
  if (!TakeIntensitySettings(fit, options, doc)) return kFitExitUsage;
  const std::string report = ReportPathOf(options, doc, doc.m_strIntReportFile, "_int.out");
  if (const int refused = RefusedReport(doc, options, report)) return refused;
  fit.m_bCommandLine = true;
  if (doc.IsModified() && !doc.OnSaveDocument(doc.m_strProjectPath)) return kFitExitFailed;
  std::string transition = "no transition";
  if (fit.m_nTransition >= 0 && fit.m_nTransition < static_cast<int>(doc.m_transitions.size()))
    transition = "transition " + doc.m_transitions[static_cast<std::size_t>(fit.m_nTransition)]->m_strName;
  std::fprintf(out, "Intensity fit of %s, %s%s: %s\n", options.project.c_str(), transition.c_str(),
               fit.m_bFitLowerTransitions ? " with the lower transitions of its polyad difference" : "",
               CIntensityFit::TaskItems()[static_cast<std::size_t>(fit.m_nTask)].c_str());
  std::fprintf(out,
               "Settings: J Max %d; Additional selection key %s; Maximum Number of Iterations %d; Convergence "
               "Criterion %g\n",
               fit.m_nJMax, OrNone(SelectionKeyMarks(fit.m_strAdditionalLabels)).c_str(), fit.m_nMaxIterations,
               fit.m_dConvergence);
  std::fflush(out);
  const int completed = fit.WriteToFile(report);
  if (doc.IsModified() && !doc.m_strProjectPath.empty()) doc.OnSaveDocument(doc.m_strProjectPath);
  return ReportFitOutcome(completed != 0, fit.Outcome(), fit.m_nTask == kIntensityStatistics, out);
}

}  // namespace

int RunProjectFit(int argc, char** argv, std::FILE* out) {
  const FitOptions options = ParseFitOptions(argc, argv);
  if (!options.error.empty()) return WrongFitOption(options.error, options.intensities);
  const auto previousSink = SetMessageSink(std::make_shared<ConsoleMessageSink>());
  const auto profile = std::make_shared<SettingsProfile>();
  const auto previousProfile = SetAppProfile(profile);
  if (!profile->Refusal().empty()) ShowText(profile->Refusal(), MB_ICONEXCLAMATION);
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
  std::string path = std::filesystem::absolute(options.project, error).lexically_normal().string();
  if (error) path = options.project;
  // The project is this run's from before it is read until it is saved.
  std::string activity;
  for (int i = 1; i < argc; ++i) activity += (i > 1 ? " " : "") + std::string(argv[i]);
  ProjectLock lock;
  if (!LockProjectOrSay(lock, path, activity)) return kFitExitFailed;
  CPELKDoc doc;
  if (!doc.OnOpenDocument(path)) {
    std::fprintf(stderr, "Project '%s' is not readable\n", options.project.c_str());
    return kFitExitFailed;
  }
  doc.MakeCurrent();
  // The other folders it writes in, beside the observed lines too.
  if (!LockProjectFoldersOrSay(lock, doc, activity, true)) return kFitExitFailed;
  // Items the commands must not compute with (the reading has said them),
  // or a parameter file missing or unreadable when the project was opened
  // (the check has said which): nothing is saved or fitted.
  if (!doc.UncomputableItemsText().empty() || doc.StatusCheckFailed()) return kFitExitFailed;
  return options.intensities ? RunIntensityFit(doc, options, out) : RunPositionFit(doc, options, out);
}
