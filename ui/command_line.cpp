/*
 * Parses pelk's arguments into a CommandLine and keeps only the first error. It then checks that
 * the mode-specific options fit the chosen mode.
 */
#include "ui/command_line.h"

#include <cstdlib>
#include <set>

#include "platform/cores.h"
#include "platform/messages.h"

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  std::set<std::string> seen;
  // The first wrong option is the one reported.
  const auto wrong = [&line](const std::string& text) {
    if (line.error.empty()) line.error = text;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool option = argument.size() > 1 && argument[0] == '-';
    // "-h" and "--help" count as one option for the repeat check; a repeated "--threads" also
    // skips the value that follows it.
    if (option && !seen.insert(argument == "-h" ? "--help" : argument).second) {
      wrong("Option '" + argument + "' is given twice");
      if (argument == "--threads") ++i;
      continue;
    }
    if (argument == "--offscreen") {
      line.offscreen = true;
    } else if (argument == "--check") {
      line.check = true;
    } else if (argument == "--build") {
      line.build = true;
    } else if (argument == "--build-tables") {
      line.buildTables = true;
    } else if (argument == "--help" || argument == "-h") {
      line.help = true;
    } else if (argument == "--threads") {
      // A missing value reads as empty and is refused; "--threads 4x" stops parsing at 'x' and is
      // refused too.
      const std::string value = i + 1 < argc ? argv[++i] : std::string();
      char* end = nullptr;
      const long threads = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || threads < 1 || threads > kMaxCalculationThreads)
        wrong(FormatString("--threads needs a number of threads from 1 to %d", kMaxCalculationThreads));
      else
        line.threads = static_cast<int>(threads);
    } else if (option) {
      wrong("Unknown option '" + argument + "'");
    } else {
      line.files.push_back(argument);
    }
  }
  // One mode is chosen, in this order: --build, --check, --build-tables, and otherwise the window
  // ("").
  const std::string mode = line.build ? "--build" : line.check ? "--check" : line.buildTables ? "--build-tables" : "";
  // `threads` is above zero only after a valid --threads, so only then is its mode checked.
  if (line.threads > 0) wrong(OptionOfAnotherMode("--threads", mode));
  if (line.offscreen) wrong(OptionOfAnotherMode("--offscreen", mode));
  return line;
}

std::string OptionOfAnotherMode(const std::string& option, const std::string& mode) {
  if (option == "--threads" && mode != "--build") return "Option '--threads' belongs to --build";
  // --offscreen is refused in every console mode.
  if (option == "--offscreen" && !mode.empty())
    return "Option '--offscreen' belongs to the window; the console modes show none";
  return std::string();
}
