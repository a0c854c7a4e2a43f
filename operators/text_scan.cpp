/*
 * Wraps strtol_l and strtod_l with one shared "C" locale, so numbers in operator-set text read the
 * same whatever the process locale. It also adds whole-string checks and two splitters. The Scan
 * functions move the caller's cursor only on success. The Parse functions build on them and also
 * require the cursor to stop at the terminating NUL.
 */
#include "operators/text_scan.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace textscan {

namespace {

// The locale is created at the first call, as a function-local static, and kept for the life of
// the process; every scan shares it.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

bool ScanInt(const char*& cursor, int& value) {
  char* end = nullptr;
  // strtol_l reports overflow only through ERANGE, so a stale ERANGE left by earlier code would
  // otherwise reject valid input.
  errno = 0;
  const long v = strtol_l(cursor, &end, 10, CLocale());
  // long can be wider than int, so a value such as 3000000000 passes strtol_l and is rejected
  // here. When end equals cursor, no digits were found.
  if (end == cursor || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  cursor = end;
  return true;
}

bool ScanDouble(const char*& cursor, double& value) {
  char* end = nullptr;
  const double v = strtod_l(cursor, &end, CLocale());
  if (end == cursor) return false;
  value = v;
  cursor = end;
  return true;
}

bool ParseWholeInt(const std::string& text, int& value) {
  const char* cursor = text.c_str();
  int v = 0;
  // Leading blanks are accepted by the scan, but anything after the number is not, so "12 " is
  // rejected.
  if (!ScanInt(cursor, v) || *cursor != '\0') return false;
  value = v;
  return true;
}

bool ParseWholeDouble(const std::string& text, double& value) {
  const char* cursor = text.c_str();
  double v = 0.0;
  if (!ScanDouble(cursor, v) || *cursor != '\0') return false;
  value = v;
  return true;
}

// Empty text gives one empty piece, and "a||b" gives "a", "", "b".
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// For example, "a\r\nb" gives "a" and "b"; empty text gives no lines; "\n" alone gives one empty
// line.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text.substr(start, stop - start));
    start = next;
  }
  return lines;
}

}  // namespace textscan
