// pelk: the desktop program. "pelk [--offscreen] [project.plk ...]" opens
// the main window; without a window, "pelk --check project.plk ..." prints
// the summary of each project, "pelk --build-tables [project.plk ...]"
// builds the default coefficient tables (or those the projects need) and "pelk --build project.plk ..." runs the whole
// calculation of each project and "pelk --fit project.plk" runs its
// position fit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>

#include "platform/captured_failure.h"
#include "platform/heap_reuse.h"
#include "ui/console_calculation.h"
#include "ui/console_fit.h"
#include "ui/pelk_app.h"
#include "ui/pelk_application.h"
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
    "       pelk --build-tables project.plk ...\n"
    "                                       (build the tables each project needs in ./tables, no window)\n"
    "       pelk --build [--threads N] project.plk ...\n"
    "                                       (run Calculus > Build on each project, no window,\n"
    "                                        on N threads instead of each project's own count)\n";

void PrintUsage(std::FILE* out) {
  std::fputs(kUsage, out);
  std::fputs(kFitUsage, out);
}

// A console mode: an exception it lets escape is printed and ends the
// program with failure, never by std::terminate.
int RunConsoleMode(const std::function<int()>& mode) {
  try {
    return mode();
  } catch (...) {
    std::fprintf(stderr, "%s\n", InternalErrorText(std::current_exception()).c_str());
    return 1;
  }
}

// Whether the window can have a screen: without a platform named (by
// QT_QPA_PLATFORM or -platform) Qt takes the display of DISPLAY or
// WAYLAND_DISPLAY, and with neither it ends the process by abort().
bool HasScreen(int argc, char** argv) {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  return HasArgument(argc, argv, "-platform");
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();
  if (HasArgument(argc, argv, "--help") || HasArgument(argc, argv, "-h")) {
    PrintUsage(stdout);
    return 0;
  }
  if (HasArgument(argc, argv, "--fit")) return RunConsoleMode([&] { return RunProjectFit(argc, argv, stdout); });
  if (HasArgument(argc, argv, "--build-tables")) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.empty()) {
      std::fprintf(stderr, "%s\n%s", line.error.c_str(), kUsage);
      return 2;
    }
    return RunConsoleMode([&] { return RunTablesBuild(line.files, stdout); });
  }
  if (HasArgument(argc, argv, "--build")) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.empty()) {
      std::fprintf(stderr, "%s\n%s", line.error.c_str(), kUsage);
      return 2;
    }
    return RunConsoleMode([&] { return RunProjectBuild(line.files, stdout, line.threads); });
  }
  if (HasArgument(argc, argv, "--check")) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.empty()) {
      std::fprintf(stderr, "%s\n%s", line.error.c_str(), kUsage);
      return 2;
    }
    return RunConsoleMode([&] { return RunProjectCheck(line.files, stdout); });
  }
  if (HasArgument(argc, argv, "--offscreen")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!HasScreen(argc, argv)) {
    std::fprintf(stderr,
                 "pelk: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); start it in a "
                 "desktop session, or use --offscreen or a console mode:\n");
    PrintUsage(stderr);
    return 1;
  }
  PelkApplication application(argc, argv);  // takes its own options out of argv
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
