// Symmetrisation coefficients of the states of one degenerate mode: a word
// (vib_word.h) written as a combination of product functions of the mode's
// components, i.e. of its quanta distributed over the components in every
// order.
//
// The coefficient of a product function in component a of the state comes
// with an imaginary flag (the coefficient is i times the value). The direct
// coefficients are divided by sqrt(q1! q2! q3!), the conjugate ones (the
// complex conjugates) multiplied by it. Each exists in floating point and in
// exact form.
//
// The floating-point variants read FACTORIAL_TABLE and the exact ones
// ExactFactorials (prime_tables.h), which the calling command builds; all read
// the current point-group table.
#pragma once

#include <array>
#include <cstdint>

#include "arith/represent_double.h"
#include "arith/vib_word.h"

// The quanta of a word in one permuted order and the number of the order
// (1..6; 1 to 3 the cyclic orders, 4 to 6 the odd ones).
struct QuantaPermutation {
  std::int32_t quanta[3] = {0, 0, 0};
  std::int32_t number = 0;
};

using QuantaPermutations = std::array<QuantaPermutation, 6>;

// Fills the permutation records of the word (1 for a mode of dimension 1, 2
// for dimension 2, 6 for dimension 3, the quanta of dimension 3 first
// rotated by the word's shift) and returns how many are distinct; the
// distinct ones come first. 0 for a mode of another dimension.
int EnumerateQuantaPermutations(VIB_WORD word, QuantaPermutations& records);

// 1 when the product function of `record` enters component `component`
// (1-based) of the word's state, with the coefficient in `value` and
// `imaginary` 1 when it is i × value; 0 otherwise (value 0).
int SymmetrizationCoefficient(VIB_WORD word, int component, const QuantaPermutation& record, int& imaginary,
                              double& value);
int SymmetrizationCoefficientConj(VIB_WORD word, int component, const QuantaPermutation& record, int& imaginary,
                                  double& value);
int ExactSymmetrizationCoefficient(VIB_WORD word, int component, const QuantaPermutation& record, int& imaginary,
                                   CRepresentDouble& value);
int ExactSymmetrizationCoefficientConj(VIB_WORD word, int component, const QuantaPermutation& record, int& imaginary,
                                       CRepresentDouble& value);

// sqrt(a! b! c!) from the mantissas and powers of ten of FACTORIAL_TABLE
// (computed directly when the table is not built).
double SqrtFactorialProduct(int a, int b, int c);
// sqrt(a! b! c!) exactly, from ExactFactorials (arguments 0..99; an entry
// that is not built is computed directly).
CRepresentDouble ExactSqrtFactorialProduct(int a, int b, int c);
