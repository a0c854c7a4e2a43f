// The folders a run on a project writes in, and the locks it holds on them
// (platform/project_lock.h): the project's own folder, every other folder
// that the names of its polyads' and transitions' files place a file in,
// and, for a fit, the folders of the observed lines it copies.
#pragma once

#include <string>
#include <vector>

#include "platform/project_lock.h"

class CPELKDoc;

// The folders other than the project's own where the stored file names of
// the polyads and transitions of `doc` (the project at `projectPath`)
// place the files they write; with `observedCopies`, also those of the
// observed lines in use, beside which the fits write their copies. Each
// folder once, absolute.
std::vector<std::string> ProjectOtherFolders(const CPELKDoc& doc, const std::string& projectPath, bool observedCopies);

// Takes, into `lock`, the locks of the project's folder and of
// ProjectOtherFolders for `activity` (a fit with `observedCopies`, else a
// calculation); nothing for a project never saved. False after showing
// the refusal, which names the folder and its holder, or the first file of
// the project that the run would write through a link that another user
// made in a shared folder or could not replace in another user's sticky
// folder (RunOutputsRefusal).
bool LockProjectFoldersOrSay(ProjectLock& lock, const CPELKDoc& doc, const std::string& activity,
                             bool observedCopies = false);
