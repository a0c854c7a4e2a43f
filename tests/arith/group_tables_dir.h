// Points the process-wide tables directory at the committed tables for the
// tests of point-group code, and loads groups into the current table.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "arith/app_globals.h"
#include "arith/group_table.h"

inline std::string CommittedTablesDir() {
  if (const char* dir = std::getenv("PELK_TABLES")) return std::string(dir) + "/";
  if (const char* data = std::getenv("PELK_TEST_DATA")) return std::string(data) + "/../tables/";
  return "tables/";
}

// Loads `name` into the process-wide table and makes it current.
inline void UseGroup(const char* name) {
  g_TablesDir = CommittedTablesDir();
  FreeGroupTable(Group);
  ASSERT_EQ(LoadGroupTable(Group, g_TablesDir, name), 1) << name;
  g_pCurrentGroup = &Group;
}

inline const char* const kAllGroups[] = {"C3v", "Td", "Oh", "D3h", "C2v", "A1g"};
