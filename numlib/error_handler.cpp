/*
 * Keeps one process-wide handler state behind a mutex: print and stop switches for each severity,
 * and the most severe condition since the last BeginCall. An export calls BeginCall first and
 * Report as conditions arise, and the caller reads the result with LastCondition. SetActions
 * changes the switches for later reports. Printing happens outside the lock, on standard error.
 */
#include "numlib/error_handler.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace solvara {
namespace {

struct Actions {
  bool print;
  bool stop;
};

// By default printing is on from WARNING (3) up and stopping from FATAL (4) up; slot 0 exists only
// so that a severity can index the array directly.
constexpr Actions DefaultActions(int severity) { return {severity >= kWarning, severity >= kFatal}; }

struct HandlerState {
  std::mutex mutex;
  std::array<Actions, 6> actions{DefaultActions(0), DefaultActions(1), DefaultActions(2),
                                 DefaultActions(3), DefaultActions(4), DefaultActions(5)};
  int last_severity = 0;
  int last_code = 0;
};

// The function-local static is built on first use and shared by every thread.
HandlerState& State() {
  static HandlerState state;
  return state;
}

const char* SeverityName(Severity severity) {
  switch (severity) {
    case kNote:
      return "NOTE";
    case kAlert:
      return "ALERT";
    case kWarning:
      return "WARNING";
    case kFatal:
      return "FATAL";
    case kTerminal:
      return "TERMINAL";
  }
  return "UNKNOWN";
}

}  // namespace

void BeginCall() {
  HandlerState& state = State();
  std::lock_guard lock(state.mutex);
  state.last_severity = 0;
  state.last_code = 0;
}

void Report(Severity severity, SolvaraError code, const char* routine, const std::string& text) {
  HandlerState& state = State();
  bool print = false;
  bool stop = false;
  {
    std::lock_guard lock(state.mutex);
    // Ties go to the later report: two FATAL conditions leave the second one's code.
    if (severity >= state.last_severity) {
      state.last_severity = severity;
      state.last_code = code;
    }
    // The switches are copied under the lock, so the printing below needs no lock.
    print = state.actions[severity].print;
    stop = state.actions[severity].stop;
  }
  if (print) {
    // The stop action never ends the process: the routine returns what it has.
    std::fprintf(stderr, " *** %s ERROR %d from %s.  %s%s\n", SeverityName(severity), static_cast<int>(code), routine,
                 text.c_str(), stop ? " (the routine returns without stopping the process)" : "");
    std::fflush(stderr);
  }
}

void SetActions(int severity, int print_action, int stop_action) {
  HandlerState& state = State();
  std::lock_guard lock(state.mutex);
  Actions& actions = state.actions[severity];
  const Actions defaults = DefaultActions(severity);
  // An action of -1 leaves a switch as it is, 0 and 1 set it, and 2 restores its default.
  if (print_action == 0 || print_action == 1) actions.print = print_action == 1;
  if (print_action == 2) actions.print = defaults.print;
  if (stop_action == 0 || stop_action == 1) actions.stop = stop_action == 1;
  if (stop_action == 2) actions.stop = defaults.stop;
}

void LastCondition(int& severity, int& code) {
  HandlerState& state = State();
  std::lock_guard lock(state.mutex);
  severity = state.last_severity;
  code = state.last_code;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // A first pass with a null buffer measures the text; the va_list copy keeps args usable for the
  // second pass.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

}  // namespace solvara
