// Print actions of the error handler and the conditions of the last call.
#include <gtest/gtest.h>

#include <string>

#include "numlib/solvara.h"
#include "tests/numlib/last_condition.h"

namespace {

std::string StderrOfPole() {
  testing::internal::CaptureStderr();
  const double pole = 0.0;
  double result = 0;
  FC_DGAMMA(&pole, &result);
  return testing::internal::GetCapturedStderr();
}

void SetActions(int32_t severity, int32_t print, int32_t stop) { FC_ERSET(&severity, &print, &stop); }

TEST(SolvaraErrorHandler, PrintActionsFollowTheSettingsOfEachSeverity) {
  // Default: a fatal condition is printed.
  EXPECT_NE(StderrOfPole().find("FC_DGAMMA"), std::string::npos);
  // The main program's settings: nothing printed for any severity.
  for (int32_t level = 1; level <= 5; ++level) SetActions(level, 0, 0);
  EXPECT_EQ(StderrOfPole(), "");
  EXPECT_EQ(LastCondition(), std::make_pair(4, static_cast<int>(SOLVARA_DOMAIN)));
  // -1 keeps the action; 1 turns printing on for one severity only.
  SetActions(4, -1, -1);
  EXPECT_EQ(StderrOfPole(), "");
  SetActions(3, 1, -1);
  EXPECT_EQ(StderrOfPole(), "");
  SetActions(4, 1, -1);
  EXPECT_NE(StderrOfPole().find("FC_DGAMMA"), std::string::npos);
  // 2 restores the defaults of all severities.
  SetActions(0, 0, -1);
  SetActions(0, 2, 2);
  EXPECT_NE(StderrOfPole().find("FC_DGAMMA"), std::string::npos);
}

TEST(SolvaraErrorHandler, OutOfRangeSettingsAreReportedAndIgnored) {
  struct Case {
    int32_t severity, print, stop;
  };
  for (const Case& c : {Case{6, 0, 0}, Case{-1, 0, 0}, Case{1, 3, 0}, Case{1, 0, -2}}) {
    testing::internal::CaptureStderr();
    SetActions(c.severity, c.print, c.stop);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("FC_ERSET"), std::string::npos);
    EXPECT_EQ(LastCondition(), std::make_pair(5, static_cast<int>(SOLVARA_BAD_ARGUMENT)));
  }
  EXPECT_NE(StderrOfPole().find("FC_DGAMMA"), std::string::npos) << "settings unchanged";
  // A call without a condition clears the last one.
  const double x = 2.0;
  double result = 0;
  FC_DGAMMA(&x, &result);
  EXPECT_EQ(LastCondition(), kNoCondition);
}

}  // namespace
