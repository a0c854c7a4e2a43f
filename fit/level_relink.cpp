/*
 * Rebuilds the fit's level array after lines and observed levels have taken new labels. It drops
 * an unobserved level whose label an observed level already has, and adds a bare level for each
 * label a linked line names that the array lacks. It then sorts by label and translates old
 * positions to new ones: `origin` records where each kept level came from, and `position` maps old
 * indices to new ones for the caller's list. Line indices are looked up again by label.
 */
#include "fit/level_relink.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

void RelinkLevelsToLabels(CObservedData& data, const PolyadList& polyads, std::vector<std::int32_t>& levelIndex) {
  LevelArray& levels = data.m_levels;
  const int count = levels.count;
  auto record = [&levels](int i) -> LEVEL& { return levels.records[static_cast<std::size_t>(i)]; };

  // `observed` holds the labels that have an observed level, and `present` every label placed in
  // the new array so far; both are keyed by the label's word.
  std::unordered_set<std::uint32_t> observed, present;
  for (int i = 0; i < count; ++i)
    if (record(i).m_dObsWeight > 0.0) observed.insert(record(i).m_label.word);

  // The levels kept, with their positions before (-1 for a level added).
  std::vector<LEVEL> kept;
  std::vector<int> origin;
  kept.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const LEVEL& level = record(i);
    // An unobserved level is dropped only when an observed level shares its label; two observed
    // levels with one label both stay.
    if (level.m_dObsWeight <= 0.0 && observed.count(level.m_label.word) > 0) continue;
    kept.push_back(level);
    origin.push_back(i);
    present.insert(level.m_label.word);
  }
  // Only lines whose old index was in range take part; a line with index -1 gets no level added
  // and keeps -1.
  auto linked = [count](std::int32_t index) { return index >= 0 && index < count; };
  auto require = [&](const LevelLabel& label) {
    if (!present.insert(label.word).second) return;
    LEVEL level;
    level.m_label = label;
    level.m_pPolyad = NamedPolyad(polyads, label.P());
    level.m_dEnergy = 0.0;
    level.m_nIndex = -1;
    kept.push_back(level);
    origin.push_back(-1);
  };
  for (const CIdentification& line : data.m_lines) {
    if (linked(line.m_nLowerIndex)) require(line.m_lower);
    if (linked(line.m_nUpperIndex)) require(line.m_upper);
  }

  std::vector<std::size_t> order(kept.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The stable sort keeps levels with equal labels in their former order, and added levels stay
  // after the kept ones.
  std::stable_sort(order.begin(), order.end(),
                   [&kept](std::size_t a, std::size_t b) { return CompareLevels(kept[a], kept[b]) < 0; });
  // Dropped levels keep -1 here, so a levelIndex entry naming one becomes -1.
  std::vector<std::int32_t> position(static_cast<std::size_t>(count), -1);
  LevelArray sorted;
  sorted.records.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    sorted.records.push_back(std::move(kept[order[k]]));
    if (origin[order[k]] >= 0) position[static_cast<std::size_t>(origin[order[k]])] = static_cast<std::int32_t>(k);
  }
  sorted.count = static_cast<int>(sorted.records.size());
  for (std::int32_t& index : levelIndex)
    if (index >= 0 && index < count) index = position[static_cast<std::size_t>(index)];
  auto relink = [&sorted](std::int32_t& index, const LevelLabel& label) {
    const LEVEL* level = FindLevel(sorted, label);
    // Found by label, so a line whose label now names another level links to that level; -1 when
    // the sorted array lacks it.
    index = level ? static_cast<std::int32_t>(level - sorted.begin()) : -1;
  };
  for (CIdentification& line : data.m_lines) {
    if (linked(line.m_nLowerIndex)) relink(line.m_nLowerIndex, line.m_lower);
    if (linked(line.m_nUpperIndex)) relink(line.m_nUpperIndex, line.m_upper);
  }
  levels = std::move(sorted);
}
