/*
 * Reads the fields of observation lines and words why a field does not read. TabbedFields splits a
 * tabbed line into fields with their starting columns. ReadFieldNumber reads one column range as a
 * single number and names the reason when it fails. ReadAssignment reads the eight items of an
 * assignment, looking its symmetry labels up in g_pCurrentGroup, so they read only once that group
 * is loaded.
 */
#include "project/observation_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "arith/group_table.h"
#include "platform/messages.h"
#include "platform/number_fields.h"

namespace {

// Whether `text` reads whole as a number once its commas are points.
bool ReadsWithDecimalPoint(std::string text) {
  // Without a comma the hint is never given. "1168,63811" becomes "1168.63811", which strtod_l
  // reads to its end in the "C" locale, so the result is true. "1,2,3" becomes "1.2.3", which
  // stops at the second point, so the result is false.
  if (text.find(',') == std::string::npos) return false;
  std::replace(text.begin(), text.end(), ',', '.');
  char* end = nullptr;
  strtod_l(text.c_str(), &end, numberfields::CLocale());
  return end != text.c_str() && *end == '\0';
}

template <typename Number>
std::string ReadNumber(const char* what, const std::string& line, std::size_t column, std::size_t end, Number& value,
                       FieldNumber& read, bool finite) {
  // The scanner is chosen by the type at compile time, so a float field is read in single
  // precision.
  if constexpr (std::is_same_v<Number, double>)
    read = ScanDoubleField(line, column, end, value);
  else
    read = ScanFloatField(line, column, end, value);
  // Success is a whole-field number that is finite, or any whole-field number when the caller
  // accepts non-finite values. The steps below only word the failure.
  if (read == FieldNumber::kNumber && (!finite || std::isfinite(value))) return std::string();
  const std::string text = FieldText(line, column, end);
  if (text.empty()) return FormatString("the %s (columns %zu to %zu) is missing", what, column, end - 1);
  if (read != FieldNumber::kNumber) return NotANumberText(what, text);
  // A field the scan made infinite but that double precision reads as finite overflowed the type.
  // For example, "1e39" read as a float gives "too large (at most 3.4e+38)". Otherwise the text
  // itself is infinite or not a number.
  if (std::isfinite(strtod_l(text.c_str(), nullptr, numberfields::CLocale())))
    return FormatString("the %s '%s' is too large (at most %.3g)", what, text.c_str(),
                        static_cast<double>(std::numeric_limits<Number>::max()));
  return FormatString("the %s '%s' is not a finite number", what, text.c_str());
}

constexpr std::size_t kMaxSymmetryToken = 7;

// "%d" at the cursor, as a whole field: blanks, a signed decimal integer
// that fits an int32, then a blank or the end.
bool ScanInt(const char*& cursor, int& value) { return numberfields::ReadInt(cursor, value); }

// "%s" at the cursor: blanks, then a run of other characters.
bool ScanToken(const char*& cursor, std::string& token) {
  cursor = numberfields::SkipBlanks(cursor);
  const char* start = cursor;
  while (!numberfields::EndsField(*cursor)) ++cursor;
  // An empty run fails without touching `token`, for example when the cursor is at the end of the
  // line.
  if (cursor == start) return false;
  token.assign(start, cursor);
  return true;
}

}  // namespace

// Each pass takes one tab-separated cell and splits it at spaces only. For "a", two tabs, "b", the
// fields are "a" at column 0, an empty field at column 2 and "b" at column 3. A trailing tab adds
// an empty field at the line's end.
std::vector<LineField> TabbedFields(const std::string& line) {
  std::vector<LineField> fields;
  for (std::size_t cell = 0;;) {
    const std::size_t tab = line.find('\t', cell);
    const std::size_t cellEnd = tab == std::string::npos ? line.size() : tab;
    bool any = false;
    for (std::size_t i = cell; i < cellEnd;) {
      while (i < cellEnd && line[i] == ' ') ++i;
      const std::size_t start = i;
      while (i < cellEnd && line[i] != ' ') ++i;
      if (i > start) {
        fields.push_back({start, line.substr(start, i - start)});
        any = true;
      }
    }
    // A blank first cell adds nothing, because `cell` is 0 only before the first tab.
    if (!any && cell > 0) fields.push_back({cell, std::string()});
    if (tab == std::string::npos) break;
    cell = tab + 1;
  }
  return fields;
}

// A quote at either end is enough, so a half-quoted cell such as "A2 (with only the opening quote)
// is also refused.
bool IsQuotedCell(const std::string& cell) { return !cell.empty() && (cell.front() == '"' || cell.back() == '"'); }

std::string WithoutQuotes(const std::string& cell) {
  std::size_t begin = 0, end = cell.size();
  // Each end loses at most one quote. A cell that is a single quote becomes empty, because the
  // second test needs end > begin.
  if (end > begin && cell[begin] == '"') ++begin;
  if (end > begin && cell[end - 1] == '"') --end;
  return cell.substr(begin, end - begin);
}

std::string QuotedCellText(const std::string& what, const std::string& cell) {
  return FormatString("the %s '%s' is quoted: save the file without quotes (quoted cells are not read)", what.c_str(),
                      cell.c_str());
}

std::string FieldText(const std::string& line, std::size_t column, std::size_t end) {
  // A field that starts past the line's end, or holds only blanks and tabs, gives an empty text,
  // which ReadNumber reports as missing.
  if (column >= line.size()) return std::string();
  const std::string field = line.substr(column, std::min(end, line.size()) - column);
  const std::size_t first = field.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

std::string NotANumberText(const char* what, const std::string& text) {
  std::string why = FormatString("the %s '%s' is not a number", what, text.c_str());
  if (ReadsWithDecimalPoint(text)) why += " (numbers are written with a decimal point, not a comma)";
  return why;
}

std::string ReadFieldNumber(const char* what, const std::string& line, std::size_t column, std::size_t end,
                            double& value, FieldNumber& read, bool finite) {
  return ReadNumber(what, line, column, end, value, read, finite);
}

std::string ReadFieldNumber(const char* what, const std::string& line, std::size_t column, std::size_t end,
                            float& value, FieldNumber& read, bool finite) {
  return ReadNumber(what, line, column, end, value, read, finite);
}

std::string UnknownSymmetryText(const std::string& token) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  std::string text = "a symmetry label the point group does not have: '" + token + "'";
  // Without a loaded group, the message cannot list any names. The loop stops at NumberRepr or at
  // the size of r, whichever is smaller, and strnlen keeps the group name within its array.
  if (group == nullptr || group->Loaded <= 0) return text + " (no point group is loaded)";
  std::string names;
  for (int G = 1; G <= group->NumberRepr && static_cast<std::size_t>(G) <= group->r.size(); ++G)
    names += (G > 1 ? ", " : "") + TrimmedSymmetryName(G);
  return text + " (" + std::string(group->Name, strnlen(group->Name, sizeof group->Name)) + " has " + names + ")";
}

std::string MissingLevelText(const LevelLabel& label, const char* which, int blockLevels) {
  const std::string its = which != nullptr ? FormatString(" (its %s level)", which) : std::string();
  // The checks run in order: a negative J, then a block with no levels, then N outside 1 to
  // blockLevels. With blockLevels 2, N 5 gives "the levels of that block are N 1 to 2"; N 0 is
  // reported in the same way.
  if (label.J() < 0)
    return which != nullptr ? FormatString("its %s level has J %d, and J counts from 0", which, label.J())
                            : FormatString("it has J %d, and J counts from 0", label.J());
  const std::string symmetry = TrimmedSymmetryName(static_cast<int>(label.C()));
  if (blockLevels <= 0)
    return FormatString("polyad %d has no levels J %d %s", label.P(), label.J(), symmetry.c_str()) + its;
  const int N = static_cast<int>(label.N());
  if (N >= 1 && N <= blockLevels) return std::string();
  return FormatString("polyad %d has no level J %d %s N %d", label.P(), label.J(), symmetry.c_str(), N) + its +
         FormatString(": the levels of that block are N 1 to %d", blockLevels);
}

void NoteMissingLevels(PassedOverLines& file, int missing, int observations) {
  // The note needs more than half of the observations missing: 6 of 10 gives 12 > 10 and sets it,
  // while 5 of 10 does not. It replaces any earlier note.
  if (missing <= 0 || 2 * missing <= observations) return;
  file.note = FormatString(
      "%d of its %d observed %ss name levels the calculation does not have: the file may belong to another project "
      "(another molecule, point group or numbering of levels).",
      missing, observations, file.levels ? "level" : "line");
}

int SymmetryOfToken(const std::string& token) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || group->Loaded <= 0) return 0;
  // The compared width is clamped at 0 and at the token's length, so the token need only be a
  // prefix. With irreps A1 and A2, "A" matches A1, the first in table order.
  const std::size_t width = std::min(token.size(), static_cast<std::size_t>(std::max(group->LengthReprName, 0)));
  for (int G = 1; G <= group->NumberRepr && static_cast<std::size_t>(G) <= group->r.size(); ++G)
    if (std::strncmp(token.c_str(), group->Irrep(G).Name, width) == 0) return G;
  return 0;
}

std::string ReadAssignment(const std::string& line, std::size_t column, LevelLabel& lower, LevelLabel& upper) {
  const std::string where = FormatString("(from column %zu)", column);
  // line.size() - 1 is the last column the line has. An empty line gets its own wording because it
  // has no columns.
  if (column >= line.size())
    return line.empty() ? "the line ends before its assignment " + where
                        : FormatString("the line ends at column %zu, before its assignment ", line.size() - 1) + where;
  const char* cursor = line.c_str() + column;
  int values[2][4] = {};
  const char* names[2] = {"lower", "upper"};
  for (int i = 0; i < 2; ++i) {
    int* level = values[i];
    std::string token;
    if (!ScanInt(cursor, level[0]) || !ScanInt(cursor, level[1]) || !ScanToken(cursor, token) ||
        !ScanInt(cursor, level[3]))
      return FormatString("the assignment %s does not read as lower P J symmetry N, then upper P J symmetry N",
                          where.c_str());
    // The quote test comes before the length and group tests, so a quoted "A2" is named as quoted
    // rather than as an unknown label.
    if (IsQuotedCell(token)) return QuotedCellText(std::string(names[i]) + " symmetry", token);
    if (token.size() > kMaxSymmetryToken)
      return FormatString("the symmetry label '%s' is longer than %zu characters", token.c_str(), kMaxSymmetryToken);
    level[2] = SymmetryOfToken(token);
    if (level[2] == 0) return UnknownSymmetryText(token);
    if (!LevelLabelFits(level[0], level[1], level[2], level[3]))
      return FormatString("its %s level P %d J %d N %d does not fit a level label (P 0 to %d, J 0 to %d, N 0 to %d)",
                          names[i], level[0], level[1], level[3], kMaxLabelPolyad, kMaxLabelJ, kMaxLabelNumber);
  }
  // The labels are set only after both levels read, so on any failure `lower` and `upper` keep
  // their earlier values.
  lower.Set(values[0][0], values[0][1], values[0][2], values[0][3]);
  upper.Set(values[1][0], values[1][1], values[1][2], values[1][3]);
  return std::string();
}
