// Observed lines against calculated levels: the orderings of lines, the
// process-wide level list of the calculated levels with the observed and
// experimental energies that the energy-level listing and the predictions
// print, the derivation of experimental energies from line positions, and
// the halving of observed intensities of unresolved pairs of
// one-dimensional levels. Levels are matched by equal labels (P, J, C, N).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "levels/identification.h"
#include "levels/level.h"
#include "levels/observed_data.h"
#include "project/polyad.h"
#include "project/transition.h"

// Orderings of lines; each returns, at the first key that differs, the
// order of the two values (P and J signed, C and N unsigned).
// Upper P, J, C, N, then lower P, J, C, N.
int CompareIdentifications(const CIdentification& a, const CIdentification& b);
// Upper P, lower P, upper J, upper C.
int CompareIdentificationsByUpperBlock(const CIdentification& a, const CIdentification& b);

// Sorts lines by CompareIdentifications, keeping the file order of equal
// assignments.
void SortIdentifications(std::vector<CIdentification>& lines);
// The first line of `lines` (sorted by CompareIdentifications) with these
// labels, or null.
const CIdentification* FindIdentification(const std::vector<CIdentification>& lines, const LevelLabel& upper,
                                          const LevelLabel& lower);
// Appends the lines of the set's reading list to `lines` and empties the
// list.
void MoveReadingList(CObservedData& set, std::vector<CIdentification>& lines);

// Rebuilds the set's level list: the calculated levels of every polyad at
// status 3 or more (J from jMin, with at most principalComponents
// components), the observed energies of the polyads' observed-levels files,
// and the experimental energies derived from the observed lines of the
// transitions between such polyads (required-flag code 1). Files are
// resolved against the project's directory. The observed levels and lines
// that hold no usable observation or name a level the calculated levels
// lack are passed over and named, one message a file (TellPassedOver), and
// what was made of each file's data lines is told (TellCensus). 1, or 0
// when the project path is empty or a file cannot be used or read (after
// the reader's message); the levels loaded so far then stay in the list.
// The eigenvector files are read on up to `threads` threads.
int LoadObservedData(CObservedData& set, int jMin, PolyadList& polyads, const TransitionList& transitions,
                     int principalComponents, const std::string& projectPath, int threads = 1);

// "transition Ground_Dyad", or "transition from polyad 0 to polyad 1" for
// one without a name: the transition whose observed lines a census counts.
std::string TransitionOwner(const CTransition& transition);

// The census of a transition's observed lines read with the flags
// `requiredFlags` (ObservationCensus): the file `path`, its transition and
// polyads.
ObservationCensus LinesCensus(const std::string& path, const CTransition& transition, const CPolyad& upper,
                              const CPolyad& lower, int requiredFlags);

// Passes over the lines of `lines` from `first` on that name a level
// `levels` lacks: each to `passed`, named with why, and to `census`;
// returns how many.
int PassOverLinesOfMissingLevels(std::vector<std::unique_ptr<CIdentification>>& lines, size_t first,
                                 PassedOverLines& passed, LevelList& levels, ObservationCensus& census);

// Derives experimental energies polyad by polyad from `lines` (sorted by
// CompareIdentifications): for passes f = 0 .. polyadCount - 2, a line whose
// lower level is in polyad f gets the upper energy position + the lower
// level's calculated energy (f = 0) or its experimental energy (or that of
// its one-dimensional partner); each level of polyad f + 1 then gets the
// weighted mean (weights 1 / position weight) of its lines' upper energies
// and of its observed energy, their spread and a text of the contributions.
// A line whose lower or upper level the list lacks contributes nothing (the
// reader of the lines names it). Returns 1.
int FindCalculatedLevel(std::vector<CIdentification>& lines, LevelList& levels, int polyadCount);

// Sorts `lines` by CompareIdentificationsByUpperBlock and halves the
// observed intensity of every line whose upper level (of symmetry 1 or 2)
// coincides within 0.001 with a level of the other of the two symmetries,
// once per such level, when the transition of the line's polyads asks for
// it. Lines of any other symmetry have no such partner and are left as they
// are, without a word. The levels come from the polyads' eigenvector files;
// runs whose blocks are missing are left as they are. The number of lines
// halved (a line with two partners counts once) goes to `halvedLines` when
// given. 1, or 0 after a message when the eigenvector file of a polyad it
// needs cannot be opened.
int DivideUnresolvedA1A2Intensities(std::vector<CIdentification>& lines, const PolyadList& polyads,
                                    const TransitionList& transitions, const std::string& projectPath,
                                    int* halvedLines = nullptr);
