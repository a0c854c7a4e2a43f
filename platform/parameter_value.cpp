#include "platform/parameter_value.h"

#include <cmath>

#include "platform/fixed_format.h"
#include "platform/messages.h"
#include "platform/number_fields.h"

namespace {

// The largest value that the writers' "%18.10E" (and "%17.10E") write as it
// is.
constexpr double kLargestWrittenValue = 1.7976931348E+308;

}  // namespace

std::string UnkeptNumberReason(const char* what, std::string_view field, double value) {
  const std::string quoted = numberfields::Excerpt(field, 60);
  if (!std::isfinite(value)) {
    // "nan", "inf", or a number beyond the range of a double, which reads as
    // an infinity: no calculation can use it.
    return FormatString("The %s '%s' is not a finite number.", what, quoted.c_str());
  }
  // The writers keep eleven significant digits: a value that they round
  // beyond the largest double (that double itself is written
  // 1.7976931349E+308) would be written back as a number no reader takes.
  if (std::fabs(value) > kLargestWrittenValue) {
    std::string written;
    fixedformat::AppendExponent(written, value, 18, 10, 'E');
    const char* cursor = written.c_str();
    double back = 0.0;
    if (!numberfields::ReadReal(cursor, back) || !std::isfinite(back))
      return FormatString("The %s '%s' is beyond the largest value a parameter file holds, 1.7976931348E+308.", what,
                          quoted.c_str());
  }
  return std::string();
}
