/*
 * Binds the regression routines by name from a loaded numerical library, and builds the integer
 * and real option vectors that the fits pass, with any caller overrides laid over those defaults.
 */
#include "fit/regression_binding.h"

bool RegressionBinding::Bind(const NumericalLibrary& library) {
  erset = library.Bind<decltype(erset)>("FC_ERSET");
  dr8lin = library.Bind<decltype(dr8lin)>("FC_DR8LIN");
  dr2lin = library.Bind<decltype(dr2lin)>("FC_DR2LIN");
  erlast = library.Bind<decltype(erlast)>("FC_ERLAST");
  cancel = library.Bind<decltype(cancel)>("FC_DR2CANCEL");
  last = library.Bind<decltype(last)>("FC_DR2LAST");
  // Only the three routines the regression needs decide success; a missing optional routine just
  // leaves its pointer null.
  return erset != nullptr && dr8lin != nullptr && dr2lin != nullptr;
}

RegressionOptionVectors FitRegressionOverrides(int maxIterations, double convergence) {
  RegressionOptionVectors options;
  // Only the third entry depends on the caller: maxIterations 0 gives kDefaultMaxIterations, 3,
  // and 20 stays 20.
  const std::int32_t iparam[6] = {1, 15, MaxIterationsOf(maxIterations), 400, 100, 1};
  const double rparam[7] = {-1.0, convergence, convergence, -1.0, -1.0, -1.0, -1.0};
  for (int i = 0; i < 6; ++i) options.iparam[i] = iparam[i];
  for (int i = 0; i < 7; ++i) options.rparam[i] = rparam[i];
  return options;
}

void ApplyRegressionOverrides(RegressionOptionVectors& options, const std::int32_t* iparamOverride,
                              const double* rparamOverride) {
  if (iparamOverride != nullptr)
    for (int i = 0; i < 6; ++i) options.iparam[i] = iparamOverride[i];
  // A negative real entry leaves its option unchanged, so {-1, 1e-6, -1, ...} changes only the
  // second option; the integer override has no such marker and copies all six.
  if (rparamOverride != nullptr)
    for (int i = 0; i < 7; ++i)
      if (rparamOverride[i] >= 0.0) options.rparam[i] = rparamOverride[i];
}
