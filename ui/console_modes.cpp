/*
 * Decides from the command line whether pelk runs one of its windowless modes, runs it, and prints
 * the usage and help for every mode, the fits included. RunWindowlessMode handles --help or -h
 * first. It then refuses more than one mode, and returns false for --fit and for a plain window
 * start. It parses the command line only for --build-tables, --build and --check. Each mode runs
 * inside RunConsoleMode, which turns an escaping exception into a message and exit code 1, ends
 * the OpenMP threads, and gives 1 when the standard output could not be written.
 */
#include "ui/console_modes.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "arith/app_globals.h"
#include "platform/captured_failure.h"
#include "platform/openmp_threads.h"
#include "platform/standard_output.h"
#include "ui/command_line.h"
#include "ui/console_calculation.h"
#include "ui/console_fit.h"
#include "ui/project_summary.h"

// Declared in console_fit.h. PrintUsage prints each synopsis after seven blanks, so it lines up
// under the "usage: pelk" lines of kUsage, and follows it with its description.
const char* const kPositionFitSynopsis =
    "pelk --fit project.plk [--task T] [--jmax N] [--iterations N] [--convergence X] [--report FILE]\n"
    "            [--polyads P] [--data D] [--jumps yes|no] [--tolerance X] [--labels C]";
const char* const kIntensityFitSynopsis =
    "pelk --fit project.plk --intensities [--task T] [--transition N] [--lower yes|no] [--jmax N]\n"
    "            [--iterations N] [--convergence X] [--report FILE] [--labels C]";

namespace {

// Printed right after kPositionFitSynopsis and its newline. It ends in a newline of its own, so
// the intensity synopsis starts on a fresh line.
constexpr const char* kPositionFitDescription =
    "            (run Fit > Positions on the project, no window; the settings are those last chosen\n"
    "             in the Position Fit dialog, each replaced by its option when given, for this run only:\n"
    "             --task estimates|simple|delete|add|scan (or 0-4), --jmax J max (the highest upper\n"
    "             and lower J of the lines used, 0 or more; above 99: 99, the largest J a calculation\n"
    "             carries), --iterations maximum number of iterations (0 or less: 3; above 100: 100,\n"
    "             the most a regression makes), --convergence convergence criterion (a negative one:\n"
    "             the library's own tolerances), --report the report file, relative to the working\n"
    "             folder (default: the project's report file, else <project>.out); a report never\n"
    "             replaces a file of the project (a symbolic link is written through to its target, a\n"
    "             device or FIFO into);\n"
    "             --polyads Polyads Involved (a polyad's number or name, or all), --data Data Type\n"
    "             transitions|levels|all (or 0-2), --jumps Assignment Jumps, --tolerance EigenValue\n"
    "             Separation Tolerance in cm-1 (0 or more), --labels Additional selection key (the\n"
    "             characters that mark an observation besides '+' and the letters, printable and not\n"
    "             the blank; '' for none).\n"
    "             Prints these settings, the fitted values with their standard errors, the test that\n"
    "             ended the regression and how far the values it reached lie from the minimum, in\n"
    "             standard errors (the step one more iteration would take), how many of each observed\n"
    "             file's data lines it used and why it left the others out (by J among them), and the\n"
    "             free parameters held as they lie outside the polyads involved; exit code 0\n"
    "             when the fit converged: its values lie within a tenth of a standard error of the\n"
    "             minimum, whatever ended the regression (a test, the iteration or evaluation limit,\n"
    "             no progress, failing steps); 3 when they lie farther from it or the fit ended\n"
    "             without a result (calculated values that are not finite numbers), 2 for a wrong\n"
    "             option, 1 on any other failure)\n";
// Its "the other options as above" points at kPositionFitDescription, so it reads correctly only
// when printed after that text, as PrintUsage does.
constexpr const char* kIntensityFitDescription =
    "            (run Fit > Intensities on the project, no window; the settings are those the Intensity\n"
    "             Fit dialog stored in the project, each replaced by its option when given, for this run only:\n"
    "             --task estimates|simple|delete|sign (or 0-3), --transition the transition to fit (its\n"
    "             name, or its number in the project's list from 1), --lower whether the lower\n"
    "             transitions of the same polyad difference are fitted with it, the other options as\n"
    "             above (default report: the project's intensity report file, else <project>_int.out;\n"
    "             --labels: the characters that mark an intensity as used).\n"
    "             The sign scan (task sign) fits every sign combination of the parameters with\n"
    "             freedom 3, at most 10 of them, and keeps the combination of the lowest residual.\n"
    "             Output and exit codes as for the position fit)\n";

}  // namespace

namespace {

// Ends in a newline, so the fit synopses that PrintUsage appends continue the same list.
constexpr const char* kUsage =
    "usage: pelk [--offscreen] [project.plk ...]\n"
    "                                       (the main window; --offscreen: without a window system)\n"
    "       pelk --check project.plk ...   (print each project's summary, no window)\n"
    "       pelk --build-tables             (build the default tables in the tables folder, no window)\n"
    "       pelk --build-tables project.plk ...\n"
    "                                       (build the tables each project needs there, no window;\n"
    "                                        a polyad's J max runs from 0 to 99, the largest the calculation carries)\n"
    "       pelk --build [--threads N] project.plk ...\n"
    "                                       (run Calculus > Build on each project, no window,\n"
    "                                        on N threads instead of each project's own count)\n";

// What --help adds to the usage: the tables folder, the project lock and
// the exit codes.
constexpr const char* kHelpNotes =
    "The tables folder is tables/ in the working folder, else tables/ beside the program's bin/\n"
    "folder (here: %s, else %s).\n"
    "One run at a time writes in a folder: --build or --fit on a project whose folder another run is\n"
    "calculating or fitting in is refused at once (the file pelk.lock of the folder names that run).\n"
    "Exit codes: 0 done; 1 a failure (a project not readable or in use, a calculation or fit that\n"
    "stopped, output that could not be written), with its message on the standard error; 2 a wrong\n"
    "option or option value (an unknown or repeated option, a missing or empty value, a console mode\n"
    "without its project, a report that is a file of the project), with its message on the standard\n"
    "error; 3 a fit that stopped before it converged.\n";

// Prints the usage of the modes after a wrong option.
void PrintWrongOption(const std::string& error) {
  // The message and then the whole usage both go to the standard error, so a wrong option (exit
  // code 2) leaves the standard output empty.
  std::fprintf(stderr, "%s\n", error.c_str());
  PrintUsage(stderr);
}

}  // namespace

// Starts at 1 to skip the program's name and compares whole arguments. "--build" therefore does
// not match "--build-tables", but an option value spelled like a mode counts as that mode.
bool HasArgument(int argc, char** argv, const char* wanted) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], wanted) == 0) return true;
  return false;
}

// The usage of the windowless modes comes first, then the position fit, then the intensity fit.
void PrintUsage(std::FILE* out) {
  std::fputs(kUsage, out);
  std::fprintf(out, "       %s\n%s", kPositionFitSynopsis, kPositionFitDescription);
  std::fprintf(out, "       %s\n%s", kIntensityFitSynopsis, kIntensityFitDescription);
}

// The installed folder is the program's folder plus "/../tables/", normalised without touching the
// disk. For example, "/opt/pelk/bin" gives "/opt/pelk/tables/". An empty folder from either lookup
// prints "(unknown)".
void PrintHelp(std::FILE* out) {
  PrintUsage(out);
  const std::string working = CurrentWorkingDirectory();
  const std::string program = ExecutableDirectory();
  const std::string installed = program.empty()
                                    ? std::string("(unknown)")
                                    : std::filesystem::path(program + "/../tables/").lexically_normal().string();
  // kHelpNotes holds exactly two %s, filled in this order: the working folder's tables, then the
  // installed ones.
  std::fprintf(out, kHelpNotes, (working.empty() ? std::string("(unknown)") : working + "/tables/").c_str(),
               installed.c_str());
}

// exitCode starts at 1, so a mode that throws ends in failure. catch (...) takes exceptions of any
// type, and InternalErrorText turns the one in flight into text.
int RunConsoleMode(const std::function<int()>& mode) {
  int exitCode = 1;
  try {
    exitCode = mode();
  } catch (...) {
    std::fprintf(stderr, "%s\n", InternalErrorText(std::current_exception()).c_str());
  }
  // Runs whether the mode returned or threw, and before the output check, so a mode that returned
  // 0 still ends in 1 when its printing did not reach the standard output.
  EndOpenMpThreads();
  // What the mode printed must have reached the standard output.
  return StandardOutputWritten("pelk") ? exitCode : 1;
}

// true means the mode was handled and exitCode is set. false means the caller goes on with the
// window program (the window, or --fit).
bool RunWindowlessMode(int argc, char** argv, int& exitCode) {
  // Help is checked before the mode count, so "--help --build --check" prints the help and exits
  // with 0 instead of the one-mode error.
  if (HasArgument(argc, argv, "--help") || HasArgument(argc, argv, "-h")) {
    exitCode = RunConsoleMode([] {
      PrintHelp(stdout);
      return 0;
    });
    return true;
  }
  // Each bool adds 0 or 1, and HasArgument stops at the first match, so a mode given twice counts
  // once here.
  int modes = 0;
  for (const char* mode : {"--build-tables", "--build", "--check", "--fit"}) modes += HasArgument(argc, argv, mode);
  // Refused before any parsing, with exit code 2.
  if (modes > 1) {
    PrintWrongOption("One mode at a time: --build-tables, --build, --check or --fit");
    exitCode = 2;
    return true;
  }
  // "--fit" takes options of its own, and runs in the window program.
  if (HasArgument(argc, argv, "--fit")) return false;
  const bool tables = HasArgument(argc, argv, "--build-tables");
  const bool build = HasArgument(argc, argv, "--build");
  const bool check = HasArgument(argc, argv, "--check");
  // None of the three modes: a plain window start.
  if (!tables && !build && !check) return false;
  // Reached only for --build-tables, --build or --check.
  const CommandLine line = ParseCommandLine(argc, argv);
  // --build-tables alone builds the default tables and needs no project. --build or --check
  // without files is refused, and the message names --build when it is set, otherwise --check.
  if (!line.error.empty() || (line.files.empty() && !tables)) {
    PrintWrongOption(!line.error.empty() ? line.error
                                         : std::string("No project file given to ") + (build ? "--build" : "--check"));
    exitCode = 2;
    return true;
  }
  // Only one of the three flags can be true here, so the order of the tests never chooses between
  // modes. The lambda captures line and the flags by reference and runs before this function
  // returns.
  exitCode = RunConsoleMode([&] {
    if (tables) return RunTablesBuild(line.files, stdout);
    // Only --build takes the thread count of the command line.
    if (build) return RunProjectBuild(line.files, stdout, line.threads);
    return RunProjectCheck(line.files, stdout);
  });
  return true;
}
