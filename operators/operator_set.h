// An operator set: the in-memory form of one parameter file or binary
// operator set. It holds the symmetry-allowed tensor operators of one polyad
// or transition (or the basis functions of a polyad, a phase table, a
// potential surface, a generator or hyperfine parameters), each with its
// freedom flag and value, and the vibrational leaves and trees that the
// operators' vibrational parts refer to.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arith/group_table.h"
#include "arith/vibrational_tree.h"
#include "operators/tensor_operator.h"
#include "operators/vibrational_pattern.h"

// Type codes.
enum OperatorSetType : int {
  kHamiltonian = 1,
  kGeneration = 2,
  kFunction = 3,  // with phase 1: a phase table ("FUNCTION_PHASE")
  kTransitionIR = 4,
  kTransitionRaman = 5,
  kPotential = 6,
  kHyperfine = 7,
};

// The type keyword of a parameter file's first header line: "HAMILTONIAN",
// "GENERATION", "FUNCTION", "FUNCTION_PHASE" (type 3, phase 1),
// "TRANSITION_IR", "TRANSITION_RAMAN", "POTENTIAL_VOZ", "HYPERFINE"; "" for
// an unknown type.
const char* OperatorSetKeyword(int type, int phase);
// The type and phase of a keyword; false for a text that is no keyword.
bool OperatorSetTypeFromKeyword(const std::string& keyword, int& type, int& phase);
// Bytes of one leaf in the files: 4 (a word) for types 3 and 6, 8 (a word and
// its phase) for a phase table, 12 otherwise.
int OperatorSetLeafSize(int type, int phase);

// The leaf table holds 12-byte VibrationalLeaf records whatever the set's
// leaf form; a leaf of `leafSize` bytes is the leading `leafSize` bytes of
// its record: a word leaf (types 3 and 6) keeps the word in `first`, with
// `second` and `sym` 0; a phase-table entry keeps the word in `first` and
// its phase (0 "+", 1 "-") in `second`.
constexpr int VibLeafPhase(const VibrationalLeaf& leaf) { return static_cast<int>(leaf.second); }

// The tables are kept at their used sizes: pTensors, pModes, pLeaves and (two
// or more modes) pNodes hold exactly nTensors, NumberVibrMods, nLeaves and
// nTrees x nodesPerTree elements; pHyperfine holds nTensors records in a
// HYPERFINE set and none otherwise; pFreedom and pValues hold nTensors
// entries when the set carries freedom flags and values, else none.
struct COperatorSet {
  std::int32_t type = 0;   // 1..7; -1 after a failed copy
  std::int32_t phase = 0;  // 1 for a phase table
  std::vector<TensorOperator> pTensors;
  std::vector<HyperfineSpinPart> pHyperfine;  // words 4-6 of HYPERFINE records, parallel to pTensors
  std::vector<std::int32_t> pFreedom;
  std::vector<double> pValues;
  std::vector<VibrationalLeaf> pLeaves;
  std::vector<VIB_TREE_NODE> pNodes;  // two or more modes only; tree 0 first
  std::int32_t nTensors = 0;
  std::int32_t nLeaves = 0;
  std::int32_t nTrees = 0;  // tree 0 included (two or more modes)
  std::int32_t leafSize = 0;
  std::int32_t nodesPerTree = 0;
  std::int32_t treeSize = 0;  // nodesPerTree x 12
  std::int32_t NumberVibrMods = 0;
  std::vector<std::int32_t> pModes;  // 1-based irrep of each mode
  std::int32_t maxLeaves = 0;        // capacities declared by a parameter file
  std::int32_t maxTrees = 0;
  std::int32_t maxTensors = 0;
  std::int32_t withValues = 0;  // flags and values travel with the set
  std::int32_t totalSize = 0;   // bytes of the binary form
  std::string path;
  std::array<std::string, 5> header;

  // True when every operator has a freedom flag and a value.
  bool HasValues() const;
  // The node run of the tree of operator `op` (two or more modes), empty when
  // its tree lies outside the node table.
  VibTreeRun TreeOf(const TensorOperator& op) const;
  // The top reference of the operator's vibrational part: 0 (the root of
  // TreeOf) with two or more modes, the leaf reference of leaf number `tree`
  // with one mode.
  int TopReference(const TensorOperator& op) const;

  // Sets `cross` of every operator of this set (A) and of `other` (B): each
  // operator of B is matched with the first operator of A that
  // CompareOperatorsForMatch reports equal (B's operator first), or gets -1;
  // the matched operator of A gets B's index (the last one when several
  // match). Operators of A not matched keep -1. Returns -1, or 0 after the
  // corrupt-structure message when a tree of either set is malformed.
  int MatchOperators(COperatorSet& other);
};

// Releases every table (counts and text fields stay).
void FreeOperatorSet(COperatorSet& set);

// Deep copy of the numeric fields and tables of `source` into `destination`
// (its path and header are not touched); freedom flags and values only when
// source.withValues is 1. On memory exhaustion shows "Can't allocate memory
// for %s\n" with the step's tag and sets destination.type to -1. Returns
// `destination`.
COperatorSet& CopyOperatorSet(COperatorSet& destination, const COperatorSet& source);

// 0 when equal; -1 or 1 when they differ in structure (counts, leaves, trees,
// operators compared in CompareOperatorsByTreeIndex order); -2 or 2 when only
// freedom flags or values of operators with flags 1, 2 or 3 differ (values
// by more than 1e-200). Neither set is changed. A set without flags and
// values counts as all flags 0.
int CompareOperatorSets(const COperatorSet& a, const COperatorSet& b);

// Fills the five header lines of a built set: the keyword, the group's name,
// "%lf_%lf_%lf_%s" of the pattern's window, criterion and wavenumbers text,
// the pattern's irreps text, and `text`.
void FormatPolyadStructureLabel(COperatorSet& set, const char* keyword, const GROUP_TABLE& group,
                                const std::string& text, const CVibrationalPattern& pattern);
