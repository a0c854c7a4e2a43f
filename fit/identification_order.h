// Orderings of observed lines besides those of the level matching
// (project/level_matching.h). Each returns, at the first key that differs,
// the order of the two values (P and J signed, C and N unsigned).
#pragma once

#include <vector>

#include "levels/identification.h"

// Upper P, J, C; lower P, J, C; upper N; lower N: the lines of one pair of
// blocks follow each other.
int CompareIdentificationsByBlock(const CIdentification& a, const CIdentification& b);
// Lower P, J, C, N, then upper P, J, C, N.
int CompareIdentificationsLowerFirst(const CIdentification& a, const CIdentification& b);
// Upper P, J, C, N.
int CompareUpperLabels(const CIdentification& a, const CIdentification& b);

// Sorts by one of the orderings, keeping the order of equal lines.
void SortLines(std::vector<CIdentification>& lines, int (*compare)(const CIdentification&, const CIdentification&));
