// The Calculus commands of a project: the road each takes through the
// calculation steps of the document. Every command first makes sure the
// project is saved (it may ask) and checks the statuses against the files;
// then it runs its steps in order and stops, silently, at the first step
// that fails. Build and Rebuild end by saving the project; every command
// that runs to its end invalidates the views and shows "End of
// calculation".
//
//   Parameters    BuildParameters forced
//   Build         BuildParameters, BuildMatrixElements, BuildEigenVectors,
//                 WriteEnergyLevels, WritePredictions, each unforced
//   Rebuild       BuildParameters unforced, the four later steps forced
//   EigenVectors  BuildEigenVectors unforced
//   Predictions   WritePredictions unforced
#pragma once

class CPELKDoc;
class CalculationProgress;

enum class CalculusCommand {
  kParameters,
  kBuild,
  kRebuild,
  kEigenVectors,
  kPredictions,
};

// Runs a Calculus command on `doc`. `progress`, when given, shows the
// progress of the matrix-element and prediction steps and lets the user
// interrupt them. 1 when the command ran to its end, 0 when it stopped.
int RunCalculusCommand(CPELKDoc& doc, CalculusCommand command, CalculationProgress* progress = nullptr);
