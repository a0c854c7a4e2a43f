/*
 * Starts built console tools as child processes for tests and collects their exit code and
 * combined output. RunChild writes the input to a file in a fresh temporary folder and forks. The
 * child reads standard input from that file and writes standard output and error to one output
 * file. The parent waits, reads the output back, then removes both files and the folder.
 * RunProgram keeps the test's own environment, while RunProgramIn first changes folder and passes
 * the reduced UserEnvironment block. The other helpers resolve folders from environment variables
 * with built-in fallbacks, and read, write or test files.
 */
#include "tests/tools/run_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace tooltest {

namespace {

// Runs the child; with `workingDirectory` there, in the environment of a
// user (UserEnvironment), HOME replaced by `home` when given.
RunResult RunChild(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                   const std::string* workingDirectory, const std::string& home = "") {
  // Built before fork, so the child needs no allocation between fork and exec; the block's
  // pointers stay valid until execve has copied them.
  const UserEnvironmentBlock environment(home);
  // argv points into program and args, which outlive the exec; execv and execve need the trailing
  // nullptr.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The input goes through a file so that a child that never reads it cannot block the parent.
  std::string dir = MakeTempDir();
  std::string in_path = dir + "/stdin", out_path = dir + "/stdout";
  WriteFile(in_path, input);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 127 reports a child that could not open its streams, change folder or exec.
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // Without a folder the child inherits the test's whole environment through execv instead of
    // UserEnvironment.
    if (workingDirectory == nullptr) {
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (chdir(workingDirectory->c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), environment.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  // A child ended by a signal yields -1, as RunResult documents.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read only after waitpid, so the file holds everything the child wrote.
  result.output = ReadFile(out_path);
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  rmdir(dir.c_str());
  return result;
}

}  // namespace

std::vector<std::string> UserEnvironment(const std::string& home) {
  std::vector<std::string> variables;
  if (const char* path = std::getenv("PATH")) variables.push_back(std::string("PATH=") + path);
  // Every sanitizer's options (*SAN_OPTIONS), as tests/example/test_support.sh
  // passes them on.
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry = *variable;
    const std::string_view name = entry.substr(0, entry.find('='));
    // The size check skips entries that hold no '=' at all, whose name would be the whole entry.
    if (name.size() < entry.size() && name.ends_with("SAN_OPTIONS")) variables.emplace_back(entry);
  }
  if (!home.empty())
    variables.push_back("HOME=" + home);
  else if (const char* own = std::getenv("HOME"))
    variables.push_back(std::string("HOME=") + own);
  return variables;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
  return RunChild(program, args, input, nullptr);
}

RunResult RunProgramIn(const std::string& workingDirectory, const std::string& program,
                       const std::vector<std::string>& args, const std::string& home) {
  return RunChild(program, args, "", &workingDirectory, home);
}

std::string BuiltProgram(const std::string& name) {
  const char* bin = std::getenv("PELK_BIN");
  // An unset or empty variable falls back to the path built into the test binary.
  return std::string(bin && *bin ? bin : PELK_TOOLS_BIN) + "/" + name;
}

std::string TestDataDir() {
  const char* data = std::getenv("PELK_TEST_DATA");
  return data && *data ? data : PELK_TOOLS_TEST_DATA;
}

std::string TablesDir() {
  const char* tables = std::getenv("PELK_TABLES");
  return tables && *tables ? tables : PELK_TOOLS_TABLES;
}

std::string MakeTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelk-tools-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Copies the whole file byte for byte; a file that cannot be opened yields an empty string.
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool FileExists(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a dangling link counts as missing while a folder counts as
  // present.
  return stat(path.c_str(), &info) == 0;
}

}  // namespace tooltest
