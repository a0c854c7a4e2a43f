// 6G symbols: the point-group analogue of the 6j symbol,
//   {G1 G2 G3; G4 G5 G6} = sum over the components g1..g6 of
//     F(G1 G2 G3; g1 g2 g3) F(G1 G5 G6; g1 g5 g6) F(G4 G2 G6; g4 g2 g6) F(G4 G5 G3; g4 g5 g3),
// with F the coupling coefficients of the current point group
// (point_group_coupling.h) and no normalisation factor. Irreps are 1-based
// indices into the current group table.
#pragma once

#include <array>
#include <cstdint>

#include "arith/represent_double.h"

class Archive;

// One stored symbol of a 6G table.
struct G6Symbols {
  static constexpr const char* kClassName = "G6Symbols";
  static constexpr uint16_t kSchema = 2;

  int32_t irrep1 = 0, irrep2 = 0, irrep3 = 0, irrep4 = 0, irrep5 = 0, irrep6 = 0;
  CRepresentDouble exactValue;  // the value in exact mode, zero otherwise
  double value = 0.0;           // the value in floating-point mode, 0 otherwise

  std::array<int32_t, 6> Irreps() const { return {irrep1, irrep2, irrep3, irrep4, irrep5, irrep6}; }
  void SetIrreps(const int irreps[6]);

  // Table-file form: the six indices as int32, then the float64 value in
  // floating-point mode or the exact value's archive form in exact mode
  // (g_bRationalMode decides).
  void Serialize(Archive& archive);
};

// Sort order of records: the first differing index decides (a - b); 0 when
// all six are equal.
int CompareG6Symbols(const G6Symbols& a, const G6Symbols& b);

// value := the symbol in floating point; 1 when |value| >= 1e-10, else 0.
// The current group's coupling routine is used; without one the value is 0.
int SixGSymbol(int G1, int G2, int G3, int G4, int G5, int G6, double* value);

// value := the symbol exactly; 1 when it is not zero. When the terms leave
// more than one distinct radicand, "More than one root" is shown and the
// value is zero. Groups without exact coupling coefficients give zero.
int ExactSixGSymbol(int G1, int G2, int G3, int G4, int G5, int G6, CRepresentDouble* value);

// True when c occurs in a x b by the current group's product table; false
// for an index outside the table or when no table is loaded.
bool IsTriadAllowed(int a, int b, int c);

// True when the four triads of the symbol are allowed by the current
// group's product table: G3 in G1 x G2, G6 in G1 x G5, G6 in G4 x G2 and
// G3 in G4 x G5. Indices outside the table are never allowed.
bool SixGTriadsAllowed(int G1, int G2, int G3, int G4, int G5, int G6);
