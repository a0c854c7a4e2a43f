// Fit > Statistics: the last fit's statistics file ("statist.fit") turned
// into text: the report of parameter errors and correlations, the standard
// errors that the fitted parameters give to the diagonal Hamiltonian
// elements of the first five polyads (the report path + ".1"), and on
// request a parameter file in which the undetermined parameters are fixed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CPELKDoc;
struct COperatorSet;
struct FitStatistics;

// The ".1" table: for polyads numbered 0 to 4, every block J = 0 .. J max
// and irrep, one line "%2d %3d %2d %4d %15.5le %15.5le\n" per basis function
// (polyad, J, irrep, function, variance of its diagonal element, its square
// root). The parameter numbers of the statistics are compared with the
// operator indices of the matrix elements of the polyad's file. False when
// it stopped (a path refused, a file or block missing, after its message);
// the file is then not written.
bool WriteDiagonalVariances(const CPELKDoc& document, const std::string& projectPath, const std::string& outputPath,
                            const std::vector<std::int32_t>& numbers, const std::vector<double>& covariance);

// Why the fit statistics are not those of the fit whose values the
// parameter set `current` (current.par) holds: the fitted parameters of the
// statistics that name no operator of it, or whose value differs from the
// operator's beyond the digits a parameter file keeps. Empty when each
// matches.
std::string StatisticsMismatch(const FitStatistics& statistics, const COperatorSet& current);

// Gives freedom 5 to every fitted parameter whose value is below
// `threshold` times its standard error. The number of parameters changed;
// -1 after "Wrong number parameters in Statistic file '%s'" (with
// `statisticsPath`) when a number names no fitted operator of the set, and
// then the set is left as it was.
int FixUndeterminedParameters(COperatorSet& set, const FitStatistics& statistics, const std::vector<double>& covariance,
                              double threshold, const std::string& statisticsPath);
