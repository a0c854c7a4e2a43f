// What the calculation steps need of the tables directory: the project's
// point-group table, a K-symbol table whose limits cover the ranks of the
// parameter files and the J range of the polyads, the 6G table and a Y
// table that reaches the quanta of the polyads' states. The check is
// CPELKDoc::CheckGroupTables.
#pragma once

#include <cstdint>
#include <string>

#include "project/polyad.h"

class CPELKDoc;

// The polyad whose parameter file polyad `index` uses: itself, or, when it
// adds its parameters to a higher polyad, the nearest following polyad
// without that flag (the last of the list when every following one has
// it).
size_t ParameterFilePolyad(const PolyadList& polyads, size_t index);

// The header of a K-symbol table file: the number of symbols, the limits
// J_Ham, J_Commut, J_Matr, J_Dip and J_Raman, and the group name.
struct KSymbolTableHeader {
  std::int32_t count = 0;
  std::int32_t jHam = 0;
  std::int32_t jCommut = 0;
  std::int32_t jMatr = 0;
  std::int32_t jDip = 0;
  std::int32_t jRaman = 0;
  std::string group;
};

// The first sentence of the message for a calculation that lacks
// coefficient tables: which of the tables that the matrix elements need (K,
// 6G and Y of the group in the current mode) are missing from the tables
// directory, and, with them, the X table that the remedy builds too (C3v
// and Td). Empty when none of the first three is missing. The group must be current. The
// check adds the remedy (project_tables.h).
std::string MissingCoefficientTablesText(const std::string& groupName);

// How to build the tables of the project of `doc` (its file at
// `projectPath`): the console command and the Tools > Tables entries
// (ProjectTablesAdvice), `damagedTable` (a path, or empty) among them, then
// "Then run the calculation again."; a general remedy when the project's
// needs cannot be worked out.
std::string ProjectTablesRemedy(CPELKDoc& doc, const std::string& projectPath,
                                const std::string& damagedTable = std::string());

// Reads the header of the K-symbol table at `path`. 1; 0 after "Not able to
// open the file '%s'" when it cannot be opened, or after "Corrupted tables
// file '%s'\n" when the header is cut short.
int ReadKSymbolTableHeader(const std::string& path, KSymbolTableHeader& header);

// Whether a K table with this header serves a project whose operators reach
// rank jHam and whose polyads reach jDipole: its J_Ham covers jHam (or the
// group's NumberOfGroup is 5) and J_Matr and J_Dip cover jDipole.
bool KSymbolTableSuffices(const KSymbolTableHeader& header, int jHam, int jDipole, int numberOfGroup);
