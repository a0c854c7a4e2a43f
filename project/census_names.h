// The names the census of a project's observed files gives its polyads
// (by number) and transitions (by their pair of polyads, upper and lower).
#pragma once

#include <map>
#include <string>
#include <utility>

class CPELKDoc;

std::map<int, std::string> PolyadNamesOf(const CPELKDoc& document);
std::map<std::pair<int, int>, std::string> TransitionPairsOf(const CPELKDoc& document);
