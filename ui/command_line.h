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
