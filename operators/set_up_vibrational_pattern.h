// Fills a project's vibrational pattern from the seven fields of a model
// description (the vibrational-pattern dialog and the model files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arith/group_table.h"
#include "operators/vibrational_pattern.h"

// Loads `table` afresh for `groupName` (freeing it first when loaded), then
// fills `pattern`: the window, the wavenumbers text and values, the irreps
// text and values; fills `nuclearWeights` with one weight per irrep of the
// group. The lists are '|'-separated: a positive wavenumber per mode, an
// irrep 1..NumberRepr per mode, a weight of 0 or more per irrep of the
// group, at least one above 0 (the levels of an irrep of weight 0 have no
// lines and add nothing to the partition function). For the group A1g with
// one mode the table's NumberOfGroup becomes 5.
//
// Returns 1 with the pattern defined and the fields written to the profile
// section "Model" ("Group", "DownUpIntr", "Frequencies", "Representations",
// "NuclearStatWeight"). Returns 0 with the pattern not defined after the
// group loader's message, "Wrong wavenumbers of VibrMods: '%s'" (a bad
// wavenumber; with the wavenumbers text), "Wrong IRREP of VibrMods: '%s'" (a
// bad irrep, or list lengths that differ; with the irreps text) or "Wrong
// nuclear stat weights: '%s'" (with the weights text), each followed on the
// next lines by the item that is wrong and what the list must hold; after a
// list error the pattern keeps the new window, texts and arrays. The states
// are not enumerated.
int SetUpVibrationalPattern(GROUP_TABLE& table, CVibrationalPattern& pattern, std::vector<std::int32_t>& nuclearWeights,
                            double minWavenumber, double maxWavenumber, double separation, const std::string& groupName,
                            const std::string& wavenumbers, const std::string& irreps, const std::string& weights);
