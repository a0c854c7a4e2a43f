// The progress display of a long calculation and its interruption: the step
// under way, the file being written, the progress within the step (such as
// the current J) and the poll between units of work. The desktop program
// shows these in its progress window while the calculation runs on a
// worker thread; without one (console runs, tests) nothing is shown and
// nothing interrupts. Implementations must accept every call from any
// thread, and CheckInterrupt must be cheap: loops poll it often.
#pragma once

#include <string>

class CalculationProgress {
 public:
  virtual ~CalculationProgress() = default;
  // The step under way (parameters, matrix elements of a file, loading the
  // coefficient tables, ...).
  virtual void ShowStep(const std::string& /*text*/) {}
  // The file being written.
  virtual void ShowFile(const std::string& /*path*/) {}
  // The progress within the step ("J 12 of 20").
  virtual void ShowProgress(const std::string& /*text*/) {}
  // 1 once the user has confirmed the interruption, 0 to go on.
  virtual int CheckInterrupt() { return 0; }
};

// The progress of the calculation that runs now, for code that is not
// handed one (loading and building the coefficient tables): a silent one
// when no calculation has installed its own.
CalculationProgress& CurrentCalculationProgress();

// Installs `progress` (null: none) as the current one for its lifetime.
class ScopedCalculationProgress {
 public:
  explicit ScopedCalculationProgress(CalculationProgress* progress);
  ~ScopedCalculationProgress();
  ScopedCalculationProgress(const ScopedCalculationProgress&) = delete;
  ScopedCalculationProgress& operator=(const ScopedCalculationProgress&) = delete;

 private:
  CalculationProgress* previous_;
};

// The end message of a calculation that ended while the user was being
// asked whether to interrupt it (the question is then closed unanswered).
inline constexpr const char* kEndOfCalculationWhileAsked =
    "End of calculation\nThe calculation had finished before the question whether to interrupt it was "
    "answered: nothing was interrupted.";

// True once the user has interrupted the current calculation.
inline bool CalculationInterrupted() { return CurrentCalculationProgress().CheckInterrupt() != 0; }
