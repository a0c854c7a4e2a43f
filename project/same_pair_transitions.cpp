/*
 * Gathers the observed-lines files that commands pooling several transitions read, and reports
 * pairs of polyads that more than one transition joins. PooledObservedFiles walks the transitions
 * in list order and resolves each stored name through ObservedFilePath. It keeps a file only when
 * no kept entry of the same upper and lower polyads already refers to that file or place.
 * SamePairTransitionsText groups the transitions by pair and calls PooledObservedFiles with a
 * filter for each crowded pair, so it lists their distinct files.
 */
#include "project/same_pair_transitions.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/file_identity.h"
#include "platform/messages.h"
#include "platform/printable_text.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"

std::vector<TransitionLinesFile> PooledObservedFiles(const TransitionList& transitions, const std::string& projectPath,
                                                     const std::function<bool(const CTransition&)>& taken) {
  std::vector<TransitionLinesFile> files;
  for (const auto& transition : transitions) {
    if (!transition->UsesObservedFile() || transition->m_strExpFile.empty()) continue;
    if (taken && !taken(*transition)) continue;
    const std::string path = ObservedFilePath(projectPath, transition->m_strExpFile);
    // The match needs the same upper and lower polyads, so one file named by transitions of
    // different pairs is kept once per pair: A and B of 0→1 naming it give one entry, and C of 0→2
    // adds a second.
    const bool read = std::any_of(files.begin(), files.end(), [&](const TransitionLinesFile& file) {
      return file.transition->m_nUpper == transition->m_nUpper && file.transition->m_nLower == transition->m_nLower &&
             SameFileOrPlace(file.path, path);
    });
    // The first transition that names a file stays with it; later ones of its pair are dropped.
    if (!read) files.push_back({transition.get(), path});
  }
  return files;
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
  // The key is {upper, lower}, so pairs are reported in order of upper polyad, then lower.
  std::map<std::pair<int, int>, std::vector<const CTransition*>> pairs;
  for (const auto& transition : document.m_transitions)
    pairs[{transition->m_nUpper, transition->m_nLower}].push_back(transition.get());
  std::string text;
  for (const auto& [pair, transitions] : pairs) {
    if (transitions.size() < 2) continue;
    std::vector<std::string> names;
    int named = 0;  // transitions that use a file of observed lines
    for (const CTransition* transition : transitions) {
      names.push_back("'" + EscapedText(transition->m_strName, kShownNameBytes) + "'");
      // This counts transitions that name a file, not distinct files; the test below compares the
      // two.
      if (transition->UsesObservedFile() && !transition->m_strExpFile.empty()) ++named;
    }
    // Their files, each once.
    std::vector<std::string> paths;
    for (const TransitionLinesFile& file :
         PooledObservedFiles(document.m_transitions, projectPath,
                             [upper = pair.first, lower = pair.second](const CTransition& transition) {
                               return transition.m_nUpper == upper && transition.m_nLower == lower;
                             }))
      paths.push_back("'" + file.path + "'");
    std::string line =
        FormatString("  Transitions %s %s go from %s to %s, where the desktop makes one transition",
                     Listed(names).c_str(), transitions.size() == 2 ? "both" : "all",
                     PolyadText(document, pair.second).c_str(), PolyadText(document, pair.first).c_str());
    // One distinct path with two or more naming transitions means they share it; one path with a
    // single naming transition adds nothing.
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
