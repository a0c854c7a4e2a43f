// The progress display of a long calculation step and its interruption:
// the file being written, a progress text (such as the current J) and the
// poll between units of work. The desktop program shows these in its
// modeless Interrupt dialog; without one (console runs, tests) nothing is
// shown and nothing interrupts.
#pragma once

#include <string>

class CalculationProgress {
 public:
  virtual ~CalculationProgress() = default;
  // The file being written.
  virtual void ShowFile(const std::string& /*path*/) {}
  // The progress text.
  virtual void ShowProgress(const std::string& /*text*/) {}
  // 1 once the user has confirmed the interruption, 0 to go on.
  virtual int CheckInterrupt() { return 0; }
};
