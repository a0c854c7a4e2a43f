// The coefficient tables a project needs, worked out from the project
// itself: its point group, the vibrational states of its polyads, the
// operators its polyads and transitions reach (their orders, and the
// parameter files on disk), the J limits of its polyads and the mode. The
// console command "pelk --build-tables PROJECT.plk" builds them, and every
// message about a missing or insufficient table gives them as its remedy.
#pragma once

#include <string>

#include "operators/table_commands.h"

class CPELKDoc;

struct ProjectTablesNeed {
  std::string group;  // the canonical name of the project's group
  // C3v or Td: the tables of Build Default, widened where the project needs
  // more; `defaultCommand` is the smallest Build Default item that covers
  // the project (null when none does).
  bool standard = false;
  const DefaultTablesCommand* defaultCommand = nullptr;
  bool exactCubic = false;  // exact mode on a cubic group: it has no exact K symbols
  bool noKSymbols = false;  // a group without symmetrized rotational functions (D3h): no K table
  int jHam = 0;             // the highest rank of the project's operators
  int jMax = 0;             // the highest J max of its polyads
  int quanta = 0;           // the most quanta of one mode in a state of its polyads
  GroupTablesRequest request;
};

// Whether the tables of a project of `group` (its canonical name) are those
// of Build Default, widened where the project needs more: C3v and Td, whose
// builds make their X table too.
bool BuildsDefaultTables(const std::string& group);

// Works out what the project of `doc` needs, in the current mode. The
// document's group table is made current and its pattern's states are
// enumerated. False after the message of what stopped it (no pattern, a
// group table that cannot be loaded, an operator set that cannot be built).
bool FindProjectTablesNeed(CPELKDoc& doc, ProjectTablesNeed& need);

// What the matrix elements of the project read of the Y table: powers up to
// the most quanta of one mode in a state of its polyads, for the irreps of
// its modes. The pattern's states must be enumerated.
YTableRequest ProjectYTableNeed(const CPELKDoc& doc);

// Builds the tables of `need` in the tables folder. A table there that
// covers more is kept, or widened to cover both (LargerTablePolicy::kWiden).
TablesOutcome BuildProjectTables(const ProjectTablesNeed& need);

// The folder that holds the tables folder, where the console command is run.
std::string TablesParentFolder();

// The remedy that missing-, insufficient- and damaged-table messages give:
// the console command 'pelk --build-tables PROJECT' and, for the desktop,
// the Build Default item or the Build Particular entries (group and
// parameter texts, covering the tables already there as well) that make
// the tables the calculation reads (6G, Y and K) where they are missing or
// too small, and the table at `damagedTable` (a path; empty: none), which
// does not read back whole, in any case. In exact mode on a cubic group:
// that it has no exact K symbols and to calculate in floating-point mode.
std::string ProjectTablesAdvice(const ProjectTablesNeed& need, const std::string& projectPath,
                                const std::string& damagedTable = std::string());
