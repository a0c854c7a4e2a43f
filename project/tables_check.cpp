#include "project/tables_check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "arith/app_globals.h"
#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/k_symbol_table.h"
#include "arith/rational_mode.h"
#include "arith/table_file_io.h"
#include "arith/x_coeff_table.h"
#include "arith/y_coeff_table.h"
#include "operators/parameter_file.h"
#include "operators/table_coverage.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "project/pelk_doc.h"
#include "project/project_tables.h"

namespace {

constexpr int kErrorOtherGroup = 15;  // "Can't load group %s other than project group\n"

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The highest rank (word 0, bits 0-9, signed) of the operators of a
// parameter file, at least `rank`. False after the reader's message.
bool RaiseToHighestRank(const std::string& path, int& rank) {
  COperatorSet set;
  if (!ReadParameterFile(set, path)) return false;
  for (const TensorOperator& op : set.pTensors) rank = std::max(rank, op.J());
  return true;
}

// Whether a table is at `path`. What is there but is no regular file (a
// FIFO, a device) is not missing: its reader refuses it, saying what it is.
bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error);
}

}  // namespace

std::string MissingCoefficientTablesText(const std::string& groupName) {
  std::vector<std::string> missing;
  const auto note = [&missing](const std::string& path) {
    if (!FileExists(path)) missing.push_back(SplitPath(path).name + SplitPath(path).extension);
  };
  for (const std::string& path :
       {CKSymbolTable::TablePath(groupName), CG6SymbolTable::TablePath(".tbl"), CYCoeffTable::TablePath(0, ".tbl")})
    note(path);
  if (missing.empty()) return {};
  // The X table, which the remedy builds with them, is named too (though
  // the calculation does not read it).
  if (BuildsDefaultTables(groupName)) note(CXCoeffTable::TablePath(".tbl"));
  std::string names;
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) names += i + 1 == missing.size() ? " and " : ", ";
    names += missing[i];
  }
  return FormatString(
      "The coefficient table%s %s of this project's point group %s missing from the tables folder '%s'.",
      missing.size() > 1 ? "s" : "", names.c_str(), missing.size() > 1 ? "are" : "is", g_TablesDir.c_str());
}

size_t ParameterFilePolyad(const PolyadList& polyads, size_t index) {
  size_t chosen = index;
  while (chosen < polyads.size() && polyads[chosen]->m_bAddToUpper && chosen + 1 < polyads.size()) ++chosen;
  return chosen;
}

int ReadKSymbolTableHeader(const std::string& path, KSymbolTableHeader& header) {
  std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFileStream(path));
  if (!file) return ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str()), 0;
  try {
    Archive archive(file.get(), Archive::Mode::Load);
    archive >> header.count >> header.jHam >> header.jCommut >> header.jMatr >> header.jDip >> header.jRaman;
    header.group = archive.ReadString();
  } catch (const std::exception&) {
    return ReportCorruptedTable(path);
  }
  return 1;
}

bool KSymbolTableSuffices(const KSymbolTableHeader& header, int jHam, int jDipole, int numberOfGroup) {
  return (header.jHam >= jHam || numberOfGroup == 5) && std::min(header.jMatr, header.jDip) >= jDipole;
}

std::string ProjectTablesRemedy(CPELKDoc& doc, const std::string& projectPath, const std::string& damagedTable) {
  ProjectTablesNeed need;
  std::string advice;
  {
    ScopedMessageCapture quiet;  // what stops the reckoning is the calculation's to say
    if (FindProjectTablesNeed(doc, need)) advice = ProjectTablesAdvice(need, projectPath, damagedTable);
  }
  if (advice.empty())
    advice = FormatString(
        "To build the tables this project needs, run without a window, in the folder '%s':\n"
        "    pelk --build-tables '%s'\n"
        "or in Pelk choose Tools > Tables > Build Default (C3v and Td) or Build Particular "
        "(Expert User).",
        TablesParentFolder().c_str(), projectPath.c_str());
  return advice + "\nThen run the calculation again.";
}

int CPELKDoc::CheckGroupTables(int mode) {
  const std::string projectPath = CommandProjectPath();
  if (!m_bOpened || projectPath.empty()) return 0;
  MakeCurrent();
  if (m_groupTable.Loaded <= 0) LoadGroupTable(m_groupTable, g_TablesDir, m_groupTable.Name);
  if (m_groupTable.Loaded <= 0) return 0;
  const std::string groupName = m_groupTable.Name;

  const std::string groupPath = GroupTablePath(groupName);
  if (std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFileStream(groupPath)); !file)
    return ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, groupPath.c_str()), 0;
  if (mode < 2) return 1;

  // The cubic K symbols have no exact form.
  if (m_groupTable.NumberOfGroup == 0 && g_bRationalMode) {
    ShowText(FormatString("The point group %s has no exact K symbols, so no K_r_%s.tbl can be built: switch off "
                          "Tools > Rational (Expert User) and calculate in floating-point mode.",
                          groupName.c_str(), groupName.c_str()),
             MB_ICONHAND);
    return 0;
  }

  int jDipole = 0;
  for (const auto& polyad : m_polyads) jDipole = std::max(jDipole, polyad->m_nJMax);

  // Every parameter file once, in the order the polyads and transitions
  // name them.
  std::vector<std::string> names;
  for (size_t i = 0; i < m_polyads.size(); ++i)
    names.push_back(m_polyads[ParameterFilePolyad(m_polyads, i)]->m_strParFile);
  for (const auto& transition : m_transitions) names.push_back(transition->m_strParFile);
  int jHam = 0;
  std::set<std::string> read;
  for (const std::string& name : names) {
    std::string path;
    if (!CheckProjectDirectory(projectPath, name, 0, path)) return 0;
    if (!read.insert(path).second) continue;
    if (!RaiseToHighestRank(path, jHam)) return 0;
  }

  // Mode 2 stops for a missing K table (naming every coefficient table
  // missing), mode 3 for any.
  const std::string kPath = g_TablesDir + "K_" + RationalInfix() + groupName + ".tbl";
  if (mode >= 3 || !FileExists(kPath)) {
    if (const std::string missing = MissingCoefficientTablesText(groupName); !missing.empty()) {
      ShowText(missing + "\n" + ProjectTablesRemedy(*this, projectPath), MB_ICONHAND);
      return 0;
    }
  }
  KSymbolTableHeader header;
  if (!ReadKSymbolTableHeader(kPath, header)) return 0;
  if (header.group != groupName) return ReportError(kErrorOtherGroup, header.group);
  if (!KSymbolTableSuffices(header, jHam, jDipole, m_groupTable.NumberOfGroup)) {
    ShowText(
        FormatString("Insufficient KSymbols table, build tables with J_Ham>=%d, J_Matr>=J_Dipl=%d", jHam, jDipole) +
            "\n" + ProjectTablesRemedy(*this, projectPath),
        MB_ICONHAND);
    return 2;
  }
  if (mode < 3) return 1;

  // The Y table must reach the quanta of the polyads' states and hold the
  // modes' irreps.
  if (!m_pattern.m_bDefined || !m_pattern.EnumerateStates()) return 1;
  const YTableRequest wanted = ProjectYTableNeed(*this);
  const std::string yPath = CYCoeffTable::TablePath(0, ".tbl");
  YTableRequest there;
  if (ReadYTableCoverage(yPath, there) && !Covers(there, wanted)) {
    ShowText(FormatString("Insufficient Y table '%s' (%s): this project needs %s.\n", yPath.c_str(),
                          DescribeCoverage(there).c_str(), DescribeCoverage(wanted).c_str()) +
                 ProjectTablesRemedy(*this, projectPath),
             MB_ICONHAND);
    return 2;
  }
  return 1;
}
