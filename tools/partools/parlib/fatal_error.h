// Numbered fatal errors of the parameter-file tools. The library never ends
// the process: an error is printed and thrown, and the tool's main ends with a
// non-zero exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace parlib {

// Thrown after a message that ends the tool has been printed.
class ToolFailure : public std::runtime_error {
 public:
  explicit ToolFailure(const std::string& what, bool numbered = false)
      : std::runtime_error(what), numbered_(numbered) {}
  // True for the numbered fatal errors, which ask for ENTER before the tool ends.
  bool numbered() const { return numbered_; }

 private:
  bool numbered_;
};

// The message of error `code` with `name` in place of its "%s".
std::string FatalErrorText(int code, const std::string& name);

// Prints the message of error `code` on standard output and throws ToolFailure.
[[noreturn]] void FatalError(int code, const std::string& name);

// For the tools' mains: prints "Type ENTER to continue" after a numbered error
// and waits for ENTER when standard input is a terminal. Returns the exit code.
int EndAfterFailure(const ToolFailure& failure);

// A tool's main: runs `run` and turns every failure that leaves it (its own,
// out of memory, any other exception) into its message and exit code 1;
// exit code 1 too, with a message on the standard error, when what it
// printed did not reach the standard output.
int RunTool(int (*run)(int, char**), int argc, char** argv);

}  // namespace parlib
