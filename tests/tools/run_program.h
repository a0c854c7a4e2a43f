// Runs a built program as a child process for the console-tool tests.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace tooltest {

struct RunResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs `program` with `args`, feeding `input` on its standard input.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input = "");

// Runs `program` with `args` from `workingDirectory` as a user starts it:
// with only PATH and HOME of the test's environment, or as a new user whose
// home is `home` when one is given.
RunResult RunProgramIn(const std::string& workingDirectory, const std::string& program,
                       const std::vector<std::string>& args, const std::string& home = "");

// $PELK_BIN/<name>.
std::string BuiltProgram(const std::string& name);

// $PELK_TEST_DATA, the source tree's tests/ folder.
std::string TestDataDir();

// $PELK_TABLES, the committed tables folder.
std::string TablesDir();

// A fresh empty directory under the system's temporary folder.
std::string MakeTempDir();

// A second process of a test, killed (SIGKILL, and woken should it be
// stopped) and reaped when the object ends, unless it was reaped already:
// it never outlives the test.
class KilledAtEnd {
 public:
  explicit KilledAtEnd(pid_t process) : process_(process) {}
  ~KilledAtEnd() {
    if (process_ <= 0) return;
    kill(process_, SIGKILL);
    kill(process_, SIGCONT);
    waitpid(process_, nullptr, 0);
  }
  KilledAtEnd(const KilledAtEnd&) = delete;
  KilledAtEnd& operator=(const KilledAtEnd&) = delete;
  // Says that the process was reaped by the test.
  void Reaped() { process_ = 0; }

 private:
  pid_t process_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

}  // namespace tooltest
