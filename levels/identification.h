// One observed (or predicted) line with its assignment, and the working
// fields that the fits and the combination-difference search keep on it.
#pragma once

#include <cstdint>
#include <string>

#include "levels/level_label.h"

class CIdentification {
 public:
  CIdentification() = default;
  CIdentification(const CIdentification&) = default;
  CIdentification(CIdentification&&) noexcept = default;
  CIdentification& operator=(CIdentification&&) noexcept = default;
  // Copies every field except the two best labels, which keep their values.
  CIdentification& operator=(const CIdentification& source);

  double m_dPosition = 0.0;        // observed wavenumber, cm-1
  double m_dPositionWeight = 0.0;  // uncertainty of the position, a divisor
  LevelLabel m_upper;              // upper level
  LevelLabel m_lower;              // lower level
  float m_fIntensity = 0.0f;       // observed intensity
  float m_fCalcIntensity = -1.0f;  // calculated intensity, -1 before one is matched
  float m_fIntensityWeight = 0.0f;
  char m_cPositionFlag = ' ';            // column 19 of the line
  char m_cFitFlag = ' ';                 // working flag of the position fit
  char m_cIntensityFlag = ' ';           // column 32 of the line
  std::string m_strLine;                 // the line as read
  double m_dUpperEnergy = -1.0;          // position + lower-level energy; -1 none derived
  double m_dSavedPositionWeight = 0.0;   // kept by the position fit
  std::int32_t m_nUpperIndex = -1;       // upper level in the observed data's level array
  std::int32_t m_nLowerIndex = -1;       // lower level in that array
  std::int32_t m_nLineNumber = 0;        // combination-difference search
  std::int32_t m_nChosenPrediction = 0;  // combination-difference search
  std::int32_t m_nTimesChosen = 0;       // combination-difference search
  std::int32_t m_nSublevel = 0;          // integer read at column 61
  std::int32_t m_nBestChain = 0;         // combination-difference search
  LevelLabel m_bestUpper;
  LevelLabel m_bestLower;
  std::int32_t m_nAmbiguity = 0;
  std::int32_t m_nFileLine = 0;  // the line of its file (from 1) it was read from; 0 unknown
};

// The intensity fit divides a line's relative deviation by the product of
// its observed intensity and intensity weight (in single precision): a
// product not above this in magnitude weighs nothing.
inline constexpr double kSmallestWeightedIntensity = 1e-33;

// Whether the line's observed intensity counts in the intensity fit:
// |Iobs wI| above kSmallestWeightedIntensity.
bool IsWeightedIntensity(const CIdentification& line);
