#include "ui/console_calculation.h"

#include <filesystem>
#include <memory>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "fit/numerical_library.h"
#include "operators/table_commands.h"
#include "platform/calculation_progress.h"
#include "platform/messages.h"
#include "platform/project_lock.h"
#include "project/calculation_road.h"
#include "project/calculation_steps.h"
#include "project/pelk_doc.h"
#include "project/project_folder_locks.h"
#include "project/project_tables.h"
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

namespace {

// The progress of a console table build: the table under way.
class ConsoleTablesProgress : public CalculationProgress {
 public:
  explicit ConsoleTablesProgress(std::FILE* out) : out_(out) {}
  void ShowStep(const std::string& text) override {
    std::fprintf(out_, "  %s\n", text.c_str());
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
};

// Prints what a table build wrote and kept.
void PrintTablesOutcome(const TablesOutcome& outcome, std::FILE* out) {
  for (const std::string& line : outcome.report) std::fprintf(out, "  %s\n", line.c_str());
}

// Builds the tables one project needs; false when they could not all be
// built.
bool BuildTablesOfProject(const std::string& file, std::FILE* out) {
  std::error_code error;
  const std::string path = std::filesystem::absolute(file, error).lexically_normal().string();
  std::fprintf(out, "Project: %s\n", file.c_str());
  CPELKDoc doc;
  if (!doc.LoadForReading(error ? file : path)) {
    std::fprintf(out, "  not readable\n");
    return false;
  }
  // Items the commands must not compute with (a J max beyond the tables'
  // limit among them), said by the reading: nothing is built.
  if (!doc.UncomputableItemsText().empty()) {
    std::fprintf(out, "  no table built\n");
    return false;
  }
  ProjectTablesNeed need;
  if (!FindProjectTablesNeed(doc, need)) {
    std::fprintf(out, "  the tables it needs could not be worked out\n");
    return false;
  }
  std::fprintf(
      out,
      "  point group %s, J up to %d, operators up to rank %d, states of up to %d quanta in a mode: its tables in %s\n",
      need.group.c_str(), need.jMax, need.jHam, need.quanta, g_TablesDir.c_str());
  if (need.exactCubic) ShowText(ProjectTablesAdvice(need, path), MB_ICONEXCLAMATION);
  if (need.noKSymbols) std::fprintf(out, "  %s\n", NoKTableText(need.group).c_str());
  ConsoleTablesProgress progress(out);
  const ScopedCalculationProgress current(&progress);
  const TablesOutcome outcome = BuildProjectTables(need);
  PrintTablesOutcome(outcome, out);
  ShowTablesOutcome(outcome);
  return outcome.ok != 0;
}

}  // namespace

int RunTablesBuild(const std::vector<std::string>& files, std::FILE* out) {
  ConsoleSession session;
  if (!TablesFolderFound()) return 1;
  // The tables folder is this run's until it ends.
  std::string activity = "--build-tables";
  for (const std::string& file : files) activity += " " + file;
  FolderLocks lock;
  if (!LockTablesFolderOrSay(lock, g_TablesDir, activity)) return 1;
  if (files.empty()) {
    const DefaultTablesCommand& command = kDefaultTablesCommands[0];
    std::fprintf(out, "Building the default tables (J %d, order %d) in %s\n", command.J, command.order,
                 g_TablesDir.c_str());
    ConsoleTablesProgress progress(out);
    TablesOutcome outcome;
    {
      const ScopedCalculationProgress current(&progress);
      outcome = RunBuildDefault(command.commandId, LargerTablePolicy::kWiden);
    }
    PrintTablesOutcome(outcome, out);
    ShowTablesOutcome(outcome);
    return outcome.ok ? 0 : 1;
  }
  int result = 0;
  for (const std::string& file : files)
    if (!BuildTablesOfProject(file, out)) result = 1;
  return result;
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
    std::string path = std::filesystem::absolute(file, error).lexically_normal().string();
    if (error) path = file;
    std::fprintf(out, "Project: %s\n", file.c_str());
    // The project is this run's from before it is read until it is saved.
    ProjectLock lock;
    if (!LockProjectOrSay(lock, path, "--build " + file)) {
      std::fprintf(out, "  not calculated: its folder could not be locked\n");
      result = 1;
      continue;
    }
    CPELKDoc doc;
    if (!doc.OnOpenDocument(path)) {
      std::fprintf(out, "  not readable\n");
      result = 1;
      continue;
    }
    doc.MakeCurrent();
    // The other folders its polyads and transitions write in, and its
    // files there.
    if (!LockProjectFoldersOrSay(lock, doc, "--build " + file)) {
      std::fprintf(out,
                   "  not calculated: a folder it writes in could not be locked, or a file it writes may not be "
                   "written there (see above)\n");
      result = 1;
      continue;
    }
    // What Build refuses that the opening has said (items it must not
    // compute with, by the reading; a parameter file missing or unreadable,
    // by the status check): nothing is saved or calculated. The observed
    // files missing are said by the command, after the save.
    if (FindBuildRefusals(doc, path, !doc.StatusCheckFailed(), false).Any() || !SaveChangedProject(doc, out) ||
        !RunCalculusCommand(doc, CalculusCommand::kBuild)) {
      std::fprintf(out, "  calculation stopped\n");
      result = 1;
    }
    std::fputs(ProjectSummary(doc).c_str(), out);
  }
  return result;
}
