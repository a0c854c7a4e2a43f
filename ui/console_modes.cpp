#include "ui/console_modes.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/captured_failure.h"
#include "ui/command_line.h"
#include "ui/console_calculation.h"
#include "ui/console_fit.h"
#include "ui/project_summary.h"

const char* const kFitUsage =
    "       pelk --fit project.plk [--task T] [--jmax N] [--iterations N] [--convergence X] [--report FILE]\n"
    "            (run Fit > Positions on the project, no window; the settings are those last chosen\n"
    "             in the Position Fit dialog, each replaced by its option when given, for this run only:\n"
    "             --task estimates|simple|delete|add|scan (or 0-4), --jmax J max,\n"
    "             --iterations maximum number of iterations, --convergence convergence criterion,\n"
    "             --report the report file, relative to the working folder (default: the project's\n"
    "             report file, else <project>.out).\n"
    "             Prints the fitted values with their standard errors and the test that ended the\n"
    "             regression; exit code 0 when the fit converged, 3 when it stopped before it\n"
    "             converged (at the iteration or evaluation limit, without progress, with its steps\n"
    "             failing, at a loose convergence criterion while its last iteration still lowered\n"
    "             the standard deviation by more than 1%) or ended without a result (values that are\n"
    "             not finite numbers), 1 on any failure)\n"
    "       pelk --fit project.plk --intensities [--task T] [--transition N] [--lower yes|no] [--jmax N]\n"
    "            [--iterations N] [--convergence X] [--report FILE]\n"
    "            (run Fit > Intensities on the project, no window; the settings are those the Intensity\n"
    "             Fit dialog stored in the project, each replaced by its option when given, for this run only:\n"
    "             --task estimates|simple|delete|sign (or 0-3), --transition the transition to fit (its\n"
    "             name, or its number in the project's list from 1), --lower whether the lower\n"
    "             transitions of the same polyad difference are fitted with it, the other options as\n"
    "             above (default report: the project's intensity report file, else <project>_int.out).\n"
    "             The sign scan (task sign) fits every sign combination of the parameters with\n"
    "             freedom 3, at most 10 of them, and keeps the combination of the lowest residual.\n"
    "             Output and exit codes as for the position fit)\n";

namespace {

constexpr const char* kUsage =
    "usage: pelk [--offscreen] [project.plk ...]\n"
    "       pelk --check project.plk ...   (print each project's summary, no window)\n"
    "       pelk --build-tables             (build the default tables in ./tables, no window)\n"
    "       pelk --build-tables project.plk ...\n"
    "                                       (build the tables each project needs in ./tables, no window;\n"
    "                                        a polyad's J max runs from 0 to 99, the largest the calculation carries)\n"
    "       pelk --build [--threads N] project.plk ...\n"
    "                                       (run Calculus > Build on each project, no window,\n"
    "                                        on N threads instead of each project's own count)\n";

}  // namespace

bool HasArgument(int argc, char** argv, const char* wanted) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], wanted) == 0) return true;
  return false;
}

void PrintUsage(std::FILE* out) {
  std::fputs(kUsage, out);
  std::fputs(kFitUsage, out);
}

int RunConsoleMode(const std::function<int()>& mode) {
  int exitCode = 1;
  try {
    exitCode = mode();
  } catch (...) {
    std::fprintf(stderr, "%s\n", InternalErrorText(std::current_exception()).c_str());
  }
  // What the mode printed must have reached the standard output.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int cause = errno;
    std::fprintf(stderr, "pelk: the standard output could not be written%s%s\n", cause != 0 ? ": " : "",
                 cause != 0 ? std::strerror(cause) : "");
    return 1;
  }
  return exitCode;
}

bool RunWindowlessMode(int argc, char** argv, int& exitCode) {
  if (HasArgument(argc, argv, "--help") || HasArgument(argc, argv, "-h")) {
    exitCode = RunConsoleMode([] {
      PrintUsage(stdout);
      return 0;
    });
    return true;
  }
  int modes = 0;
  for (const char* mode : {"--build-tables", "--build", "--check", "--fit"}) modes += HasArgument(argc, argv, mode);
  if (modes > 1) {
    std::fprintf(stderr, "One mode at a time: --build-tables, --build, --check or --fit\n%s%s", kUsage, kFitUsage);
    exitCode = 2;
    return true;
  }
  // "--fit" takes options of its own, and runs in the window program.
  if (HasArgument(argc, argv, "--fit")) return false;
  const bool tables = HasArgument(argc, argv, "--build-tables");
  const bool build = HasArgument(argc, argv, "--build");
  const bool check = HasArgument(argc, argv, "--check");
  if (!tables && !build && !check) return false;
  const CommandLine line = ParseCommandLine(argc, argv);
  if (!line.error.empty()) {
    std::fprintf(stderr, "%s\n%s", line.error.c_str(), kUsage);
    exitCode = 2;
    return true;
  }
  exitCode = RunConsoleMode([&] {
    if (tables) return RunTablesBuild(line.files, stdout);
    if (build) return RunProjectBuild(line.files, stdout, line.threads);
    return RunProjectCheck(line.files, stdout);
  });
  return true;
}
