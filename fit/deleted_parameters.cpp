/*
 * Records the parameters that Advanced Fit (Del) deletes and writes their report. Deleted appends
 * an entry with the sum of squares and degrees of freedom before the deletion. Refitted fills the
 * after-values of every entry not yet refitted, so it belongs after the Deleted calls of one step.
 * Text gives one line to each run of adjacent entries with the same step.
 */
#include "fit/deleted_parameters.h"

#include <cmath>

#include "platform/messages.h"

void DeletionRecord::Deleted(int number, double value, double error, bool undetermined, int step, double multiple,
                             double sse, double dfe) {
  Entry entry;
  entry.number = number;
  entry.value = value;
  entry.error = error;
  entry.undetermined = undetermined;
  entry.step = step;
  entry.multiple = multiple;
  entry.sseBefore = sse;
  entry.dfeBefore = dfe;
  entries_.push_back(entry);
}

void DeletionRecord::Refitted(double sse, double dfe) {
  // Every entry still open gets these after-values, so all deletions since the previous refit
  // share one result.
  for (Entry& entry : entries_)
    if (!entry.refitted) {
      entry.refitted = true;
      entry.sseAfter = sse;
      entry.dfeAfter = dfe;
    }
}

std::string DeletionRecord::Text(const std::string& whyNotRefitted) const {
  if (entries_.empty()) return std::string();
  std::string text =
      "Parameters deleted by Advanced Fit (Del), each with the multiple of its standard error at which it left and "
      "the rise of the sum of squares that the fit without it gave:";
  // A step number that comes back after another step starts a new line.
  for (std::size_t first = 0; first < entries_.size();) {
    std::size_t end = first;
    while (end < entries_.size() && entries_[end].step == entries_[first].step) ++end;
    // The line's multiple, refit state and sums come from the run's first entry only.
    const Entry& step = entries_[first];
    text += FormatString("\n  step %d, at %g times the standard error: ", step.step, step.multiple);
    for (std::size_t k = first; k < end; ++k) {
      const Entry& e = entries_[k];
      // For three entries the separators are "", ", " and " and "; for two they are "" and " and
      // ".
      text += FormatString("%sparameter %d (value %.6E, ",
                           k == first     ? ""
                           : k + 1 == end ? " and "
                                          : ", ",
                           e.number, e.value);
      // A zero or negative error prints the ratio as 0 instead of dividing.
      text += e.undetermined ? std::string("undetermined)")
                             : FormatString("standard error %.2E: %.3g standard errors)", e.error,
                                            e.error > 0 ? std::fabs(e.value) / e.error : 0.0);
    }
    if (step.refitted)
      text +=
          FormatString("; the sum of squares rose by %.6g, from %.6g at %.0f degrees of freedom to %.6g at %.0f",
                       step.sseAfter - step.sseBefore, step.sseBefore, step.dfeBefore, step.sseAfter, step.dfeAfter);
    else
      text += "; " + whyNotRefitted;
    first = end;
  }
  return text;
}
