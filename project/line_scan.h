// Reading the column layouts of the text files of levels and observed
// lines: numbers read from a column on with the conversions of scanf, in the
// "C" number format whatever the process locale.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text_lines.h"

// "%lf" from `column` on; false when the line does not reach it or holds no
// number there.
bool ScanDoubleAt(const std::string& line, size_t column, double& value);
// "%f": the same into single precision.
bool ScanFloatAt(const std::string& line, size_t column, float& value);

// How the field of columns [column, end) reads as one number (the part of
// the field that the line reaches; the line may end inside it).
enum class FieldNumber {
  kNumber,    // blanks, a number, blanks
  kNone,      // blank, or no number at its first other character
  kTrailing,  // a number followed by other characters than blanks
};
// "%lf" of the field alone: `value` is set unless the result is kNone.
FieldNumber ScanDoubleField(const std::string& line, size_t column, size_t end, double& value);
// The same into single precision ("%f").
FieldNumber ScanFloatField(const std::string& line, size_t column, size_t end, float& value);

// The line without its LF or CR LF end.
std::string WithoutLineEnd(std::string line);

// Opens the text file `path` for reading into `file`. False when it cannot
// be opened or is no regular file (a folder, a FIFO, a device: see
// OpenRegularFile): after the message "Can't open file <path>: <why>.", or
// with `why` alone when it is given.
bool OpenTextFile(TextFile& file, const std::string& path, std::string* why = nullptr);

// Whether a read of `file`, opened from `path` by OpenTextFile, failed (an
// input/output error after the open): the lines read are then a part of
// the file only. When it did, after the message "The file '<path>' cannot
// be read to its end: <why>." (TextFile::ReadErrorText), or with `why`
// alone ("<why>") when it is given.
bool ReadFailed(const TextFile& file, const std::string& path, std::string* why = nullptr);
