#include "project/same_pair_transitions.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/file_identity.h"
#include "platform/messages.h"
#include "platform/printable_text.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"

bool ObservedLinesRead::First(int upper, int lower, const std::string& path) {
  const bool taken = std::any_of(taken_.begin(), taken_.end(), [&](const Taken& each) {
    return each.upper == upper && each.lower == lower && SameFileOrPlace(each.path, path);
  });
  if (!taken) taken_.push_back({upper, lower, path});
  return !taken;
}

namespace {

// "polyad 1 Dyad", or "polyad 7" for one the project lacks.
std::string PolyadText(const CPELKDoc& document, int number) {
  if (const CPolyad* polyad = NamedPolyad(document.m_polyads, number))
    return FormatString("polyad %d %s", number, EscapedText(polyad->m_strName, kShownNameBytes).c_str());
  return FormatString("polyad %d", number);
}

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return text;
}

}  // namespace

std::string SamePairTransitionsText(const CPELKDoc& document, const std::string& projectPath) {
  std::map<std::pair<int, int>, std::vector<const CTransition*>> pairs;
  for (const auto& transition : document.m_transitions)
    pairs[{transition->m_nUpper, transition->m_nLower}].push_back(transition.get());
  std::string text;
  for (const auto& [pair, transitions] : pairs) {
    if (transitions.size() < 2) continue;
    std::vector<std::string> names;
    // The observed-lines files of those that use theirs, each once.
    ObservedLinesRead files;
    std::vector<std::string> paths;
    int named = 0;  // transitions that use an observed-lines file
    for (const CTransition* transition : transitions) {
      names.push_back("'" + EscapedText(transition->m_strName, kShownNameBytes) + "'");
      if (transition->m_bUseObserved != 1 || transition->m_strExpFile.empty()) continue;
      ++named;
      const std::string path = ObservedFilePath(projectPath, transition->m_strExpFile);
      if (files.First(pair.first, pair.second, path)) paths.push_back("'" + path + "'");
    }
    std::string line =
        FormatString("  Transitions %s %s go from %s to %s, where the desktop makes one transition",
                     Listed(names).c_str(), transitions.size() == 2 ? "both" : "all",
                     PolyadText(document, pair.second).c_str(), PolyadText(document, pair.first).c_str());
    if (paths.size() == 1 && named > 1)
      line += FormatString(
          "; they name one observed-lines file, %s, which the fits, Build's energy levels, Level Info "
          "and Combinational Differences read once for the pair",
          paths.front().c_str());
    else if (paths.size() > 1)
      line += FormatString(
          "; their observed-lines files %s are each read, so a line that more than one holds is "
          "taken more than once",
          Listed(paths).c_str());
    text += line + FormatString(". To keep one, delete %s (Model > Delete Transition).\n",
                                transitions.size() == 2 ? "the other" : "the others");
  }
  return text;
}
