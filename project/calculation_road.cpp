#include "project/calculation_road.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/calculation_progress.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/calculation_steps.h"
#include "project/pelk_doc.h"

namespace {

constexpr int kErrorCantOpen = 7;  // "Can't open file %s\n"

int RunSteps(CPELKDoc& doc, CalculusCommand command, CalculationProgress* progress) {
  CalculationProgress& display = progress != nullptr ? *progress : CurrentCalculationProgress();
  // Each step is announced; an interruption between two steps stops the
  // road before the next.
  const auto step = [&display](const char* name) {
    if (display.CheckInterrupt()) return false;
    display.ShowStep(name);
    display.ShowFile("");
    display.ShowProgress("");
    return true;
  };
  switch (command) {
    case CalculusCommand::kParameters:
      return step("Parameters") && doc.BuildParameters(1);
    case CalculusCommand::kBuild:
    case CalculusCommand::kRebuild: {
      const int force = command == CalculusCommand::kRebuild ? 1 : 0;
      return step("Parameters") && doc.BuildParameters(0) && step("Matrix elements") &&
             doc.BuildMatrixElements(force, progress) && step("Eigenvectors") &&
             doc.BuildEigenVectors(force, kNoJLimit) && step("Energy levels") && doc.WriteEnergyLevels(force) &&
             step("Predictions") && doc.WritePredictions(force, progress);
    }
    case CalculusCommand::kEigenVectors:
      return step("Eigenvectors") && doc.BuildEigenVectors(0, kNoJLimit);
    case CalculusCommand::kPredictions:
      return step("Predictions") && doc.WritePredictions(0, progress);
  }
  return 0;
}

}  // namespace

int PrepareCalculusCommand(CPELKDoc& doc, CalculusCommand command) {
  // A J max the calculation does not carry stops the command before any
  // work.
  if (const std::string outside = PolyadsJMaxOutsideLimitText(doc.m_polyads); !outside.empty())
    return ShowText(outside, MB_OK | MB_ICONHAND), 0;
  std::string projectPath;
  if (!doc.EnsureProjectSaved(projectPath)) return 0;
  if (!doc.VerifyProjectStatus(nullptr)) return 0;
  switch (command) {
    case CalculusCommand::kBuild:
      return ReportMissingObservedFiles(doc, projectPath, "Calculus > Build");
    case CalculusCommand::kRebuild:
      return ReportMissingObservedFiles(doc, projectPath, "Calculus > Rebuild");
    case CalculusCommand::kPredictions:
      return ReportMissingObservedFiles(doc, projectPath, "Calculus > Predictions");
    default:
      return 1;
  }
}

int ReportMissingObservedFiles(const CPELKDoc& doc, const std::string& projectPath, const std::string& command) {
  std::string text;
  const auto check = [&](const std::string& stored, const std::string& what, const std::string& remedy) {
    if (stored.empty()) return;
    const std::string name = ToPosixSeparators(stored);
    const std::string folder = DirectoryOf(projectPath);
    const std::string asStored = name.find('/') == std::string::npos ? folder + name : name;
    const std::string besideProject = folder + SplitPath(name).name + SplitPath(name).extension;
    std::error_code error;
    if (std::filesystem::is_regular_file(asStored, error) || std::filesystem::is_regular_file(besideProject, error))
      return;
    text += FormatString(ErrorMessageText(kErrorCantOpen), asStored.c_str());
    text += "It holds " + what + ". Restore the file, or untick " + remedy + ".\n";
  };
  for (const auto& polyad : doc.m_polyads)
    if (polyad->m_bUseObserved)
      check(polyad->m_strObsLevelsFile, "the observed energy levels of the polyad " + polyad->m_strName,
            "\"Use file with observed energy levels (*.elv)\" in Model > Polyad Properties for " + polyad->m_strName);
  for (const auto& transition : doc.m_transitions)
    if (transition->m_bUseObserved)
      check(transition->m_strExpFile, "the observed lines of the transition " + transition->m_strName,
            "\"Use file including assignments, positions/intensities\" in Model > Transition Properties for " +
                transition->m_strName);
  if (text.empty()) return 1;
  ShowText(text + command + " has stopped before its first step; run it again then.", MB_OK | MB_ICONHAND);
  return 0;
}

int RunCalculusSteps(CPELKDoc& doc, CalculusCommand command, CalculationProgress* progress) {
  const ScopedCalculationProgress current(progress);
  return RunSteps(doc, command, progress) ? 1 : 0;
}

int FinishCalculusCommand(CPELKDoc& doc, CalculusCommand command, int stepsResult, bool interrupted,
                          bool endedWhileAsked) {
  // A Build whose final save fails does not end as a success.
  if (stepsResult && (command == CalculusCommand::kBuild || command == CalculusCommand::kRebuild) &&
      !doc.SaveProject("The calculation"))
    stepsResult = 0;
  doc.Ui().InvalidateViews();
  if (stepsResult && endedWhileAsked)
    ShowText(kEndOfCalculationWhileAsked, MB_ICONINFORMATION);
  else if (stepsResult)
    ShowMessage(nullptr, MB_ICONINFORMATION, IDS_END_OF_CALCULATION);
  else if (interrupted)
    ShowText(InterruptedCalculationText(doc), MB_ICONINFORMATION);
  return stepsResult;
}

int RunCalculusCommand(CPELKDoc& doc, CalculusCommand command, CalculationProgress* progress) {
  if (!PrepareCalculusCommand(doc, command)) return 0;
  const int result = RunCalculusSteps(doc, command, progress);
  return FinishCalculusCommand(doc, command, result, progress != nullptr && progress->CheckInterrupt() != 0);
}

std::string InterruptedCalculationText(const CPELKDoc& doc) {
  static const char* const kPolyadResults[] = {"nothing yet", "parameter file", "matrix elements",
                                               "matrix elements and eigenvectors",
                                               "everything up to its energy levels"};
  static const char* const kTransitionResults[] = {"nothing yet", "parameter file", "matrix elements",
                                                   "matrix elements and transition moments",
                                                   "everything up to its predictions"};
  const auto result = [](const char* const* names, int status) { return names[std::clamp(status, 0, 4)]; };
  std::string text = "Calculation interrupted.\nKept:";
  for (const auto& polyad : doc.m_polyads)
    text += "\n  polyad " + polyad->m_strName + ": " + result(kPolyadResults, polyad->m_nStatus);
  for (const auto& transition : doc.m_transitions)
    text += "\n  transition " + transition->m_strName + ": " + result(kTransitionResults, transition->m_nStatus);
  text += "\nThe step under way when you interrupted runs again at the next Build.";
  return text;
}
