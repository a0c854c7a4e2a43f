// tarvel's block-matrix file ("P%dJ%dG%d.bak"): the whole program run on the
// input as a user runs it, "tarvel input.bak output 0", with what it prints
// as the messages of the input, which counts as refused when tarvel fails.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_outcome.h"
#include "fuzz_stdout.h"

int TarvelMain(int argc, char** argv);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const auto path = std::filesystem::temp_directory_path() / ("pelk-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string() + "/";
  }();
  fuzz::StartOutcome();
  const std::string input = dir + "input.bak";
  if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::string arguments[] = {"tarvel", input, dir + "output.txt", "0"};
  char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(), nullptr};
  int status = 1;
  {
    fuzz::CapturedStdout captured(dir + "report.txt");
    status = TarvelMain(4, argv);
  }
  fuzz::Accepted(status == 0);
  return 0;
}
