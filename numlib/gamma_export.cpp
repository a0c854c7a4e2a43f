// The Gamma function.
#include <cmath>
#include <limits>

#include "numlib/error_handler.h"
#include "numlib/solvara.h"

using namespace solvara;

extern "C" {

void FC_DGAMMA(const double* X, double* RESULT) {
  RunExport("FC_DGAMMA", [&] {
    const double x = *X;
    // Zero and the negative integers are poles; the result is NaN with a FATAL report.
    if (x <= 0.0 && std::floor(x) == x) {
      *RESULT = std::numeric_limits<double>::quiet_NaN();
      Report(kFatal, SOLVARA_DOMAIN, "FC_DGAMMA", Format("X = %.17g is a pole of the Gamma function.", x));
      return;
    }
    const double value = std::tgamma(x);
    *RESULT = value;
    // Overflow, for example X = 172, returns infinity and reports FATAL.
    if (std::isinf(value)) {
      Report(kFatal, SOLVARA_DOMAIN, "FC_DGAMMA", Format("Gamma(%.17g) is beyond the range of doubles.", x));
    }
  });
}

}  // extern "C"
