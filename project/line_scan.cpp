/*
 * Reads numbers from column positions in text lines in the C locale, so the process locale cannot
 * change the decimal point. The At scanners read from a column for as far as the number runs. The
 * Field scanners stop at the field's end and tell whether anything other than white space follows
 * the number. It also opens text files and checks them for read errors, either putting the reason
 * in `why` or showing it as a message.
 */
#include "project/line_scan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "platform/messages.h"
#include "platform/open_failure.h"
#include "platform/regular_file.h"

namespace {

locale_t NumberLocale() {
  // The locale is created on the first call and kept for the life of the process.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// The field [column, end) of the line read by `convert` (strtod_l or
// strtof_l), then what follows the number up to the field's end.
template <typename Number, typename Convert>
FieldNumber ScanField(const std::string& line, size_t column, size_t end, Number& value, Convert convert) {
  if (column >= line.size()) return FieldNumber::kNone;
  // The field is copied so that the conversion cannot read past the field's end. An end past the
  // line is clipped to the line.
  const std::string field = line.substr(column, std::min(end, line.size()) - column);
  char* after = nullptr;
  const Number v = convert(field.c_str(), &after, NumberLocale());
  // When no number is found, `value` is left as it was.
  if (after == field.c_str()) return FieldNumber::kNone;
  value = v;
  for (const char* rest = after; rest != field.c_str() + field.size(); ++rest)
    if (!std::isspace(static_cast<unsigned char>(*rest))) return FieldNumber::kTrailing;
  return FieldNumber::kNumber;
}

}  // namespace

bool ScanDoubleAt(const std::string& line, size_t column, double& value) {
  if (column >= line.size()) return false;
  const char* start = line.c_str() + column;
  char* end = nullptr;
  // The number may run past any field boundary. Only the start column is bounded.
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

FieldNumber ScanDoubleField(const std::string& line, size_t column, size_t end, double& value) {
  return ScanField(line, column, end, value, strtod_l);
}

FieldNumber ScanFloatField(const std::string& line, size_t column, size_t end, float& value) {
  return ScanField(line, column, end, value, strtof_l);
}

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

bool OpenTextFile(TextFile& file, const std::string& path, std::string* why) {
  constexpr int kErrorCantOpen = 7;  // "Can't open file %s\n"
  if (file.Open(path)) return true;
  // errno is saved straight after the failure, before the calls below can change it.
  const int failure = errno;
  const std::string cause = OpenFailureCause(path, failure);
  if (why != nullptr) {
    *why = cause.empty() ? "it cannot be opened" : cause;
    return false;
  }
  std::string text = FormatString(ErrorMessageText(kErrorCantOpen), path.c_str());
  // The message's own line end is dropped so that the cause can follow on the same line.
  if (!cause.empty()) text = WithoutLineEnd(text) + ": " + cause + ".\n";
  ShowText(text, MB_OK);
  return false;
}

bool ReadFailed(const TextFile& file, const std::string& path, std::string* why) {
  if (file.ReadError() == 0) return false;
  if (why != nullptr) {
    *why = SystemCause(file.ReadError());
  } else {
    ShowText(file.ReadErrorText(path) + "\n", MB_OK);
  }
  return true;
}
