#include "project/calculation_road.h"

#include <algorithm>
#include <functional>
#include <string>

#include "calc/eigen_vector_builder.h"
#include "levels/observation_census.h"
#include "levels/passed_over_lines.h"
#include "platform/calculation_progress.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/calculation_steps.h"
#include "project/census_names.h"
#include "project/line_scan.h"
#include "project/item_files.h"
#include "project/passed_over_listing.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"

namespace {

constexpr int kErrorCantOpen = 7;  // "Can't open file %s\n"

// "polyad Dyad", "polyads Ground, Dyad", "transition Ground_Dyad" ...: the
// objects of `list` whose status is below `status`, or "" when none.
template <class List>
std::string Below(const List& list, int status, const char* one, const char* several) {
  std::string names;
  int count = 0;
  for (const auto& object : list)
    if (object->m_nStatus < status) names += (count++ ? ", " : "") + object->m_strName;
  if (count == 0) return {};
  return std::string(count == 1 ? one : several) + " " + names;
}

std::string Joined(const std::string& a, const std::string& b) {
  return a.empty() || b.empty() ? a + b : a + " and " + b;
}

// What a single-step command (EigenVectors, Predictions) reads must be
// current before it runs: the status check may have found files newer than
// what the step would read. The matrix elements and, for the predictions,
// the eigenvectors and transition moments are calculated anew where they
// are out of date, as Build calculates them; a polyad or transition
// without its parameter file stops the command with a message (the
// parameter step, which may ask to initialise files, is Build's). 1 to go
// on to the command's own step.
int BuildWhatTheStepReads(CPELKDoc& doc, CalculusCommand command, CalculationProgress* progress,
                          const std::function<bool(const char*)>& step) {
  const char* name = command == CalculusCommand::kPredictions ? "Calculus > Predictions" : "Calculus > EigenVectors";
  const std::string withoutParameters =
      Joined(Below(doc.m_polyads, kStatusParameters, "polyad", "polyads"),
             Below(doc.m_transitions, kStatusParameters, "transition", "transitions"));
  if (!withoutParameters.empty()) {
    ShowText(FormatString("%s has stopped: the parameter file of %s must be made first. Run Calculus > Build, which "
                          "makes it and everything calculated from it.",
                          name, withoutParameters.c_str()),
             MB_OK | MB_ICONHAND);
    return 0;
  }
  const auto below = [&doc](int status) {
    return std::any_of(doc.m_polyads.begin(), doc.m_polyads.end(),
                       [status](const auto& p) { return p->m_nStatus < status; }) ||
           std::any_of(doc.m_transitions.begin(), doc.m_transitions.end(),
                       [status](const auto& t) { return t->m_nStatus < status; });
  };
  if (below(kStatusMatrixElements) && !(step("Matrix elements") && doc.BuildMatrixElements(0, progress))) return 0;
  if (command != CalculusCommand::kPredictions) return 1;
  if (below(kStatusEigenvectors) && !(step("Eigenvectors") && doc.BuildEigenVectors(0, kNoJLimit))) return 0;
  // Without transition moments (the eigenvectors go to disk as block
  // matrices) there is nothing to predict from.
  if (const std::string missing = Below(doc.m_transitions, kStatusEigenvectors, "transition", "transitions");
      !missing.empty()) {
    ShowText(FormatString("%s has stopped: the transition moments of %s are not calculated%s; their predictions "
                          "were not written.",
                          name, missing.c_str(),
                          doc.m_nDiagProgram == kDiagOnDisk
                              ? " (the diagonalisation option of Calculus > Options writes block matrices to disk "
                                "instead of eigenvectors)"
                              : ""),
             MB_OK | MB_ICONHAND);
    return 0;
  }
  return 1;
}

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
      return BuildWhatTheStepReads(doc, command, progress, step) && step("Eigenvectors") &&
             doc.BuildEigenVectors(0, kNoJLimit);
    case CalculusCommand::kPredictions:
      return BuildWhatTheStepReads(doc, command, progress, step) && step("Predictions") &&
             doc.WritePredictions(0, progress);
  }
  return 0;
}

}  // namespace

int PrepareCalculusCommand(CPELKDoc& doc, CalculusCommand command) {
  std::string projectPath;
  if (!doc.PrepareProjectForCommand(projectPath)) return 0;
  const bool checked = doc.VerifyProjectStatus(nullptr) != 0;
  const char* name = nullptr;  // of a command that reads observations
  switch (command) {
    case CalculusCommand::kBuild:
      name = "Calculus > Build";
      break;
    case CalculusCommand::kRebuild:
      name = "Calculus > Rebuild";
      break;
    case CalculusCommand::kPredictions:
      name = "Calculus > Predictions";
      break;
    default:
      break;
  }
  const BuildRefusals refusals = FindBuildRefusals(doc, projectPath, checked, name != nullptr);
  // The check has said why it stopped; the files missing are said after it.
  if (!refusals.statusCheck && !refusals.missingObserved.empty())
    ShowText(refusals.missingObserved + name + " has stopped before its first step; run it again then.",
             MB_OK | MB_ICONHAND);
  return refusals.Any() ? 0 : 1;
}

BuildRefusals FindBuildRefusals(const CPELKDoc& doc, const std::string& projectPath, bool checked, bool observed) {
  BuildRefusals refusals;
  refusals.uncomputable = !doc.UncomputableItemsText().empty();
  refusals.statusCheck = !checked || !SharedFilesText(doc.m_polyads, doc.m_transitions, projectPath).empty();
  if (observed && !refusals.uncomputable) refusals.missingObserved = MissingObservedFilesText(doc, projectPath);
  return refusals;
}

std::string MissingObservedFilesText(const CPELKDoc& doc, const std::string& projectPath) {
  std::string text;
  const auto check = [&](const std::string& stored, const std::string& what, const std::string& remedy) {
    if (stored.empty()) return;
    const std::string path = ObservedFilePath(projectPath, stored);
    // Opened as its readers open it, and refused in their words.
    TextFile file;
    std::string why;
    if (OpenTextFile(file, path, &why)) return;
    text += WithoutLineEnd(FormatString(ErrorMessageText(kErrorCantOpen), path.c_str())) + ": " + why + ".\n";
    text += "It holds " + what + ". Restore the file, or untick " + remedy + ".\n";
  };
  for (const auto& polyad : doc.m_polyads)
    if (polyad->UsesObservedFile())
      check(polyad->m_strObsLevelsFile, "the observed energy levels of the polyad " + polyad->m_strName,
            "\"Use file with observed energy levels (*.elv)\" in Model > Polyad Properties for " + polyad->m_strName);
  for (const auto& transition : doc.m_transitions)
    if (transition->UsesObservedFile())
      check(transition->m_strExpFile, "the observed lines of the transition " + transition->m_strName,
            "\"Use file including assignments, positions/intensities\" in Model > Transition Properties for " +
                transition->m_strName);
  return text;
}

int ReportMissingObservedFiles(const CPELKDoc& doc, const std::string& projectPath, const std::string& command) {
  const std::string text = MissingObservedFilesText(doc, projectPath);
  if (text.empty()) return 1;
  ShowText(text + command + " has stopped before its first step; run it again then.", MB_OK | MB_ICONHAND);
  return 0;
}

int RunCalculusSteps(CPELKDoc& doc, CalculusCommand command, CalculationProgress* progress) {
  const ScopedCalculationProgress current(progress);
  // The steps read observed files more than once; what the last reading of
  // each made of its lines is told after the steps, below its lines passed
  // over, which are told once and listed in full in the project's folder
  // when the messages cannot name them all.
  const ObservationCensusNotices census(PolyadNamesOf(doc), TransitionPairsOf(doc));
  const PassedOverNotices notices(PassedOverListing(doc, doc.m_bOpened ? doc.m_strProjectPath : std::string()));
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
