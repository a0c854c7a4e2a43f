// Vibrational kernels of the matrix-element builder: the one-dimensional
// integral of an operator leaf between two basis-function leaves of one
// mode, the phases of the basis functions from the phase tables, the walk
// over three vibrational trees that gives the coupling coefficient and the
// leaf triples, and the vibrational reduced matrix elements of Hamiltonian
// and dipole operators and of quadratic-potential operators.
//
// Conventions: the element is that of operator O between the first function
// f (of the lower set) and the second function g (of the upper set for a
// transition, of the same set otherwise). A leaf triple holds (operator leaf,
// leaf of g's set, leaf of f's set), one per mode in mode order.
//
// Threads: everything here only reads its arguments, the current group
// table, g_G6Table with its closed-form caches, g_YTable and the phase
// tables; the caller builds those before a parallel section. Faults go
// through ReportKernelFault, which shows each distinct message once.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "arith/vib_word.h"
#include "arith/vibrational_tree.h"
#include "operators/operator_set.h"
#include "operators/tree_product.h"

// --- Faults ---------------------------------------------------------------

// Clears the record of reported faults (at the start of a build).
void ResetKernelFaults();
// Shows the numbered error `code` with `argument` unless the same message was
// shown since the last reset; `fatal` marks the build as failed. Any thread.
void ReportKernelFault(int code, const std::string& argument, bool fatal);
// True once a fatal fault was reported since the last reset.
bool KernelFaultsFatal();

// --- One-dimensional integrals ---------------------------------------------

// One record of the table of one-dimensional integrals: the integral A of an
// operator leaf (its words in stored order) and B (its words exchanged)
// between a leaf of the upper (second) set and one of the lower (first) set,
// for one mode. Keys are 0-based.
struct OneDimensionalIntegralRecord {
  std::int16_t mode = 0;
  std::int16_t operatorLeaf = 0;
  std::int16_t upperLeaf = 0;
  std::int16_t lowerLeaf = 0;
  double A = 0.0;
  double B = 0.0;
};

// Orders by mode, operator leaf, upper leaf, lower leaf.
int CompareShortKeys(const OneDimensionalIntegralRecord& a, const OneDimensionalIntegralRecord& b);

// The phase (0 or 1) of a basis-function word: words of mode irrep 3 are
// looked up in the first phase table, of mode irrep 5 in the second; other
// words, and words of a table that is not loaded, have phase 0. A word
// missing from a loaded table has phase 0; with fewer than 5 quanta that is
// reported ("Incorrect Vibr Phase file %s\n").
int VibrationalPhase(VIB_WORD word, int phaseConvention);

// 1 when quanta(g) - quanta(second word) = quanta(f) - quanta(first word) >= 0.
int CheckLeafQuanta(const VibrationalLeaf& op, VIB_WORD g, VIB_WORD f);

// The integral of the operator leaf (first word created, second annihilated,
// coupled to `sym`) between the word `g` and the word `f`, <f|O|g>, with
// the phases of both words.
double OneDimensionalIntegral(const VibrationalLeaf& op, VIB_WORD g, VIB_WORD f, int phaseConvention);

// --- Trees -------------------------------------------------------------------

// One vibrational part: the node run of its tree (empty with one mode) and
// its set's leaves, which are words (`first`) in a function set.
struct VibrationalPart {
  VibTreeRun nodes;
  VibLeafTable leaves;
  bool wordLeaves = false;
};

// The vibrational part of record `op` of `set`.
VibrationalPart PartOf(const COperatorSet& set, const TensorOperator& op);

// The vibrational symmetry of record `op` of `set`: the symmetry of its
// tree's root with several modes; with one mode the irrep of its leaf (the
// word's irrep in a function set). 0 when the record's tree or leaf lies
// outside the set.
int VibrationalSymmetry(const COperatorSet& set, const TensorOperator& op);

// Walk kinds.
inline constexpr int kTreeCheckWalk = -4;
inline constexpr int kTreeComputeWalk = 4;

// Walks the operator tree, g's tree and f's tree in step from the references
// (0, 0, 0 for the roots), depth first, left before right. At a leaf
// position all three references must be leaves; the triple of leaf indices
// is appended. At a node triple the check walk requires, in each column
// (left children, right children, nodes), the irrep of f in the product of
// those of the operator and g; the compute walk multiplies `product` by the
// 9G symbol of the nine irreps (rows operator, g, f) and counts the node
// irreps of dimension 2 and 3. 1 on success; 0 when a rule or a 9G symbol
// fails, or (reported, fatal) when the trees do not match or the triples
// overflow `triples`.
int TreeCouplingProduct(int a, int b, int c, const VibrationalPart& op, const VibrationalPart& g,
                        const VibrationalPart& f, double& product, int& tripleCount, std::span<LeafTriple> triples,
                        int kind, int& twoDimensional, int& threeDimensional);

// The vibrational reduced matrix element of operator `op` of `parameters`
// (kinds 1 and 4) between function g of `upper` and function f of `lower`,
// from the sorted table of one-dimensional integrals.
double VibrationalReducedMatrElm(int modes, const COperatorSet& parameters, const TensorOperator& op,
                                 const COperatorSet& upper, const TensorOperator& g, const COperatorSet& lower,
                                 const TensorOperator& f, int phaseConvention,
                                 std::span<const OneDimensionalIntegralRecord> integrals);

// The same for an operator of a quadratic potential (word leaves), from the
// Y coefficients.
double PotentialReducedMatrElm(int modes, const COperatorSet& parameters, const TensorOperator& op,
                               const COperatorSet& upper, const TensorOperator& g, const COperatorSet& lower,
                               const TensorOperator& f, int phaseConvention);
