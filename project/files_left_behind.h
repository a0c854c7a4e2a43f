// The files a project leaves in its old folder when the project file alone
// is saved into another one. The files of its polyads and transitions are
// named without a folder, so that they lie beside the project file: after
// the move the project looks for them in the new folder.
#pragma once

#include <string>
#include <vector>

#include "project/polyad.h"
#include "project/transition.h"

struct FilesLeftBehind {
  std::vector<std::string> parameterFiles;  // the user's values
  std::vector<std::string> calculatedFiles;
  std::vector<std::string> observedFiles;  // named with their folder, which they keep
  bool Empty() const { return parameterFiles.empty() && calculatedFiles.empty(); }
};

// The files of the polyads and transitions, named without a folder, that
// are in `oldFolder` and not in `newFolder`, each once, in the order of the
// items and of their files; and the observed-data files that lie in
// `oldFolder` (saving into another folder names them with their folder).
FilesLeftBehind FindFilesLeftBehind(const PolyadList& polyads, const TransitionList& transitions,
                                    const std::string& oldFolder, const std::string& newFolder);

// What the user is told after the project was saved as `newProject`: the
// files that stay in `oldFolder`, what the project now lacks, and how to
// bring the parameter values along (a shell command that copies the
// parameter files, then Calculus > Verify Status); the observed-data files
// keep their place.
std::string FilesLeftBehindText(const FilesLeftBehind& files, const std::string& oldFolder,
                                const std::string& newProject);
