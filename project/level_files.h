// Energy-level files (*.elv): observed levels read into a growable level
// array or onto the calculated levels of a list; the fit's level array
// collected from the assigned observed lines; the dominant basis functions
// of levels from an eigenvector file.
//
// Observed-levels file: text, one level per line (LF, CR LF or CR; a
// byte-order mark before the first is skipped); lines that begin with "#"
// or "*", and blank lines, are skipped. Columns are 0-based:
// P, J, symmetry word and N from column 6; the energy from column 21; the
// weight from column 43; the first basis-function label "R..(q" at or after
// column 21 gives q.
#pragma once

#include <string>
#include <vector>

#include "calc/eigen_vector_file.h"
#include "levels/level.h"
#include "levels/passed_over_lines.h"
#include "project/polyad.h"

// Reads one level line into `level` (its label, m_dObsEnergy, m_dObsWeight
// and m_nQuantumA, nothing else). 1 when read; 0 otherwise, after the
// message "Wrong format of energy levels file. Line: %s\n" `withMessage`.
int ParseLevelLine(LEVEL& level, const char* line, bool withMessage = true);

// Reads an observed-levels file, keeping the levels with J <= jMax and a
// weight above 0.
// Without a list (array form): the levels are appended to `array`, each
// numbered in m_nIndex by its position among the kept levels (counting on
// from the levels already there), and the levels in use are sorted by
// label.
// With a list (attach form): each kept level gives its observed energy and
// weight to the level of the list with the same label; a level that the
// list lacks fails the load.
// A level kept by J and weight whose energy or weight is not finite, or
// whose energy overflows the fit, is passed over: to `passedOver` when
// given, else to TellPassedOver. A line that does not read fails the load,
// with a message that gives the line and where it is.
// 1 on success, 0 after a message. Levels read before a failure stay.
int LoadLevelsFile(const std::string& path, int jMax, LevelArray& array, LevelList* list,
                   PassedOverLines* passedOver = nullptr);

// Makes room for at least one more level: while count < capacity nothing
// changes; otherwise the array grows to count + 500 records, keeping every
// level. 0 after a message when memory fails (the array is unchanged).
int GrowLevelsArray(LevelArray& array);

// Builds the fit's level array from the assigned lines of g_ObservedData:
// adds the lower and the upper level of every line whose lower J is at most
// jMax (once each; observed-level number -1, linked to the last polyad of
// the list with the label's polyad number), sorts the array by label and
// stores in each such line the indices of its two levels. 1, or 0 after a
// message when memory fails.
int LevelsCollectFromTransitions(LevelArray& array, const PolyadList& polyads, int jMax);

// For every level of the polyad in the sorted array that the eigenvector
// file holds (J up to the smaller of the polyad's J max and jMax), records
// the two quantum labels of the basis function of its largest eigenvector
// component. The file must be open with its operator sets loaded. 1, or 0
// after a message when a block cannot be loaded.
int FillLevelVector(CEigenVectorFile& file, LevelArray& array, const CPolyad& polyad, int jMax);
