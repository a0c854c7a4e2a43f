/*
 * Copies levels, finds a level's partner of the other one-dimensional symmetry, orders levels by
 * label or energy, prints a level's observed and calculated energies, and sorts and searches a
 * LevelArray. FindLevel relies on SortLevels having ordered the records in use by CompareLevels.
 */
#include "levels/level.h"

#include <algorithm>

#include "platform/messages.h"

LEVEL& LEVEL::Copy(const LEVEL& source) {
  CopyLevelLabel(m_label, source.m_label);
  m_dEnergy = source.m_dEnergy;
  m_dObsEnergy = source.m_dObsEnergy;
  m_dObsWeight = source.m_dObsWeight;
  m_dMeanObsEnergy = source.m_dMeanObsEnergy;
  m_dSigma = source.m_dSigma;
  m_dMeanAllEnergy = source.m_dMeanAllEnergy;
  m_dSigmaAll = source.m_dSigmaAll;
  m_nObsCount = source.m_nObsCount;
  m_nAllCount = source.m_nAllCount;
  m_nQuantumA = source.m_nQuantumA;
  m_nQuantumB = source.m_nQuantumB;
  m_nPartnerN = source.m_nPartnerN;
  m_nIndex = source.m_nIndex;
  m_pPolyad = source.m_pPolyad;
  // Copying the shared_ptr makes both levels share one component array; m_pPolyad is copied as a
  // pointer that owns nothing.
  m_pComponents = source.m_pComponents;
  return *this;
}

std::optional<LevelLabel> LEVEL::PartnerLabel() const {
  const unsigned C = m_label.C();
  if ((C != 1 && C != 2) || m_nPartnerN < 0) return std::nullopt;
  // 3 - C swaps symmetries 1 and 2. A level of C=1 with m_nPartnerN 5 gives the label P, J, 2, 5,
  // provided LevelLabelFits accepts it.
  const int other = 3 - static_cast<int>(C);
  if (!LevelLabelFits(m_label.P(), m_label.J(), other, m_nPartnerN)) return std::nullopt;
  return LevelLabel::Make(m_label.P(), m_label.J(), other, m_nPartnerN);
}

LEVEL* LEVEL::FindPartnerLevel(const LevelList& levels) const {
  const std::optional<LevelLabel> partner = PartnerLabel();
  if (!partner) return nullptr;
  // Null entries are skipped, and the first matching level wins.
  for (const auto& level : levels)
    if (level && level->m_label == *partner) return level.get();
  return nullptr;
}

int CompareLevels(const LEVEL& a, const LEVEL& b) { return CompareLevelLabels(a.m_label, b.m_label); }
int CompareLevelsPJC(const LEVEL& a, const LEVEL& b) { return CompareLabelsPJC(a.m_label, b.m_label); }

int CompareLevelsByEnergy(const LEVEL& a, const LEVEL& b) {
  if (int d = CompareLabelsPJC(a.m_label, b.m_label)) return d;
  if (a.m_dEnergy < b.m_dEnergy) return -1;
  if (a.m_dEnergy > b.m_dEnergy) return 1;
  return 0;
}

// These casts take each argument as a LEVEL record, so they suit qsort on arrays of LEVEL and not
// arrays of pointers.
int CompareLevels(const void* a, const void* b) {
  return CompareLevels(*static_cast<const LEVEL*>(a), *static_cast<const LEVEL*>(b));
}
int CompareLevelsPJC(const void* a, const void* b) {
  return CompareLevelsPJC(*static_cast<const LEVEL*>(a), *static_cast<const LEVEL*>(b));
}
int CompareLevelsByEnergy(const void* a, const void* b) {
  return CompareLevelsByEnergy(*static_cast<const LEVEL*>(a), *static_cast<const LEVEL*>(b));
}

const std::string& FormatLevelObsCalc(const LEVEL& level, std::string& out, int index) {
  out = FormatString("%4d %2d%3d %3s %3u EObs=%11.5lf E=%11.5lf %2d", index, level.m_label.P(), level.m_label.J(),
                     LevelSymmetryName(static_cast<int>(level.m_label.C())), level.m_label.N(), level.m_dObsEnergy,
                     level.m_dEnergy, level.m_nIndex);
  return out;
}

void SortLevels(LevelArray& levels) {
  // Only the first `count` records are sorted, and equal labels keep their order.
  std::stable_sort(levels.begin(), levels.end(),
                   [](const LEVEL& a, const LEVEL& b) { return CompareLevels(a, b) < 0; });
}

LEVEL* FindLevel(LevelArray& levels, const LevelLabel& label) {
  LEVEL* it = std::lower_bound(levels.begin(), levels.end(), label, [](const LEVEL& level, const LevelLabel& key) {
    return CompareLevelLabels(level.m_label, key) < 0;
  });
  // lower_bound gives the first record not below the label, so an exact match must still be
  // checked. The pointer lies inside `records` and becomes invalid once that vector reallocates.
  if (it != levels.end() && it->m_label == label) return it;
  return nullptr;
}
