// What the drivers of the fits ask of the program around them: the
// calculation steps that bring a project up to date, the window of the Fit
// Thread Manager, the wait for a worker, a file dialog and the end of the
// fit's dialog. The desktop shell fills it; without it a fit runs headless.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "fit/fit_thread.h"

class CPELKDoc;

struct FitHost {
  // The steps before a fit, after the project was saved: the status check
  // against the files, then the parameters, matrix elements and
  // eigenvectors steps, unforced. 1 to go on. Null: the document's own
  // steps (UpdateProjectForFit).
  std::function<int(CPELKDoc& document, const std::string& projectPath)> updateProject;
  // The shell's window for a Fit Thread Manager; null: the manager runs
  // headless (it waits until the worker closes it).
  std::function<std::unique_ptr<FitManagerView>(CInterruptModal& manager)> managerView;
  // Waits for a worker while serving the user interface; null: blocks.
  FitWorkerWait waitForWorker;
  // "Simple Fit" of the position fit: an existing eigenvector file to follow
  // the assignment jumps from; empty when the user cancels. Null: none.
  std::function<std::string()> chooseEigenVectorFile;
  // Closes the fit's dialog with OK after a complete fit.
  std::function<void()> endDialog;
};

// The document's own steps before a fit: VerifyProjectStatus, then
// BuildParameters, BuildMatrixElements and BuildEigenVectors, unforced.
int UpdateProjectForFit(CPELKDoc& document, const std::string& projectPath);

// "Date: M/D/Y %s " and "Time: H/M/S %s \n" of the present moment, as the
// fit reports write them after their title.
std::string FitReportDateTime();
