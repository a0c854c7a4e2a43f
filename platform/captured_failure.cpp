/*
 * Keeps, under a mutex, the first exception that code running elsewhere catches, and later turns
 * it into a message box or rethrows it on the thread that started that code.
 */
#include "platform/captured_failure.h"

#include <new>

#include "platform/address_space.h"
#include "platform/messages.h"

void CapturedFailure::Capture() noexcept {
  std::lock_guard lock(mutex_);
  // Later failures only set the flag, so the first one is the one reported; outside a catch block
  // nothing is kept, yet Captured still turns true.
  if (first_ == nullptr) first_ = std::current_exception();
  captured_ = true;
}

bool CapturedFailure::Report() const {
  std::exception_ptr error;
  {
    std::lock_guard lock(mutex_);
    // The pointer is copied under the lock and the message shown outside it, so the dialog never
    // holds the mutex.
    error = first_;
  }
  if (error == nullptr) return false;
  ShowText(InternalErrorText(error), MB_ICONHAND);
  return true;
}

void CapturedFailure::Rethrow() const {
  std::exception_ptr error;
  {
    std::lock_guard lock(mutex_);
    error = first_;
  }
  if (error != nullptr) std::rethrow_exception(error);
}

std::string InternalErrorText(const std::exception_ptr& error) {
  try {
    // A null error and an exception whose what() is empty both fall through to the plain text.
    if (error != nullptr) std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "Not enough memory. " + OutOfMemoryFollowUp();
  } catch (const std::exception& exception) {
    const std::string what = exception.what();
    if (!what.empty()) return "Internal Error: " + what;
  } catch (...) {
  }
  return "Internal Error";
}
