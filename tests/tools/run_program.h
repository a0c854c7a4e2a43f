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

// The environment of a program started as a user starts it: PATH and HOME
// of the test's environment (HOME replaced by `home` when one is given, as
// for a new user), and the sanitizers' options of a sanitized run (every
// variable *SAN_OPTIONS), which set up the run (where reports go, which
// leaks of system libraries are not the program's), not the program.
// Entries "NAME=value".
std::vector<std::string> UserEnvironment(const std::string& home = "");

// UserEnvironment(`home`) as execve takes it; made before the fork.
class UserEnvironmentBlock {
 public:
  explicit UserEnvironmentBlock(const std::string& home = "") : variables_(UserEnvironment(home)) {
    for (std::string& variable : variables_) pointers_.push_back(variable.data());
    pointers_.push_back(nullptr);
  }
  UserEnvironmentBlock(const UserEnvironmentBlock&) = delete;
  UserEnvironmentBlock& operator=(const UserEnvironmentBlock&) = delete;
  char* const* data() const { return pointers_.data(); }

 private:
  std::vector<std::string> variables_;
  std::vector<char*> pointers_;
};

// Runs `program` with `args` from `workingDirectory` as a user starts it,
// in UserEnvironment(`home`).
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
