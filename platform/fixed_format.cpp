/*
 * Writes printf conversions into a std::string mostly without the C library. Integers and finite
 * doubles go through std::to_chars and are padded by hand. Only text that to_chars cannot write,
 * or a directive with flags or length modifiers the code does not reproduce, goes to FormatString
 * with the directive as written. AppendFormatted splits each directive into flags, width,
 * precision and length, takes the next Argument and applies the width last.
 */
#include "platform/fixed_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "platform/messages.h"

namespace fixedformat {

namespace {

// Right-aligns: the spaces go first, and a text longer than `width` is appended whole, never cut.
void Pad(std::string& out, const char* begin, const char* end, int width) {
  const long length = end - begin;
  if (length < width) out.append(static_cast<size_t>(width - length), ' ');
  out.append(begin, static_cast<size_t>(length));
}

// Whether the text of a finite `value` in `format` is at most `width`
// characters.
bool FitsColumn(double value, int width, int precision, std::chars_format format) {
  // A text too long for these 64 bytes makes to_chars fail with an error, and then it counts as
  // not fitting.
  char digits[64];
  if (!std::isfinite(value)) return false;
  const auto result = std::to_chars(digits, digits + sizeof digits, value, format, precision);
  return result.ec == std::errc{} && result.ptr - digits <= width;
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

// One conversion (such as "%-8.3s" or "%5ld") written by snprintf.
void AppendBySnprintf(std::string& out, const std::string& directive, const Argument& argument) {
  char conversion = directive.back();
  std::string text;
  // The view is copied into a std::string so that snprintf gets a NUL-terminated text.
  if (conversion == 's')
    text = FormatString(directive.c_str(), std::string(argument.text).c_str());
  else if (argument.kind == Argument::kFloating)
    text = FormatString(directive.c_str(), argument.floating);
  else if (conversion == 'c')
    text = FormatString(directive.c_str(), static_cast<int>(static_cast<char>(argument.integer)));
  else if (directive.find_first_of("lqjzt") == std::string::npos)  // an int, or a short promoted to one
    text = FormatString(directive.c_str(), static_cast<int>(argument.integer));
  else {
    // Each 64-bit modifier is replaced by "ll" to match the long long argument: "%5ld" gives base
    // "%5l", which is cut to "%5" at its first modifier and becomes "%5lld".
    const std::string base = directive.substr(0, directive.size() - 1);
    text = FormatString((base.substr(0, base.find_first_of("lqjzt")) + "ll" + conversion).c_str(), argument.integer);
  }
  out += text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void AppendInt(std::string& out, long long value, int width) {
  // 24 characters hold any long long: at most 19 digits and a sign.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  Pad(out, digits, result.ptr, width);
}

void AppendFixed(std::string& out, double value, int width, int precision) {
  // In fixed notation the largest doubles need over 300 digits; when the text does not fit in 128
  // characters, to_chars fails and printf writes the value instead.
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
      // to_chars writes a lowercase 'e'. For 'E' that letter is swapped in place, since no other
      // character of the text is an 'e'.
      if (e != 'e')
        for (char* c = digits; c != result.ptr; ++c)
          if (*c == 'e') *c = e;
      return Pad(out, digits, result.ptr, width);
    }
  }
  AppendPrintf(out, value, width, precision, e);
}

// The listings check every value they write: the common magnitudes are
// settled without a conversion.
bool FitsFixed(double value, int width, int precision) {
  // A sign, `integers` digits, then the point and the decimals: below
  // 10^integers - 1, rounding cannot add a digit.
  constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Worked example: width 10 and precision 3 leave 10 - 1 - 4 = 5 integer digits, so any |value|
  // below 99999 fits without a conversion. Precision 0 drops the point, so width 6 also leaves 5.
  const int integers = width - 1 - (precision > 0 ? precision + 1 : 0);
  if (precision >= 0 && integers >= 1 && integers < static_cast<int>(std::size(kPowersOfTen)) &&
      std::fabs(value) < kPowersOfTen[integers] - 1)
    return true;
  return FitsColumn(value, width, precision, std::chars_format::fixed);
}

bool FitsExponent(double value, int width, int precision) {
  // A sign, a digit, the point and the decimals, then "e-dd": two exponent
  // digits well inside 1e-99 to 1e99, whatever the rounding.
  const double magnitude = std::fabs(value);
  // Worked example: precision 3 needs 2 + 4 + 4 = 10 characters, so a width of 10 or more passes
  // for any magnitude from 1e-98 to below 1e98. Zero always gets exponent "e+00".
  if (precision >= 0 && 2 + (precision > 0 ? precision + 1 : 0) + 4 <= width &&
      (magnitude == 0 || (magnitude >= 1e-98 && magnitude < 1e98)))
    return true;
  return FitsColumn(value, width, precision, std::chars_format::scientific);
}

void AppendPadded(std::string& out, std::string_view text, int width) {
  Pad(out, text.data(), text.data() + text.size(), width);
}

void AppendFormatted(std::string& out, std::string_view format, const Argument* arguments, std::size_t count) {
  // Index of the next argument; each conversion other than "%%" takes one.
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size();) {
    const std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      return;
    }
    out.append(format.substr(i, percent - i));
    std::size_t p = percent + 1;
    if (p < format.size() && format[p] == '%') {
      out += '%';
      i = p + 1;
      continue;
    }
    // '-' is handled here; any other flag sends the whole directive to snprintf.
    bool left = false, otherFlags = false;
    for (; p < format.size(); ++p) {
      const char c = format[p];
      if (c == '-')
        left = true;
      else if (c == '+' || c == ' ' || c == '#' || c == '0')
        otherFlags = true;
      else
        break;
    }
    int width = 0;
    for (; p < format.size() && IsDigit(format[p]); ++p) width = width * 10 + (format[p] - '0');
    int precision = -1;
    if (p < format.size() && format[p] == '.') {
      precision = 0;
      for (++p; p < format.size() && IsDigit(format[p]); ++p) precision = precision * 10 + (format[p] - '0');
    }
    // Length modifiers: none (int), those of 64-bit integers, and the
    // others ("h", "hh", "L"), which snprintf handles.
    bool wide = false, otherLength = false;
    for (; p < format.size(); ++p) {
      const char c = format[p];
      if (c == 'l' || c == 'q' || c == 'j' || c == 'z' || c == 't')
        wide = true;
      else if (c == 'h' || c == 'L')
        otherLength = true;
      else
        break;
    }
    if (p >= format.size() || next >= count) return;  // a cut conversion or a missing argument ends the text
    const char conversion = format[p];
    const Argument& argument = arguments[next++];
    i = p + 1;
    // The other flags and the "h", "hh" and "L" modifiers change the text in ways the code below
    // does not reproduce, so snprintf writes the directive, width included.
    if (otherFlags || otherLength) {
      AppendBySnprintf(out, std::string(format.substr(percent, i - percent)), argument);
      continue;
    }
    // Marks where this conversion's text starts, so that the width can be applied after it and a
    // fallback can drop what AppendInt already wrote.
    const std::size_t start = out.size();
    switch (conversion) {
      case 'd':
      case 'i':
        AppendInt(out, argument.integer, 0);
        // A precision on an integer sets its least number of digits, which AppendInt does not
        // write, so snprintf writes the directive again.
        if (precision >= 0) {
          out.resize(start);
          AppendBySnprintf(out, std::string(format.substr(percent, i - percent)), argument);
        }
        break;
      case 'u':
        // Without a modifier the value wraps as a 32-bit unsigned: -1 prints 4294967295. A wide
        // negative stands for an unsigned 64-bit value beyond long long, so snprintf prints it.
        AppendInt(out, wide ? argument.integer : static_cast<long long>(static_cast<unsigned>(argument.integer)), 0);
        if (precision >= 0 || (wide && argument.integer < 0)) {
          out.resize(start);
          AppendBySnprintf(out, std::string(format.substr(percent, i - percent)), argument);
        }
        break;
      case 'c':
        out += static_cast<char>(argument.integer);
        break;
      case 's': {
        // "%s" stops at the first NUL, as the C string would.
        std::string_view text = argument.text.substr(0, argument.text.find('\0'));
        if (precision >= 0 && static_cast<std::size_t>(precision) < text.size()) text = text.substr(0, precision);
        out.append(text);
        break;
      }
      case 'f':
        // With no precision, 6 decimals are written, as printf writes them.
        AppendFixed(out, argument.floating, 0, precision < 0 ? 6 : precision);
        break;
      case 'e':
      case 'E':
        AppendExponent(out, argument.floating, 0, precision < 0 ? 6 : precision, conversion);
        break;
      // Other conversions, such as 'x', 'o' or 'g', go to snprintf with their width in the
      // directive, so the padding below adds nothing.
      default:
        AppendBySnprintf(out, std::string(format.substr(percent, i - percent)), argument);
        break;
    }
    const std::size_t length = out.size() - start;
    // The width is applied last: spaces go after the text for '-' and before it otherwise. The '0'
    // flag never reaches this point, so the padding is always spaces.
    if (static_cast<std::size_t>(width) > length) {
      if (left)
        out.append(static_cast<std::size_t>(width) - length, ' ');
      else
        out.insert(start, static_cast<std::size_t>(width) - length, ' ');
    }
  }
}

}  // namespace fixedformat
