// Number scanning for the text files of operator sets and patterns: the
// conversions of the C library's "%d" and "%lf", always in the "C" number
// format whatever the process locale, on NUL-terminated text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textscan {

// "%d": skips white space, reads an optionally signed decimal integer that
// fits an int32. True with the cursor behind it; false (cursor unchanged)
// when there is none or it does not fit.
bool ScanInt(const char*& cursor, int& value);

// "%lf": skips white space, reads a floating-point number with a decimal
// point. True with the cursor behind it; false (cursor unchanged) otherwise.
bool ScanDouble(const char*& cursor, double& value);

// The whole text is one decimal integer (strtol form: leading blanks and a
// sign allowed, nothing after it) that fits an int32.
bool ParseWholeInt(const std::string& text, int& value);
// The whole text is one floating-point number in the "C" format (strtod
// form, nothing after it).
bool ParseWholeDouble(const std::string& text, double& value);

// Splits at every `separator`; n separators give n + 1 pieces.
std::vector<std::string> Split(std::string_view text, char separator);

// Splits file content into lines at "\n", dropping one "\r" before each line
// end. A final line without "\n" is kept; text ending in "\n" gives no empty
// last line.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace textscan
