// Calculated values of the fits' observations: the energies of the levels
// of the fit's level array from the polyads' working eigenvector files, and
// the intensities of the observed lines from the transitions' moment files.
#pragma once

#include "levels/observed_data.h"
#include "project/polyad.h"
#include "project/transition.h"

// Sorts the set's level array by label (carrying along the lines' level
// indices and the levels' partner positions) and gives every level the
// eigenvalue number N of block (P, J, C) of the fit-mode eigenvector file
// of the polyad numbered P. 1; 0 after a message when a polyad or a block
// is missing ("Polyad %s not found in list of polyads\n" with
// "LevelsFillCalculatedEnergy", or the reader's message).
int LevelsFillCalculatedEnergy(CObservedData& set, PolyadList& polyads);

// Gives every line of the set (sorted with CompareIdentificationsByBlock)
// the intensity element (upper N, lower N) of its block pair in the moment
// file of the in-fit transition between its two polyads. 1; 0 when no such
// transition exists or a block cannot be loaded (after the reader's
// message).
int FillCalculatedIntensities(CObservedData& set, TransitionList& transitions);
