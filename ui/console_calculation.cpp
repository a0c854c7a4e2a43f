#include "ui/console_calculation.h"

#include <filesystem>
#include <memory>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "fit/numerical_library.h"
#include "operators/table_commands.h"
#include "platform/messages.h"
#include "project/calculation_road.h"
#include "project/calculation_steps.h"
#include "project/pelk_doc.h"
#include "ui/project_summary.h"

namespace {

// Messages go to the console for the duration of a console mode.
class ConsoleSession {
 public:
  ConsoleSession() : previous_(SetMessageSink(std::make_shared<ConsoleMessageSink>())) {
    InitProgramStartupPaths();
    ResetProcessGroupTable();
  }
  ~ConsoleSession() { SetMessageSink(previous_); }
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

 private:
  std::shared_ptr<MessageSink> previous_;
};

// A console mode asks nothing: a project that changed on opening (its
// statuses brought up to date with its files) is saved at once, and one
// line says so. False when it could not be saved.
bool SaveChangedProject(CPELKDoc& doc, std::FILE* out) {
  if (!doc.IsModified()) return true;
  if (!doc.SaveProject()) return false;
  std::fprintf(out, "  project saved before the calculation\n");
  return true;
}

// False after saying where start-up looked for the tables folder.
bool TablesFolderFound() {
  const std::string missing = MissingTablesFolderText();
  if (missing.empty()) return true;
  ShowText(missing, MB_ICONHAND);
  return false;
}

}  // namespace

int RunDefaultTablesBuild(std::FILE* out) {
  ConsoleSession session;
  const DefaultTablesCommand& command = kDefaultTablesCommands[0];
  if (!TablesFolderFound()) return 1;
  std::fprintf(out, "Building the default tables (J %d, order %d) in %s\n", command.J, command.order,
               g_TablesDir.c_str());
  return OnBuildDefault(command.commandId) ? 0 : 1;
}

int RunProjectBuild(const std::vector<std::string>& files, std::FILE* out, int threads) {
  if (files.empty()) {
    std::fprintf(out, "No project file given\n");
    return 1;
  }
  ConsoleSession session;
  struct ThreadsOverride {
    explicit ThreadsOverride(int threads) { OverrideCalculationThreads(threads); }
    ~ThreadsOverride() { OverrideCalculationThreads(0); }
  } override(threads);
  if (!TablesFolderFound()) return 1;
  int result = 0;
  for (const std::string& file : files) {
    std::error_code error;
    const std::string path = std::filesystem::absolute(file, error).lexically_normal().string();
    std::fprintf(out, "Project: %s\n", file.c_str());
    CPELKDoc doc;
    if (!doc.OnOpenDocument(error ? file : path)) {
      std::fprintf(out, "  not readable\n");
      result = 1;
      continue;
    }
    doc.MakeCurrent();
    // A parameter file missing or unreadable when the project was opened
    // (the check has said which): nothing is saved or calculated.
    if (doc.StatusCheckFailed() || !SaveChangedProject(doc, out) || !RunCalculusCommand(doc, CalculusCommand::kBuild)) {
      std::fprintf(out, "  calculation stopped\n");
      result = 1;
    }
    std::fputs(ProjectSummary(doc).c_str(), out);
  }
  return result;
}
