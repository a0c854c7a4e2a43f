#include "project/observed_line_columns.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/messages.h"
#include "platform/number_fields.h"
#include "project/observation_fields.h"
#include "project/tab_layout.h"

namespace {

constexpr std::size_t kFreeWidth = 7;
constexpr std::size_t kRunningNumberEnd = 5;  // where a running number ends, as the program's examples write it
constexpr std::size_t kAssignmentItems = 8;
constexpr std::size_t kNumberFields = 4;  // position, intensity, position weight, intensity weight

// The cells of the layout: the number fields, then the items of the
// assignment.
const char* const kCellNames[kNumberFields + kAssignmentItems] = {
    "position",       "intensity", "position weight", "intensity weight", "lower P",        "lower J",
    "lower symmetry", "lower N",   "upper P",         "upper J",          "upper symmetry", "upper N"};
const char* const* const kAssignmentItemNames = kCellNames + kNumberFields;

// How much of `field` is one number in the "C" format from its start. A
// decimal comma counts as the point here, so that a number written with one
// keeps its place and is named when its field is read.
std::size_t NumberLength(const std::string& field) {
  std::string text = field;
  std::replace(text.begin(), text.end(), ',', '.');
  char* end = nullptr;
  strtod_l(text.c_str(), &end, numberfields::CLocale());
  return static_cast<std::size_t>(end - text.c_str());
}

bool IsNumber(const std::string& field) { return NumberLength(field) == field.size(); }

// A flag character without a number.
bool IsFlagAlone(const std::string& field) { return field.size() == 1 && NumberLength(field) == 0; }

// A number, followed by its flag character when it has one, or a flag
// alone (a marked value whose number is missing).
bool IsValueWithAnyFlag(const std::string& field) {
  const std::size_t length = NumberLength(field);
  return (length > 0 && length + 1 >= field.size()) || IsFlagAlone(field);
}

bool IsInteger(const std::string& field) {
  const char* cursor = field.c_str();
  int value = 0;
  return numberfields::ReadInt(cursor, value) && *cursor == '\0';
}

// What a cell of the observed-line layout holds: the position and the
// intensity a number with its flag, a flag alone or a number alone; the
// weights a number; the assignment whole numbers but its symmetries, which
// are none. A number cell that holds no number is named where it is read.
// A whole number without a flag as the first field is a running number,
// not a position.
CellKind ObservedCellKind(std::size_t cell, const std::string& text, bool afterText) {
  if (cell < 2) {
    if (!IsValueWithAnyFlag(text)) return CellKind::kOwnFault;
    return cell == 0 && !afterText && IsInteger(text) ? CellKind::kOther : CellKind::kFits;
  }
  if (cell < kNumberFields) return IsNumber(text) ? CellKind::kFits : CellKind::kOwnFault;
  const std::size_t item = cell - kNumberFields;
  const bool symmetry = item == 2 || item == 6;
  return IsInteger(text) != symmetry ? CellKind::kFits : CellKind::kOther;
}

// The observed-line layout: the position and the intensity, the two weights,
// then the assignment of eight items, or none on a line not yet assigned.
const TabLayout kObservedLayout = {
    kCellNames, kNumberFields + kAssignmentItems, kNumberFields, ObservedCellKind,
    "the position (with its flag, if any), the intensity (with its flag, if any), the two weights and the "
    "assignment"};

// The name of field `k` of a line whose position is field `first`; empty
// for the text before the position and for what follows the assignment.
std::string FieldName(std::size_t k, std::size_t first) {
  if (k < first || k - first >= kObservedLayout.cells) return std::string();
  return kCellNames[k - first];
}

// Why the first quoted cell of the fields the layout reads does not read;
// empty when none is quoted.
std::string QuotedField(const std::vector<LineField>& fields, std::size_t first) {
  for (std::size_t k = first; k < fields.size(); ++k) {
    const std::string name = FieldName(k, first);
    if (name.empty()) break;
    if (IsQuotedCell(fields[k].text)) return QuotedCellText(name + " cell", fields[k].text);
  }
  return std::string();
}

// Why the fields of `line`, which place in no way, do not when a flag
// stands apart from its number: in a cell of its own after it, or after a
// blank in its cell. Each flag alone right after a number that is not a
// whole one (a position, an intensity) is joined to it, and the first is
// named by the cell its number takes when the joined fields place. Empty
// when no flag stands apart.
std::string FlagApartText(const std::string& line, const std::vector<LineField>& fields) {
  std::vector<LineField> joined;
  std::size_t flagged = fields.size();  // the field in `joined` of the first flag joined
  std::string number, flag;
  bool blank = false;  // a blank, not a tab, between the first flag and its number
  for (const LineField& field : fields) {
    if (IsFlagAlone(field.text) && !joined.empty() && !joined.back().text.empty() && IsNumber(joined.back().text) &&
        !IsInteger(joined.back().text)) {
      if (flagged == fields.size()) {
        flagged = joined.size() - 1;
        number = joined.back().text;
        flag = field.text;
        const std::size_t numberEnd = joined.back().column + number.size();
        blank = line.find('\t', numberEnd) > field.column;
      }
      joined.back().text += field.text;
      continue;
    }
    joined.push_back(field);
  }
  if (flagged == fields.size()) return std::string();
  std::string name;
  if (const TabPlace place = PlaceCells(joined, kObservedLayout);
      place.placing == TabPlacing::kPlaced && flagged >= place.first)
    name = FieldName(flagged, place.first);
  if (blank)
    return FormatString(
        "a blank stands between the %s '%s' and its flag '%s': a flag goes right after its number ('%s%s')",
        name.empty() ? "number" : name.c_str(), number.c_str(), flag.c_str(), number.c_str(), flag.c_str());
  const std::string whose = name.empty() ? "after the number" : "of the " + name;
  return FormatString(
      "the flag '%s' %s '%s' stands in a cell of its own: a flag goes in the cell of its number, right after it "
      "('%s%s')",
      flag.c_str(), whose.c_str(), number.c_str(), number.c_str(), flag.c_str());
}

// Puts `text` in the columns [begin, end) of `line`, ending at `end`; false
// when it is wider.
bool PutRightAligned(std::string& line, std::size_t begin, std::size_t end, const std::string& text) {
  if (text.size() > end - begin) return false;
  line.replace(end - text.size(), text.size(), text);
  return true;
}

// The number and the flag of a position or an intensity cell: a number
// and the character after it, a flag alone, or a number alone. A cell that
// holds no number keeps its last character as its flag unless it is a digit
// or a point, so that its number is named as in columns.
std::pair<std::string, char> NumberAndFlag(const std::string& cell) {
  if (IsValueWithAnyFlag(cell)) {
    const std::size_t length = NumberLength(cell);
    return {cell.substr(0, length), length < cell.size() ? cell[length] : ' '};
  }
  const char last = cell.empty() ? '0' : cell.back();
  if (cell.size() > 1 && !std::isdigit(static_cast<unsigned char>(last)) && last != '.' && last != ',')
    return {cell.substr(0, cell.size() - 1), last};
  return {cell, ' '};
}

// A number cell with its flag: the number right-aligned before
// `flagColumn`, the flag (or a blank) in it.
bool PutNumberWithFlag(std::string& line, std::size_t begin, std::size_t flagColumn, const std::string& cell) {
  const auto [number, flag] = NumberAndFlag(cell);
  if (!PutRightAligned(line, begin, flagColumn, number)) return false;
  line[flagColumn] = flag;
  return true;
}

}  // namespace

bool ObservedLineInColumns(const std::string& line, ObservedLineFields& read, std::string& reason) {
  read = ObservedLineFields();
  if (line.find('\t') == std::string::npos) {
    read.columns = line;
    return true;
  }
  read.tabbed = true;
  std::vector<LineField> fields = TabbedFields(line);
  TabPlace place = PlaceLineCells(line, fields, kObservedLayout);
  if (place.placing == TabPlacing::kNoReading) {
    reason = FlagApartText(line, fields);
    if (!reason.empty()) return false;
    place = PlaceWithOneFault(fields, kObservedLayout);
  }
  reason = TabPlaceText(place, kObservedLayout);
  if (!reason.empty()) return false;
  const std::size_t first = place.first;
  reason = QuotedField(fields, first);
  if (!reason.empty()) return false;
  const auto text = [&](std::size_t k) { return fields[k].text; };
  std::string put(kObservedAssignmentColumn, ' ');
  const std::string number = first == 1 ? text(0) : std::string();
  if (!PutRightAligned(put, 0, number.size() > kRunningNumberEnd ? kFreeWidth : kRunningNumberEnd, number)) {
    reason = FormatString("the cell before the position '%s' is too long (at most %zu characters)", number.c_str(),
                          kFreeWidth);
    return false;
  }
  // The columns of the number cells: from the first, up to the flag's or the next cell's.
  static constexpr std::size_t kColumns[kNumberFields + 1] = {
      kObservedPositionColumn, kObservedIntensityColumn, kObservedPositionWeightColumn, kObservedIntensityWeightColumn,
      kObservedAssignmentColumn};
  static constexpr std::size_t kFlagColumns[2] = {kObservedPositionFlagColumn, kObservedIntensityFlagColumn};
  for (std::size_t k = 0; k < kNumberFields; ++k) {
    const bool flagged = k < 2;
    const std::size_t end = flagged ? kFlagColumns[k] : kColumns[k + 1];
    if (flagged ? PutNumberWithFlag(put, kColumns[k], end, text(first + k))
                : PutRightAligned(put, kColumns[k], end, text(first + k)))
      continue;
    reason = FormatString("the %s cell '%s' is too long (at most %zu characters%s)", kCellNames[k],
                          text(first + k).c_str(), end - kColumns[k], flagged ? " and its flag" : "");
    return false;
  }
  const std::size_t a = first + kNumberFields;
  bool unassigned = true;
  for (std::size_t k = a; k < fields.size(); ++k) unassigned = unassigned && text(k).empty();
  if (unassigned) {
    read.assignmentGap = "the line has no assignment after its intensity weight";
  } else {
    for (std::size_t item = 0; item < kAssignmentItems && read.assignmentGap.empty(); ++item)
      if (text(a + item).empty())
        read.assignmentGap = FormatString("the %s cell of its assignment is empty", kAssignmentItemNames[item]);
    for (std::size_t k = a; k < fields.size(); ++k) put += " " + text(k);
  }
  read.columns = put;
  return true;
}

namespace {

template <typename Number>
std::string ReadNumber(const char* what, const ObservedLineFields& fields, std::size_t column, std::size_t end,
                       Number& value, FieldNumber& read) {
  std::string why = ReadFieldNumber(what, fields.columns, column, end, value, read);
  if (why.empty() || !fields.tabbed || !FieldText(fields.columns, column, end).empty()) return why;
  // A cell of a position or an intensity may hold its flag alone.
  const bool flagged = end == kObservedPositionFlagColumn || end == kObservedIntensityFlagColumn;
  const char flag = flagged && end < fields.columns.size() ? fields.columns[end] : ' ';
  if (flag != ' ') return FormatString("the %s cell '%c' holds a flag without its number", what, flag);
  return EmptyCellText(what);
}

}  // namespace

std::string ReadObservedNumber(const char* what, const ObservedLineFields& fields, std::size_t column, std::size_t end,
                               double& value, FieldNumber& read) {
  return ReadNumber(what, fields, column, end, value, read);
}

std::string ReadObservedNumber(const char* what, const ObservedLineFields& fields, std::size_t column, std::size_t end,
                               float& value, FieldNumber& read) {
  return ReadNumber(what, fields, column, end, value, read);
}

std::string ReadObservedAssignment(const ObservedLineFields& fields, std::size_t column, LevelLabel& lower,
                                   LevelLabel& upper) {
  if (!fields.assignmentGap.empty()) return fields.assignmentGap;
  return ReadAssignment(fields.columns, column, lower, upper);
}
