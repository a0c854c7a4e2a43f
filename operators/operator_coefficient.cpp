/*
 * Computes an operator's normalisation factor from its rotational irrep GR in the current group,
 * exactly as a CRepresentDouble or in floating point. The floating form adds the phase-convention
 * signs. For a diagonal rank-0 operator it also adds a factor from the vibrational symmetry, which
 * VibrationalSymmetry takes from the operator's leaf (one mode) or its tree (several modes).
 */
#include "operators/operator_coefficient.h"

#include <cmath>

#include "arith/group_table.h"
#include "operators/tree_walks.h"

namespace {

// Null when no group is current or the index is not one of its irreps, so callers can return 0
// without reading the table.
const IRREP* CurrentIrrep(int index) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  return group != nullptr && group->HasIrrep(index) ? &group->Irrep(index) : nullptr;
}

// The vibrational symmetry of the operator; false when its leaf or tree is
// outside the set (then 1).
bool VibrationalSymmetry(const COperatorSet& set, const TensorOperator& op, int& symmetry) {
  symmetry = 1;
  // With fewer than two modes, tree is a 1-based leaf number: tree 1 reads pLeaves[0].
  if (set.NumberVibrMods < 2) {
    const int index = op.tree - 1;
    if (index < 0 || index >= static_cast<int>(set.pLeaves.size())) return false;
    symmetry = static_cast<int>(VibWordSym(set.pLeaves[static_cast<size_t>(index)].first));
    return true;
  }
  const VibTreeRun run = set.TreeOf(op);
  if (run.empty()) return false;
  int result = -1;
  const bool ok = GetTreeSymmetry(run, 0, set.type, VibLeafTable(set.pLeaves), result) != 0;
  // A failing GetTreeSymmetry may leave result at -1; symmetry then stays 1.
  if (result != -1) symmetry = result;
  return ok;
}

}  // namespace

int OperatorCoefficientExact(const COperatorSet&, const TensorOperator& op, CRepresentDouble& value) {
  const IRREP* irrep = CurrentIrrep(op.GR());
  value = CRepresentDouble();
  if (irrep == nullptr) return 0;
  // Set(1, Space, Space) carries 1/sqrt(dim GR) with an integer under the root.
  value.Set(1, irrep->Space, irrep->Space);
  if (op.Diag() == 1) value.DivideInt(2);
  return 1;
}

int OperatorCoefficient(int phaseConvention, const COperatorSet& set, const TensorOperator& op, double& value) {
  const IRREP* irrep = CurrentIrrep(op.GR());
  value = 0.0;
  if (irrep == nullptr) return 0;
  double c = 1.0 / irrep->SqrtSpace;
  if (op.Diag() == 1) c *= 0.5;
  value = c;
  // A phase convention of 0 or below stops here, before any parity sign.
  if (phaseConvention < 1) return 1;
  if (irrep->Parity & 1) c = -c;
  value = c;
  // The vibrational factor applies only outside group 5, to a diagonal operator with K 0; every
  // other case keeps just the parity sign.
  if (g_pCurrentGroup->NumberOfGroup == 5 || op.Diag() == 0 || op.K() != 0) return 1;
  int s = 1;
  const bool found = VibrationalSymmetry(set, op, s);
  const IRREP* vibrational = CurrentIrrep(s);
  const double sqrtSpace = vibrational != nullptr ? vibrational->SqrtSpace : 1.0;
  const int J = op.J();
  // J >> 1 counts the factors. J 4 gives (sqrt(3)/4)^2 = 3/16 with no extra sign, since bit 1 of 4
  // is clear. J 2 gives sqrt(3)/4, negated.
  c = std::pow(std::sqrt(3.0) * 0.25, J >> 1) * sqrtSpace * c;
  if (J & 2) c = -c;
  value = c;
  // The value is stored even when the symmetry lookup failed, using s 1 or a dimension factor of
  // 1.
  return found && vibrational != nullptr ? 1 : 0;
}
