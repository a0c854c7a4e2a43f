// Observed lines (*.exp) typed with tabs: a tab in place of blanks moves
// every field after it off the column the layout gives it. Such a line is
// read by its fields instead, as long as they can still be told apart, and
// put back in the layout's columns.
#pragma once

#include <cstddef>
#include <string>

#include "levels/observed_data.h"

// The columns of the observed-line layout, counted from 0: a field runs
// from its column up to the next one's; columns 0 to 6 are free.
inline constexpr std::size_t kObservedPositionColumn = 7;
inline constexpr std::size_t kObservedPositionFlagColumn = 19;
inline constexpr std::size_t kObservedIntensityColumn = 21;
inline constexpr std::size_t kObservedIntensityFlagColumn = 32;
inline constexpr std::size_t kObservedPositionWeightColumn = 35;
inline constexpr std::size_t kObservedIntensityWeightColumn = 44;
// The assignment from kObservedAssignmentColumn (52).

// `line` with its fields at their columns: the line itself when it holds no
// tab, else, when its fields separated by blanks and tabs read in the
// layout's order in one way only (an optional text such as a running
// number, the position with its flag right after it, the intensity with
// its flag, which is left out when it is blank, the position weight, the
// intensity weight, then the assignment of eight items, or none on a line
// not yet assigned), those fields at their columns. False, with `reason`, when a tab moved the fields and they
// cannot be told apart (a missing field, a field wider than its columns).
bool ObservedLineInColumns(const std::string& line, std::string& columns, std::string& reason);
