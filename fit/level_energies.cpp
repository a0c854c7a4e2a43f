/*
 * Fills the calculated values of a fit's observations. LevelsFillCalculatedEnergy sorts the level
 * array while keeping the lines' level indices valid. It then loads one block of the polyad's
 * fit-mode eigenvector file for each run of consecutive levels sharing P, J and C, and takes
 * eigenvalue N of that block. FillCalculatedIntensities walks the lines and loads a block pair of
 * a transition's moment file only when the pair changes, so lines sorted by block pair need one
 * load per pair. Both free the loaded buffer before returning.
 */
#include "fit/level_energies.h"

#include <algorithm>
#include <numeric>

#include "platform/messages.h"

namespace {

constexpr int kErrorPolyadNotFound = 16;          // "Polyad %s not found in list of polyads\n"
constexpr int kErrorWrongEigenVectorFormat = 28;  // "Wrong format of EigenVector file %s\n"

// Sorts the levels by label and renumbers every index into the array.
void SortLevelsKeepingIndices(CObservedData& set) {
  LevelArray& levels = set.m_levels;
  const int count = levels.count;
  // order becomes the stable-sorted permutation of old positions; position inverts it. With order
  // [2, 0, 1], position is [1, 2, 0], so a line index 0 becomes 1.
  std::vector<int> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&levels](int a, int b) {
    return CompareLevels(levels.records[static_cast<size_t>(a)], levels.records[static_cast<size_t>(b)]) < 0;
  });
  // Already in order: nothing moves and no index changes.
  if (std::is_sorted(order.begin(), order.end())) return;
  std::vector<int> position(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) position[static_cast<size_t>(order[static_cast<size_t>(i)])] = i;
  auto moved = [&position, count](std::int32_t& index) {
    // Indices outside [0, count), such as -1, stay as they are.
    if (index >= 0 && index < count) index = position[static_cast<size_t>(index)];
  };
  std::vector<LEVEL> sorted;
  sorted.reserve(levels.records.size());
  for (int i = 0; i < count; ++i)
    sorted.push_back(std::move(levels.records[static_cast<size_t>(order[static_cast<size_t>(i)])]));
  // Records beyond count keep their order at the end.
  for (size_t i = static_cast<size_t>(count); i < levels.records.size(); ++i)
    sorted.push_back(std::move(levels.records[i]));
  levels.records = std::move(sorted);
  for (CIdentification& line : set.m_lines) {
    moved(line.m_nUpperIndex);
    moved(line.m_nLowerIndex);
  }
}

}  // namespace

int LevelsFillCalculatedEnergy(CObservedData& set, PolyadList& polyads) {
  // An empty array returns 1 without sorting or loading.
  if (set.m_levels.count == 0) return 1;
  SortLevelsKeepingIndices(set);
  LEVEL* levels = set.m_levels.begin();
  const int count = set.m_levels.count;
  for (int first = 0; first < count;) {
    int end = first + 1;
    while (end < count && CompareLevelsPJC(levels[first], levels[end]) == 0) ++end;
    const LevelLabel& label = levels[first].m_label;
    CPolyad* polyad = NamedPolyad(polyads, label.P());
    if (!polyad) return ReportError(kErrorPolyadNotFound, "LevelsFillCalculatedEnergy");
    CEigenVectorFile& file = polyad->m_egnFitReader;
    const EigenBlockAddress* address =
        file.LoadEigenVector(BlockKey{label.P(), label.J(), static_cast<int>(label.C()), 0, 0, 0});
    if (!address) return 0;
    const int dim = address->Functions();
    for (int i = first; i < end; ++i) {
      const int N = static_cast<int>(levels[i].m_label.N());
      // N is 1-based, and the eigenvalues fill the first dim entries of the buffer.
      if (N < 1 || N > dim || file.m_blockBuffer.size() < static_cast<size_t>(dim)) {
        file.FreeEigenVectorBuffer();
        return ReportError(kErrorWrongEigenVectorFormat, file.m_strFileName);
      }
      levels[i].m_dEnergy = file.m_blockBuffer[static_cast<size_t>(N - 1)];
    }
    file.FreeEigenVectorBuffer();
    first = end;
  }
  return 1;
}

int FillCalculatedIntensities(CObservedData& set, TransitionList& transitions) {
  CEigenVectorFile* file = nullptr;
  const EigenBlockAddress* address = nullptr;
  BlockKey loaded{};
  auto release = [&file]() {
    if (file) file->FreeEigenVectorBuffer();
    file = nullptr;
  };
  for (CIdentification& line : set.m_lines) {
    const BlockKey key{line.m_lower.P(), line.m_lower.J(), static_cast<int>(line.m_lower.C()),
                       line.m_upper.P(), line.m_upper.J(), static_cast<int>(line.m_upper.C())};
    // loaded is compared only while a file holds a block; any change of block pair triggers a
    // reload.
    if (!file || CompareBlockAddress(key, loaded) != 0) {
      release();
      CTransition* transition = nullptr;
      for (auto& t : transitions)
        if (t && t->m_bInFit == 1 && t->m_nUpper == key.upperP && t->m_nLower == key.P) {
          transition = t.get();
          break;
        }
      if (!transition) return 0;
      file = &transition->m_tirReader;
      address = file->LoadEigenVector(key);
      if (!address) {
        // Nulled so that release does not free a reader whose load failed.
        file = nullptr;
        return 0;
      }
      loaded = key;
    }
    const int lowerCount = address->Functions(), upperCount = address->UpperFunctions();
    const int upperN = static_cast<int>(line.m_upper.N()), lowerN = static_cast<int>(line.m_lower.N());
    // Row-major index (upperN, lowerN): with lowerCount 4, upperN 2 and lowerN 3 it is 4 + 2 = 6.
    const size_t element = static_cast<size_t>(upperN - 1) * static_cast<size_t>(lowerCount) + (lowerN - 1);
    if (upperN < 1 || upperN > upperCount || lowerN < 1 || lowerN > lowerCount ||
        element >= file->m_blockBuffer.size()) {
      // The name is copied before release nulls file.
      const std::string name = file->m_strFileName;
      release();
      return ReportError(kErrorWrongEigenVectorFormat, name);
    }
    line.m_fCalcIntensity = static_cast<float>(file->m_blockBuffer[element]);
  }
  release();
  return 1;
}
