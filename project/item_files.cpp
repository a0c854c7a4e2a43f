#include "project/item_files.h"

#include <filesystem>

#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

// Where a stored file name lies: relative names in the project's folder.
std::string FileKey(const std::string& name, const std::string& folder) {
  fs::path path(ToPosixSeparators(name));
  if (path.is_relative() && !folder.empty()) path = fs::path(folder) / path;
  return path.lexically_normal().string();
}

bool Blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// The files of `a` that `b` writes too ("Dyad.par and Dyad.mte"), as `a`
// names them; the polyads may share their parameter file.
std::vector<std::string> SharedFiles(const ProjectItem& a, const ProjectItem& b, const std::string& folder) {
  std::vector<std::string> shared;
  for (size_t i = 0; i < a.files.size(); ++i) {
    if (a.files[i].empty()) continue;
    const std::string key = FileKey(a.files[i], folder);
    for (size_t j = 0; j < b.files.size(); ++j) {
      if (b.files[j].empty() || (a.polyad && b.polyad && i == 0 && j == 0)) continue;
      if (FileKey(b.files[j], folder) == key) {
        shared.push_back(a.files[i]);
        break;
      }
    }
  }
  return shared;
}

std::string ListOfNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::vector<ProjectItem> ItemsOf(const PolyadList& polyads, const TransitionList& transitions) {
  std::vector<ProjectItem> items;
  for (const auto& polyad : polyads) items.push_back(ItemOf(*polyad));
  for (const auto& transition : transitions) items.push_back(ItemOf(*transition));
  return items;
}

}  // namespace

ProjectItem ItemOf(const CPolyad& polyad) {
  return ProjectItem{
      true,
      polyad.m_strName,
      {polyad.m_strParFile, polyad.m_strFunFile, polyad.m_strMteFile, polyad.m_strEgnFile, polyad.m_strElvFile},
      &polyad};
}

ProjectItem ItemOf(const CTransition& transition) {
  return ProjectItem{
      false,
      transition.m_strName,
      {transition.m_strParFile, transition.m_strMteFile, transition.m_strTirFile, transition.m_strPrdFile},
      &transition};
}

std::string ItemText(const ProjectItem& item) { return (item.polyad ? "polyad " : "transition ") + item.name; }

std::string ItemRefusal(const ProjectItem& candidate, const PolyadList& polyads, const TransitionList& transitions,
                        const std::string& projectPath) {
  const char* kind = candidate.polyad ? "polyad" : "transition";
  if (Blank(candidate.name))
    return std::string("The ") + kind +
           " has no name. Its files are named after it: without a name they would be hidden files (.par, .mte and "
           "the others) that the file choosers do not list. Enter a name.";
  const std::string folder = DirectoryOf(projectPath);
  std::string text;
  for (const ProjectItem& other : ItemsOf(polyads, transitions)) {
    if (other.self == candidate.self) continue;
    const std::vector<std::string> shared = SharedFiles(candidate, other, folder);
    if (shared.empty()) continue;
    text += (text.empty() ? "" : "\n") + std::string("The ") + kind + " " + candidate.name + " would write " +
            ListOfNames(shared) + ", which the " + ItemText(other) + " writes: each would overwrite the other's " +
            "results.";
  }
  if (text.empty()) return text;
  return text + "\nGive the " + kind + " another name, or other files with Change File Names.";
}

std::string SharedFilesText(const PolyadList& polyads, const TransitionList& transitions,
                            const std::string& projectPath) {
  const std::string folder = DirectoryOf(projectPath);
  const std::vector<ProjectItem> items = ItemsOf(polyads, transitions);
  std::string pairs;
  for (size_t a = 0; a < items.size(); ++a)
    for (size_t b = a + 1; b < items.size(); ++b)
      if (const std::vector<std::string> shared = SharedFiles(items[a], items[b], folder); !shared.empty())
        pairs += "\n  the " + ItemText(items[a]) + " and the " + ItemText(items[b]) + ": " + ListOfNames(shared);
  if (pairs.empty()) return pairs;
  return "Polyads and transitions of this project write the same files, each overwriting the other's results:" + pairs +
         "\nNothing is calculated or fitted until each has files of its own: give one of each pair another name "
         "(Model > Polyad Properties or Model > Transition Properties).";
}
