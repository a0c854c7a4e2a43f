// Text files as people write them, read line by line: a UTF-8 byte-order
// mark before the first line (which Windows editors write) is skipped, and
// a line ends at LF, at CR LF or at a lone CR (old Mac files). The lines come
// without their ends.
#pragma once

#include <istream>
#include <string>

class TextLines {
 public:
  explicit TextLines(std::istream& in) : in_(in) {}
  // The next line into `line`; false at the end of the input.
  bool Next(std::string& line);
  // The number of the line Next gave last, counted from 1.
  int Number() const { return number_; }

 private:
  std::istream& in_;
  int number_ = 0;
  bool started_ = false;
};
