/*
 * Checks that a MemoryProfile installed as the app profile keeps values by section and key, and
 * returns the default for missing or non-numeric entries.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

TEST(Profile, MemoryProfileStoresSectionsAndValues) {
  // The replaced profile is kept and restored at the end.
  auto previous = SetAppProfile(std::make_shared<MemoryProfile>());
  Profile& p = AppProfile();
  EXPECT_EQ(p.GetString("Model", "Group"), "");
  EXPECT_EQ(p.GetString("Model", "Group", "Td"), "Td");
  p.WriteString("Model", "Group", "C3v");
  p.WriteInt("Model", "Count", 12);
  EXPECT_EQ(p.GetString("Model", "Group"), "C3v");
  EXPECT_EQ(p.GetString("Other", "Group"), "");
  EXPECT_EQ(p.GetInt("Model", "Count", 0), 12);
  EXPECT_EQ(p.GetInt("Model", "Group", -1), -1);
  SetAppProfile(previous);
}
