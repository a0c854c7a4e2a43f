// The nonlinear regression of the numerical library as the fits call it:
// FC_ERSET, FC_DR8LIN and FC_DR2LIN bound by name in one loading of the
// library (FC_ERLAST, FC_DR2CANCEL and FC_DR2LAST when present), and the option
// vectors that the fits pass.
#pragma once

#include <cstdint>

#include "fit/numerical_library.h"
#include "numlib/solvara.h"

// The routines of one loading of the library.
struct RegressionBinding {
  decltype(&FC_ERSET) erset = nullptr;
  decltype(&FC_DR8LIN) dr8lin = nullptr;
  decltype(&FC_DR2LIN) dr2lin = nullptr;
  decltype(&FC_ERLAST) erlast = nullptr;     // optional
  decltype(&FC_DR2CANCEL) cancel = nullptr;  // optional
  decltype(&FC_DR2LAST) last = nullptr;      // optional

  // Binds the routines by name; false when one of the three that the
  // regression needs is missing.
  bool Bind(const NumericalLibrary& library);
};

// The option vectors of a regression run: the six integer and seven real
// options of FC_DR2LIN.
struct RegressionOptionVectors {
  std::int32_t iparam[6] = {};
  double rparam[7] = {};
};

// The Maximum Number of Iterations of the fits, as their dialogs take it:
// 0 or less means kDefaultMaxIterations.
inline constexpr int kDefaultMaxIterations = 3;
inline int MaxIterationsOf(int typed) { return typed < 1 ? kDefaultMaxIterations : typed; }

// The overrides both fits pass: IPARAM = 1, 15, MaxIterationsOf(maxIterations),
// 400, 100, 1; RPARAM = -1, convergence, convergence, -1, -1, -1, -1 (a
// negative entry keeps the library's default: a negative Convergence
// Criterion uses the library's own tolerances).
RegressionOptionVectors FitRegressionOverrides(int maxIterations, double convergence);

// Applies the overrides to the defaults in `options`: a non-null integer
// override replaces all six entries; each entry of a non-null real override
// that is 0 or more replaces its option.
void ApplyRegressionOverrides(RegressionOptionVectors& options, const std::int32_t* iparamOverride,
                              const double* rparamOverride);
