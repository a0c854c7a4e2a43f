// Exceptions that must not leave the place where they are thrown: an OpenMP
// parallel region (an exception leaving it ends the process), the body of a
// thread, a callback called from C code. The body catches everything and
// keeps the first exception here; the code that started it reports or
// rethrows it afterwards, on its own thread.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

class CapturedFailure {
 public:
  // From inside a catch block: keeps the exception being handled when none
  // is kept yet.
  void Capture() noexcept;
  bool Captured() const noexcept { return captured_.load(); }
  // Shows InternalErrorText of the kept exception (MB_ICONHAND); false when
  // none was kept.
  bool Report() const;
  // Rethrows the kept exception, if any.
  void Rethrow() const;

 private:
  mutable std::mutex mutex_;
  std::exception_ptr first_;
  std::atomic<bool> captured_{false};
};

// "Internal Error: <what>" for an unexpected exception, "Internal Error" for
// one without text; for std::bad_alloc "Not enough memory. " and
// OutOfMemoryFollowUp (how much was asked for, how far to raise the limit).
std::string InternalErrorText(const std::exception_ptr& error);
