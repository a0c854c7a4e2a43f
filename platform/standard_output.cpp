#include "platform/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool StandardOutputWritten(const std::string& program) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  int cause = errno;
  if (cause == 0) {
    // A write failed before this flush (output beyond the stream's buffer),
    // and the stream kept no cause: one more line, on an output already
    // incomplete, meets it again.
    std::clearerr(stdout);
    errno = 0;
    if (std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0) cause = errno;
  }
  std::fprintf(stderr, "%s: the standard output could not be written%s%s\n", program.c_str(), cause != 0 ? ": " : "",
               cause != 0 ? std::strerror(cause) : "");
  return false;
}
