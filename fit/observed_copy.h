// The copy of an observed-lines file that a fit writes beside it (its name
// with ".cur"): every line as read, with LF line ends, and a flag set in the
// lines the fit marks (the lines it rejected).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class CObservedData;
class CIdentification;

struct ObservedCopy {
  bool read = false;     // the file could be opened, and was read to its end
  bool written = false;  // the copy was written whole
  int marked = 0;        // lines given the flag
};

// Copies `path` to `copyPath` (replaced whole). Each line that `data` parses
// (ParseExpLine with `requiredFlags`, from layout 0) and that `marks`
// chooses, and that reaches `column`, gets `flag` there. Without `marks`
// no line is parsed. A file that cannot be read again (removed, replaced
// or unreadable since the fit read it) is told ("Can't open file <path>:
// <why>."), and a read of it that fails ("The file '<path>' cannot be read
// to its end: <why>."); the copy is then not written. Gives no other
// message.
ObservedCopy WriteObservedCopy(const std::string& path, const std::string& copyPath, CObservedData& data,
                               int requiredFlags, std::size_t column, char flag,
                               const std::function<bool(const CIdentification&)>& marks);
