// What the observed-data files of a fit hold and why none of it enters the
// fit, for the fit that ends with "Nothing to fit": a file of lines all above
// the J max of their polyads says so, and not that the file is missing.
#pragma once

#include <string>
#include <vector>

// One observed-data file a fit reads, and what the fit takes from it.
struct ObservedFileUse {
  std::string path;
  std::string owner;  // "transition Ground_Dyad", "polyad Dyad"
  bool lines = true;  // observed lines (*.exp), else observed levels
  // Observed lines: the transition's upper and lower polyads (number and
  // J max). Observed levels: the polyad in `upper`.
  struct Polyad {
    int number = -1;
    std::string name;
    int jMax = 0;
  } upper, lower;
  int passedOver = 0;  // lines of the file the fit passed over
};

// The end of a fit none of whose observations, in `files`, can be used: a
// fit of J max `fitJMax` whose observed lines need the flag `requiredFlags`
// marked (1 the position's, 2 the intensity's). "Nothing to fit", then for
// each file what it holds and how many of its lines or levels each reason
// leaves out, then what to do. Empty when the reasons do not account for
// every observation.
std::string NothingToFitText(const std::vector<ObservedFileUse>& files, int fitJMax, int requiredFlags,
                             const std::string& extraFlags);
