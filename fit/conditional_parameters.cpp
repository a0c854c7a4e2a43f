#include "fit/conditional_parameters.h"

#include <cmath>

#include "fit/fit_run_support.h"
#include "platform/messages.h"

namespace {

// The derivatives of an undetermined parameter are a combination of the
// determined ones' when what the combination leaves of them is at most
// this fraction of their length; the regression calls a parameter
// undetermined only at rounding level, and derivatives that merely vanish
// leave most of themselves.
constexpr double kCombinationResidual = 1e-6;

// A determined parameter k is conditional on the undetermined j when moving
// j by the step whose derivatives alone would change the observations by
// one standard deviation (in the weighted norm) moves the estimate of k by
// more than this many standard errors of k. The estimates of parameters
// outside the combination move only with the rounding of the derivatives,
// about 1e-13; those of the combination move by amounts of order 1.
constexpr double kConditionalShift = 1e-6;

// Column-major R(i, k) of an n x n factor.
struct Factor {
  const std::vector<double>& R;
  std::size_t n;
  double operator()(std::size_t i, std::size_t k) const { return R[i + n * k]; }
};

}  // namespace

std::vector<ConditionalParameters> ParametersConditionalOnUndetermined(const FitStatistics& result,
                                                                       const std::vector<double>& rows,
                                                                       int observations) {
  std::vector<ConditionalParameters> groups;
  if (result.N < 2 || observations < 1) return groups;
  const std::size_t n = static_cast<std::size_t>(result.N);
  const std::size_t m = static_cast<std::size_t>(observations);
  if (result.R.size() < n * n || result.numbers.size() < n || result.values.size() < n || rows.size() < m * n)
    return groups;
  const Factor R{result.R, n};
  std::vector<std::size_t> determined, undetermined;
  for (std::size_t k = 0; k < n; ++k) (R(k, k) != 0.0 ? determined : undetermined).push_back(k);
  const std::size_t d = determined.size();
  if (undetermined.empty() || d == 0) return groups;
  auto at = [&](std::size_t a, std::size_t b) { return R(determined[a], determined[b]); };

  // Solves R_D^T R_D x = b in place (R_D: the determined rows and columns).
  auto solveNormal = [&](std::vector<double>& x) {
    for (std::size_t a = 0; a < d; ++a) {
      double sum = x[a];
      for (std::size_t b = 0; b < a; ++b) sum -= at(b, a) * x[b];
      x[a] = sum / at(a, a);
    }
    for (std::size_t a = d; a-- > 0;) {
      double sum = x[a];
      for (std::size_t b = a + 1; b < d; ++b) sum -= at(a, b) * x[b];
      x[a] = sum / at(a, a);
    }
  };
  // The standard error of each determined parameter over the standard
  // deviation: the norms of the rows of R_D^-1.
  std::vector<double> inverse(d * d, 0.0);  // column-major
  for (std::size_t c = 0; c < d; ++c)
    for (std::size_t a = c + 1; a-- > 0;) {
      double sum = a == c ? 1.0 : 0.0;
      for (std::size_t b = a + 1; b <= c; ++b) sum -= at(a, b) * inverse[b + d * c];
      inverse[a + d * c] = sum / at(a, a);
    }
  std::vector<double> unitError(d, 0.0);
  for (std::size_t a = 0; a < d; ++a) {
    double sum = 0.0;
    for (std::size_t c = a; c < d; ++c) sum += inverse[a + d * c] * inverse[a + d * c];
    unitError[a] = std::sqrt(sum);
  }

  for (std::size_t j : undetermined) {
    double length = 0.0;
    for (std::size_t i = 0; i < m; ++i) length += rows[i * n + j] * rows[i * n + j];
    length = std::sqrt(length);
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    // The combination of the determined derivatives nearest to those of j,
    // by the normal equations with one step of refinement.
    std::vector<double> residual(m), x(d, 0.0), step(d);
    for (std::size_t i = 0; i < m; ++i) residual[i] = rows[i * n + j];
    double left = 0.0;
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t a = 0; a < d; ++a) {
        double sum = 0.0;
        for (std::size_t i = 0; i < m; ++i) sum += rows[i * n + determined[a]] * residual[i];
        step[a] = sum;
      }
      solveNormal(step);
      for (std::size_t a = 0; a < d; ++a) x[a] += step[a];
      left = 0.0;
      for (std::size_t i = 0; i < m; ++i) {
        double value = rows[i * n + j];
        for (std::size_t a = 0; a < d; ++a) value -= rows[i * n + determined[a]] * x[a];
        residual[i] = value;
        left += value * value;
      }
    }
    if (!(std::sqrt(left) <= kCombinationResidual * length)) continue;
    ConditionalParameters group;
    group.undetermined = result.numbers[j] + 1;
    group.value = result.values[j];
    for (std::size_t a = 0; a < d; ++a) {
      const double shift = std::fabs(x[a]) / (length * unitError[a]);
      if (shift > kConditionalShift) group.conditional.push_back(result.numbers[determined[a]] + 1);
    }
    if (!group.conditional.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

std::string ConditionalParametersText(const std::vector<ConditionalParameters>& groups) {
  std::string text;
  for (const ConditionalParameters& group : groups) {
    const bool one = group.conditional.size() == 1;
    const std::string undetermined = FormatString("parameter %d", group.undetermined);
    text += (text.empty() ? "" : "\n") + std::string("The values and standard errors of ") +
            ParameterNumbers(group.conditional) + " hold only for " + undetermined +
            FormatString(" at %.10E, where it ended: ", group.value) + "the data determine only a combination of " +
            (one ? "it" : "them") + " and " + undetermined + ", so " + (one ? "its value moves" : "their values move") +
            " with the value at which " + undetermined + " is held. Fix " + undetermined +
            " (freedom 1) at a value known from elsewhere, or fit data that tell them apart.";
  }
  return text;
}
