// The environment of a program that a test starts as a user.
#include "tests/tools/run_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// PATH, HOME and every sanitizer's options (*SAN_OPTIONS, also one of a
// sanitizer that no test names), and nothing else of the test's
// environment.
TEST(UserEnvironment, HoldsPathHomeAndEverySanitizersOptionsAlone) {
  ASSERT_EQ(setenv("TSAN_OPTIONS", "report_signal_unsafe=0", 1), 0);
  ASSERT_EQ(setenv("PELK_TEST_SETTING", "mine", 1), 0);
  const std::vector<std::string> variables = tooltest::UserEnvironment("/home/new");
  unsetenv("TSAN_OPTIONS");
  unsetenv("PELK_TEST_SETTING");

  std::vector<std::string> expected = {std::string("PATH=") + std::getenv("PATH"), "HOME=/home/new"};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry = *variable;
    if (entry.substr(0, entry.find('=')).ends_with("SAN_OPTIONS")) expected.emplace_back(entry);
  }
  expected.push_back("TSAN_OPTIONS=report_signal_unsafe=0");
  EXPECT_THAT(variables, ::testing::UnorderedElementsAreArray(expected));
}

}  // namespace
