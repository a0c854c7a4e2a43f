// Observed lines that name what the calculation lacks: a level that does
// not exist (J below 0, a block the polyad's eigenvector file does not hold,
// N beyond its block) or, for the intensity fit, a pair of blocks the
// transition does not have (a change of J or a pair of symmetries it does
// not allow). The fits pass such a line over, naming it, and go on.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "levels/identification.h"

class CEigenVectorFile;

// What the calculation lacks for `line`, whose lower and upper levels lie in
// the polyads whose eigenvector files are `lowerLevels` and `upperLevels`;
// with `transitionMoments`, also the line's pair of blocks in that
// transition-moment file. Empty when the calculation has the line.
std::string MissingForLine(const CIdentification& line, const CEigenVectorFile& lowerLevels,
                           const CEigenVectorFile& upperLevels, const CEigenVectorFile* transitionMoments);

// Removes from `lines`, from position `first` on, every line read from the
// observed-data file `path` for which `missing` says what the calculation
// lacks, each after the message "Observed line passed over, line N of
// 'path': ..." (also written to `report`). Returns how many were removed.
int PassOverMissingLines(std::vector<std::unique_ptr<CIdentification>>& lines, std::size_t first,
                         const std::string& path, std::FILE* report,
                         const std::function<std::string(const CIdentification&)>& missing);

// "Nothing to fit: the 3 observed lines of this fit were passed over, ...":
// the end of a fit whose `count` observed lines were all passed over.
std::string AllLinesPassedOverText(int count);
