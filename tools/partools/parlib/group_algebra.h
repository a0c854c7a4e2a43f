// Point-group algebra over the loaded group for building operator sets:
// products of representations, the vibrational words of a mode with a given
// number of quanta, couplings of two word lists into leaves, rotational
// operators up to a degree, and the symmetry of a single excitation.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/partools/parlib/tenzor.h"

namespace parlib {

constexpr int kMaxLeafWords = 100;   // "MAX_LEAF": lists hold at most 99 entries
constexpr int kMaxCouplings = 2000;  // "MAX_COUPLE": at most 1999 couplings

using Partition = std::array<int32_t, 3>;     // p0 >= p1 >= p2 >= 0
using CoupledLeaf = std::array<uint32_t, 3>;  // creation word, annihilation word, symmetry

// 1 when representation r occurs in the product a x b.
int IsInProduct(int32_t a, int32_t b, int32_t r);
// The representations of a x b, ascending.
void ProductRepresentations(int32_t a, int32_t b, std::vector<int32_t>& list);
// The partitions of n into at most three parts, p0 descending, then p1 descending.
void PartitionQuanta(int32_t n, std::vector<Partition>& partitions);
// Appends the words of one partition of a mode of representation `mode_repr`.
void WordsOfPartition(int32_t mode_repr, const Partition& partition, std::vector<uint32_t>& words);
// Every word of the mode with n quanta (n from 0 to 15).
void EnumerateVibrWords(int32_t mode_repr, int32_t n, std::vector<uint32_t>& words);
// Leaves coupling the words with c quanta to the words with d quanta; with
// the symmetric flag 1 and c = d each unordered pair once.
void CoupleRepresentations(int symmetric, int32_t mode_repr, int32_t c, int32_t d, std::vector<CoupledLeaf>& leaves);
// Rotational words (J = degree, K, GR, N) of degrees 0 to L (L >= 0) or of
// degree -L alone (L < 0), at most `capacity` of them. Returns |L|.
int32_t ListRotationalOperators(int32_t type, int32_t degree_limit, std::vector<uint32_t>& words, int32_t capacity);
// Over every leaf of the tree at `reference` (12-byte leaves): the symmetry
// of a single excitation, or 1 when there is more than one; `result` starts at -1.
void FindExcitedLeafSymmetry(const TreeNode* nodes, int32_t reference, int32_t type, const uint32_t* leaves,
                             int32_t& result);

}  // namespace parlib
