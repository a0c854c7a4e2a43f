// Observed lines (*.exp) typed with tabs: a tab in place of blanks moves
// every field after it off the column the layout gives it. Such a line is
// read by its fields instead, as long as they can still be told apart, and
// put back in the layout's columns.
#pragma once

#include <cstddef>
#include <string>

#include "levels/observed_data.h"
#include "project/line_scan.h"

// The columns of the observed-line layout, counted from 0: a field runs
// from its column up to the next one's; columns 0 to 6 are free.
inline constexpr std::size_t kObservedPositionColumn = 7;
inline constexpr std::size_t kObservedPositionFlagColumn = 19;
inline constexpr std::size_t kObservedIntensityColumn = 21;
inline constexpr std::size_t kObservedIntensityFlagColumn = 32;
inline constexpr std::size_t kObservedPositionWeightColumn = 35;
inline constexpr std::size_t kObservedIntensityWeightColumn = 44;
// The assignment from kObservedAssignmentColumn (52).

// The most characters a line of observed lines (or of predictions) holds:
// far more than its fields and a note after them take.
inline constexpr std::size_t kLongestObservedLine = 4096;

// An observed line with its fields at the layout's columns.
struct ObservedLineFields {
  std::string columns;
  // Read by its fields: empty fields, which only an empty cell between tabs
  // makes, are blank columns, and are named by their cells.
  bool tabbed = false;
  // Why the assignment of a line read by its fields does not read, when a
  // cell of it is empty or it has none; empty when it is whole.
  std::string assignmentGap;
};

// `line` with its fields at their columns: the line itself when it holds no
// tab, else, when its fields read in the layout's order in one way only (an
// optional text such as a running number, the position and the intensity,
// each with its flag right after its number when it has one, the position
// weight, the intensity weight, then the assignment of eight items, or none
// on a line not yet assigned), those fields at their columns. Blanks and
// tabs separate fields, and an empty cell after a tab is an empty field,
// which holds its place (an empty position: not observed; an empty weight:
// missing); a flag alone is a marked value without its number, a number
// alone an unmarked value (a whole number first on the line is a running
// number). A number cell that holds no number, or a number written with a
// decimal comma, keeps its place, to be named when it is read. False, with
// `reason`, when the fields cannot be told apart (fields missing or out of
// their order, a flag apart from its number), the line ends before its
// last cell, a cell is too long for its columns, or a cell the layout
// reads is quoted.
bool ObservedLineInColumns(const std::string& line, ObservedLineFields& fields, std::string& reason);

// Why the field `what` of the columns [column, end) of `fields` gives no
// number (ReadFieldNumber); on a line read by its fields an empty one is
// said to be an empty cell, or a flag without its number.
std::string ReadObservedNumber(const char* what, const ObservedLineFields& fields, std::size_t column, std::size_t end,
                               double& value, FieldNumber& read);
std::string ReadObservedNumber(const char* what, const ObservedLineFields& fields, std::size_t column, std::size_t end,
                               float& value, FieldNumber& read);
// The assignment of `fields` from `column` on (ReadAssignment), or why it
// does not read.
std::string ReadObservedAssignment(const ObservedLineFields& fields, std::size_t column, LevelLabel& lower,
                                   LevelLabel& upper);
