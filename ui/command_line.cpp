#include "ui/command_line.h"

#include <cstdlib>

#include "platform/cores.h"
#include "platform/messages.h"

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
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
      const std::string value = i + 1 < argc ? argv[++i] : std::string();
      char* end = nullptr;
      const long threads = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || threads < 1 || threads > kMaxCalculationThreads)
        line.error = FormatString("--threads needs a number of threads from 1 to %d", kMaxCalculationThreads);
      else
        line.threads = static_cast<int>(threads);
    } else if (argument.size() > 1 && argument[0] == '-') {
      line.error = "Unknown option '" + argument + "'";
    } else {
      line.files.push_back(argument);
    }
  }
  return line;
}
