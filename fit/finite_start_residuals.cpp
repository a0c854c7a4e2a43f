/*
 * Wraps another residual function and passes every call through to it unchanged, while it watches
 * the first pass of each regression run. On the first call of that pass it saves the parameter
 * values the run starts from. On each observation call (IOPT 0) it records the observation if E or
 * FRQ*WT is not finite. When the inner function ends the pass with a positive IEND, the wrapper
 * counts the observations; if any were recorded, it sets IEND to -1 and marks the run stopped.
 * Restart rearms the watch for the next run. NotFiniteStartText turns what was recorded into a
 * clause.
 */
#include "fit/finite_start_residuals.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/messages.h"

namespace {

// At most five observations are named and six values shown; the rest are counted as " and N more".
constexpr std::size_t kNamedObservations = 5;
constexpr std::size_t kNamedValues = 6;

}  // namespace

void FiniteStartResiduals::Residual(std::int32_t NPARM, const double* THETA, std::int32_t IOPT, std::int32_t IOBS,
                                    double& FRQ, double& WT, double& E, double* DE, std::int32_t& IEND) {
  // State resets only on the first observation call (IOBS at most 1, IOPT 0) of a first pass, so
  // the saved values are the run's starting point; a negative NPARM saves none.
  if (m_bFirstPass && IOBS <= 1 && IOPT == 0) {
    m_notFinite.clear();
    m_nObservations = 0;
    m_values.assign(THETA, THETA + std::max(NPARM, 0));
  }
  // The inner function runs first, so the checks below see its E, FRQ, WT and IEND.
  m_inner.Residual(NPARM, THETA, IOPT, IOBS, FRQ, WT, E, DE, IEND);
  // After the first pass, or when the inner function itself ended the run (IEND < 0), the wrapper
  // leaves everything as the inner function set it.
  if (!m_bFirstPass || IEND < 0) return;
  if (IEND == 0) {
    // The product FRQ*WT also catches a frequency or weight that overflowed or is NaN, even when E
    // is finite.
    if (IOPT == 0 && !(std::isfinite(E) && std::isfinite(FRQ * WT))) m_notFinite.push_back(IOBS);
    return;
  }
  // The end of the first pass.
  m_bFirstPass = false;
  // The count is taken as IOBS - 1 from the call that ends the pass: an end at IOBS 665 records
  // 664 observations.
  m_nObservations = IOBS - 1;
  if (m_notFinite.empty()) return;
  m_bStopped = true;
  // Only a pass with recorded observations is cut short; a clean first pass ends normally and
  // later passes are never checked.
  IEND = -1;
}

// Clears everything the last run gathered, so a series of runs on one wrapper reports only the
// current run.
void FiniteStartResiduals::Restart() {
  m_bFirstPass = true;
  m_bStopped = false;
  m_notFinite.clear();
  m_nObservations = 0;
  m_values.clear();
}

std::string NotFiniteStartText(const FiniteStartResiduals& residuals, const char* observations,
                               const std::function<std::string(std::int32_t)>& name,
                               const std::vector<std::int32_t>& fitParameterIndex) {
  const std::vector<std::int32_t>& bad = residuals.NotFinite();
  const int count = static_cast<int>(bad.size());
  // One observation takes the singular wording; otherwise both the count and the pass total are
  // given.
  std::string text = count == 1
                         ? FormatString(
                               "the residual (observed minus calculated, over the weight) of 1 of the %d %s is not "
                               "a finite number at the values the regression started from: ",
                               residuals.Observations(), observations)
                         : FormatString(
                               "the residuals (observed minus calculated, over the weight) of %d of the %d %s are "
                               "not finite numbers at the values the regression started from: ",
                               count, residuals.Observations(), observations);
  for (std::size_t i = 0; i < bad.size() && i < kNamedObservations; ++i) text += (i > 0 ? "; " : "") + name(bad[i]);
  if (bad.size() > kNamedObservations)
    text += FormatString(" and %d more", static_cast<int>(bad.size() - kNamedObservations));
  const std::vector<double>& values = residuals.Values();
  // With no saved values (NPARM 0), the clause ends after the observations.
  if (values.empty()) return text;
  // The largest values first: one that overflows is among them.
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts indices by descending absolute value, a NaN counting as larger than any number; ties
  // keep operator order. For values {3.28, 0.66, 1300, -1e308} the order is 3, 2, 0, 1.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double x = std::fabs(values[a]), y = std::fabs(values[b]);
    return x > y || (std::isnan(values[a]) && !std::isnan(values[b]));
  });
  const std::size_t shown = std::min(order.size(), kNamedValues);
  text += values.size() == 1 ? "; the fitted parameter there: " : "; the fitted parameters there, the largest first: ";
  for (std::size_t i = 0; i < shown; ++i) {
    const std::size_t k = order[i];
    // The number shown is the operator index from fitParameterIndex plus 1; a value without an
    // entry there falls back to its position plus 1.
    const int number = k < fitParameterIndex.size() ? fitParameterIndex[k] + 1 : static_cast<int>(k) + 1;
    // " and " joins the last value only when all are shown; with 8 values, six are joined by
    // commas, followed by " and 2 more".
    text += (i == 0                                    ? ""
             : i + 1 == shown && shown == order.size() ? " and "
                                                       : ", ") +
            FormatString("%d = %.6g", number, values[k]);
  }
  if (order.size() > shown) text += FormatString(" and %d more", static_cast<int>(order.size() - shown));
  return text;
}

std::string PassDeviationText(double deviation) {
  // A non-finite deviation gets words instead of the C library's inf or nan text in the 25-wide
  // field.
  return std::isfinite(deviation) ? FormatString("StDev=%25.15lf\n", deviation) : "StDev= not a finite number\n";
}
