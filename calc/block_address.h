// Address records of the blocks of the binary block files: the 72-byte
// record of matrix-element files (*.mte) and the 56-byte record of
// eigenvector (*.egn) and transition-moment (*.tir) files. Both begin with
// the 24-byte block key and are ordered by CompareBlockAddress.
#pragma once

#include <cstddef>
#include <cstdint>

// The key of a block: polyad (the lower polyad of a transition block), J and
// 1-based irrep, then the upper polyad, J and irrep (0 for a polyad block).
struct BlockKey {
  std::int32_t P = 0;
  std::int32_t J = 0;
  std::int32_t G = 0;
  std::int32_t upperP = 0;
  std::int32_t upperJ = 0;
  std::int32_t upperG = 0;

  bool IsTransition() const { return upperP != 0 || upperJ != 0 || upperG != 0; }
};
static_assert(sizeof(BlockKey) == 24);

// Upper polyad, upper J, upper irrep, then polyad, J, irrep; at the first
// difference the signed difference of the two values.
int CompareBlockAddress(const BlockKey& a, const BlockKey& b);
// qsort and bsearch form on records that begin with a block key.
int CompareBlockAddress(const void* a, const void* b);

// Whether a stored range of basis functions is sound: empty (an empty block
// stores -1, -1) or 0 <= first < end, so that the count end - first fits
// int32.
constexpr bool ValidFunctionRange(std::int32_t first, std::int32_t end) {
  return end == first || (first >= 0 && end > first);
}

// Address record of a block of an eigenvector or transition-moment file.
struct EigenBlockAddress {
  BlockKey key;
  std::int32_t firstFunction = 0;       // first (lower) basis function of the block
  std::int32_t endFunction = 0;         // one past its last
  std::int32_t firstUpperFunction = 0;  // transition-moment file: the upper block's range
  std::int32_t endUpperFunction = 0;
  std::int64_t begin = 0;  // the block's doubles in the data area, in doubles
  std::int64_t end = 0;    // exclusive

  std::int32_t Functions() const { return endFunction - firstFunction; }
  std::int32_t UpperFunctions() const { return endUpperFunction - firstUpperFunction; }
};
static_assert(sizeof(EigenBlockAddress) == 56);
static_assert(offsetof(EigenBlockAddress, begin) == 40);

// Address record of a block of a matrix-element file.
struct MatrElmBlockAddress {
  BlockKey key;
  std::int32_t firstFunction = 0;
  std::int32_t endFunction = 0;
  std::int32_t firstUpperFunction = 0;
  std::int32_t endUpperFunction = 0;
  std::int64_t firstRefer = 0;  // the block's reference records
  std::int64_t endRefer = 0;
  std::int64_t firstBody = 0;  // the block's body records
  std::int64_t endBody = 0;

  std::int32_t Functions() const { return endFunction - firstFunction; }
  std::int32_t UpperFunctions() const { return endUpperFunction - firstUpperFunction; }
};
static_assert(sizeof(MatrElmBlockAddress) == 72);
static_assert(offsetof(MatrElmBlockAddress, firstRefer) == 40);

// The address table of every block file is allocated for this many records;
// a writer fails when the last one would be used, so a file holds at most
// MAX_ADRESS - 1 blocks.
inline constexpr int MAX_ADRESS = 10000;
