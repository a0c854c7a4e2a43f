// Reading the column layouts of the text files of levels and observed
// lines: numbers read from a column on with the conversions of scanf, in the
// "C" number format whatever the process locale.
#pragma once

#include <cstddef>
#include <string>

// "%lf" from `column` on; false when the line does not reach it or holds no
// number there.
bool ScanDoubleAt(const std::string& line, size_t column, double& value);
// "%f": the same into single precision.
bool ScanFloatAt(const std::string& line, size_t column, float& value);

// The line without its LF or CR LF end.
std::string WithoutLineEnd(std::string line);
