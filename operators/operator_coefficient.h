// Normalisation factors of operators: the factor by which the reduced matrix
// element of an operator is multiplied, exactly (for the exact products of
// operators) and in floating point with the phase convention (for the matrix
// elements).
#pragma once

#include "arith/represent_double.h"
#include "operators/operator_set.h"

// 1 / sqrt(dim GR) of the operator's rotational irrep, halved when the
// operator is diagonal. Returns 1, or 0 (value zero) when GR is not an irrep
// of the current group.
int OperatorCoefficientExact(const COperatorSet& set, const TensorOperator& op, CRepresentDouble& value);

// The same in floating point. With `phaseConvention` 1 or more it is negated
// when GR has odd parity and, for a diagonal operator of rank 0 outside the
// linear-rotor group (NumberOfGroup 5), multiplied by (sqrt(3)/4)^(J >> 1)
// and by sqrt(dim s) of the vibrational symmetry s, and negated once more
// when bit 1 of J is set. s is, in a one-mode set, the irrep of the first
// word of the operator's leaf (leaf number `tree`), otherwise the tree's
// symmetry (GetTreeSymmetry), 1 when there is none.
// Returns 1, or 0 when GR is not an irrep of the current group (value 0) or
// the operator's leaf or tree is outside the set (s taken as 1).
int OperatorCoefficient(int phaseConvention, const COperatorSet& set, const TensorOperator& op, double& value);
