// A rovibrational energy level, calculated or observed, as the calculation
// steps, the fits and the level listings share it; lists and growable
// arrays of levels, and their orderings.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "levels/level_label.h"

class CPolyad;

// One principal eigenvector component of a level, 16 bytes.
struct EigenComponent {
  double coefficient = 0.0;     // eigenvector coefficient of the basis function
  std::int16_t quantumA = 0;    // the number its label prints in parentheses after "R"
  std::int16_t quantumB = 0;    // the basis index its label prints in " V(%6d) "
  std::int32_t basisIndex = 0;  // 0-based index of the basis function within its block
};
static_assert(sizeof(EigenComponent) == 16);

using EigenComponents = std::vector<EigenComponent>;

class LEVEL {
 public:
  double m_dEnergy = -1.0;         // calculated energy, cm-1
  double m_dObsEnergy = -1.0;      // observed energy from an observed-levels file
  double m_dObsWeight = -1.0;      // its weight; the level takes part only when > 0
  double m_dMeanObsEnergy = -1.0;  // mean of the used observed lines (< 0 none)
  double m_dSigma = -1.0;          // their standard deviation around that mean
  double m_dMeanAllEnergy = -1.0;  // mean of all observed lines of the level
  double m_dSigmaAll = -1.0;       // their standard deviation
  std::int32_t m_nObsCount = 0;    // used lines behind m_dMeanObsEnergy
  std::int32_t m_nAllCount = 0;    // all lines behind m_dMeanAllEnergy
  std::int32_t m_nQuantumA = -1;   // quantumA of the dominant basis function
  std::int32_t m_nQuantumB = -1;   // quantumB of the dominant basis function
  std::int32_t m_nPartnerN = -1;   // N of the coinciding level of the other 1-D symmetry, -1 none
  // 1-based position of the line in its observed-levels file; -1 for a level
  // collected from observed transitions.
  std::int32_t m_nIndex = 0;
  CPolyad* m_pPolyad = nullptr;  // not owned
  // Principal eigenvector components, largest first. Copies of a level share
  // one array.
  std::shared_ptr<EigenComponents> m_pComponents;
  LevelLabel m_label;
  std::string m_strText;  // text of the observed lines behind the level

  // Copies the label and every other field except m_strText, which keeps its
  // value; the two levels then share one component array.
  LEVEL& Copy(const LEVEL& source);

  // For a level of symmetry 1 or 2 with a partner: the partner's label (same
  // P and J, the other of the two symmetries, N = m_nPartnerN).
  std::optional<LevelLabel> PartnerLabel() const;
  // For a level of symmetry 1 or 2: the first level of the list with the
  // same P and J, the other of the two symmetries and N = m_nPartnerN; null
  // for any other symmetry or when the list has no such level.
  LEVEL* FindPartnerLevel(const std::vector<std::unique_ptr<LEVEL>>& levels) const;
};

// A list of levels, owned by the list.
using LevelList = std::vector<std::unique_ptr<LEVEL>>;

// A growable array of levels: `records` holds the allocated records (its size
// is the capacity), of which the first `count` are in use.
struct LevelArray {
  std::vector<LEVEL> records;
  int count = 0;

  int capacity() const { return static_cast<int>(records.size()); }
  LEVEL* begin() { return records.data(); }
  LEVEL* end() { return records.data() + count; }
  const LEVEL* begin() const { return records.data(); }
  const LEVEL* end() const { return records.data() + count; }
  void Clear() {
    records.clear();
    count = 0;
  }
};

// Orderings of levels; the qsort forms take two LEVEL records.
int CompareLevels(const LEVEL& a, const LEVEL& b);     // label P, J, C, N
int CompareLevelsPJC(const LEVEL& a, const LEVEL& b);  // label P, J, C
// P, J, C, then the calculated energy: -1, +1, or 0 when equal.
int CompareLevelsByEnergy(const LEVEL& a, const LEVEL& b);
int CompareLevels(const void* a, const void* b);
int CompareLevelsPJC(const void* a, const void* b);
int CompareLevelsByEnergy(const void* a, const void* b);

// "%4d %2d%3d %3s %3d EObs=%11.5lf E=%11.5lf %2d": index, P, J, irrep name,
// N, observed energy, calculated energy, m_nIndex. Returns `out`.
const std::string& FormatLevelObsCalc(const LEVEL& level, std::string& out, int index);

// Sorts the levels in use by CompareLevels, and finds one by its label in an
// array so sorted (null when absent).
void SortLevels(LevelArray& levels);
LEVEL* FindLevel(LevelArray& levels, const LevelLabel& label);
