// What the observed-data files of a fit hold and why none of it enters the
// fit, for the fit that ends with "Nothing to fit": a file of lines all above
// the J max of their polyads says so, and not that the file is missing. It
// is told from the census the fit's readers kept of each file (one count of
// each file, made as it was read).
#pragma once

#include <string>
#include <vector>

#include "levels/observation_census.h"

// The end of a fit none of whose observations can be used, from the census
// of each file it read (`files`: observed lines with the flags the fit
// requires and its J Max, or observed levels). "Nothing to fit", then for
// each file what it holds and how many of its lines or levels each reason
// leaves out, then what to do. Empty when the reasons do not account for
// every observation (a file of which the fit used a line).
std::string NothingToFitText(const std::vector<ObservationCensus>& files);
