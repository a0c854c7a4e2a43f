#include "project/project_tables.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "arith/app_globals.h"
#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/k_symbol_table.h"
#include "arith/rational_mode.h"
#include "arith/y_coeff_table.h"
#include "operators/operator_set_builder.h"
#include "operators/parameter_file.h"
#include "operators/table_coverage.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/calculation_steps.h"
#include "project/pelk_doc.h"

namespace {

std::string NameOf(const GROUP_TABLE& t) { return std::string(t.Name, strnlen(t.Name, sizeof t.Name)); }

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The highest rank of an operator set, at least `rank`.
int HighestRank(const COperatorSet& set, int rank) {
  for (const TensorOperator& op : set.pTensors) rank = std::max(rank, op.J());
  return rank;
}

// The highest rank of the operators of a parameter file of the project, at
// least `rank`; a file that is not there or does not read counts nothing
// (the parameters step writes it anew).
int HighestRankOfFile(const std::string& projectPath, const std::string& name, int rank) {
  if (name.empty()) return rank;
  const std::string path = name.find('/') == std::string::npos ? DirectoryOf(projectPath) + name : name;
  if (!FileExists(path)) return rank;
  ScopedMessageCapture quiet;
  COperatorSet set;
  return ReadParameterFile(set, path) ? HighestRank(set, rank) : rank;
}

// The highest rank of the operators that the parameters step builds for
// the project, and of those of its parameter files; -1 after the builder's
// message.
int ProjectHighestRank(CPELKDoc& doc, const std::string& projectPath) {
  int rank = 0;
  for (size_t i = 0; i < doc.m_polyads.size(); ++i) {
    const CPolyad& polyad = *doc.m_polyads[i];
    COperatorSet set;
    if (!BuildOperatorSet(doc.m_nMaxRotDegree, kHamiltonian, doc.m_pattern, static_cast<int>(i), -1, set,
                          polyad.m_nOrder, 0))
      return -1;
    rank = HighestRankOfFile(projectPath, polyad.m_strParFile, HighestRank(set, rank));
  }
  for (const auto& transition : doc.m_transitions) {
    COperatorSet set;
    if (!BuildOperatorSet(doc.m_nMaxRotDegree, kTransitionIR, doc.m_pattern, transition->m_nLower, transition->m_nUpper,
                          set, transition->m_nDipoleOrder, 0))
      return -1;
    rank = HighestRankOfFile(projectPath, transition->m_strParFile, HighestRank(set, rank));
  }
  return rank;
}

// The most quanta of one mode in a state of the polyads 0 to count - 1.
int MostQuanta(const CVibrationalPattern& pattern, size_t count) {
  int most = 0;
  for (const VibrationalState& state : pattern.m_pStates)
    if (state.polyad >= 0 && static_cast<size_t>(state.polyad) < count && state.quanta != nullptr)
      for (int k = 0; k < pattern.m_nModes; ++k) most = std::max(most, state.quanta[k]);
  return most;
}

// The file name of a table of the project's group in the current mode.
std::string TableFile(const char* prefix, const std::string& group) {
  return prefix + std::string(RationalInfix()) + group + ".tbl";
}

// Whether the tables folder holds the table of `prefix` covering `wanted`
// (read by `readCoverage`).
template <class Request, class ReadCoverage>
bool InPlace(const char* prefix, const std::string& group, const std::optional<Request>& wanted,
             ReadCoverage readCoverage) {
  if (!wanted) return true;
  Request there;
  return readCoverage(g_TablesDir + TableFile(prefix, group), there) && Covers(there, *wanted);
}

// What the tables folder already holds of a table, joined with what is
// wanted, so that the desktop's build replaces nothing larger.
template <class Request, class ReadCoverage>
Request WithTableThere(const char* prefix, const std::string& group, const Request& wanted, ReadCoverage readCoverage) {
  Request there;
  return readCoverage(g_TablesDir + TableFile(prefix, group), there) ? Union(there, wanted) : wanted;
}

// Whether the tables folder holds no table of `prefix` that covers more
// than `wanted` in some respect.
template <class Request, class ReadCoverage>
bool NoneLarger(const char* prefix, const std::string& group, const std::optional<Request>& wanted,
                ReadCoverage readCoverage) {
  Request there;
  return !wanted || !readCoverage(g_TablesDir + TableFile(prefix, group), there) || Covers(*wanted, there);
}

bool SixGInPlace(const ProjectTablesNeed& need) {
  return !need.request.sixG || FileExists(g_TablesDir + TableFile("G6_", need.group));
}

}  // namespace

YTableRequest ProjectYTableNeed(const CPELKDoc& doc) {
  YTableRequest y;
  y.powerLeft = y.powerRight = MostQuanta(doc.m_pattern, doc.m_polyads.size());
  for (int irrep : doc.m_pattern.m_pIrreps)
    if (irrep >= 1 && irrep <= kMaxSelectedIrreps) y.repr[static_cast<size_t>(irrep - 1)] = 1;
  return y;
}

bool BuildsDefaultTables(const std::string& group) { return group == "C3v" || group == "Td"; }

bool FindProjectTablesNeed(CPELKDoc& doc, ProjectTablesNeed& need) {
  std::string projectPath;
  if (!PrepareStep(doc, kCheckPattern | kCheckGroupTable | kCheckEnumerateStates, projectPath)) return false;
  const GROUP_TABLE& t = doc.m_groupTable;
  need = ProjectTablesNeed();
  need.group = NameOf(t);
  need.standard = BuildsDefaultTables(need.group);
  need.exactCubic = g_bRationalMode != 0 && t.NumberOfGroup == 0;
  for (const auto& polyad : doc.m_polyads) need.jMax = std::max(need.jMax, polyad->m_nJMax);
  const YTableRequest own = ProjectYTableNeed(doc);
  need.quanta = own.powerLeft;
  need.jHam = ProjectHighestRank(doc, projectPath.empty() ? doc.m_strProjectPath : projectPath);
  if (need.jHam < 0) return false;

  GroupTablesRequest& request = need.request;
  request.group = need.group;
  YTableRequest y = own;
  KTableRequest k;
  k.J_Ham = k.J_Commut = need.jHam;
  k.J_Matr = k.J_Dip = need.jMax;
  if (need.standard) {
    const GroupTablesRequest defaults =
        DefaultTablesRequests(kDefaultTablesCommands[0].J, kDefaultTablesCommands[0].order)[0];
    y = Union(*defaults.y, y);
    request.x = defaults.x;
    for (const DefaultTablesCommand& command : kDefaultTablesCommands)
      if (command.J >= need.jMax && command.order >= need.jHam) {
        need.defaultCommand = &command;
        k.J_Ham = k.J_Commut = command.order;
        k.J_Matr = k.J_Dip = command.J;
        break;
      }
    // The selections hold every irrep; the group has fewer.
    for (int i = t.NumberRepr; i < kMaxSelectedIrreps; ++i) {
      y.repr[static_cast<size_t>(i)] = 0;
      request.x->repr[static_cast<size_t>(i)] = 0;
    }
  }
  request.y = y;
  // A cubic group has no K symbols in exact mode, D3h none at all.
  need.noKSymbols = !HasRotationalFunctions(t);
  if (!need.exactCubic && !need.noKSymbols) request.k = k;
  return true;
}

TablesOutcome BuildProjectTables(const ProjectTablesNeed& need) {
  return BuildGroupTables({need.request}, LargerTablePolicy::kWiden);
}

std::string TablesParentFolder() {
  std::string folder = g_TablesDir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return DirectoryOf(folder);
}

std::string ProjectTablesAdvice(const ProjectTablesNeed& need, const std::string& projectPath,
                                const std::string& damagedTable) {
  std::string text;
  // The damaged table, named as the tables folder names it.
  const SplitPathParts damagedParts = SplitPath(damagedTable);
  const std::string damaged = damagedTable.empty() ? std::string() : damagedParts.name + damagedParts.extension;
  const auto isDamaged = [&](const char* prefix) {
    return !damaged.empty() && damaged == TableFile(prefix, need.group);
  };
  if (need.exactCubic)
    text += FormatString(
        "The point group %s has no exact K symbols, so no K_r_%s.tbl can be built: switch off Tools > Rational "
        "(Expert User) and calculate in floating-point mode.\n",
        need.group.c_str(), need.group.c_str());
  const GroupTablesRequest& request = need.request;
  const bool k = (request.k && isDamaged("K_")) || !InPlace("K_", need.group, request.k, ReadKTableCoverage);
  const bool sixG = (request.sixG && isDamaged("G6_")) || !SixGInPlace(need);
  const bool y = (request.y && isDamaged("Y_")) || !InPlace("Y_", need.group, request.y, ReadYTableCoverage);
  if (!k && !sixG && !y) return text;

  // The console builds floating-point tables only.
  if (g_bRationalMode == 0)
    text += FormatString(
        "To build the tables this project needs, run without a window, in the folder '%s' (the one that holds "
        "the tables folder):\n"
        "    pelk --build-tables '%s'\n"
        "or in Pelk choose ",
        TablesParentFolder().c_str(), projectPath.c_str());
  else
    text +=
        "The exact tables (Tools > Rational) are built in Pelk only ('pelk --build-tables' builds "
        "floating-point ones): choose ";
  // The desktop: a Build Default item when one makes every table and
  // replaces none that covers more.
  if (need.defaultCommand != nullptr && g_bRationalMode == 0 &&
      NoneLarger("Y_", need.group, request.y, ReadYTableCoverage) &&
      NoneLarger("X_", need.group, request.x, ReadXTableCoverage) &&
      NoneLarger("K_", need.group, request.k, ReadKTableCoverage))
    text += FormatString("Tools > Tables > Build Default > %s, or ", need.defaultCommand->menuItem);
  std::vector<std::string> entries;
  if (sixG) entries.push_back("6G");
  // What a damaged table claims to cover is not taken into the entries.
  if (y)
    entries.push_back("Y with the parameters '" +
                      ParticularParameters(isDamaged("Y_")
                                               ? *request.y
                                               : WithTableThere("Y_", need.group, *request.y, ReadYTableCoverage)) +
                      "'");
  // The X table, which the console command builds with them, when it is
  // missing as one of them is (the calculation itself does not read it).
  const bool oneMissing = (request.k && !FileExists(g_TablesDir + TableFile("K_", need.group))) ||
                          (request.y && !FileExists(g_TablesDir + TableFile("Y_", need.group))) || !SixGInPlace(need);
  if (request.x && oneMissing && !FileExists(g_TablesDir + TableFile("X_", need.group)))
    entries.push_back("X with the parameters '" + ParticularParameters(*request.x) + "'");
  if (k)
    entries.push_back("K with the parameters '" +
                      ParticularParameters(isDamaged("K_")
                                               ? *request.k
                                               : WithTableThere("K_", need.group, *request.k, ReadKTableCoverage)) +
                      "'");
  text += FormatString("Tools > Tables > Build Particular (Expert User) with the point group %s: ", need.group.c_str());
  for (size_t i = 0; i < entries.size(); ++i) text += (i > 0 ? "; then " : "") + entries[i];
  return text + ".";
}
