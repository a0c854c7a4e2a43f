#include "project/files_left_behind.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/paths.h"
#include "project/item_files.h"

namespace {

bool IsFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// A word the shell takes as it stands: quoted when it holds anything but
// letters, digits and . _ - / + , :
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string("._-/+,:").find(c) != std::string::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

}  // namespace

FilesLeftBehind FindFilesLeftBehind(const PolyadList& polyads, const TransitionList& transitions,
                                    const std::string& oldFolder, const std::string& newFolder) {
  std::vector<ProjectItem> items;
  for (const auto& polyad : polyads) items.push_back(ItemOf(*polyad));
  for (const auto& transition : transitions) items.push_back(ItemOf(*transition));
  FilesLeftBehind left;
  for (const ProjectItem& item : items) {
    for (size_t i = 0; i < item.files.size(); ++i) {
      const std::string name = ToPosixSeparators(item.files[i]);
      if (name.empty() || name.find('/') != std::string::npos) continue;  // not beside the project file
      std::vector<std::string>& list = i == 0 ? left.parameterFiles : left.calculatedFiles;
      if (std::find(list.begin(), list.end(), name) != list.end()) continue;
      if (IsFile(oldFolder + name) && !IsFile(newFolder + name)) list.push_back(name);
    }
  }
  std::vector<std::string> observed;
  for (const auto& polyad : polyads) observed.push_back(polyad->m_strObsLevelsFile);
  for (const auto& transition : transitions) observed.push_back(transition->m_strExpFile);
  for (const std::string& path : observed)
    if (!path.empty() && DirectoryOf(path) == oldFolder &&
        std::find(left.observedFiles.begin(), left.observedFiles.end(), path) == left.observedFiles.end())
      left.observedFiles.push_back(path);
  return left;
}

std::string FilesLeftBehindText(const FilesLeftBehind& files, const std::string& oldFolder,
                                const std::string& newProject) {
  const std::string newFolder = DirectoryOf(newProject);
  std::string text = "The project was saved as '" + newProject + "' without the files of its polyads and " +
                     "transitions, which stay in '" + oldFolder + "':\n";
  if (!files.parameterFiles.empty()) text += "parameter files: " + Joined(files.parameterFiles, ", ") + "\n";
  if (!files.calculatedFiles.empty()) text += "calculated files: " + Joined(files.calculatedFiles, ", ") + "\n";
  text += "The project now works in '" + newFolder +
          "', where they are not: the diagram shows the state of the files there.";
  if (!files.observedFiles.empty())
    text += " Its observed data keep their place: " + Joined(files.observedFiles, ", ") + ".";
  if (files.parameterFiles.empty()) return text + " Build calculates the missing files anew there.";
  text +=
      " A Build now would make the parameter files anew, with every value zero.\n"
      "To bring your parameter values along, copy the parameter files into '" +
      newFolder +
      "' and choose Calculus > Verify Status; Build then calculates the other files there:\n"
      "cd " +
      ShellWord(oldFolder) + " && cp -p";
  for (const std::string& name : files.parameterFiles) text += " " + ShellWord(name);
  return text + " " + ShellWord(newFolder);
}
