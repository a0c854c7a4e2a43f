// Rotational and coupling kernels of the matrix-element builder: they turn a
// vibrational reduced matrix element into the element between two
// rovibrational basis functions, with the rotational reduced matrix element
// (K symbols and a closed-form rotational factor), the symmetry recoupling by
// 6G and 12G symbols, the parities, the imaginary-unit bookkeeping of V-
// operators and the normalisation of the operator. One combining kernel per
// kind of block: polyad blocks of a Hamiltonian, transition blocks of a
// dipole moment, blocks of a quadratic potential.
//
// They read the current point-group table, the factorial table, the K table
// (g_KSymbolTable, its exact values in exact mode) and the closed-form 6G and
// 12G symbols of g_G6Table; faults go through ReportKernelFault.
//
// Rotational words: J (or the rank) in signed bits 0-9, K in signed bits
// 10-19, GR in bits 20-23, N in bits 24-31.
#pragma once

#include <cstdint>
#include <vector>

#include "calc/flat_key_map.h"
#include "operators/operator_set.h"

// The closed-form rotational factor of a rank-Omega operator of projection K
// at momentum J: 0 for J <= 0 when Omega - K >= 2.
double RotationalFactor(int J, int Omega, int K);

// The rotational reduced matrix element of the operator word between the
// row and the column word (of one J): the rotational factor times the K
// symbol, negated for odd J; 0 when the K symbol is missing or below 1e-12.
// `rotationalSign` receives the K symbol's imaginary flag (0 when missing).
double RotationalReducedMatrElm(std::uint32_t op, std::uint32_t row, std::uint32_t column, int& rotationalSign);

// The element of an operator between the row and the column function of one
// polyad block: symmetry coefficient x rotational factor x vibrational
// reduced element x operator coefficient, negated when `parities` (the sum of
// the parities of the column's GR, the row's G, the operator's GR and the
// row's vibrational symmetry) is odd, and again when the product of the
// operator's and the rotational imaginary units is -1.
inline double CalcReducedMatrElmSign(double symmetryCoefficient, double rotationalFactor, double vibrational,
                                     double operatorCoefficient, int parities, int operatorImaginary,
                                     int rotationalSign) {
  double value = symmetryCoefficient * rotationalFactor * vibrational * operatorCoefficient;
  if (parities & 1) value = -value;
  if ((operatorImaginary + rotationalSign) & 2) value = -value;
  return value;
}

// The dipole element of operator `operatorIndex` between the upper function
// `upperIndex` and the lower function `lowerIndex` (J differing by at most
// 1), times the vibrational reduced element. `imaginary` receives the
// imaginary flag of the result.
double TransitionMatrElm(const COperatorSet& parameters, int operatorIndex, const COperatorSet& upper, int upperIndex,
                         const COperatorSet& lower, int lowerIndex, int& imaginary, int phaseConvention,
                         double vibrational);

// The rotational words of the basis functions of each J (EnumerateRotationalOperators(kFunction, -J)), sorted by K,
// GR and N: the sums of the transition kernel run over them.
class RotationalWordLists {
 public:
  // Makes the lists of J = 0 .. largestJ; false after "Can't allocate memory
  // for MAX_ROTAT".
  bool Prepare(int largestJ);
  // The list of J; null when it was not made.
  const std::vector<std::uint32_t>* Words(int J) const;

 private:
  std::vector<std::vector<std::uint32_t>> lists_;
};

// TransitionMatrElm for the elements of one pair of blocks (upper J, lower
// J): what depends only on an operator (its dipole word, symmetries and
// rotational factors), on a function's rotational part (the K symbols with
// the dipole's word) or on a set of symmetries (the 12G symbols) is found
// once for the block and kept. The results are those of TransitionMatrElm
// to the last bit. One object serves one thread.
class TransitionBlockKernel {
 public:
  TransitionBlockKernel(const COperatorSet& parameters, const COperatorSet& upper, const COperatorSet& lower,
                        int upperJ, int lowerJ, const RotationalWordLists& words);
  double Element(int operatorIndex, int upperIndex, int lowerIndex, int& imaginary, double vibrational);

 private:
  struct OperatorTerms {
    bool valid = false;
    std::uint32_t W = 0;
    int vO = 0;
    int treeSymmetry = 1;
    double factor[2] = {0.0, 0.0};  // rotational factors at the upper and the lower J
  };
  // A word of a sum with its K symbol with the dipole's word.
  struct Term {
    std::uint32_t word = 0;
    std::uint32_t index = 0;  // of the word in its list
    double k = 0.0;
    int s = 0;
  };
  // A K symbol found once: stamp tells whether it belongs to the current
  // operator (and upper function).
  struct KnownK {
    std::uint32_t stamp = 0;
    bool found = false;
    int s = 0;
    double k = 0.0;
  };
  struct TwelveGValue {
    bool exists = false;
    double value = 0.0;
  };
  const OperatorTerms& Terms(int operatorIndex);
  const std::vector<Term>& Terms(int pass, std::uint32_t function, std::uint32_t W);
  bool TwelveG(const int symmetries[12], double& g);
  // The K symbol of the sums' second factors, found once for the current
  // operator and upper function (first sum: K(w, O, u) by the index of w)
  // or operator (second sum: K(l, O, w) by the lower function's
  // rotational part and the index of w).
  const KnownK& UpperSideK(const Term& term, std::uint32_t O, std::uint32_t u);
  const KnownK& LowerSideK(const Term& term, std::uint32_t l, std::uint32_t O);

  const COperatorSet& parameters_;
  const COperatorSet& upper_;
  const COperatorSet& lower_;
  int Ju_, Jl_;
  const RotationalWordLists& words_;
  std::vector<OperatorTerms> operators_;
  std::vector<char> operatorKnown_;
  FlatKeyMap<std::vector<Term>> terms_[2];
  FlatKeyMap<TwelveGValue> twelveG_;
  std::vector<KnownK> upperSide_, lowerSide_;
  FlatKeyMap<std::uint32_t> lowerSlots_;  // rotational part -> the first entry of its row in lowerSide_
  std::uint32_t upperStamp_ = 0, lowerStamp_ = 0;
  int upperOperator_ = -1, upperFunction_ = -1, lowerOperator_ = -1;
};

// The element of a quadratic-potential operator between a row and a column
// function of one J and G (0 otherwise), times the vibrational reduced
// element.
double PotentialMatrElm(int useBeta, const COperatorSet& parameters, int operatorIndex, const COperatorSet& rowSet,
                        int row, const COperatorSet& columnSet, int column, int& imaginary, int phaseConvention,
                        double vibrational, int operatorImaginary);
