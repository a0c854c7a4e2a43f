#include "project/line_scan.h"

#include <clocale>
#include <cstdlib>

namespace {

locale_t NumberLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

bool ScanDoubleAt(const std::string& line, size_t column, double& value) {
  if (column >= line.size()) return false;
  const char* start = line.c_str() + column;
  char* end = nullptr;
  const double v = strtod_l(start, &end, NumberLocale());
  if (end == start) return false;
  value = v;
  return true;
}

bool ScanFloatAt(const std::string& line, size_t column, float& value) {
  if (column >= line.size()) return false;
  const char* start = line.c_str() + column;
  char* end = nullptr;
  const float v = strtof_l(start, &end, NumberLocale());
  if (end == start) return false;
  value = v;
  return true;
}

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}
