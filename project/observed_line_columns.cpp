#include "project/observed_line_columns.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/messages.h"
#include "platform/number_fields.h"
#include "project/observation_fields.h"

namespace {

constexpr std::size_t kFreeWidth = 7;
constexpr std::size_t kRunningNumberEnd = 5;  // where a running number ends, as the program's examples write it
constexpr std::size_t kAssignmentItems = 8;
constexpr std::size_t kNumberFields = 4;  // position, intensity, position weight, intensity weight

const char* const kNumberFieldNames[kNumberFields] = {"position", "intensity", "position weight", "intensity weight"};
const char* const kAssignmentItemNames[kAssignmentItems] = {"lower P", "lower J", "lower symmetry", "lower N",
                                                            "upper P", "upper J", "upper symmetry", "upper N"};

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

// A position: a number with its flag, a flag alone, or a number without a
// flag that is not a whole one, which a running number is.
bool IsPositionCell(const std::string& field) { return IsValueWithAnyFlag(field) && !IsInteger(field); }

// Whether the fields from `first` on read as the number fields and the
// assignment, or the number fields alone (a line not yet assigned, whose
// fields after them are empty). An empty field, the mark of an empty cell,
// stands for any field.
bool ReadsAsObservedLine(const std::vector<LineField>& fields, std::size_t first) {
  if (fields.size() < first + kNumberFields) return false;
  const auto empty = [&](std::size_t k) { return fields[k].text.empty(); };
  const auto is = [&](std::size_t k, bool (*test)(const std::string&)) { return empty(k) || test(fields[k].text); };
  if (!is(first, IsPositionCell) || !is(first + 1, IsValueWithAnyFlag) || !is(first + 2, IsNumber) ||
      !is(first + 3, IsNumber))
    return false;
  bool unassigned = true;
  for (std::size_t k = first + kNumberFields; k < fields.size(); ++k) unassigned = unassigned && empty(k);
  if (unassigned) return true;
  if (fields.size() < first + kNumberFields + kAssignmentItems) return false;
  const std::size_t a = first + kNumberFields;
  for (std::size_t item = 0; item < kAssignmentItems; ++item) {
    const bool symmetry = item == 2 || item == 6;
    if (!empty(a + item) && IsInteger(fields[a + item].text) == symmetry) return false;
  }
  return true;
}

constexpr int kNoReading = -1;
constexpr int kTwoReadings = -2;

// Where the position of `fields` is (1 after a text such as a running
// number, 0 without one); kNoReading or kTwoReadings when that cannot be
// told. The position's flag, or its decimal point, is what tells it from a
// running number.
int PositionField(const std::vector<LineField>& fields) {
  const bool withText = ReadsAsObservedLine(fields, 1);
  const bool withoutText = ReadsAsObservedLine(fields, 0);
  if (withText == withoutText) return withText ? kTwoReadings : kNoReading;
  return withText ? 1 : 0;
}

// The name of field `k` of a line whose position is field `first`; empty
// for the text before the position and for what follows the assignment.
std::string FieldName(std::size_t k, std::size_t first) {
  if (k < first) return std::string();
  const std::size_t item = k - first;
  if (item < kNumberFields) return kNumberFieldNames[item];
  if (item < kNumberFields + kAssignmentItems) return kAssignmentItemNames[item - kNumberFields];
  return std::string();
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

// Why `fields`, which read in no way, do not: quoted cells, named by their
// place when the fields read without the quotes; a flag in a cell of its
// own after its number; else the fields out of their order.
std::string FieldsOutOfOrderText(const std::vector<LineField>& fields) {
  std::vector<LineField> unquoted = fields;
  for (LineField& field : unquoted) field.text = WithoutQuotes(field.text);
  if (const int first = PositionField(unquoted); first >= 0)
    if (std::string why = QuotedField(fields, static_cast<std::size_t>(first)); !why.empty()) return why;

  // Each flag alone right after a number that is not a whole one (a
  // position, an intensity), joined to it.
  std::vector<LineField> joined;
  std::size_t flagged = fields.size();  // the field in `joined` of the first flag joined
  std::string number, flag;
  for (const LineField& field : fields) {
    if (IsFlagAlone(field.text) && !joined.empty() && !joined.back().text.empty() && IsNumber(joined.back().text) &&
        !IsInteger(joined.back().text)) {
      if (flagged == fields.size()) {
        flagged = joined.size() - 1;
        number = joined.back().text;
        flag = field.text;
      }
      joined.back().text += field.text;
      continue;
    }
    joined.push_back(field);
  }
  if (flagged < fields.size()) {
    std::string whose = "after the number";
    if (const int first = PositionField(joined); first >= 0 && flagged >= static_cast<std::size_t>(first))
      if (const std::string name = FieldName(flagged, static_cast<std::size_t>(first)); !name.empty())
        whose = "of the " + name;
    return FormatString(
        "the flag '%s' %s '%s' stands in a cell of its own: a flag goes in the cell of its number, right after it "
        "('%s%s')",
        flag.c_str(), whose.c_str(), number.c_str(), number.c_str(), flag.c_str());
  }
  return "a tab moved its fields off their columns, and they do not read as the position (with its flag, if any), "
         "the intensity (with its flag, if any), the two weights and the assignment in that order";
}

// Puts `text` in the columns [begin, end) of `line`, ending at `end`; false
// when it is wider.
bool PutRightAligned(std::string& line, std::size_t begin, std::size_t end, const std::string& text) {
  if (text.size() > end - begin) return false;
  line.replace(end - text.size(), text.size(), text);
  return true;
}

// A number field with its flag: the number right-aligned before
// `flagColumn`, the flag (or a blank) in it.
bool PutNumberWithFlag(std::string& line, std::size_t begin, std::size_t flagColumn, const std::string& field) {
  const std::size_t length = NumberLength(field);
  if (!PutRightAligned(line, begin, flagColumn, field.substr(0, length))) return false;
  line[flagColumn] = length < field.size() ? field[length] : ' ';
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
  const std::vector<LineField> fields = TabbedFields(line);
  const int position = PositionField(fields);
  if (position == kTwoReadings) {
    reason = "a tab moved its fields off their columns, and they read two ways";
    return false;
  }
  if (position == kNoReading) {
    reason = FieldsOutOfOrderText(fields);
    return false;
  }
  const std::size_t first = static_cast<std::size_t>(position);
  reason = QuotedField(fields, first);
  if (!reason.empty()) return false;
  const bool withText = first == 1;
  const auto text = [&](std::size_t k) { return fields[k].text; };
  std::string put(kObservedAssignmentColumn, ' ');
  const std::string number = withText ? text(0) : std::string();
  const char* wide = nullptr;
  if (number.size() > kFreeWidth)
    wide = "text before the position";
  else if (!PutRightAligned(put, 0, number.size() > kRunningNumberEnd ? kFreeWidth : kRunningNumberEnd, number))
    wide = "text before the position";
  else if (!PutNumberWithFlag(put, kObservedPositionColumn, kObservedPositionFlagColumn, text(first)))
    wide = "position";
  else if (!PutNumberWithFlag(put, kObservedIntensityColumn, kObservedIntensityFlagColumn, text(first + 1)))
    wide = "intensity";
  else if (!PutRightAligned(put, kObservedPositionWeightColumn, kObservedIntensityWeightColumn, text(first + 2)))
    wide = "position weight";
  else if (!PutRightAligned(put, kObservedIntensityWeightColumn, kObservedAssignmentColumn, text(first + 3)))
    wide = "intensity weight";
  if (wide != nullptr) {
    reason = FormatString("a tab moved its fields off their columns, and its %s is wider than its columns", wide);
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
  return FormatString("the %s cell is empty", what);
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
