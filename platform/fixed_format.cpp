#include "platform/fixed_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/messages.h"

namespace fixedformat {

namespace {

void Pad(std::string& out, const char* begin, const char* end, int width) {
  const long length = end - begin;
  if (length < width) out.append(static_cast<size_t>(width - length), ' ');
  out.append(begin, static_cast<size_t>(length));
}

// The C library's own conversion, for what std::to_chars writes otherwise
// (infinities and NaNs) or cannot hold.
void AppendPrintf(std::string& out, double value, int width, int precision, char conversion) {
  if (conversion == 'f')
    out += FormatString("%*.*f", width, precision, value);
  else if (conversion == 'E')
    out += FormatString("%*.*E", width, precision, value);
  else
    out += FormatString("%*.*e", width, precision, value);
}

}  // namespace

void AppendInt(std::string& out, long long value, int width) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  Pad(out, digits, result.ptr, width);
}

void AppendFixed(std::string& out, double value, int width, int precision) {
  char digits[128];
  if (std::isfinite(value)) {
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, precision);
    if (result.ec == std::errc{}) return Pad(out, digits, result.ptr, width);
  }
  AppendPrintf(out, value, width, precision, 'f');
}

void AppendExponent(std::string& out, double value, int width, int precision, char e) {
  char digits[128];
  if (std::isfinite(value)) {
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, precision);
    if (result.ec == std::errc{}) {
      if (e != 'e')
        for (char* c = digits; c != result.ptr; ++c)
          if (*c == 'e') *c = e;
      return Pad(out, digits, result.ptr, width);
    }
  }
  AppendPrintf(out, value, width, precision, e);
}

void AppendPadded(std::string& out, std::string_view text, int width) {
  Pad(out, text.data(), text.data() + text.size(), width);
}

}  // namespace fixedformat
