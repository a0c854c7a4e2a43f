// A matrix element that the values of a parameter set make overflow: the
// build names the parameter file and the operator whose value did it, not
// the matrix-element file, which holds finite numbers.
#pragma once

#include <string>

#include "operators/operator_set.h"

// Adds `value` times `element` (the term of one operator) to `sum`; false,
// with `sum` as it was, when the result is no finite number.
bool AddParameterTerm(double& sum, double value, double element);

// "The value 1e+308 of operator 15 in the parameter file '.../Dyad.par' is
// too large: times its matrix element 2 in block 'PJG 1 3 A2' of file
// '.../Dyad.mte' it is not a finite number. ..." for operator
// `operatorIndex` (from 0) of `parameters`, whose term with `element`
// overflowed the sum `sum` in the block `block` ("block 'PJG 1 3 A2' of
// file '...'"); a value that is itself no finite number is named so, and
// when the term is finite, the sum of the file's values overflows, and the
// text says so.
std::string OverflowingParameterText(const COperatorSet& parameters, int operatorIndex, double element, double sum,
                                     const std::string& block);
