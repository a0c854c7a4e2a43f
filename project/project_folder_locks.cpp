/*
 * Gathers the folders a run writes in besides the project's own and locks them along with the
 * project. ProjectOtherFolders walks the files of each polyad and transition, and, when asked, the
 * observed files that fits copy beside, keeping one folder per distinct lock path in the order
 * first met. LockProjectFoldersOrSay locks the project first, then each of those folders, and last
 * checks the run's outputs. It stops at the first refusal after showing it.
 */
#include "project/project_folder_locks.h"

#include <filesystem>

#include "platform/messages.h"
#include "platform/paths.h"
#include "project/item_files.h"
#include "project/output_guard.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"

std::vector<std::string> ProjectOtherFolders(const CPELKDoc& doc, const std::string& projectPath, bool observedCopies) {
  // Folders are told apart by their lock files, whose paths are canonical.
  std::vector<std::string> locks{ProjectLockPath(projectPath)};
  std::vector<std::string> folders;
  const auto add = [&](const std::string& path) {
    const std::string folder = DirectoryOf(ToPosixSeparators(path));
    // A name with no folder part adds nothing.
    if (folder.empty()) return;
    const std::string lock = FolderLockPath(folder);
    for (const std::string& known : locks)
      if (known == lock) return;
    locks.push_back(lock);
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(folder, error).lexically_normal().string();
    // If the folder cannot be made absolute, it is kept as derived.
    folders.push_back(error ? folder : absolute);
  };
  for (const auto& polyad : doc.m_polyads)
    for (const std::string& name : ItemOf(*polyad).files) add(name);
  for (const auto& transition : doc.m_transitions) {
    for (const std::string& name : ItemOf(*transition).files) add(name);
    if (observedCopies && transition->UsesObservedFile() && !transition->m_strExpFile.empty())
      add(ObservedFilePath(projectPath, transition->m_strExpFile));
  }
  return folders;
}

bool LockProjectFoldersOrSay(ProjectLock& lock, const CPELKDoc& doc, const std::string& activity, bool observedCopies) {
  // A project never opened or never saved needs no lock, and this counts as success.
  if (!doc.m_bOpened || doc.m_strProjectPath.empty()) return true;
  const std::string& projectPath = doc.m_strProjectPath;
  if (!LockProjectOrSay(lock, projectPath, activity)) return false;
  for (const std::string& folder : ProjectOtherFolders(doc, projectPath, observedCopies)) {
    std::string refusal;
    if (LockProjectFolder(lock, projectPath, folder, activity, refusal)) continue;
    ShowText(refusal, MB_OK | MB_ICONHAND);
    return false;
  }
  // Refused before anything is written, not at the file.
  if (const std::string refusal = RunOutputsRefusal(doc, observedCopies); !refusal.empty()) {
    ShowText(refusal, MB_OK | MB_ICONHAND);
    return false;
  }
  return true;
}
