// The regressions of "Advanced Fit (Add)" and "Advanced Fit (Scan)" side by
// side: each candidate or step with the parameters it tried, its sum of
// squares, standard deviation and whether it converged, the best of them
// and the parameter set file that holds it, and what the fit's own files
// hold after the series.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// One regression of the series that ran to its end.
struct SeriesResult {
  std::string name;  // "candidate 2 of 4", "step 20 of 40"
  // The candidate (operator number from 1) with its value at the result,
  // or each scanned parameter with its value at the step.
  std::vector<std::pair<int, double>> parameters;
  int sign = -1;  // a candidate: 1 tried with its value, 0 with the opposite; -1 a step
  double SSE = 0.0, DFE = 0.0;
  bool converged = false;
  // The data do not determine the candidate at the result; `zeroStart`:
  // it was tried from 0.
  bool undetermined = false;
  bool zeroStart = false;
  std::string setFile;  // the parameter set file of the result
};

struct SeriesResults {
  bool candidates = false;  // "Advanced Fit (Add)"; else "(Scan)"
  int total = 0;            // the regressions the series was to run
  std::vector<SeriesResult> runs;

  bool empty() const { return runs.empty(); }
  // The run of the lowest sum of squares (the first of equal ones); -1
  // when none ran to its end.
  int Best() const;
};

// The table of the runs, headed by what it lists.
void WriteSeriesTable(std::FILE* out, const SeriesResults& series);
// "The best candidate is candidate 1 of 4 (parameter 2, its value): the
// lowest sum of squares, SSE= 2629.31, standard deviation 0.856; its
// parameter set is in /p/XXXX1.cur.par." Empty when no run ended.
std::string SeriesBestText(const SeriesResults& series);
// What current.par (`currentPar`) and the files beside it hold after a
// series that ran to its end: the last candidate, also in the fit
// statistics; or the last step without the scan's end values, with
// parametr.bak (`backup`) holding the starting set.
std::string SeriesFilesText(const SeriesResults& series, const std::string& currentPar, const std::string& backup);
