// The end of a fit that finds nothing to fit in its observed files: "Nothing
// to fit", then what each file holds and why none of it enters the fit, in
// the words of the files' census (a file of lines all above the J max of
// their polyads says so, and not that the file is missing), then what to
// do. It is told from the census the fit's readers kept of each file (one
// count of each file, made as it was read).
#pragma once

#include <string>
#include <vector>

#include "levels/observation_census.h"

// The text for a fit none of whose observations can be used, from the
// census of each file it read (`files`: observed lines with the flags the
// fit requires and its J Max, or observed levels). Empty when the reasons do
// not account for every observation (a file of which the fit used a line).
std::string NothingToFitText(const std::vector<ObservationCensus>& files);

// "Nothing to fit: the 3 observed lines of this fit were passed over, ...":
// the end of a fit whose `count` observed lines were all passed over.
std::string AllLinesPassedOverText(int count);
