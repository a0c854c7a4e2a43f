// Predictions files (*.prd): one line per calculated line of a transition
// whose intensity exceeds the document's minimum, in one of three layouts
// (the program's own, HITRAN-like, GEISA-like), with the observed minus
// calculated differences where an observed line of the transition carries
// the same assignment. A transition within one polyad lists the pairs of
// its calculated levels with |dJ| = 1 instead. The step is
// CPELKDoc::WritePredictions.
#pragma once

#include <string>

#include "levels/identification.h"
#include "levels/level.h"

// Layouts of the predictions file (document option m_nFormat).
enum PredictionFormat : int {
  kPredictionOwn = 0,
  kPredictionHitran = 1,
  kPredictionGeisa = 2,
};

// Factor from cm-1/(molecule cm-2) to cm-2/atm applied with intensity units 1.
inline constexpr double kIntensityToAtm = 2.4793474833930256e19;

inline constexpr const char* kIntraPolyadHeader =
    "#   Energy Calc P_ J_ _C_ _N__ EnergyLower K_ V_ P_ J_ _C_ _N__ EnergyUpper K_ V_ \n";

// One calculated line between upper level n + 1 of an upper block and lower
// level m + 1 of a lower block.
struct PredictedLine {
  double wavenumber = 0.0;   // upper minus lower energy
  double intensity = 0.0;    // in the document's units
  double lowerEnergy = 0.0;  // energy of the lower level
  struct Level {
    int P = 0, J = 0, G = 0, N = 0;  // N 1-based within its block
  };
  Level lower;
  Level upper;
  int lowerK = 0, upperK = 0;                // K of the dominant basis functions
  int lowerV = 0, upperV = 0;                // their vibrational tree numbers
  std::string lowerLeaves, upperLeaves;      // leaf powers of the dominant basis functions
  std::string lowerSymmetry, upperSymmetry;  // names of their vibrational symmetries (leaf or tree)
};

// Whether a flag marks a matched quantity in the predictions: '+' or a letter.
bool IsPredictionMatchFlag(char flag);

// The global vibrational index of a level: 1, 4 or 17 for polyads 1, 2 and
// 3 (0 for any other polyad) plus its tree number.
int GlobalVibrationalIndex(int polyad, int V);

// The line in layout `format` with its "\n", with `match` the observed line
// of the same assignment or null; an unknown layout gives "".
// `numberOfGroup` is the current group's NumberOfGroup (the HITRAN layout
// differs for 0).
std::string FormatPredictionLine(int format, const PredictedLine& line, const CIdentification* match,
                                 int numberOfGroup);
// The same, appended to `out`.
void AppendPredictionLine(std::string& out, int format, const PredictedLine& line, const CIdentification* match,
                          int numberOfGroup);

// A line of the listing within one polyad between two calculated levels,
// lower first, with its "\n".
std::string FormatIntraPolyadLine(const LEVEL& lower, const LEVEL& upper, const CIdentification* match);
// The same, appended to `out`.
void AppendIntraPolyadLine(std::string& out, const LEVEL& lower, const LEVEL& upper, const CIdentification* match);
