// Walks over the vibrational part of an operator: a tree (a node run and a
// reference into it, see arith/vibrational_tree.h) or, in a one-mode set,
// one leaf reference with an empty run. A walk at a node visits the left
// child, then the right one, so leaves come left to right.
//
// Each walk returns 1, or 0 when a reference leaves the run or the leaf
// table (the results then hold what was visited before).
#pragma once

#include <vector>

#include "arith/vibrational_tree.h"

// Adds up the vibrational degree of the tree, the diagonal flag and the
// parity sum, by set type: type 3 (word leaves): degree += q1 + q2 + q3 of
// the word, parity += Parity of its irrep; types 1, 2, 4, 5, 7: degree += the
// quanta of both words, parity += Parity of both words' irreps and of the
// leaf's, and the flag becomes 0 unless both words are equal; other types
// add nothing. The caller starts with degree 0, flag 1, parity 0.
int SumTreePowers(VibTreeRun run, int reference, int setType, VibLeafTable leaves, int& degree, int& diagonal,
                  int& paritySum);

// The irrep of the single active leaf: types 1, 2: a leaf with both words of
// power 0 is inactive; one whose words both have power 1 and equal irreps
// counts with the irrep of its second word; any other makes the result 1.
// Types 4, 5: a leaf whose second word has power 0 is inactive, any other
// counts with its second word's irrep. A counted leaf sets a result of -1 to
// its irrep and any other result to 1. Other types leave the result alone.
// The caller starts with -1, which stays when no leaf is active.
int GetTreeSymmetry(VibTreeRun run, int reference, int setType, VibLeafTable leaves, int& result);

// Appends the leaf indices of the tree, left to right.
int CollectTreeLeaves(VibTreeRun run, int reference, std::vector<int>& indices);
