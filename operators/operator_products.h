// Products of tensor operators: the coefficient of an operator k of a set C
// in the commutator of operator i of a set A and operator j of a set B, as
// a rotational factor (a K symbol and a Genial coefficient), a vibrational
// factor (the tree product of the three trees and eight products of leaf
// couplings) and fixed normalisation factors.
//
// An operator's vibrational part is X + e X' (X' the transposed tree, e = -1
// when vMinus + parity is odd), times i for a V- operator; the imaginary
// flag and the sign of a coefficient come from the bits of the phase count
// (the K symbol's IM plus vMinus of A and B minus that of C): bit 0 is the
// imaginary flag, bit 1 negates.
//
// Every operation exists in floating point and exactly. They read the
// current group table and the process-wide K, 6G, X and Y tables
// (g_KSymbolTable, g_G6Table, g_XTable, g_YTable) of the current group,
// which the caller loads beforehand, in exact form for the exact
// operations. They keep no state between calls; the floating ones allocate
// nothing.
#pragma once

#include <span>

#include "arith/represent_double.h"
#include "arith/vibrational_tree.h"
#include "operators/operator_set.h"

// Leaf triples one vibrational product has room for: trees of at most this
// many leaves (modes).
inline constexpr int kMaxProductLeaves = 20;  // MAX_LEAF

// Coefficient of operator k (0-based) of C in the commutator of operator i
// of A and operator j of B, with its imaginary flag. A coupling that is
// absent (symmetry, parity, K symbol, Genial coefficient, tree product)
// gives the coefficient 0. Returns 1; 0 after a reported fault: an index
// outside its set, an operator irrep outside the group table, sets of
// different numbers of modes, a corrupt tree or one of more than
// kMaxProductLeaves leaves, an exact sum that is not one exact number, or a
// K, X or Y lookup beyond the limits of its loaded table (since the tables
// were loaded or the last ClearLookupFailure). The coefficient is then 0.
int CommuteOperators(const COperatorSet& A, int i, const COperatorSet& B, int j, const COperatorSet& C, int k,
                     int& imaginary, double& coefficient);
int CommuteOperatorsExact(const COperatorSet& A, int i, const COperatorSet& B, int j, const COperatorSet& C, int k,
                          int& imaginary, CRepresentDouble& coefficient);

// Rotational factor of three operators:
//   2 sqrt((2 K_C + 1) / dim GR_C) gamma kappa, negated when K_C is odd,
// kappa the K symbol of the three rotational parts (phase count := its IM),
// gamma the Genial coefficient (K_A, K_B, J_C - J_A - J_B + K_A + K_B, K_C);
// kParity := (K_A + K_B + K_C) mod 2. Returns 1; 0 when the K symbol or the
// Genial coefficient is absent (factor 0). When G_C is not in G_A x G_B it
// returns 1 with the factor 0 and leaves kParity and the phase count alone.
int RotationalCoupling(const TensorOperator& A, const TensorOperator& B, const TensorOperator& C, int& kParity,
                       int& phaseCount, double& factor);
int RotationalCouplingExact(const TensorOperator& A, const TensorOperator& B, const TensorOperator& C, int& kParity,
                            int& phaseCount, CRepresentDouble& factor);

// One operator of a set as the vibrational product reads it: the operator,
// its set's leaf table and its set's whole node table (its tree starts at
// node `tree` when the set has two or more modes).
struct ProductOperand {
  const TensorOperator& op;
  VibLeafTable leaves;
  std::span<const VIB_TREE_NODE> nodes;
};

// Vibrational factor of three operators in sets of `modes` modes, for the
// selection s (1 when the K parity is even, 0 when odd): the tree product of
// the three trees times the combination of the eight leaf-coupling products
// of each leaf triple. Returns 1; 0 when (V_A + V_B + V_C) mod 2 differs
// from s, when the tree product vanishes or fails, or after a fault (then
// *fault := true when given). The factor is 0 whenever it returns 0.
int VibrationalProduct(int modes, const ProductOperand& A, const ProductOperand& B, const ProductOperand& C, int s,
                       double& factor, bool* fault = nullptr);
int VibrationalProductExact(int modes, const ProductOperand& A, const ProductOperand& B, const ProductOperand& C, int s,
                            CRepresentDouble& factor, bool* fault = nullptr);
