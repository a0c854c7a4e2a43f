// pelk: the desktop program. "pelk [--offscreen] [project.plk ...]" opens
// the main window; without a window, "pelk --check project.plk ..." prints
// the summary of each project, "pelk --build-tables" builds the default
// coefficient tables and "pelk --build project.plk ..." runs the whole
// calculation of each project and "pelk --fit project.plk" runs its
// position fit.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/console_calculation.h"
#include "ui/console_fit.h"
#include "ui/pelk_app.h"
#include "ui/project_summary.h"

namespace {

bool HasArgument(int argc, char** argv, const char* wanted) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], wanted) == 0) return true;
  return false;
}

constexpr const char* kUsage =
    "usage: pelk [--offscreen] [project.plk ...]\n"
    "       pelk --check project.plk ...   (print each project's summary, no window)\n"
    "       pelk --build-tables             (build the default tables in ./tables, no window)\n"
    "       pelk --build project.plk ...   (run Calculus > Build on each project, no window)\n";

void PrintUsage(std::FILE* out) {
  std::fputs(kUsage, out);
  std::fputs(kFitUsage, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (HasArgument(argc, argv, "--help") || HasArgument(argc, argv, "-h")) {
    PrintUsage(stdout);
    return 0;
  }
  if (HasArgument(argc, argv, "--fit")) return RunProjectFit(argc, argv, stdout);
  if (HasArgument(argc, argv, "--build-tables")) return RunDefaultTablesBuild(stdout);
  if (HasArgument(argc, argv, "--build")) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.empty()) {
      std::fprintf(stderr, "%s\n%s", line.error.c_str(), kUsage);
      return 2;
    }
    return RunProjectBuild(line.files, stdout);
  }
  if (HasArgument(argc, argv, "--check")) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.empty()) {
      std::fprintf(stderr, "%s\n%s", line.error.c_str(), kUsage);
      return 2;
    }
    return RunProjectCheck(line.files, stdout);
  }
  if (HasArgument(argc, argv, "--offscreen")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);  // takes its own options out of argv
  KeepNumericLocaleC();
  const CommandLine line = ParseCommandLine(argc, argv);
  if (!line.error.empty()) {
    std::fprintf(stderr, "%s\n%s", line.error.c_str(), kUsage);
    return 2;
  }
  CPELKApp app;
  if (!app.InitInstance(line.files)) return 1;
  return application.exec();
}
