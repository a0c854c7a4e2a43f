#include "platform/written_into.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// Writes the whole of `data` with SIGPIPE held back in this thread: the
// signal a write into a FIFO without reader raises is taken here, and the
// write fails with EPIPE instead.
ssize_t WriteInto(void* cookie, const char* data, size_t size) {
  WrittenInto& file = *static_cast<WrittenInto*>(cookie);
  if (file.error != 0) {  // nothing goes after a failure: the text would have a hole
    errno = file.error;
    return 0;
  }
  sigset_t brokenPipe, previous, pending;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
  // One held back before is not this write's to take.
  const bool heldBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(file.descriptor, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      file.error = n < 0 ? errno : EIO;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (file.error == EPIPE && !heldBefore) {
    const timespec none{};
    while (sigtimedwait(&brokenPipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (file.error != 0) errno = file.error;
  return static_cast<ssize_t>(written);  // fewer than asked: the stream's error is set
}

int CloseInto(void* cookie) {
  WrittenInto& file = *static_cast<WrittenInto*>(cookie);
  const int closed = close(file.descriptor);
  file.descriptor = -1;
  return closed;
}

}  // namespace

std::FILE* OpenWrittenInto(const std::string& path, WrittenInto& file) {
  file = WrittenInto{};
  file.descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (file.descriptor < 0) return nullptr;
  const cookie_io_functions_t functions = {nullptr, WriteInto, nullptr, CloseInto};
  std::FILE* stream = fopencookie(&file, "w", functions);
  if (stream == nullptr) {
    const int error = errno;
    close(file.descriptor);
    file.descriptor = -1;
    errno = error;
  }
  return stream;
}
