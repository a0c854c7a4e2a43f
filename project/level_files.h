// Energy-level files (*.elv): observed levels read into a growable level
// array or onto the calculated levels of a list; the fit's level array
// collected from the assigned observed lines; the dominant basis functions
// of levels from an eigenvector file.
//
// Observed-levels file: text, one level per line (LF, CR LF or CR; a
// byte-order mark before the first is skipped); lines that begin with "#"
// or "*", and blank lines, are skipped. Columns are 0-based:
// P, J, symmetry word and N from column 6 (to column 20); the energy in
// columns 21 to 32; the weight in columns 43 to 49; the first
// basis-function label "R..(q" at or after column 21 gives q. Each is read
// whole. A line typed with tabs is read by its fields: an optional running
// number, P, J, symmetry, N, energy, O-C, count, weight, components; an
// empty cell between tabs is an empty field. A level of weight 0 or less
// with an empty energy is a level not observed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "calc/eigen_vector_file.h"
#include "levels/level.h"
#include "levels/observation_census.h"
#include "levels/passed_over_lines.h"
#include "project/polyad.h"

// The most characters a line of levels holds: far more than the widest the
// energy-levels step writes (a component of some 60 characters for each of
// the at most 4095 basis functions of a block).
inline constexpr std::size_t kLongestLevelLine = std::size_t{1} << 20;

// Reads one level line into `level` (its label, m_dObsEnergy, m_dObsWeight
// and m_nQuantumA, nothing else; values that are not finite are read).
// Empty when read; otherwise why not: a field that does not read whole, a
// symmetry word that names no irrep of the current group (the word is a
// prefix of the name, without regard to case; the last such irrep wins), a
// label beyond the fields of LevelLabel.
std::string ReadLevelLine(const std::string& line, LEVEL& level);

// ReadLevelLine: 1 when read; 0 otherwise, after the message "Wrong format
// of energy levels file. Line: %s\n" `withMessage`.
int ParseLevelLine(LEVEL& level, const char* line, bool withMessage = true);

// Reads an observed-levels file, keeping the levels with J <= jMax and a
// weight above 0.
// Without a list (array form): the levels are appended to `array`, each
// numbered in m_nIndex by its position among the kept levels (counting on
// from the levels already there), and the levels in use are sorted by
// label; `missing`, when given, says why the calculation lacks a level
// (empty when it has it).
// With a list (attach form): each kept level gives its observed energy and
// weight to the level of the list with the same label.
// A line that does not read (ReadLevelLine), and a level kept by J and
// weight whose energy or weight is not finite, whose energy overflows the
// fit, or that the calculation lacks (the list, or `missing`), is passed
// over: to `passedOver` when given, else to TellPassedOver. With `census`,
// every data line (neither a comment nor blank) is counted there: used,
// above J (census->AboveJ), of weight 0 or less (unmarked), or passed over.
// 1 on success, 0 after a message when the file cannot be opened or memory
// fails. Levels read before a failure stay.
int LoadLevelsFile(const std::string& path, int jMax, LevelArray& array, LevelList* list,
                   PassedOverLines* passedOver = nullptr,
                   const std::function<std::string(const LevelLabel&)>& missing = {},
                   ObservationCensus* census = nullptr);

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
