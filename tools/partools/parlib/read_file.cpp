/*
 * Opening a file is delegated to OpenRegularFileStream, and the error text is built from
 * OpenFailureCause and numbered error 7.
 */
#include "tools/partools/parlib/read_file.h"

#include "platform/open_failure.h"
#include "platform/regular_file.h"
#include "tools/partools/parlib/fatal_error.h"

namespace parlib {

std::FILE* OpenForReading(const std::string& path) { return OpenRegularFileStream(path); }

std::string CantOpenName(const std::string& path, int error) {
  const std::string cause = OpenFailureCause(path, error);
  // When no cause can be told, the bare path is returned.
  return cause.empty() ? path : path + ": " + cause;
}

std::string CantOpenLine(const std::string& path, int error) {
  std::string line = FatalErrorText(7, CantOpenName(path, error));
  // The line end is dropped so callers can print the text with their own.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace parlib
