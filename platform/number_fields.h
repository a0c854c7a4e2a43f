// Number fields of the text files that users edit by hand (parameter
// files): a field runs from its first character to the next blank, tab or
// the end of the line, and it must hold one number in the "C" format,
// whatever the process locale. A number followed by anything else in its
// field ("3,28E+00", "3.27OOE+00", "3.28E+") is no number: a slip of the
// keyboard is refused instead of being read as the number it starts with.
// Header-only, so that the console tools share it without linking the
// program's libraries.
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <string>
#include <string_view>

namespace numberfields {

inline locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool EndsField(char c) { return c == '\0' || IsBlank(c) || c == '\r' || c == '\n'; }

inline const char* SkipBlanks(const char* cursor) {
  while (IsBlank(*cursor)) ++cursor;
  return cursor;
}

// The field at the cursor, after its leading blanks (for messages).
inline std::string_view FieldAt(const char* cursor) {
  const char* start = SkipBlanks(cursor);
  const char* end = start;
  while (!EndsField(*end)) ++end;
  return {start, static_cast<size_t>(end - start)};
}

// Skips blanks and reads a field that is one optionally signed decimal
// integer fitting an int. True with the cursor behind the field; false, with
// the cursor unchanged, otherwise.
inline bool ReadInt(const char*& cursor, int& value) {
  const char* start = SkipBlanks(cursor);
  if (EndsField(*start)) return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol_l(start, &end, 10, CLocale());
  if (end == start || !EndsField(*end) || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  cursor = end;
  return true;
}

// Skips blanks and reads a field that is one floating-point number (a value
// beyond the range of a double reads as an infinity, as strtod gives it).
// True with the cursor behind the field; false, cursor unchanged, otherwise.
inline bool ReadReal(const char*& cursor, double& value) {
  const char* start = SkipBlanks(cursor);
  if (EndsField(*start)) return false;
  char* end = nullptr;
  const double v = strtod_l(start, &end, CLocale());
  if (end == start || !EndsField(*end)) return false;
  value = v;
  cursor = end;
  return true;
}

// A line as a message quotes it: at most `limit` characters, followed by
// "..." when it is longer.
inline std::string Excerpt(std::string_view line, size_t limit = 200) {
  if (line.size() <= limit) return std::string(line);
  return std::string(line.substr(0, limit)) + "...";
}

}  // namespace numberfields
