// Transitions of one pair of polyads. The desktop gives a pair of polyads
// one transition, but a project file made elsewhere can hold two; when
// both name one observed-lines file, a command that reads the observed
// lines of several transitions reads that file once for the pair, or it
// would take every line twice.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "project/transition.h"

class CPELKDoc;

// A transition and the file of observed lines it names, resolved against
// the project path.
struct TransitionLinesFile {
  CTransition* transition = nullptr;
  std::string path;
};

// The files of observed lines that a command pooling the lines of several
// transitions reads: those of the transitions that `taken` accepts (all
// when it is empty), that use their file and name one, in list order; each
// file once for its pair of polyads (under another name or through a link
// too), with the first transition of the pair that names it.
std::vector<TransitionLinesFile> PooledObservedFiles(const TransitionList& transitions, const std::string& projectPath,
                                                     const std::function<bool(const CTransition&)>& taken = {});

// One line a pair of polyads of `document` that two or more transitions
// join (their observed-lines files resolved against `projectPath`):
// "Transitions 'A' and 'B' both go from polyad 0 Ground to polyad 1 Dyad
// ...", saying whether they name one observed-lines file, which the
// commands that read the lines of several transitions read once, and what
// to do. Empty when each pair has one transition.
std::string SamePairTransitionsText(const CPELKDoc& document, const std::string& projectPath);
