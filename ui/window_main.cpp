// pelk-window: the desktop program's window and its console fit, which
// pelk starts (in its own process) for every mode that needs Qt. It runs
// the modes pelk runs itself as well.
#include <cstdio>
#include <cstdlib>

#include "platform/blas_library.h"
#include "platform/heap_reuse.h"
#include "ui/command_line.h"
#include "ui/console_fit.h"
#include "ui/console_modes.h"
#include "ui/pelk_app.h"
#include "ui/pelk_application.h"

namespace {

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
  if (int exitCode = 0; RunWindowlessMode(argc, argv, exitCode)) return exitCode;
  // BLAS, which the calculation and the fits need, loaded while this is the
  // process's only thread (the loading sets an environment variable for a
  // moment). A failure is told when a command needs it.
  LoadBlasLibrary();
  if (HasArgument(argc, argv, "--fit")) return RunConsoleMode([&] { return RunProjectFit(argc, argv, stdout); });
  if (HasArgument(argc, argv, "--offscreen")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!HasScreen(argc, argv)) {
    // A wrong option is reported as such, display or none.
    if (const CommandLine line = ParseCommandLine(argc, argv); !line.error.empty()) {
      std::fprintf(stderr, "%s\n", line.error.c_str());
      PrintUsage(stderr);
      return 2;
    }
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
    std::fprintf(stderr, "%s\n", line.error.c_str());
    PrintUsage(stderr);
    return 2;
  }
  CPELKApp app;
  if (!app.InitInstance(line.files)) return 1;
  return application.exec();
}
