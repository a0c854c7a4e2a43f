// The largest J max the calculation carries. The K-symbol tables hold the
// rotational coupling of every J up to it (the data of the cubic K-symbol
// library end at J 99), so every table the program writes it reads back.
// Every J max of a polyad and every J limit of a K table lies from 0 to it,
// and is checked against it before any work: in the polyad dialog, when a
// project is read, in Tools > Tables and in "pelk --build-tables".
#pragma once

#include <string>

inline constexpr int kLargestJMax = 99;

// Whether `J` lies from 0 to kLargestJMax.
constexpr bool JMaxWithinLimit(int J) { return J >= 0 && J <= kLargestJMax; }

// The message of a J outside the limit: "<subject> is <J>, outside 0 to 99:
// 99 is the largest J max the calculation carries (...)".
std::string JMaxOutsideLimitText(const std::string& subject, int J);
