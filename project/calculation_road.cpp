#include "project/calculation_road.h"

#include <string>

#include "platform/messages.h"
#include "project/calculation_steps.h"
#include "project/pelk_doc.h"

namespace {

int RunSteps(CPELKDoc& doc, CalculusCommand command, CalculationProgress* progress) {
  switch (command) {
    case CalculusCommand::kParameters:
      return doc.BuildParameters(1);
    case CalculusCommand::kBuild:
    case CalculusCommand::kRebuild: {
      const int force = command == CalculusCommand::kRebuild ? 1 : 0;
      return doc.BuildParameters(0) && doc.BuildMatrixElements(force, progress) &&
             doc.BuildEigenVectors(force, kNoJLimit) && doc.WriteEnergyLevels(force) &&
             doc.WritePredictions(force, progress);
    }
    case CalculusCommand::kEigenVectors:
      return doc.BuildEigenVectors(0, kNoJLimit);
    case CalculusCommand::kPredictions:
      return doc.WritePredictions(0, progress);
  }
  return 0;
}

}  // namespace

int RunCalculusCommand(CPELKDoc& doc, CalculusCommand command, CalculationProgress* progress) {
  std::string projectPath;
  if (!doc.EnsureProjectSaved(projectPath)) return 0;
  if (!doc.VerifyProjectStatus(nullptr)) return 0;
  if (!RunSteps(doc, command, progress)) return 0;
  if (command == CalculusCommand::kBuild || command == CalculusCommand::kRebuild) doc.SaveProject();
  doc.Ui().InvalidateViews();
  ShowMessage(nullptr, MB_ICONINFORMATION, IDS_END_OF_CALCULATION);
  return 1;
}
