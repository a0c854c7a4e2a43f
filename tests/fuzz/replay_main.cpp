// Runs a fuzz target over files without libFuzzer: every file named, and
// every file of every folder named, in name order. A crash or a sanitizer
// report ends the run. With "--refusals FILE" (lines "input name<TAB>text"),
// every input whose name starts with "regression-" must be refused by its
// reader with a message that holds the text its line gives, or, for the
// text "(accepted)", read whole without a message (an input that once made
// a reader crash or hang on a sound file), or, for "(accepted) TEXT", read
// whole with a message that holds TEXT (a project opened although a part
// of it is damaged); the run exits 1 when one is not, or has no line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::map<std::string, std::string> ReadRefusals(const std::string& path) {
  std::map<std::string, std::string> refusals;
  std::ifstream in(path);
  if (!in) std::fprintf(stderr, "cannot read %s\n", path.c_str());
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    refusals[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return refusals;
}

// Whether `outcome` is the one `expected` gives: "(accepted)", "(accepted)
// TEXT" or the text of a refusal's message.
bool AsExpected(const fuzz::Outcome& outcome, const std::string& expected) {
  const std::string accepted = "(accepted)";
  const auto holds = [&](const std::string& text) { return outcome.messages.find(text) != std::string::npos; };
  if (expected == accepted) return !outcome.refused && outcome.messages.empty();
  if (expected.rfind(accepted + " ", 0) == 0) return !outcome.refused && holds(expected.substr(accepted.size() + 1));
  return outcome.refused && holds(expected);
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::filesystem::path> inputs;
  std::map<std::string, std::string> refusals;
  bool checkRefusals = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--refusals") == 0 && i + 1 < argc) {
      refusals = ReadRefusals(argv[++i]);
      checkRefusals = true;
    } else if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else {
      inputs.emplace_back(argv[i]);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  int faults = 0;
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fuzz::StartOutcome();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const std::string name = path.filename().string();
    if (!checkRefusals || name.rfind("regression-", 0) != 0) continue;
    const fuzz::Outcome& outcome = fuzz::LastOutcome();
    const auto expected = refusals.find(name);
    if (expected == refusals.end()) {
      std::printf("%s: no expected message in the refusals file\n", name.c_str());
      ++faults;
    } else if (!AsExpected(outcome, expected->second)) {
      std::printf("%s: %s, messages:\n%s(expected one with \"%s\")\n", name.c_str(),
                  outcome.refused ? "refused" : "accepted", outcome.messages.c_str(), expected->second.c_str());
      ++faults;
    }
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  return inputs.empty() || faults > 0 ? 1 : 0;
}
