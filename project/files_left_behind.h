// The files a project leaves in its old folder when the project file alone
// is saved into another one, and the files of the same names that it finds
// there. The files of its polyads and transitions are named without a
// folder, so that they lie beside the project file: after the move the
// project looks for them in the new folder, and takes whatever files of
// those names lie there for its own.
#pragma once

#include <string>
#include <vector>

#include "project/polyad.h"
#include "project/transition.h"

// A file of the new folder that the project takes for one of its own.
struct FileTakenOver {
  std::string name;  // without a folder
  std::string what;  // "the dipole-moment parameter file of transition Ground_Dyad"
};

struct FilesLeftBehind {
  std::vector<std::string> parameterFiles;  // the user's values
  std::vector<std::string> calculatedFiles;
  std::vector<std::string> observedFiles;  // named with their folder, which they keep
  // Files of the items' names that were in the new folder before, other
  // than those of the old folder (another project's, it may be).
  std::vector<FileTakenOver> takenOver;
  bool Empty() const { return parameterFiles.empty() && calculatedFiles.empty() && takenOver.empty(); }
};

// The files of the polyads and transitions, named without a folder, that
// are in `oldFolder` and not in `newFolder` with the same contents, each
// once, in the order of the items and of their files; the files of those
// names in `newFolder` other than those of `oldFolder` (`oldFolder` empty:
// a project never saved before, whose every file found there is taken
// over); and the observed-data files that lie in `oldFolder` (saving into
// another folder names them with their folder).
FilesLeftBehind FindFilesLeftBehind(const PolyadList& polyads, const TransitionList& transitions,
                                    const std::string& oldFolder, const std::string& newFolder);

// What the user is told after the project was saved as `newProject`: the
// files that stay in `oldFolder`, the files of the new folder that the
// project now takes for its own and what each is taken for, and how to
// bring the parameter values along (a shell command that copies the
// parameter files, then Calculus > Verify Status); the observed-data files
// keep their place. For a project never saved before (`oldFolder` empty),
// only the files it takes over.
std::string FilesLeftBehindText(const FilesLeftBehind& files, const std::string& oldFolder,
                                const std::string& newProject);
