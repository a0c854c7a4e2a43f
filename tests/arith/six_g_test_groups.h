// Test helpers of the 6G, 9G and 12G tests: the committed point-group
// tables, loaded once each, made current on demand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "arith/app_globals.h"
#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"

namespace six_g_test {

inline std::string CommittedTablesDir() {
  const char* root = std::getenv("PELK_TABLES");
  return std::string(root ? root : "tables") + "/";
}

// Makes the named group current (loading its committed table on first use)
// and empties g_G6Table, whose closed-form caches belong to one group.
inline const GROUP_TABLE& UseGroup(const std::string& name) {
  static std::map<std::string, GROUP_TABLE> tables;
  GROUP_TABLE& table = tables[name];
  if (table.Loaded == 0) {
    const std::string saved = g_TablesDir;
    g_TablesDir = CommittedTablesDir();
    const int loaded = LoadGroupTable(table, g_TablesDir, name);
    g_TablesDir = saved;
    EXPECT_EQ(loaded, 1) << name;
  }
  g_pCurrentGroup = &table;
  g_G6Table.Free();
  return table;
}

// Calls f(G) for every sextet of the current group whose four triads are
// allowed.
template <class F>
void ForEachAllowedSextet(F f) {
  const int n = g_pCurrentGroup->NumberRepr;
  int G[6];
  for (G[0] = 1; G[0] <= n; ++G[0])
    for (G[1] = 1; G[1] <= n; ++G[1])
      for (G[2] = 1; G[2] <= n; ++G[2])
        for (G[3] = 1; G[3] <= n; ++G[3])
          for (G[4] = 1; G[4] <= n; ++G[4])
            for (G[5] = 1; G[5] <= n; ++G[5])
              if (SixGTriadsAllowed(G[0], G[1], G[2], G[3], G[4], G[5])) f(G);
}

}  // namespace six_g_test
