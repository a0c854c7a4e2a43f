// The committed outputs of tests/reference/numlib_reference.py: named blocks of
// numbers, matrices column-major.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class ReferenceData {
 public:
  // Built on the first call and shared after that; if the file cannot be opened, the exception
  // comes from this first call.
  static const ReferenceData& Get() {
    static const ReferenceData data;
    return data;
  }

  // Throws on an unknown name instead of adding an empty block.
  const std::vector<double>& operator[](const std::string& name) const {
    const auto found = blocks_.find(name);
    if (found == blocks_.end()) throw std::runtime_error("no reference block " + name);
    return found->second;
  }

 private:
  ReferenceData() {
    // A set, non-empty PELK_TEST_DATA overrides the compiled-in NUMLIB_TEST_DATA root.
    const char* root = std::getenv("PELK_TEST_DATA");
    const std::string path =
        std::string(root && *root ? root : NUMLIB_TEST_DATA) + "/reference/numlib/numlib_reference.txt";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string token;
    while (in >> token) {
      // A token starting with '#' discards the rest of its line. Any other token is one marker
      // character plus a name, followed by a count and that many values.
      if (token[0] == '#') {
        std::getline(in, token);
        continue;
      }
      std::size_t count = 0;
      in >> count;
      // A name that repeats replaces the earlier block's values.
      std::vector<double>& values = blocks_[token.substr(1)];
      values.resize(count);
      for (double& value : values) in >> value;
    }
  }

  std::map<std::string, std::vector<double>> blocks_;
};

// Checks every entry of `actual` against `expected` within `tolerance`
// (absolute, scaled by max(1, |expected|)).
inline void ExpectAllNear(const std::vector<double>& expected, const double* actual, double tolerance,
                          const std::string& what) {
  // Reads expected.size() entries, so `actual` must hold at least that many.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // For example, tolerance 1e-8 allows 2.5e-6 at expected 250, but only 1e-8 at expected 0.3.
    const double scale = std::max(1.0, std::abs(expected[i]));
    EXPECT_NEAR(actual[i], expected[i], tolerance * scale) << what << " entry " << i;
  }
}
