/*
 * Finds where a tab-separated line's cells start: right at its first field, or after one leading
 * text field. FitFrom checks each cell of the layout against a starting field. PlaceCells accepts
 * a start only when it fits completely, and only when exactly one start does. PlaceLineCells
 * retries with an added leading empty field, then with quotes removed. PlaceWithOneFault accepts
 * one defect, and TabPlaceText words the result.
 */
#include "project/tab_layout.h"

#include <algorithm>

#include "platform/messages.h"

namespace {

// How the fields from `first` on lie on the layout.
struct CellsFit {
  bool lie = true;         // no cell holds a value of another kind
  std::size_t faults = 0;  // cells of their own fault
  std::size_t missing;     // the first cell the line lacks; the layout's cell count when it lacks none
};

// Example with cells 5 and optionalFrom 3, starting at `first`. Three filled fields give needed 3
// and present 3, so missing stays 5. Two fields, or three ending in an empty one, give missing 2.
CellsFit FitFrom(const std::vector<LineField>& fields, std::size_t first, const TabLayout& layout) {
  CellsFit fit;
  fit.missing = layout.cells;
  const auto empty = [&fields](std::size_t k) { return fields[k].text.empty(); };
  bool optionalCells = false;
  // If any field at or after the optional cells has text, every cell becomes required.
  for (std::size_t k = first + layout.optionalFrom; k < fields.size(); ++k) optionalCells = optionalCells || !empty(k);
  const std::size_t needed = optionalCells ? layout.cells : layout.optionalFrom;
  std::size_t present = fields.size() > first ? fields.size() - first : 0;
  if (present < needed) {
    // A line cut short ends before the empty cells at its end.
    while (present > 0 && empty(first + present - 1)) --present;
    fit.missing = present;
  }
  // Cells beyond the fields present are never checked, so a short line can still have lie true.
  for (std::size_t cell = 0; cell < std::min(needed, present); ++cell) {
    const std::string& text = fields[first + cell].text;
    if (text.empty()) continue;
    switch (layout.kind(cell, text, first > 0)) {
      case CellKind::kFits:
        break;
      case CellKind::kOwnFault:
        ++fit.faults;
        break;
      case CellKind::kOther:
        // The first cell of another kind ends the scan, and the faults counted so far no longer
        // matter.
        fit.lie = false;
        return fit;
    }
  }
  return fit;
}

bool Whole(const CellsFit& fit, const TabLayout& layout) {
  return fit.lie && fit.faults == 0 && fit.missing == layout.cells;
}

bool OneFault(const CellsFit& fit, const TabLayout& layout) {
  if (!fit.lie) return false;
  // A complete line may have exactly one faulty cell; a short line may have none.
  return fit.missing == layout.cells ? fit.faults == 1 : fit.faults == 0;
}

}  // namespace

TabPlace PlaceCells(const std::vector<LineField>& fields, const TabLayout& layout) {
  const bool withText = Whole(FitFrom(fields, 1, layout), layout);
  const bool withoutText = Whole(FitFrom(fields, 0, layout), layout);
  TabPlace place;
  // Both starts fitting is ambiguous, and neither fitting fails; only one fitting start places the
  // cells.
  if (withText == withoutText) {
    place.placing = withText ? TabPlacing::kTwoReadings : TabPlacing::kNoReading;
    return place;
  }
  place.placing = TabPlacing::kPlaced;
  place.first = withText ? 1 : 0;
  return place;
}

TabPlace PlaceLineCells(const std::string& line, std::vector<LineField>& fields, const TabLayout& layout) {
  TabPlace place = PlaceCells(fields, layout);
  if (place.placing != TabPlacing::kNoReading) return place;
  // The first non-space character is a tab, so an empty first cell was probably dropped. `fields`
  // gets the extra field only when this reading places.
  if (line.find_first_not_of(' ') == line.find('\t')) {
    std::vector<LineField> withFirst = fields;
    withFirst.insert(withFirst.begin(), LineField{0, std::string()});
    if (const TabPlace first = PlaceCells(withFirst, layout); first.placing == TabPlacing::kPlaced) {
      fields = std::move(withFirst);
      return first;
    }
  }
  std::vector<LineField> unquoted = fields;
  for (LineField& field : unquoted) field.text = WithoutQuotes(field.text);
  // The unquoted texts are used only to test the placing; `fields` keeps the quotes.
  if (const TabPlace quoted = PlaceCells(unquoted, layout); quoted.placing == TabPlacing::kPlaced) return quoted;
  return place;
}

TabPlace PlaceWithOneFault(const std::vector<LineField>& fields, const TabLayout& layout) {
  TabPlace place;
  int ways = 0;
  for (std::size_t first = 0; first <= 1; ++first) {
    const CellsFit fit = FitFrom(fields, first, layout);
    if (!OneFault(fit, layout)) continue;
    ++ways;
    place.first = first;
    place.missing = fit.missing;
    place.placing = fit.missing < layout.cells ? TabPlacing::kCut : TabPlacing::kOwnFault;
  }
  // If both starts, or neither, allow one fault, the result goes back to the default kNoReading.
  if (ways != 1) place = TabPlace();
  return place;
}

std::string TabPlaceText(const TabPlace& place, const TabLayout& layout) {
  switch (place.placing) {
    case TabPlacing::kNoReading:
      return FormatString("a tab moved its fields off their columns, and they do not read as %s in that order",
                          layout.order);
    case TabPlacing::kTwoReadings:
      return "a tab moved its fields off their columns, and they read two ways";
    case TabPlacing::kCut:
      // A kCut place always has missing below `cells`, so the name lookup stays in range.
      return LineEndsBeforeText(layout.names[place.missing]);
    case TabPlacing::kPlaced:
    case TabPlacing::kOwnFault:
      break;
  }
  return std::string();
}

std::string LineEndsBeforeText(const char* name) { return FormatString("the line ends before its %s", name); }

std::string EmptyCellText(const char* name) { return FormatString("the %s cell is empty", name); }
