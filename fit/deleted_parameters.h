// The parameters that "Advanced Fit (Del)" deletes: each with the step and
// the multiple of its standard error at which it left, and the rise of the
// sum of squares that the fit without it gave.
#pragma once

#include <string>
#include <vector>

class DeletionRecord {
 public:
  // Parameter `number` (operator number from 1), of value `value` and
  // standard error `error`, left in step `step` because |value| was below
  // `multiple` times `error`, after a regression of sum of squares `sse`
  // with `dfe` degrees of freedom; `undetermined` when that regression did
  // not determine it (its error is then undefined).
  void Deleted(int number, double value, double error, bool undetermined, int step, double multiple, double sse,
               double dfe);
  // A regression after the deletions not yet refitted gave `sse` with `dfe`
  // degrees of freedom.
  void Refitted(double sse, double dfe);
  bool Empty() const { return entries_.empty(); }
  // The deletions, a line each step: "Parameters deleted by Advanced Fit
  // (Del), ...:", then each step's parameters with their values, errors and
  // multiples and the rise of the sum of squares; for deletions that no fit
  // followed, `whyNotRefitted` instead. Empty when nothing was deleted.
  std::string Text(const std::string& whyNotRefitted) const;

 private:
  struct Entry {
    int number = 0;
    double value = 0.0, error = 0.0;
    bool undetermined = false;
    int step = 0;
    double multiple = 0.0;
    double sseBefore = 0.0, dfeBefore = 0.0;
    bool refitted = false;
    double sseAfter = 0.0, dfeAfter = 0.0;
  };
  std::vector<Entry> entries_;
};
