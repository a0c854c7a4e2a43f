// The contribution of the calculated levels of one polyad to the
// rotational-vibrational partition function.
#pragma once

#include <cstdint>
#include <span>

#include "calc/eigen_vector_file.h"

// Sum over J = 0 .. JMax and every irrep G of the current point group of
// (2J + 1) g[G - 1] exp(-c2 E / T) over the eigenvalues E of block (P, J, G)
// of the open eigenvector file; the levels of an irrep of weight 0 add
// nothing. 0 when JMax is negative, and 0 after a
// message when a block is missing (a file that starts above J = 0 lacks
// block J = 0), when T is not above 0 or when the weights do not cover the
// group's irreps.
double CalcPartitionFunction(CEigenVectorFile& file, double temperature, int P, int JMax,
                             std::span<const std::int32_t> nuclearWeights);
