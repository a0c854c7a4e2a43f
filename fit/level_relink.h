// After assignment jumps have given lines and observed levels new level
// numbers, the fit's level array and the lines' indices into it are made
// to agree with the labels again.
#pragma once

#include <cstdint>
#include <vector>

#include "levels/observed_data.h"
#include "project/polyad.h"

// Links every line (whose level indices are in use) to the level of the
// array that its labels now name, adding a level for a label the array
// lacks (with the polyad of that number from `polyads`). An observed level
// (observed weight above 0) stands for its label: another level of the
// same label is dropped. The array is left sorted by label; the array
// positions of the observed levels listed in `levelIndex` follow their
// levels, in the same order. Calculated energies are not filled.
void RelinkLevelsToLabels(CObservedData& data, const PolyadList& polyads, std::vector<std::int32_t>& levelIndex);
