// The binary image of a parameter set, as it is stored at the end of the
// eigenvector and matrix-element files.
#pragma once

#include <cstdio>

#include "tools/partools/parlib/tenzor.h"

namespace parlib {

// Writes the set (flags and values only when `values_present` is 1) and
// stores the size of the image in the set.
void WriteTenzorBinary(std::FILE* file, TENZOR& set, int values_present);

// Reads one image into the empty set. A malformed or short image ends the tool.
void READ_TENZOR_BINARY(std::FILE* file, TENZOR& set);

}  // namespace parlib
