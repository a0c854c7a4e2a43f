#include "platform/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool StandardOutputWritten(const std::string& program) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int cause = errno;
  std::fprintf(stderr, "%s: the standard output could not be written%s%s\n", program.c_str(), cause != 0 ? ": " : "",
               cause != 0 ? std::strerror(cause) : "");
  return false;
}
