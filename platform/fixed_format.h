// Appends numbers and text to a string exactly as the C library's printf
// conversions write them in the "C" locale, without parsing a format at run
// time: for the long fixed-layout listings (parameter and function files,
// energy levels, predictions).
#pragma once

#include <string>
#include <string_view>

namespace fixedformat {

// "%*d": right-aligned in `width` characters (wider when it needs more).
void AppendInt(std::string& out, long long value, int width = 0);
// "%*.*f".
void AppendFixed(std::string& out, double value, int width, int precision);
// "%*.*e" ('e') or "%*.*E" ('E').
void AppendExponent(std::string& out, double value, int width, int precision, char e = 'e');
// "%*s": right-aligned in `width` characters.
void AppendPadded(std::string& out, std::string_view text, int width);

}  // namespace fixedformat
