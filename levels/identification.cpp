/*
 * Copies a line's fields while keeping its two best labels, and decides whether its observed
 * intensity counts in the intensity fit.
 */
#include "levels/identification.h"

#include <cmath>

CIdentification& CIdentification::operator=(const CIdentification& source) {
  // Self-assignment returns at once. The level labels copy through CopyLevelLabel, and m_bestUpper
  // and m_bestLower keep their values.
  if (this == &source) return *this;
  m_dPosition = source.m_dPosition;
  m_dPositionWeight = source.m_dPositionWeight;
  CopyLevelLabel(m_upper, source.m_upper);
  CopyLevelLabel(m_lower, source.m_lower);
  m_fIntensity = source.m_fIntensity;
  m_fCalcIntensity = source.m_fCalcIntensity;
  m_fIntensityWeight = source.m_fIntensityWeight;
  m_cPositionFlag = source.m_cPositionFlag;
  m_cFitFlag = source.m_cFitFlag;
  m_cIntensityFlag = source.m_cIntensityFlag;
  m_strLine = source.m_strLine;
  m_dUpperEnergy = source.m_dUpperEnergy;
  m_dSavedPositionWeight = source.m_dSavedPositionWeight;
  m_nUpperIndex = source.m_nUpperIndex;
  m_nLowerIndex = source.m_nLowerIndex;
  m_nLineNumber = source.m_nLineNumber;
  m_nChosenPrediction = source.m_nChosenPrediction;
  m_nTimesChosen = source.m_nTimesChosen;
  m_nSublevel = source.m_nSublevel;
  m_nBestChain = source.m_nBestChain;
  m_nAmbiguity = source.m_nAmbiguity;
  m_nFileLine = source.m_nFileLine;
  return *this;
}

bool IsWeightedIntensity(const CIdentification& line) {
  // The product is formed in float, as the fit forms it; intensity 2 with weight 0 gives 0, which
  // weighs nothing.
  const float product = line.m_fIntensity * line.m_fIntensityWeight;
  return std::fabs(product) > kSmallestWeightedIntensity;
}
