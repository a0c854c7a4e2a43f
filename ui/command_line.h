// The command line of pelk.
#pragma once

#include <string>
#include <vector>

// The command line: project files to open; "--offscreen" (no window
// system), "--check" (load the projects, print their summary, no window).
struct CommandLine {
  bool offscreen = false;
  bool check = false;
  bool build = false;
  bool buildTables = false;
  bool help = false;
  int threads = 0;  // --threads N: the thread count of every calculation, 0 for the projects' own
  std::vector<std::string> files;
  std::string error;  // the first wrong option: unknown, repeated, without its value or its mode
};
CommandLine ParseCommandLine(int argc, char** argv);

// "Option '--threads' belongs to --build": the refusal of an option of
// another mode than `mode` ("--build", "--check", "--build-tables", "--fit",
// or "" for the window); empty when the option belongs to that mode or to
// none.
std::string OptionOfAnotherMode(const std::string& option, const std::string& mode);
