// The rotational operators of the current point group: for each degree J
// and rank K, the rotational words (J, K, GR, N) that the symmetrised
// rank-K tensors of the group give, and the spin descriptors of hyperfine
// operators.
#pragma once

#include <cstdint>
#include <vector>

// How often irrep C (1-based, 1..10) of a cubic group occurs in rank K:
// A[C] x floor(K / 12) + B[K mod 12][C], the branching of the SO(3)
// representation of rank K into the octahedral rotation group (irreps A1,
// A2, E, F1, F2; the columns 6..10, the u irreps of Oh, are 0).
int RankMultiplicity(int irrep, int rank);

// The rotational words of the current group, in the builder's order:
// degrees J = 0..maxDegree, or |maxDegree| only when it is negative; for
// each J the ranks K = J mod 2, J mod 2 + 2, ..., J (a FUNCTION set, type 3,
// keeps K = J only); for each (J, K) the words of the group's rule:
//   A1g: K = J only, (GR 1, N 0);
//   C3v: j = 0..K: j a multiple of 3 gives (A1, N j) unless j = 0 and K is
//        odd, then (A2, N j) unless j = 0 and K is even; other j give (E, N j);
//   C2v: j = 0 gives (A1, N 0) for even K, (A2, N 0) for odd K; even j > 0
//        give (A1, N j) and (A2, N j); odd j give (B1, N j) and (B2, N j);
//   Td, Oh: for each irrep C, RankMultiplicity(C, K) words (C, N 0..m-1);
//   D3h: as C3v with A1"/A2" for odd j/3 and E" for odd j.
// Groups without a rule give none. Returns false after a message when a
// word's J or N does not fit its field (J up to 511, N up to 255).
bool EnumerateRotationalOperators(int setType, int maxDegree, std::vector<std::uint32_t>& words);

// The spin descriptors (degree, rank, irrep, index) of hyperfine operators:
// fifteen for Td, none for any other group.
std::vector<std::uint32_t> MakeSpinOperators();
