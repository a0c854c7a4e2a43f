#include "project/observed_line_columns.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/messages.h"
#include "platform/number_fields.h"

namespace {

constexpr std::size_t kFreeWidth = 7;
constexpr std::size_t kRunningNumberEnd = 5;  // where a running number ends, as the program's examples write it
constexpr std::size_t kAssignmentItems = 8;
constexpr std::size_t kNumberFields = 4;  // position, intensity, position weight, intensity weight

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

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
// assignment, or the number fields alone (a line not yet assigned).
bool ReadsAsObservedLine(const std::vector<std::string>& fields, std::size_t first) {
  const bool unassigned = fields.size() == first + kNumberFields;
  if (!unassigned && fields.size() < first + kNumberFields + kAssignmentItems) return false;
  // The position's flag tells it from a running number; the intensity's
  // may be left out (a line of positions only).
  if (!IsNumberWithFlag(fields[first]) || !IsNumberWithAnyFlag(fields[first + 1]) || !IsNumber(fields[first + 2]) ||
      !IsNumber(fields[first + 3]))
    return false;
  if (unassigned) return true;
  const std::size_t a = first + kNumberFields;
  for (std::size_t item = 0; item < kAssignmentItems; ++item) {
    const bool symmetry = item == 2 || item == 6;
    if (IsInteger(fields[a + item]) == symmetry) return false;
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

bool ObservedLineInColumns(const std::string& line, std::string& columns, std::string& reason) {
  if (line.find('\t') == std::string::npos) {
    columns = line;
    return true;
  }
  const std::vector<std::string> fields = Fields(line);
  const bool withText = ReadsAsObservedLine(fields, 1);
  const bool withoutText = ReadsAsObservedLine(fields, 0);
  if (withText == withoutText) {
    reason = withText ? "a tab moved its fields off their columns, and they read two ways"
                      : "a tab moved its fields off their columns, and they do not read as the position with its flag, "
                        "the intensity (with its flag, if any), the two weights and the assignment in that order";
    return false;
  }
  const std::size_t first = withText ? 1 : 0;
  std::string put(kObservedAssignmentColumn, ' ');
  const std::string text = withText ? fields[0] : std::string();
  const char* wide = nullptr;
  if (text.size() > kFreeWidth)
    wide = "text before the position";
  else if (!PutRightAligned(put, 0, text.size() > kRunningNumberEnd ? kFreeWidth : kRunningNumberEnd, text))
    wide = "text before the position";
  else if (!PutNumberWithFlag(put, kObservedPositionColumn, kObservedPositionFlagColumn, fields[first]))
    wide = "position";
  else if (!PutNumberWithFlag(put, kObservedIntensityColumn, kObservedIntensityFlagColumn, fields[first + 1]))
    wide = "intensity";
  else if (!PutRightAligned(put, kObservedPositionWeightColumn, kObservedIntensityWeightColumn, fields[first + 2]))
    wide = "position weight";
  else if (!PutRightAligned(put, kObservedIntensityWeightColumn, kObservedAssignmentColumn, fields[first + 3]))
    wide = "intensity weight";
  if (wide != nullptr) {
    reason = FormatString("a tab moved its fields off their columns, and its %s is wider than its columns", wide);
    return false;
  }
  for (std::size_t i = first + kNumberFields; i < fields.size(); ++i) put += " " + fields[i];
  columns = put;
  return true;
}
