// The residual function of the intensity fit. At the first residual of a
// pass it takes the regression's parameter values into the fit's dipole
// set, writes the working parameter file and rebuilds the working
// transition-moment file of every transition in the fit, which refreshes
// the calculated intensities of the observed lines; it then returns, line
// by line, the relative residual of the intensity or its derivatives by the
// fitted dipole parameters.
//
// Residual of a line: with a = Iobs wI (single precision),
// r = (Iobs - Icalc) / a when |a| > 1e-33 (IsWeightedIntensity), else 0:
// the relative deviation in units of the relative uncertainty wI.
#pragma once

#include <cstdint>

#include "fit/fit_thread.h"
#include "fit/intensity_fit_state.h"

// The residual function (contract of FitResiduals) on the fit's state. At
// the end of a pass it writes "StDev=%25.15lf\n" with sqrt(S / (lines -
// NPARM)) to the report when there are more lines than parameters, and
// shows the pass in the Fit Thread Manager. A rebuild that fails cancels
// the run (IEND = -1) with state.failed set.
void IntensityResiduals(IntensityFitState& state, std::int32_t NPARM, const double* THETA, std::int32_t IOPT,
                        std::int32_t IOBS, double& FRQ, double& WT, double& E, double* DE, std::int32_t& IEND);

// DE[0 .. NPARM-1] = -dIcalc/dtheta_k of the line between `lower` and
// `upper`: -2 (O M) dM/dtheta_k, dM/dtheta_k from the dipole matrix
// elements of operator k and the eigenvectors of both levels. 1, or 0 when
// a block cannot be loaded (DE then stays as it was).
int IntensityDerivatives(IntensityFitState& state, int NPARM, const LevelLabel& upper, const LevelLabel& lower,
                         double* DE);

// Empties the derivative cache.
void FreeIntensityFitBuffers(IntensityBlockCache& cache);

// Rebuilds the working transition-moment file of a transition of the fit
// from the fit's parameters for upper J from firstJ to upperJMax and lower
// J up to lowerJMax, refreshing the calculated intensities of `lines`
// (sorted by block pair; null for none), and opens it again. 1, or 0 after
// a message.
int RebuildWorkingTransitionMoments(IntensityFitState& state, CTransition& transition, int firstJ, int upperJMax,
                                    int lowerJMax, std::vector<CIdentification>* lines);

class IntensityResidualFunction : public FitResiduals {
 public:
  explicit IntensityResidualFunction(IntensityFitState& state) : m_state(state) {}
  void Residual(std::int32_t NPARM, const double* THETA, std::int32_t IOPT, std::int32_t IOBS, double& FRQ, double& WT,
                double& E, double* DE, std::int32_t& IEND) override {
    IntensityResiduals(m_state, NPARM, THETA, IOPT, IOBS, FRQ, WT, E, DE, IEND);
  }

 private:
  IntensityFitState& m_state;
};
