// Appends numbers and text to a string exactly as the C library's printf
// conversions write them in the "C" locale, several times faster: for the
// long fixed-layout listings (parameter and function files, energy levels,
// predictions).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace fixedformat {

// "%*d": right-aligned in `width` characters (wider when it needs more).
void AppendInt(std::string& out, long long value, int width = 0);
// "%*.*f".
void AppendFixed(std::string& out, double value, int width, int precision);
// "%*.*e" ('e') or "%*.*E" ('E').
void AppendExponent(std::string& out, double value, int width, int precision, char e = 'e');
// "%*s": right-aligned in `width` characters.
void AppendPadded(std::string& out, std::string_view text, int width);

// Whether "%*.*f" (FitsFixed) or "%*.*e" (FitsExponent) of `value` fits its
// column of `width` characters: the value is finite and its text no wider.
bool FitsFixed(double value, int width, int precision);
bool FitsExponent(double value, int width, int precision);

// One argument of Append: an integer (chars included), a floating-point
// number or a text.
struct Argument {
  enum Kind { kInteger, kFloating, kText } kind;
  long long integer = 0;
  double floating = 0.0;
  std::string_view text;
};

template <typename T>
Argument MakeArgument(const T& value) {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
    return {Argument::kInteger, static_cast<long long>(value), 0.0, {}};
  else if constexpr (std::is_floating_point_v<T>)
    return {Argument::kFloating, 0, static_cast<double>(value), {}};
  else
    return {Argument::kText, 0, 0.0, std::string_view(value)};
}

// Appends `format` with its conversions (%d %i %u %c %s %f %e %E %%, with
// widths, precisions, the '-' flag and length modifiers) filled from
// `arguments` in order, as snprintf would write them; other flags are
// written by snprintf itself. The arguments must match the conversions.
void AppendFormatted(std::string& out, std::string_view format, const Argument* arguments, std::size_t count);

template <typename... Args>
void Append(std::string& out, std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    AppendFormatted(out, format, nullptr, 0);
  } else {
    const Argument list[] = {MakeArgument(args)...};
    AppendFormatted(out, format, list, sizeof...(Args));
  }
}

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  std::string out;
  Append(out, format, args...);
  return out;
}

}  // namespace fixedformat
