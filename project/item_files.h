// The files each polyad and transition of a project writes and reads, and
// the files two of them would share. Every item writes files of its own:
// two items that wrote one file would overwrite each other's results (a
// transition named like a polyad would take the polyad's Hamiltonian
// parameters for its dipole moment). Only the Hamiltonian parameter file is
// shared, by the polyads whose parameters go to the top polyad's file. No
// item reads as observations a file that an item writes (a transition's
// observed lines in its own predictions): a Build would replace the
// observations with calculated results. Names compare case-sensitively,
// as file names do; a name without a folder lies in the project's folder.
#pragma once

#include <string>
#include <vector>

#include "project/polyad.h"
#include "project/transition.h"

// A polyad or a transition as the check sees it: its kind, its name, the
// files it writes (the parameter file first) and its observed file, as the
// project stores them.
struct ProjectItem {
  bool polyad = true;
  std::string name;
  std::vector<std::string> files;
  const void* self = nullptr;  // the polyad or transition it stands for; null for a new one
  std::string observed;        // its observed levels or lines; empty: none named
  bool usesObserved = false;   // whether it reads them
};

ProjectItem ItemOf(const CPolyad& polyad);
ProjectItem ItemOf(const CTransition& transition);

// "polyad Dyad" or "transition Ground_Dyad".
std::string ItemText(const ProjectItem& item);

// What the file files[index] of `item` is ("the eigenvectors", "the line
// predictions"), and what its observed file is ("the observed energy
// levels", "the observed lines").
std::string ItemFileRole(const ProjectItem& item, size_t index);
std::string ObservedFileRole(const ProjectItem& item);

// Why `candidate` cannot be stored in the project of `projectPath` (may be
// empty) with these polyads and transitions: its name is empty (its files
// would be hidden ".par", ".mte", ...), some of its files are those of
// another item (not `candidate.self`), it would read as observations a
// file that it or another item writes, or it would write a file that
// another item reads as observations. The text names the files and the
// items and says what to do; empty when it can be stored.
std::string ItemRefusal(const ProjectItem& candidate, const PolyadList& polyads, const TransitionList& transitions,
                        const std::string& projectPath);

// The base of the file names of a polyad (`polyad`) or transition named
// `name` whose parameter file is not chosen: the name, or, when a file
// named after it would be a working file of the fits ("current.par" of a
// polyad named "current", the fitted parameter set) or the fits would make
// one of its files over another item's file, the first of "<name>_1",
// "<name>_2", ... (FirstFreeNumberedName) whose files are none of these
// and none of another item's; the name itself when none of those is free
// (the item's check then names what its files clash with). `self` is the
// item being edited (null for a new one).
std::string ProposedFileBase(bool polyad, const std::string& name, const void* self, const PolyadList& polyads,
                             const TransitionList& transitions, const std::string& projectPath);

// Every pair of items of a project that share files, and every item that
// reads as observations a file an item writes, one line each, with what to
// do; empty when there is none. Build, the fits and "pelk --check" stop on
// it.
std::string SharedFilesText(const PolyadList& polyads, const TransitionList& transitions,
                            const std::string& projectPath);
