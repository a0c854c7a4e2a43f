// The fitted parameters whose estimates hold only for the value where an
// undetermined parameter ended. When the derivatives of an undetermined
// parameter are a combination of the determined parameters' derivatives,
// the data determine only that combination: the regression holds the
// undetermined parameter where it stopped, and the parameters of the
// combination take the values (and the standard errors) that go with it.
#pragma once

#include <string>
#include <vector>

#include "fit/parameter_errors.h"

// One undetermined parameter and the determined parameters conditional on
// it, by operator number (from 1).
struct ConditionalParameters {
  int undetermined = 0;
  double value = 0.0;  // where the undetermined parameter ended
  std::vector<int> conditional;
};

// For each parameter that `result` leaves undetermined (a zero diagonal
// element of its factor R) whose derivatives are a combination of the
// determined parameters' derivatives, those determined parameters whose
// estimates move with it: holding the undetermined parameter at another
// value moves them. `rows` holds the weighted derivatives of the
// regression's last pass, `observations` rows of result.N values. An
// undetermined parameter whose derivatives vanish, or are no combination of
// the others', makes no other parameter conditional.
std::vector<ConditionalParameters> ParametersConditionalOnUndetermined(const FitStatistics& result,
                                                                       const std::vector<double>& rows,
                                                                       int observations);

// "The values and standard errors of parameters 1 and 21 hold only for
// parameter 2 at 6.65E-01, where it ended: ...", one sentence for each
// undetermined parameter with conditional ones; empty when there are none.
std::string ConditionalParametersText(const std::vector<ConditionalParameters>& groups);
