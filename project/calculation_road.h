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
//
// EigenVectors and Predictions never end over files older than what they
// read: when the status check has found a parameter file or a result below
// them out of date, they first calculate anew the matrix elements (and,
// for Predictions, the eigenvectors and transition moments) that are out of
// date, as Build does; a polyad or transition without its parameter file
// stops them with a message that names it and says to run Build, and
// Predictions stops with a message when transition moments cannot be
// calculated (the eigenvectors go to disk as block matrices).
#pragma once

#include <string>

class CPELKDoc;
class CalculationProgress;

enum class CalculusCommand {
  kParameters,
  kBuild,
  kRebuild,
  kEigenVectors,
  kPredictions,
};

// Runs a Calculus command on `doc`: PrepareCalculusCommand,
// RunCalculusSteps and FinishCalculusCommand. `progress`, when given,
// shows the progress of the steps and lets the user interrupt them. 1 when
// the command ran to its end, 0 when it stopped.
int RunCalculusCommand(CPELKDoc& doc, CalculusCommand command, CalculationProgress* progress = nullptr);

// The three parts of a command, for a shell that runs the steps on a worker
// thread: the first and the last ask and tell the user and belong on the
// user-interface thread.
//
// Before the steps: no item the commands must not compute with
// (CPELKDoc::PrepareProjectForCommand), the project saved (it may ask), its
// statuses checked against the files, and nothing else that Build refuses
// (FindBuildRefusals; observed-data files only for the commands that read
// observations: Build, Rebuild, Predictions). 1 to go on.
int PrepareCalculusCommand(CPELKDoc& doc, CalculusCommand command);
// The steps of the command, with `progress` (may be null) installed as the
// current calculation progress for their duration. 1 when they all ran.
int RunCalculusSteps(CPELKDoc& doc, CalculusCommand command, CalculationProgress* progress);
// After the steps (`stepsResult` is what RunCalculusSteps returned): the
// views invalidated; when the steps ran to their end, Build and Rebuild save
// the project and "End of calculation" is shown (saying that nothing was
// interrupted when they ended while the interrupt question was open,
// `endedWhileAsked`); when the user interrupted them, "Calculation
// interrupted" with what was kept; after any other failure nothing more
// (the failing step has said why). Returns `stepsResult`.
int FinishCalculusCommand(CPELKDoc& doc, CalculusCommand command, int stepsResult, bool interrupted,
                          bool endedWhileAsked = false);

// The observed-data files that a polyad or a transition of the project
// uses ("Use file ..." ticked) and that are missing or no regular file (a
// folder, a FIFO): for each, "Can't open file %s" with why, the polyad or
// transition that uses it and the remedy; empty when every one is there.
// The file names are taken as the project stores them (relative to the
// project's folder, or there when their own folder does not hold them).
std::string MissingObservedFilesText(const CPELKDoc& doc, const std::string& projectPath);
// Whether every such file is there (MissingObservedFilesText is empty);
// otherwise one message names them and says that `command` stopped; 0.
int ReportMissingObservedFiles(const CPELKDoc& doc, const std::string& projectPath, const std::string& command);

// What Calculus > Build refuses a project for once its status check has
// run: items the commands must not compute with (CPELKDoc::
// UncomputableItemsText; said by the reading of the project or by the
// command), a status check that did not run to its end (`checked` false),
// among its causes items that would write each other's files
// (SharedFilesText; the check has said why), and, when `observed`, an
// observed-data file the project uses that is missing (not looked for
// among the files of items it must not compute with). The missing files
// are said by the caller, which alone knows what stops on them.
struct BuildRefusals {
  bool uncomputable = false;
  bool statusCheck = false;
  std::string missingObserved;  // MissingObservedFilesText
  bool Any() const { return uncomputable || statusCheck || !missingObserved.empty(); }
};
BuildRefusals FindBuildRefusals(const CPELKDoc& doc, const std::string& projectPath, bool checked, bool observed);

// "Calculation interrupted", then the results each polyad and transition
// keeps (by its calculation status) and that the next Build goes on from
// there.
std::string InterruptedCalculationText(const CPELKDoc& doc);
