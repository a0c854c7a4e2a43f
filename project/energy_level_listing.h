// Energy-levels files (*.elv): one line per calculated level of a polyad,
// in the order of the process-wide level list, with its observed minus
// calculated energy where the level is observed and its leading
// eigenvector components named by their basis functions. The step is
// CPELKDoc::WriteEnergyLevels.
//
//   "#____ P_ J_ _C_ _N__ __Energy___ _O-C__ #O Weihgt _1st__ _1BasisFunction__"
//   "%5d %2d %2d %3s %4d %11.5lf"   line number, P, J, symmetry, N, energy
//   observed columns                 FormatObservedColumns
//   " %6.3lf " label, per component  coefficient and basis-function label
//
// The file is read back as observed levels (project/level_files.h).
#pragma once

#include <cstdint>
#include <string>

class CPELKDoc;

inline constexpr const char* kEnergyLevelsHeader =
    "#____ P_ J_ _C_ _N__ __Energy___ _O-C__ #O Weihgt _1st__ _1BasisFunction__\n";

// The observed columns of a level line from its experimental energy (below
// 0: not observed), calculated energy, number of contributions and spread.
// With d = (observed - calculated) x 1000: " ****** **       " when not
// observed; " ****** %2d       " when |d| > 9999; else " %6.2lf %2d %6.3lf"
// (|d| <= 99.99), " %6.1lf ..." (<= 999.9) or " %6.0lf ..." with d, the
// count and the spread.
std::string FormatObservedColumns(double observed, double calculated, int count, double spread);
// The same bands for a difference d already formed.
std::string FormatObservedDifference(double d, int count, double spread);

// Loads the process-wide observed data (g_ObservedData) for `doc` unless
// they are loaded, belong to `doc`, are not older than `latest`, the latest
// calculation time of its polyads and transitions, and were loaded here
// from the same inputs (the same observed-data files attached, unchanged
// since). 1, or 0 when the load failed.
int RefreshObservedData(CPELKDoc& doc, std::int64_t latest, const std::string& projectPath);
