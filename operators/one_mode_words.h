// Symmetrised words of one normal mode: the partitions of a power over the
// mode's components, the words (one per irrep component) that each partition
// gives by the power codes of the mode's irrep, and the leaves that couple
// the words of two powers.
//
// Everything reads the current point-group table (dimensions, power codes
// and the product table of its irreps).
#pragma once

#include <vector>

#include "arith/vib_word.h"
#include "arith/vibrational_tree.h"

// One partition (x, y, z) of a power, x >= y >= z >= 0.
struct PowerPartition {
  int x = 0;
  int y = 0;
  int z = 0;
};

// Every partition of `power` (>= 0), x from the power down to ceil(power/3)
// and, for each x, y from min(power - x, x) down to ceil((power - x)/2):
// 4 gives (4,0,0), (3,1,0), (2,2,0), (2,1,1).
std::vector<PowerPartition> PartitionPower(int power);

// The class d of a partition for a mode of dimension 1, 2 or 3 and the
// cyclic shift c of the quanta (0 for dimensions 1 and 2). False when a
// mode of that dimension has no word for the partition.
bool PowerClass(int dimension, const PowerPartition& partition, int& d, int& c);

// Appends the words of one partition of a mode of irrep `modeIrrep`: one
// word per component listed by power code d of the irrep (kind 1, modeSym
// the mode, sym and l from the component, the quanta, the shift c).
// Returns 1; 0 after "Wrong IrRep definition in function 'MakeRepr'" for a
// triple that is no partition.
int MakeRepr(int modeIrrep, const PowerPartition& partition, std::vector<VIB_WORD>& words);

// The symmetrised words of power `power` of a mode of irrep `modeIrrep`,
// partition by partition. Returns false after a message when the power does
// not fit a word's quantum fields (0..63) or the mode irrep is not one of
// the current group.
bool MakeVibrationalLeaves(int modeIrrep, int power, std::vector<VIB_WORD>& words);

// Every leaf coupling a word u of power p1 with a word v of power p2 of one
// mode: for u, then v, in word order, one leaf (u, v, s) per irrep s
// (ascending) of the product of their irreps. False as above.
bool CoupleVibSets(int modeIrrep, int p1, int p2, std::vector<VibrationalLeaf>& leaves);
