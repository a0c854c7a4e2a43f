/*
 * Builds the message for a J outside 0 to kLargestJMax, naming the subject and that J.
 */
#include "arith/j_max_limit.h"

#include "platform/messages.h"

std::string JMaxOutsideLimitText(const std::string& subject, int J) {
  return FormatString(
      "%s is %d, outside 0 to %d: %d is the largest J max the calculation carries (the highest J of its K-symbol "
      "tables).",
      subject.c_str(), J, kLargestJMax, kLargestJMax);
}
