// A fit's residual function watched at the start of each regression run:
// the regression passes over an observation whose residual is not a finite
// number at its starting values as missing, and would fit the others in
// silence. When the first pass of a run gives such residuals (calculated
// positions or intensities that overflow, or their differences from the
// observed values over the weights), the run is cancelled at the end of
// that pass, and the fit says which observations and which values did it.
// Later passes are trial points, which the regression rejects by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fit/fit_thread.h"

class FiniteStartResiduals : public FitResiduals {
 public:
  explicit FiniteStartResiduals(FitResiduals& inner) : m_inner(inner) {}

  void Residual(std::int32_t NPARM, const double* THETA, std::int32_t IOPT, std::int32_t IOBS, double& FRQ, double& WT,
                double& E, double* DE, std::int32_t& IEND) override;

  // The next pass is the first of a new regression run (a series runs
  // several on one function).
  void Restart();
  // True when the first pass of the last run gave residuals that are not
  // finite numbers, and the run was cancelled there.
  bool Stopped() const { return m_bStopped; }
  // Those observations (from 1), of `Observations()` in the pass.
  const std::vector<std::int32_t>& NotFinite() const { return m_notFinite; }
  int Observations() const { return m_nObservations; }
  // The fitted values of that pass.
  const std::vector<double>& Values() const { return m_values; }

 private:
  FitResiduals& m_inner;
  bool m_bFirstPass = true;
  bool m_bStopped = false;
  std::vector<std::int32_t> m_notFinite;
  int m_nObservations = 0;
  std::vector<double> m_values;
};

// The clause that says what a cancelled run met: "the residuals (observed
// minus calculated, over the weight) of 661 of the 664 observations are not
// finite numbers at the values the regression started from: line ...; ...
// and 656 more; the fitted parameters there, the largest first: 20 =
// -1e+308, 14 = 1300, 1 = 3.28 and 2 = 0.66". `observations` names what
// the fit observes ("observations", "observed lines"), `name` gives the
// text of an observation by its number (from 1), and `fitParameterIndex`
// the operator index (from 0) of each fitted value.
std::string NotFiniteStartText(const FiniteStartResiduals& residuals, const char* observations,
                               const std::function<std::string(std::int32_t)>& name,
                               const std::vector<std::int32_t>& fitParameterIndex);

// The report's line of a pass over the data: "StDev=%25.15lf" of its
// standard deviation, or "StDev= not a finite number" when a residual of
// the pass is not one.
std::string PassDeviationText(double deviation);
