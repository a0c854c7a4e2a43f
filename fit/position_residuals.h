// The residual function of the position fit. At the first residual of a
// pass it takes the regression's parameter values into the fit's set,
// writes the working parameter file "current.par", rediagonalises the
// blocks of every fitted polyad that hold levels of the fit (which gives
// those levels their new calculated energies) and follows assignment jumps
// when asked; it then returns for each observation its weighted residual or
// the weighted derivatives of that residual. Observations are the lines of
// the fit's line array, then its observed levels.
//
// The derivative of a level's energy by a parameter is the expectation
// value of the parameter's operator in the level (the Hamiltonian is
// linear in its parameters); the blocks it needs stay in a cache for one
// pass.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "fit/fit_thread.h"
#include "fit/position_fit_state.h"

// The residual function (contract of FitResiduals) on the fit's state.
//   line:  E = (position - (E_upper - E_lower)) / position weight
//   level: E = (observed energy - calculated energy) / observed weight
// At the end of a pass it writes "NumberUsedBlock=%5d " (after "ITERATION=%d
// " when there is a Fit Thread Manager) and "StDev=%25.15lf\n" to the report,
// with the standard deviation sqrt(S / (n - NPARM)), or sqrt(S / n) when
// there are not more observations than parameters, and shows it in the
// manager. A file that cannot be written or a block that cannot be read
// cancels the run (IEND = -1) with state.failed set.
void PositionResiduals(PositionFitState& state, std::int32_t NPARM, const double* THETA, std::int32_t IOPT,
                       std::int32_t IOBS, double& FRQ, double& WT, double& E, double* DE, std::int32_t& IEND);

// The derivatives of the energy of level `label` of a fitted polyad by the
// NPARM fitted parameters, through the block cache; `matrElmIndex` maps a
// fitted parameter to its operator in the polyad's matrix-element file (-1
// none: derivative 0). 1 with `out` pointing at the NPARM values, 0 when a
// block cannot be loaded (after the loader's message).
int PositionDerivatives(const std::vector<std::int32_t>& matrElmIndex, int NPARM, CPolyad& polyad, int observation,
                        PositionBlockCache& cache, const LevelLabel& label, const double*& out);

// Frees the buffers of cache entry `index`.
void FreePositionFitBuffers(PositionBlockCache& cache, int index);
// Empties the cache.
void ClearPositionFitCache(PositionBlockCache& cache);

// The residual function as the worker calls it.
class PositionResidualFunction : public FitResiduals {
 public:
  explicit PositionResidualFunction(PositionFitState& state) : m_state(state) {}
  void Residual(std::int32_t NPARM, const double* THETA, std::int32_t IOPT, std::int32_t IOBS, double& FRQ, double& WT,
                double& E, double* DE, std::int32_t& IEND) override {
    PositionResiduals(m_state, NPARM, THETA, IOPT, IOBS, FRQ, WT, E, DE, IEND);
  }

 private:
  PositionFitState& m_state;
};

// Rebuilds the working eigenvector file of a fitted polyad from the fit's
// parameters for J from firstJ to lastJ and opens it again. With levels
// (sorted by label) only the blocks holding one of them are built and the
// levels get their calculated energies; with `records` every level of
// every block built appends its fit level record. 1, or 0 after a message.
int RebuildWorkingEigenVectors(PositionFitState& state, CPolyad& polyad, int firstJ, int lastJ, LevelArray* levels,
                               std::vector<FitLevelRecord>* records = nullptr);

// The smallest and largest J of the levels of polyad `polyad` in the array
// (first above last when it has none).
std::pair<int, int> FitLevelJRange(const LevelArray& levels, int polyad);

// Follows the assignment jumps of every fitted polyad from the eigenvectors
// the observations' numbers refer to (the pass before, or the polyad's own
// eigenvector file at the first pass) to its working file, keeps a copy of
// the working file for the next pass ("*.jump" beside it), and after a jump
// links every line and observed level to the level it now names, with that
// level's calculated energy. False after a failure (state.failure set).
bool FollowAssignmentJumps(PositionFitState& state);

// Closes and deletes the copies that FollowAssignmentJumps keeps.
void RemoveJumpReferences(PositionFitState& state);
