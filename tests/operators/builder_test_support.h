// Shared set-up of the builder, phase-file and coefficient tests: the
// committed group tables, model patterns and the character-theory fixtures
// of tests/reference/builder_references.py.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "operators/vibrational_pattern.h"

inline std::string CommittedTablesDir() {
  if (const char* dir = std::getenv("PELK_TABLES")) return std::string(dir) + "/";
  if (const char* data = std::getenv("PELK_TEST_DATA")) return std::string(data) + "/../tables/";
  return "tables/";
}

inline std::string TestDataDir() {
  const char* data = std::getenv("PELK_TEST_DATA");
  return data != nullptr ? std::string(data) + "/" : std::string("tests/");
}

// Loads `name` into the process-wide table and makes it current.
inline bool UseGroup(const char* name) {
  g_TablesDir = CommittedTablesDir();
  FreeGroupTable(Group);
  if (LoadGroupTable(Group, g_TablesDir, name) != 1) return false;
  g_pCurrentGroup = &Group;
  return true;
}

inline const char* const kBuilderGroups[] = {"C3v", "Td", "Oh", "D3h", "C2v"};

// A pattern with its states enumerated.
inline CVibrationalPattern MakePattern(const std::vector<double>& wavenumbers, const std::vector<int>& irreps,
                                       double maximum, double separation) {
  CVibrationalPattern p;
  p.m_nModes = static_cast<int>(wavenumbers.size());
  p.m_pWavenumbers = wavenumbers;
  p.m_pIrreps.assign(irreps.begin(), irreps.end());
  p.m_dMinWavenumber = 0.0;
  p.m_dMaxWavenumber = maximum;
  p.m_dSeparation = separation;
  for (size_t i = 0; i < wavenumbers.size(); ++i) {
    p.m_strWavenumbers += (i ? "|" : "") + std::to_string(wavenumbers[i]);
    p.m_strIrreps += (i ? "|" : "") + std::to_string(irreps[i]);
  }
  p.m_bDefined = 1;
  EXPECT_TRUE(p.EnumerateStates());
  return p;
}

// Td: nu1 A1, nu2 E, nu3 F2, nu4 F2 (polyads 0, 1, 2 below 3200 cm-1:
// 1, 2 and 5 states).
inline CVibrationalPattern TdPattern() {
  return MakePattern({2917.0, 1534.0, 3019.0, 1306.0}, {1, 3, 5, 5}, 3200.0, 300.0);
}
// C3v: one A1 and two E modes (polyads 0, 1, 2: 1, 2 and 3 states).
inline CVibrationalPattern C3vPattern() { return MakePattern({1049.0, 1182.0, 1467.0}, {1, 3, 3}, 2400.0, 320.0); }

// Fixture rows "key... multiplicities": the leading `keys` fields form the
// key, the rest the multiplicities of irreps 1..n.
using FixtureKey = std::vector<std::string>;
inline std::map<FixtureKey, std::vector<int>> ReadMultiplicityFixture(const std::string& name, int keys) {
  std::map<FixtureKey, std::vector<int>> rows;
  std::ifstream in(TestDataDir() + "reference/fixtures/" + name);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    FixtureKey key(static_cast<size_t>(keys));
    for (std::string& k : key) fields >> k;
    std::vector<int> values;
    for (int v; fields >> v;) values.push_back(v);
    rows[key] = values;
  }
  return rows;
}
