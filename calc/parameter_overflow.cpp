/*
 * Adds one operator's term to a sum only while the sum stays finite, and builds the message for
 * when it does not. The message names the parameter file, or "the parameter set" when the set has
 * no path, and the operator numbered from 1. The text picks one of three cases, checked in order:
 * the value is not finite, the value times its element is not finite, or only the running sum
 * overflowed.
 */
#include "calc/parameter_overflow.h"

#include <cmath>

#include "platform/messages.h"

bool AddParameterTerm(double& sum, double value, double element) {
  const double result = sum + value * element;
  // On failure `sum` keeps its last finite value, so the caller can still report it as the sum
  // before the term.
  if (!std::isfinite(result)) return false;
  sum = result;
  return true;
}

std::string OverflowingParameterText(const COperatorSet& parameters, int operatorIndex, double element, double sum,
                                     const std::string& block) {
  // An index outside pValues is reported with value 0.
  const double value = operatorIndex >= 0 && static_cast<std::size_t>(operatorIndex) < parameters.pValues.size()
                           ? parameters.pValues[static_cast<std::size_t>(operatorIndex)]
                           : 0.0;
  const std::string file =
      parameters.path.empty() ? std::string("the parameter set") : "the parameter file '" + parameters.path + "'";
  if (!std::isfinite(value))
    return FormatString(
        "The value %g of operator %d in %s is not a finite number (in %s). Correct the value, then "
        "calculate again.",
        value, operatorIndex + 1, file.c_str(), block.c_str());
  if (!std::isfinite(value * element))
    return FormatString(
        "The value %g of operator %d in %s is too large: times its matrix element %g in %s it is not "
        "a finite number. Correct the value, then calculate again.",
        value, operatorIndex + 1, file.c_str(), element, block.c_str());
  // This case is reached only when both the value and the term are finite, so the addition to
  // `sum` is what overflowed.
  return FormatString(
      "The values of %s are too large: with operator %d (value %g) the matrix element in %s sums to "
      "a number that is not finite (%g before it). Correct the values, then calculate again.",
      file.c_str(), operatorIndex + 1, value, block.c_str(), sum);
}
