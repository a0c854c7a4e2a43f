/*
 * Works out, for a project file saved into another folder, which bare-named item files stay in the
 * old folder and which same-named files of the new folder the project inherits. It also finds
 * which observed-data files keep the old folder. FindFilesLeftBehind fills a FilesLeftBehind, and
 * FilesLeftBehindText turns it into the message for the user. An empty old folder stands for a
 * project never saved. Folders are joined to file names by plain concatenation.
 */
#include "project/files_left_behind.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "project/item_files.h"

namespace {

bool IsFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Whether two regular files hold the same bytes.
bool SameContents(const std::string& a, const std::string& b) {
  std::error_code error;
  const auto size = std::filesystem::file_size(a, error);
  // Unequal sizes, or an error reading either size, end the comparison before either file is
  // opened.
  if (error || std::filesystem::file_size(b, error) != size || error) return false;
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  char one[65536], other[65536];
  // Reads both files in 64 KiB blocks. Each block, including a short last one, must have the same
  // length and bytes in both, and the files are equal only when both streams reach end of file.
  while (first && second) {
    first.read(one, sizeof one);
    second.read(other, sizeof other);
    if (first.gcount() != second.gcount() || !std::equal(one, one + first.gcount(), other)) return false;
  }
  return first.eof() && second.eof();
}

// A word the shell takes as it stands: quoted when it holds anything but
// letters, digits and . _ - / + , :
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string("._-/+,:").find(c) != std::string::npos;
  });
  // An empty word is not plain, so it comes out as a pair of quotes.
  if (plain) return word;
  std::string quoted = "'";
  // Inside single quotes each quote becomes the sequence close-quote, escaped quote, reopen: it's
  // gives 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  // The separator goes only between names, and an empty list gives an empty text.
  for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "Dyad.par as the parameter file of polyad Ground and the parameter file
// of polyad Dyad, Ground_Dyad.mte as ..."
std::string TakenOverText(const std::vector<FileTakenOver>& files) {
  std::vector<std::string> parts;
  for (const FileTakenOver& file : files) parts.push_back(file.name + " as " + file.what);
  return Joined(parts, ", ");
}

}  // namespace

FilesLeftBehind FindFilesLeftBehind(const PolyadList& polyads, const TransitionList& transitions,
                                    const std::string& oldFolder, const std::string& newFolder) {
  std::vector<ProjectItem> items;
  for (const auto& polyad : polyads) items.push_back(ItemOf(*polyad));
  for (const auto& transition : transitions) items.push_back(ItemOf(*transition));
  FilesLeftBehind left;
  std::vector<std::string> seen;
  for (const ProjectItem& item : items) {
    for (size_t i = 0; i < item.files.size(); ++i) {
      // Separators are normalised first, so a stored name with a backslash counts as lying in a
      // folder and is skipped.
      const std::string name = ToPosixSeparators(item.files[i]);
      if (name.empty() || name.find('/') != std::string::npos) continue;  // not beside the project file
      const std::string what = ItemFileRole(item, i) + " of " + ItemText(item);
      // The first item to name a file creates its entry. Later items only add their role to an
      // existing taken-over entry, so no name appears twice in any list.
      if (Holds(seen, name)) {
        // A file that several items name (the polyads' parameter file).
        for (FileTakenOver& taken : left.takenOver)
          if (taken.name == name && taken.what.find(what) == std::string::npos) taken.what += " and " + what;
        continue;
      }
      seen.push_back(name);
      const bool inOld = !oldFolder.empty() && IsFile(oldFolder + name);
      const bool inNew = IsFile(newFolder + name);
      // A file found in both folders with the same bytes is neither left behind nor taken over.
      if (inOld && inNew && SameContents(oldFolder + name, newFolder + name)) continue;  // a copy of its own
      if (inNew) left.takenOver.push_back({name, what});
      // Index 0 is each item's parameter file, as ItemOf orders them, so it goes to parameterFiles
      // and every other index to calculatedFiles.
      if (inOld) (i == 0 ? left.parameterFiles : left.calculatedFiles).push_back(name);
    }
  }
  std::vector<std::string> observed;
  for (const auto& polyad : polyads) observed.push_back(polyad->m_strObsLevelsFile);
  for (const auto& transition : transitions) observed.push_back(transition->m_strExpFile);
  // Observed files are matched by their full folder, not a bare name. Only those lying in
  // oldFolder are listed, each once, and blank names are skipped.
  for (const std::string& path : observed)
    if (!oldFolder.empty() && !path.empty() && DirectoryOf(path) == oldFolder && !Holds(left.observedFiles, path))
      left.observedFiles.push_back(path);
  return left;
}

std::string FilesLeftBehindText(const FilesLeftBehind& files, const std::string& oldFolder,
                                const std::string& newProject) {
  const std::string newFolder = DirectoryOf(newProject);
  // Only parameter and calculated files count as left behind; taken-over files get their own
  // paragraph.
  const bool leftBehind = !files.parameterFiles.empty() || !files.calculatedFiles.empty();
  std::string text = "The project was saved as '" + newProject + "'";
  if (leftBehind) {
    text += " without the files of its polyads and transitions, which stay in '" + oldFolder + "':\n";
    if (!files.parameterFiles.empty()) text += "parameter files: " + Joined(files.parameterFiles, ", ") + "\n";
    if (!files.calculatedFiles.empty()) text += "calculated files: " + Joined(files.calculatedFiles, ", ") + "\n";
  } else {
    text += ".\n";
  }
  if (!files.takenOver.empty())
    text += "Files by the names of its polyads' and transitions' files were in '" + newFolder + "' already" +
            (oldFolder.empty() ? std::string() : ", other than those of '" + oldFolder + "'") +
            ", and the project now takes them for its own: " + TakenOverText(files.takenOver) +
            ". If they are another project's, the two projects now share them, and a calculation of either "
            "rewrites the other's files: save this project in a folder of its own to keep them apart.\n";
  // A project never saved before has nothing calculated to show yet.
  if (oldFolder.empty()) return text.substr(0, text.size() - 1);
  text += "The project now works on the files in '" + newFolder + "': the diagram shows their state.";
  if (!files.observedFiles.empty())
    text += " Its observed data keep their place: " + Joined(files.observedFiles, ", ") + ".";
  // With no parameter files left behind, the only advice left is that missing calculated files get
  // rebuilt.
  if (files.parameterFiles.empty())
    return files.calculatedFiles.empty() ? text : text + " Build calculates the missing files anew there.";
  std::vector<std::string> replaced;
  for (const FileTakenOver& taken : files.takenOver)
    if (Holds(files.parameterFiles, taken.name)) replaced.push_back(taken.name);
  // For example, with parameter files A.par and B.par and only A.par taken over, replaced is
  // {A.par}. The third branch then names A.par as used and B.par as made anew.
  text += replaced.size() == files.parameterFiles.size()
              ? " A Build now would calculate with the values of the parameter files there, not with yours.\n"
          : replaced.empty() ? " A Build now would make the parameter files anew, with every value zero.\n"
                             : " A Build now would calculate with the values of the parameter files there (" +
                                   Joined(replaced, ", ") + ") and make the others anew, with every value zero.\n";
  // Builds a command that changes to the old folder and copies every left-behind parameter file
  // into the new one. Each word is quoted by ShellWord, and cp -p keeps the files' modification
  // times.
  text += "To bring your parameter values along, copy the parameter files into '" + newFolder + "'" +
          (replaced.empty() ? std::string() : " (this replaces " + Joined(replaced, ", ") + " there)") +
          " and choose Calculus > Verify Status; Build then calculates the other files there:\n"
          "cd " +
          ShellWord(oldFolder) + " && cp -p";
  for (const std::string& name : files.parameterFiles) text += " " + ShellWord(name);
  return text + " " + ShellWord(newFolder);
}
