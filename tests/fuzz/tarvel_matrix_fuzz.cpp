// tarvel's block-matrix file ("P%dJ%dG%d.bak"): the whole program run on the
// input as a user runs it, "tarvel input.bak output 0", with what it prints
// as the messages of the input, which counts as refused when tarvel fails.
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "fuzz_outcome.h"
#include "fuzz_stdout.h"

int TarvelMain(int argc, char** argv);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartOutcome();
  const std::string input = fuzz::WriteInput(data, size, "input.bak");
  std::string arguments[] = {"tarvel", input, fuzz::ScratchDir() + "output.txt", "0"};
  char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(), nullptr};
  int status = 1;
  {
    fuzz::CapturedStdout captured(fuzz::ScratchDir() + "report.txt");
    status = TarvelMain(4, argv);
  }
  fuzz::Accepted(status == 0);
  return 0;
}
