// Lines typed with tabs, as a spreadsheet exports its cells, laid on the
// layout of a file of observations: an optional text first (such as a
// running number), then the layout's cells in their order. The kinds of the
// cells tell whether the text is there. Both readers of such lines (observed
// lines, observed levels) place their cells here, and say in the same words
// why cells do not place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "project/observation_fields.h"

// What a cell that is not empty holds, for its place in the layout.
enum class CellKind {
  kFits,      // a value of the cell's kind
  kOwnFault,  // a damaged value of its own (a number cell that holds no number), named where it is read
  kOther,     // a value of another kind: the cells do not lie here
};

// The cells that place a layout.
struct TabLayout {
  const char* const* names;  // the cells' names, in their order
  std::size_t cells;
  // The cells from this one on may all be missing or empty together (a
  // line not yet assigned); `cells` when none may.
  std::size_t optionalFrom;
  // What `text` holds as cell `cell`, after a text before the cells or not.
  CellKind (*kind)(std::size_t cell, const std::string& text, bool afterText);
  // The cells in their order, as the message of fields out of order says it.
  const char* order;
};

enum class TabPlacing {
  kPlaced,       // in one way only (an empty field stands for any cell)
  kNoReading,    // in no way
  kTwoReadings,  // both with and without a text before the cells
  kCut,          // in one way only as far as the line goes: it ends before cell `missing`
  kOwnFault,     // in one way only, with one cell of its own fault (kOwnFault)
};

struct TabPlace {
  TabPlacing placing = TabPlacing::kNoReading;
  std::size_t first = 0;    // the field of the first cell
  std::size_t missing = 0;  // kCut: the first cell the line lacks
};

// Where the cells of `fields` lie: kPlaced, kNoReading or kTwoReadings.
TabPlace PlaceCells(const std::vector<LineField>& fields, const TabLayout& layout);

// The fields of `line` (TabbedFields) placed: as they stand; else, when the
// line begins with a tab, with an empty first field before them (the empty
// first cell of a line without a text before its cells), which `fields`
// then gets; else as they read without the quotes of quoted cells, which
// the caller names. kPlaced, kNoReading or kTwoReadings.
TabPlace PlaceLineCells(const std::string& line, std::vector<LineField>& fields, const TabLayout& layout);

// How `fields`, which place in no way, read with one fault in one way
// only: cut short (kCut: its cells fit as far as it goes, an empty cell at
// its end counting as none) or with one cell of its own fault (kOwnFault);
// else kNoReading.
TabPlace PlaceWithOneFault(const std::vector<LineField>& fields, const TabLayout& layout);

// Why the cells do not place (kNoReading, kTwoReadings, kCut); empty for
// kPlaced and kOwnFault.
std::string TabPlaceText(const TabPlace& place, const TabLayout& layout);

// "the line ends before its components".
std::string LineEndsBeforeText(const char* name);
// "the energy cell is empty".
std::string EmptyCellText(const char* name);
