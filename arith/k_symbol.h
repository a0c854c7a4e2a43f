// K symbols: the SO(3) 3j symbol of three angular momenta re-expressed in
// the symmetrised rotational functions of the current point group, with the
// point-group coupling coefficient divided out. Indexed by three momenta J,
// three irreps G (1-based) and three multiplicity indices N (from 0).
//
// The kernels here serve the symmetric-top groups (group number 2, and 5
// alike): they read the current table's irrep dimensions, its coupling
// routines (pThreeGamma, pExactThreeGamma) and its orientation routines
// (pOrientation, pExactOrientation). The cubic groups take their K symbols
// from the K-symbol library (k_symbol_library.h).
//
// K = S / F for the first component triple (s1 outermost) whose coupling
// coefficient F is not zero, with
//   S = sum over m_k in {-N_k, +N_k} of c1 c2 c3 (J1 J2 J3; m1 m2 m3),
// c_k the coefficients of the orientation routine. With P the sum of the
// three imaginary flags, the value is the real factor of i^(P mod 2):
// negated when P >= 2, IM = P mod 2.
//
// The floating form needs FACTORIAL_TABLE built; the exact form needs
// PrimeList and ExactFactorials, which bound it to J1 + J2 + J3 <= 98.
#pragma once

#include <cstdint>

#include "arith/represent_double.h"

class Archive;

// One K symbol of a table. In the file: J1 J2 J3, G1 G2 G3, N1 N2 N3, IM as
// int16 (note the order), then the value as a double in floating-point mode
// or the exact value in exact mode (g_bRationalMode chooses).
struct CKSymbol {
  static constexpr const char* kClassName = "CKSymbol";
  static constexpr uint16_t kSchema = 2;
  static constexpr size_t kFloatingRecordBytes = 28;

  int16_t J1 = 0, J2 = 0, J3 = 0;
  int16_t N1 = 0, N2 = 0, N3 = 0;
  int16_t G1 = 0, G2 = 0, G3 = 0;
  int16_t IM = 0;               // 1: the value is the factor of i
  double value = 0.0;           // floating-point mode (0 in exact mode)
  CRepresentDouble exactValue;  // exact mode (zero in floating-point mode)

  void Serialize(Archive& archive);
};

// 1 with the value and IM when the symbol is not zero; 0 (result 0) when it
// vanishes or the current group has no routines for it. In floating point
// a symbol below 1e-12, or a sum whose terms cancel to rounding, is zero.
int KSymbolValue(int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3, double* result, int* im);
int ExactKSymbol(int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3, CRepresentDouble* result,
                 int* im);

// The sum S of one component triple (s 1-based), with the sign of P >= 2
// applied and IM = P mod 2.
void KSymbolInnerSum(int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3, int s1, int s2, int s3,
                     double* sum, int* im);
void KSymbolInnerSum(int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3, int s1, int s2, int s3,
                     CRepresentDouble* sum, int* im);
