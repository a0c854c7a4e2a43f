// pelk: the desktop program. "pelk [--offscreen] [project.plk ...]" opens
// the main window; without a window, "pelk --check project.plk ..." prints
// the summary of each project, "pelk --build-tables [project.plk ...]"
// builds the default coefficient tables (or those the projects need),
// "pelk --build project.plk ..." runs the whole calculation of each project
// and "pelk --fit project.plk" runs its position fit.
//
// This program holds no Qt: it runs the modes that need none itself, and
// replaces itself by the window program beside it (never one found
// elsewhere) for the window and the fit.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "arith/app_globals.h"
#include "platform/heap_reuse.h"
#include "ui/console_modes.h"

namespace {

constexpr const char* kWindowProgram = "pelk-window";

// Replaces this process by the window program with the same arguments;
// returns only when it could not be started, after saying so.
int StartWindowProgram(char** argv) {
  const std::string folder = ExecutableDirectory();
  const std::string program = (folder.empty() ? std::string(".") : folder) + "/" + kWindowProgram;
  if (!folder.empty()) execv(program.c_str(), argv);
  const int cause = folder.empty() ? ENOENT : errno;
  std::fprintf(stderr, "pelk: the window program %s could not be started (%s); install pelk again.\n", program.c_str(),
               std::strerror(cause));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();
  if (int exitCode = 0; RunWindowlessMode(argc, argv, exitCode)) return exitCode;
  return StartWindowProgram(argv);
}
