// Statistics of the observed lines of each upper level (the energies they
// give that level), the lines that a position fit could add, and the edits
// that move or suspend the observations of one level. Only '+' and letters
// count as marked position flags here.
#pragma once

#include <vector>

#include "levels/level_label.h"
#include "levels/observed_data.h"

// For every run of lines with one upper label in polyad `polyad` (lines
// sorted upper label first): each line's derived upper energy (position +
// the lower level's observed energy, or that of its one-dimensional partner
// within 0.0002 cm-1 when it has none, or else its calculated energy), and
// on the upper level in the level array the count, mean and spread of the
// derived energies of the marked lines and of all lines. A level keeps its
// earlier means when no line of the kind contributes. Returns 1.
int ComputeLevelStatistics(CObservedData& data, int polyad);

// Copies every line's position flag of polyad `polyad` into its fit flag
// and marks 'n' (counting them) the unmarked lines that agree with their
// upper level's statistics: within `a` of the marked lines' mean, or, for a
// level without marked lines of at least two lines, its calculated energy
// within `b` of the mean of all lines. Only levels used by the fit (fit
// number non-zero) with unmarked lines take part. Returns 1.
int MarkAddableLines(CObservedData& data, int polyad, double a, double b, int& count);

// 1 when a marked line ends on the level (lines sorted upper label first)
// or the level is an observed level of the array (sorted by label) with a
// weight above 0; else 0.
int IsLevelObserved(const CObservedData& data, const LevelLabel& label);

// Edits the marked lines that start or end on the level, and the level
// itself when it is an observed level. Direction above 0 takes their
// observations out of the fit: a line whose position weight is at most 1
// in magnitude gets the flag `flag` (kSuppressedFlag) and its weight times
// 1e8; the level's observed weight likewise. Direction 0 or below puts them
// back: every such line gets the flag `flag`, and the lines that carried
// kSuppressedFlag with a weight of magnitude at least 1, and the level's
// observed weight when at least 1, are multiplied by 1e-8. 1 when a line
// weight changed or the level is an observed level, else 0.
int SetLevelLinesFlag(CObservedData& data, const LevelLabel& label, char flag, int direction);

// Gives the marked lines that start or end on the level, and the level
// itself when it is an observed level, the number `newN` in place of the
// level's. 1 when anything changed, else 0.
int RenumberLevel(CObservedData& data, const LevelLabel& label, int newN);

// Renumbers the levels of block (P, J, C) at once: the marked lines and the
// observed levels of number N take number newN[N] when N is below the size
// of `newN` and newN[N] is above 0. One pass, so that any permutation of
// the numbers moves every observation once. 1 when anything changed.
int RenumberBlockLevels(CObservedData& data, int P, int J, int C, const std::vector<int>& newN);
