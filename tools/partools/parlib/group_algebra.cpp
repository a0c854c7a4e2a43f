/*
 * Builds the word and leaf lists of vibrational and rotational operators from the loaded group's
 * tables. EnumerateVibrWords splits a quanta count into partitions, and WordsOfPartition turns
 * each into one to four packed words from the mode representation's power table.
 * CoupleRepresentations pairs such words and keeps one leaf for each representation in their
 * product, found through IsInProduct. ListRotationalOperators lists rotational words for
 * symmetric-top and cubic groups, and FindExcitedLeafSymmetry reduces a tree's leaves to one
 * symmetry. Each list has a bound, and running past it raises error 4 through FatalError.
 */
#include "tools/partools/parlib/group_algebra.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/group_data.h"

namespace parlib {

namespace {

// Quanta are held in 4-bit fields.
constexpr int32_t kMaxQuanta = 15;

// Multiplicities of the cubic representations (A1, A2, E, F1, F2) in the
// rotation-group representation of rank K, by K mod 12, and their growth per 12.
const int32_t kCubicTable[12][5] = {
    {1, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 1, 0, 1}, {0, 1, 0, 1, 1}, {1, 0, 1, 1, 1}, {0, 0, 1, 2, 1},
    {1, 1, 1, 1, 2}, {0, 1, 1, 2, 2}, {1, 0, 2, 2, 2}, {1, 1, 1, 3, 2}, {1, 1, 2, 2, 3}, {0, 1, 2, 3, 3},
};
// A representation's multiplicity at rank K = 12q + r is kCubicIncrement·q + kCubicTable[r].
// Example K = 13: A1 1, A2 1, E 2, F1 4, F2 3, whose dimensions 1+1+2·2+3·4+3·3 add up to 27 =
// 2K+1.
const int32_t kCubicIncrement[5] = {1, 1, 2, 3, 3};

void AddWord(std::vector<uint32_t>& words, uint32_t word) {
  // The +1 keeps one slot spare, so a list holds at most kMaxLeafWords - 1 words.
  if (int(words.size()) + 1 >= kMaxLeafWords) FatalError(4, "MAX_LEAF");
  words.push_back(word);
}

void AddRotational(std::vector<uint32_t>& words, int32_t capacity, int32_t degree_limit, bool symmetric_top,
                   int32_t omega, int32_t k, int32_t n, int32_t gr) {
  if (int32_t(words.size()) >= capacity) {
    if (symmetric_top) std::printf("MaxJ=%d MAX_NumberRotat=%d\n", degree_limit, capacity);
    FatalError(4, "MAX_ROTAT");
  }
  words.push_back(MakeRotationalWord(omega, k, uint32_t(gr), uint32_t(n)));
}

}  // namespace

// Product(a, b) is a bit mask with bit r-1 set when r occurs in the product. Any representation
// outside the group's range gives 0.
int IsInProduct(int32_t a, int32_t b, int32_t r) {
  const GROUP_DATA& group = LoadedGroup();
  if (!group.ValidRepr(a) || !group.ValidRepr(b) || !group.ValidRepr(r)) return 0;
  return (group.Product(a, b) >> (r - 1)) & 1;
}

void ProductRepresentations(int32_t a, int32_t b, std::vector<int32_t>& list) {
  list.clear();
  for (int32_t r = 1; r <= LoadedGroup().NumberRepr; ++r)
    if (IsInProduct(a, b, r)) list.push_back(r);
}

// Lists every p0 ≥ p1 ≥ p2 ≥ 0 with p0+p1+p2 = n, p0 and then p1 descending. The lower bounds
// (n+2)/3 and (r+1)/2 are the rounded-up third and half that keep the parts in order. Example n =
// 3: (3,0,0), (2,1,0), (1,1,1).
void PartitionQuanta(int32_t n, std::vector<Partition>& partitions) {
  partitions.clear();
  for (int32_t p0 = n; p0 >= (n + 2) / 3; --p0) {
    int32_t r = n - p0;
    for (int32_t p1 = std::min(r, p0); p1 >= (r + 1) / 2; --p1) {
      if (int(partitions.size()) + 1 >= kMaxLeafWords) FatalError(4, "MAX_LEAF");
      partitions.push_back({p0, p1, r - p1});
    }
  }
}

void WordsOfPartition(int32_t mode_repr, const Partition& partition, std::vector<uint32_t>& words) {
  const GROUP_DATA& group = LoadedGroup();
  const int32_t dimension = group.Dimension(mode_repr);
  const int32_t p0 = partition[0], p1 = partition[1], p2 = partition[2];
  // p0 is the largest part, so this check bounds all three parts.
  if (p0 > kMaxQuanta) FatalError(16, std::to_string(p0));
  int32_t d = 0;
  uint32_t code = 0;
  // Partitions the mode's dimension cannot hold are dropped without a message: one-dimensional
  // modes keep only (p0,0,0), and two-dimensional modes keep only partitions with p2 = 0.
  if (dimension == 1) {
    if (p1 != 0 || p2 != 0) return;
    d = p0 % 2;
  } else if (dimension == 2) {
    if (p2 != 0) return;
    // Equal parts give 0, otherwise d runs from 1 to 6. Example (3,1,0): d = 2 % 6 + 1 = 3.
    d = p0 == p1 ? 0 : (p0 - p1) % 6 + 1;
  } else if (dimension == 3) {
    // Two equal pairs force the third, so equal is 0, 1 or 3. All-equal parts share one parity, so
    // odd is then 0 or 3. Resulting d: all distinct 6-9, one pair 2-5, all equal 0 or 1.
    int odd = (p0 & 1) + (p1 & 1) + (p2 & 1);
    int equal = (p0 == p1) + (p1 == p2) + (p2 == p0);
    if (equal == 0)
      d = 6 + odd;
    else if (equal == 1)
      d = 2 + odd;
    else if (equal == 3 && odd == 0)
      d = 0;
    else if (equal == 3 && odd == 3)
      d = 1;
    else {
      std::printf("Error\n");
      return;
    }
    // Each later rule that applies overrides the earlier ones.
    if ((p0 & 1) == (p1 & 1)) code = 1;
    if ((p2 & 1) == (p1 & 1)) code = 0;
    if ((p2 & 1) == (p0 & 1)) code = 2;
    if (p0 == p1) code = 1;
    if (p1 == p2) code = 0;
    if (p2 == p0) code = 2;
    if (equal == 0 && (odd == 0 || odd == 3)) code = 0;
  } else {
    return;
  }
  // The entry holds up to four bytes, and each gives one word from its high nibble and low two
  // bits. The loop stops after byte m when the next byte's high nibble is 0, so at least one word
  // comes out; code goes into bits 30-31.
  uint32_t entry = group.representations[mode_repr - 1].powers[d];
  for (int m = 0; m < 4; ++m) {
    uint32_t byte = (entry >> (8 * m)) & 0xFFu;
    uint32_t word = MakeWord(uint32_t(mode_repr), uint32_t(p0), uint32_t(p1), uint32_t(p2), byte >> 4, byte & 3u);
    AddWord(words, word | code << 30);
    if (m == 3 || ((entry >> (8 * (m + 1) + 4)) & 0xFu) == 0) break;
  }
}

// Words are appended, so the caller's list keeps what it already held.
void EnumerateVibrWords(int32_t mode_repr, int32_t n, std::vector<uint32_t>& words) {
  if (n < 0 || n > kMaxQuanta) FatalError(16, std::to_string(n));
  std::vector<Partition> partitions;
  PartitionQuanta(n, partitions);
  for (const Partition& p : partitions) WordsOfPartition(mode_repr, p, words);
}

void CoupleRepresentations(int symmetric, int32_t mode_repr, int32_t c, int32_t d, std::vector<CoupledLeaf>& leaves) {
  std::vector<uint32_t> left, right;
  EnumerateVibrWords(mode_repr, c, left);
  EnumerateVibrWords(mode_repr, d, right);
  // For symmetric coupling of equal counts, j starts at i, so each unordered pair is taken once,
  // including a word paired with itself.
  const std::size_t step = symmetric == 1 && c == d ? 1 : 0;
  std::vector<int32_t> products;
  for (std::size_t i = 0; i < left.size(); ++i) {
    for (std::size_t j = step * i; j < right.size(); ++j) {
      ProductRepresentations(int32_t(WordSym(left[i])), int32_t(WordSym(right[j])), products);
      for (int32_t r : products) {
        if (int(leaves.size()) + 1 >= kMaxCouplings) FatalError(4, "MAX_COUPLE");
        leaves.push_back({left[i], right[j], uint32_t(r)});
      }
    }
  }
}

int32_t ListRotationalOperators(int32_t type, int32_t degree_limit, std::vector<uint32_t>& words, int32_t capacity) {
  const GROUP_DATA& group = LoadedGroup();
  const char* rules = "A1gC3vTd Oh ";
  // Group names are found by their position in rules: 0 or 3 means a symmetric top, 6 or 9 means
  // cubic. Any other name lists nothing, and the function still returns last.
  const char* at = group.name.empty() ? nullptr : std::strstr(rules, group.name.c_str());
  const long position = at ? at - rules : -1;
  const bool symmetric_top = position == 0 || position == 3;
  const bool cubic = position == 6 || position == 9;
  // A degree_limit ≥ 0 lists ω from 0 to the limit; a negative limit lists ω = -limit only.
  const int32_t first = degree_limit >= 0 ? 0 : -degree_limit;
  const int32_t last = degree_limit >= 0 ? degree_limit : -degree_limit;
  for (int32_t omega = first; omega <= last && (symmetric_top || cubic); ++omega) {
    // kFunction takes only k = ω; other types take every k of ω's parity up to ω.
    for (int32_t k = (type == kFunction ? omega : omega % 2); k <= omega; k += 2) {
      if (symmetric_top) {
        for (int32_t n = 0; n <= k; ++n) {
          // Example k = 1: n = 0 gives only gr 2 because k is odd, and n = 1 gives gr 3.
          if (n % 3 != 0) {
            AddRotational(words, capacity, degree_limit, true, omega, k, n, 3);
          } else {
            if (n != 0 || k % 2 == 0) AddRotational(words, capacity, degree_limit, true, omega, k, n, 1);
            if (n != 0 || k % 2 == 1) AddRotational(words, capacity, degree_limit, true, omega, k, n, 2);
          }
        }
      } else {
        for (int32_t j = 1; j <= group.NumberRepr; ++j) {
          // Representations beyond the fifth get multiplicity 0; n numbers the copies of
          // representation j.
          int32_t m = j <= 5 ? kCubicIncrement[j - 1] * (k / 12) + kCubicTable[k % 12][j - 1] : 0;
          for (int32_t n = 0; n < m; ++n) AddRotational(words, capacity, degree_limit, false, omega, k, n, j);
        }
      }
    }
  }
  return last;
}

// Leaves are three words, creation then annihilation. result stays -1 until a qualifying leaf is
// met: the first may set its symmetry, and any later one sets 1. For Hamiltonian and generation
// types, a first leaf that is not a single-quantum pair of one symmetry also sets 1. Other types
// leave result untouched.
void FindExcitedLeafSymmetry(const TreeNode* nodes, int32_t reference, int32_t type, const uint32_t* leaves,
                             int32_t& result) {
  if (reference >= 0) {
    FindExcitedLeafSymmetry(nodes, nodes[reference].left, type, leaves, result);
    FindExcitedLeafSymmetry(nodes, nodes[reference].right, type, leaves, result);
    return;
  }
  const uint32_t* leaf = leaves + std::size_t(LeafIndexOfReference(reference)) * 3;
  const uint32_t creation = leaf[0], annihilation = leaf[1];
  if (type == kHamiltonian || type == kGeneration) {
    if (!WordHasQuanta(creation) && !WordHasQuanta(annihilation)) return;
    bool single =
        WordTotal(creation) == 1 && WordTotal(annihilation) == 1 && WordSym(creation) == WordSym(annihilation);
    result = single && result == -1 ? int32_t(WordSym(annihilation)) : 1;
  } else if (type == kTransitionIr || type == kTransitionRaman) {
    if (!WordHasQuanta(annihilation)) return;
    result = result == -1 ? int32_t(WordSym(annihilation)) : 1;
  }
}

}  // namespace parlib
