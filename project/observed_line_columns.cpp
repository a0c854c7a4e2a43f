#include "project/observed_line_columns.h"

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

const char* const kAssignmentItemNames[kAssignmentItems] = {"lower P", "lower J", "lower symmetry", "lower N",
                                                            "upper P", "upper J", "upper symmetry", "upper N"};

// How much of `field` is one number in the "C" format from its start.
std::size_t NumberLength(const std::string& field) {
  char* end = nullptr;
  strtod_l(field.c_str(), &end, numberfields::CLocale());
  return static_cast<std::size_t>(end - field.c_str());
}

bool IsNumber(const std::string& field) { return NumberLength(field) == field.size(); }

// A number followed by its flag character.
bool IsNumberWithFlag(const std::string& field) {
  const std::size_t length = NumberLength(field);
  return length > 0 && length + 1 == field.size();
}

// A number, followed by its flag character when it has one.
bool IsNumberWithAnyFlag(const std::string& field) {
  const std::size_t length = NumberLength(field);
  return length > 0 && length + 1 >= field.size();
}

bool IsInteger(const std::string& field) {
  const char* cursor = field.c_str();
  int value = 0;
  return numberfields::ReadInt(cursor, value) && *cursor == '\0';
}

// Whether the fields from `first` on read as the number fields and the
// assignment, or the number fields alone (a line not yet assigned, whose
// fields after them are empty). An empty field, the mark of an empty cell,
// stands for any field.
bool ReadsAsObservedLine(const std::vector<LineField>& fields, std::size_t first) {
  if (fields.size() < first + kNumberFields) return false;
  const auto empty = [&](std::size_t k) { return fields[k].text.empty(); };
  const auto is = [&](std::size_t k, bool (*test)(const std::string&)) { return empty(k) || test(fields[k].text); };
  // The position's flag tells it from a running number; the intensity's
  // may be left out (a line of positions only).
  if (!is(first, IsNumberWithFlag) || !is(first + 1, IsNumberWithAnyFlag) || !is(first + 2, IsNumber) ||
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
  const bool withText = ReadsAsObservedLine(fields, 1);
  const bool withoutText = ReadsAsObservedLine(fields, 0);
  if (withText == withoutText) {
    reason = withText ? "a tab moved its fields off their columns, and they read two ways"
                      : "a tab moved its fields off their columns, and they do not read as the position with its flag, "
                        "the intensity (with its flag, if any), the two weights and the assignment in that order";
    return false;
  }
  const std::size_t first = withText ? 1 : 0;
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
  if (!why.empty() && fields.tabbed && FieldText(fields.columns, column, end).empty())
    why = FormatString("the %s cell is empty", what);
  return why;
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
