// Fit > Positions without a window: "pelk --fit project.plk [options]".
// The settings are those of the profile's "POSITION FIT" section (what the
// user last chose in the dialog; the dialog's defaults when none), each
// replaced by its option when given. With "--intensities" it runs
// Fit > Intensities with the intensity-fit settings stored in the project
// instead. The report goes to the project's report file; its summary
// (iterations and the test that ended the regression, standard deviation,
// fitted parameters with their standard errors) goes to `out`, messages to
// the standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The command lines of the console position and intensity fits, as the
// usage lists them ("pelk --fit project.plk [--task T] ...").
extern const char* const kPositionFitSynopsis;
extern const char* const kIntensityFitSynopsis;

// Exit codes of the console fit.
inline constexpr int kFitExitConverged = 0;
inline constexpr int kFitExitFailed = 1;        // the fit could not run or stopped on an error
inline constexpr int kFitExitUsage = 2;         // a wrong option
inline constexpr int kFitExitNotConverged = 3;  // the regression stopped before it converged, or gave no finite result

// Runs the position or intensity fit of one project given on the command line (argv
// holds "--fit" and the options).
int RunProjectFit(int argc, char** argv, std::FILE* out);
