/*
 * Prints, for the console check, what each project file holds and whether Build would refuse it.
 * RunProjectCheck loads each file into its own CPELKDoc with messages routed to the console,
 * prints ProjectSummary's lines and the same-pair transitions text, and sets the exit result for
 * an unreadable file, a lost parameter file or any Build refusal. StatusName puts the stored
 * status numbers into words on both the polyad and the transition lines.
 */
#include "ui/project_summary.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "fit/numerical_library.h"
#include "platform/messages.h"
#include "platform/printable_text.h"
#include "project/calculation_road.h"
#include "project/model_damage.h"
#include "project/pelk_doc.h"
#include "project/same_pair_transitions.h"

// Statuses 0 to 4 are named; any other number, such as a damaged file may hold, reads "unknown".
const char* StatusName(int status) {
  switch (status) {
    case 0:
      return "nothing calculated";
    case 1:
      return "parameters";
    case 2:
      return "matrix elements";
    case 3:
      return "eigenvectors";
    case 4:
      return "complete";
    default:
      return "unknown";
  }
}

std::string ProjectSummary(const CPELKDoc& doc) {
  std::string text;
  const GROUP_TABLE& group = doc.m_groupTable;
  const CVibrationalPattern& pattern = doc.m_pattern;
  if (group.Loaded == 1) {
    // The name is cut at the array's size when it holds no terminator, so strnlen stays within the
    // table.
    text += FormatString("Point group: %s\n", std::string(group.Name, strnlen(group.Name, sizeof group.Name)).c_str());
  } else {
    text += "Point group: none\n";
  }
  if (pattern.m_bDefined == 1) {
    text += FormatString("Vibrational pattern: %d modes, wavenumbers %.3f to %.3f, separation %.3f\n", pattern.m_nModes,
                         pattern.m_dMinWavenumber, pattern.m_dMaxWavenumber, pattern.m_dSeparation);
    text +=
        FormatString("  wavenumbers %s, irreps %s\n", pattern.m_strWavenumbers.c_str(), pattern.m_strIrreps.c_str());
  } else {
    text += "Vibrational pattern: not defined\n";
  }
  text += FormatString("Polyads: %zu\n", doc.m_polyads.size());
  // Names as text: what a damaged file holds in them is shown escaped.
  for (const auto& p : doc.m_polyads)
    text += FormatString("  %d %-12s J max %d, order %d, status %d (%s)\n", p->m_nNumber,
                         EscapedText(p->m_strName, kShownNameBytes).c_str(), p->m_nJMax, p->m_nOrder, p->m_nStatus,
                         StatusName(p->m_nStatus));
  text += FormatString("Transitions: %zu\n", doc.m_transitions.size());
  for (const auto& t : doc.m_transitions)
    text += FormatString("  %-12s lower %d, upper %d, dipole order %d, status %d (%s)\n",
                         EscapedText(t->m_strName, kShownNameBytes).c_str(), t->m_nLower, t->m_nUpper,
                         t->m_nDipoleOrder, t->m_nStatus, StatusName(t->m_nStatus));
  return text;
}

int RunProjectCheck(const std::vector<std::string>& files, std::FILE* out) {
  if (files.empty()) {
    std::fprintf(out, "No project file given\n");
    return 1;
  }
  // The console sink is set before anything that may report, and the one it replaces is restored
  // after the loop; the empty-list return above comes before the swap, so there is nothing to
  // restore there.
  const auto previous = SetMessageSink(std::make_shared<ConsoleMessageSink>());
  InitProgramStartupPaths();
  ResetProcessGroupTable();
  int result = 0;
  for (const std::string& file : files) {
    std::error_code error;
    // This error_code form does not throw; when the absolute path cannot be made, the file is
    // opened under the name as given.
    const std::string path = std::filesystem::absolute(file, error).lexically_normal().string();
    CPELKDoc doc;
    std::fprintf(out, "Project: %s\n", file.c_str());
    if (!doc.OnOpenDocument(error ? file : path)) {
      std::fprintf(out, "  not readable\n");
      result = 1;
      // An unreadable file gets no summary and no further checks, but the remaining files are
      // still checked.
      continue;
    }
    std::fputs(ProjectSummary(doc).c_str(), out);
    // Two transitions of one pair of polyads, which only a project file
    // made elsewhere holds: said, not refused (Build takes them).
    std::fputs(SamePairTransitionsText(doc, path).c_str(), out);
    // The check's own failure: a calculated transition's parameter file
    // that is missing, which Build makes anew with zero values.
    const std::string lost = doc.LostParameterFilesText();
    if (!lost.empty())
      ShowText(lost + "pelk --check fails on it; Calculus > Build does not stop on it.", MB_OK | MB_ICONEXCLAMATION);
    // What Build refuses, refused here too; the reading and the status
    // check have said the rest.
    const BuildRefusals refusals = FindBuildRefusals(doc, path, !doc.StatusCheckFailed(), true);
    if (!refusals.missingObserved.empty())
      ShowText(refusals.missingObserved + "Calculus > Build stops on it.", MB_OK | MB_ICONEXCLAMATION);
    // Once a file has set the result to 1, a later good file does not set it back to 0.
    if (refusals.Any() || !lost.empty()) result = 1;
  }
  SetMessageSink(previous);
  return result;
}
