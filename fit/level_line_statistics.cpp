/*
 * Derives, from observed lines sorted so that lines with one upper label stand together, each
 * upper level's derived energies and statistics, marks the lines a position fit could add, and
 * suspends, restores or renumbers one level's observations. ForEachUpperRun walks those runs of
 * lines. ComputeLevelStatistics stores each line's derived upper energy and the level's counts,
 * means and spreads. MarkAddableLines reads those stored values, so it must run after
 * ComputeLevelStatistics for the same polyad. Levels are reached through the array positions that
 * lines hold, or by a linear search on the label.
 */
#include "fit/level_line_statistics.h"

#include <algorithm>
#include <cmath>

#include "fit/identification_order.h"
#include "fit/line_flags.h"

namespace {

// One-dimensional partners closer than this share their observed energy.
constexpr double kPartnerTolerance = 0.0002;
// The two factors are reciprocals, so a suppressed weight of 0.5 becomes 5e7 and a restore turns
// it back into 0.5; a second suppression skips a weight already raised above 1.
constexpr double kSuppressFactor = 1e8;
constexpr double kRestoreFactor = 1e-8;

// Null for a negative index or one at or past count, so a line whose level index is unset yields
// no level.
LEVEL* LevelAt(LevelArray& levels, int index) {
  return index >= 0 && index < levels.count ? &levels.records[static_cast<size_t>(index)] : nullptr;
}

// The level with the label, wherever it stands: renumbering may leave the
// array out of label order.
LEVEL* FindLevelAnywhere(LevelArray& levels, const LevelLabel& label) {
  for (LEVEL& level : levels)
    if (level.m_label == label) return &level;
  return nullptr;
}

// Calls `visit(first, end, upper)` for every run of lines with one upper
// label in the polyad; `upper` may be null when the run's level index is
// not in the array.
template <typename Visit>
void ForEachUpperRun(CObservedData& data, int polyad, Visit visit) {
  auto& lines = data.m_lines;
  // A run is a maximal stretch of consecutive lines with equal upper labels, and its level comes
  // from the first line's index. On unsorted lines one label can form several runs, and each run
  // is visited separately.
  for (size_t first = 0; first < lines.size();) {
    size_t end = first + 1;
    while (end < lines.size() && lines[end].m_upper == lines[first].m_upper) ++end;
    if (lines[first].m_upper.P() == polyad) visit(first, end, LevelAt(data.m_levels, lines[first].m_nUpperIndex));
    first = end;
  }
}

// A negative observed energy counts as none. Example: the lower level has no observation and a
// calculated energy of 100.0001, and its partner has a calculated energy of 100.0000 and an
// observed energy of 99.9; the difference of 0.0001 is within tolerance, so 99.9 is used.
double LowerEnergy(LevelArray& levels, const LEVEL& lower) {
  if (lower.m_dObsEnergy >= 0.0) return lower.m_dObsEnergy;
  // m_nPartnerN is the partner's level number N, not a position in the array.
  const std::optional<LevelLabel> label = lower.PartnerLabel();
  if (const LEVEL* partner = label ? FindLevelAnywhere(levels, *label) : nullptr) {
    if (std::fabs(lower.m_dEnergy - partner->m_dEnergy) < kPartnerTolerance && partner->m_dObsEnergy >= 0.0)
      return partner->m_dObsEnergy;
  }
  return lower.m_dEnergy;
}

struct MeanSpread {
  int count = 0;
  double mean = 0.0;
  double spread = 0.0;
};

// Population spread, dividing by the count rather than count minus 1: energies 10 and 12 give mean
// 11 and spread 1, and a single line gives spread 0. The run is read twice, so `take` must answer
// the same way both times.
template <typename Take>
MeanSpread Statistics(const std::vector<CIdentification>& lines, size_t first, size_t end, Take take) {
  MeanSpread s;
  double sum = 0.0;
  for (size_t i = first; i < end; ++i)
    if (take(lines[i])) {
      sum += lines[i].m_dUpperEnergy;
      ++s.count;
    }
  // With no line taken, the result is all zeros; callers then leave the level's means untouched.
  if (s.count == 0) return s;
  s.mean = sum / s.count;
  double squares = 0.0;
  for (size_t i = first; i < end; ++i)
    if (take(lines[i])) squares += (lines[i].m_dUpperEnergy - s.mean) * (lines[i].m_dUpperEnergy - s.mean);
  s.spread = std::sqrt(squares / s.count);
  return s;
}

}  // namespace

int ComputeLevelStatistics(CObservedData& data, int polyad) {
  ForEachUpperRun(data, polyad, [&data](size_t first, size_t end, LEVEL* upper) {
    auto& lines = data.m_lines;
    for (size_t i = first; i < end; ++i) {
      const LEVEL* lower = LevelAt(data.m_levels, lines[i].m_nLowerIndex);
      // Every line of the run gets its upper energy, even when the upper level is absent; a line
      // without a lower level gets its position alone.
      lines[i].m_dUpperEnergy = (lower ? LowerEnergy(data.m_levels, *lower) : 0.0) + lines[i].m_dPosition;
    }
    if (!upper) return;
    const MeanSpread flagged =
        Statistics(lines, first, end, [](const CIdentification& l) { return IsPlusOrLetter(l.m_cPositionFlag); });
    if (flagged.count > 0) {
      upper->m_dMeanObsEnergy = flagged.mean;
      upper->m_dSigma = flagged.spread;
    }
    // The count is stored even when it is zero, so a level without marked lines shows count 0
    // beside a mean and sigma left from an earlier call; MarkAddableLines tests the count before
    // it uses them.
    upper->m_nObsCount = flagged.count;
    const MeanSpread all = Statistics(lines, first, end, [](const CIdentification&) { return true; });
    if (all.count > 0) {
      upper->m_dMeanAllEnergy = all.mean;
      upper->m_dSigmaAll = all.spread;
    }
    upper->m_nAllCount = all.count;
  });
  return 1;
}

int MarkAddableLines(CObservedData& data, int polyad, double a, double b, int& count) {
  count = 0;
  ForEachUpperRun(data, polyad, [&](size_t first, size_t end, LEVEL* upper) {
    for (size_t i = first; i < end; ++i) {
      CIdentification& line = data.m_lines[i];
      // The flag is copied before the skip tests, so skipped lines still have their fit flag reset
      // to the position flag.
      line.m_cFitFlag = line.m_cPositionFlag;
      // Skipped: lines of a run without a level, levels whose lines are all marked already (all
      // count not above the marked count), levels with fit number 0, and lines already marked.
      if (!upper || upper->m_nAllCount <= upper->m_nObsCount || upper->m_nIndex == 0 ||
          IsPlusOrLetter(line.m_cPositionFlag))
        continue;
      bool addable;
      if (upper->m_nObsCount > 0) {
        // Example: a = 0.01, marked sigma 0.002, marked mean 1000.000, line energy 1000.006; the
        // distance 0.006 is below a, so the line gets 'n'. When a does not exceed the marked
        // sigma, both the sigma of all lines and the distance to the mean of all lines must be
        // below a.
        if (a > upper->m_dSigma)
          addable = a > std::fabs(line.m_dUpperEnergy - upper->m_dMeanObsEnergy);
        else
          addable = a > upper->m_dSigmaAll && a > std::fabs(line.m_dUpperEnergy - upper->m_dMeanAllEnergy);
      } else {
        // The line's own energy is not tested here: for a level without marked lines, all its
        // unmarked lines are added or none are, depending on the level's calculated energy against
        // the mean of all lines.
        addable = upper->m_nAllCount >= 2 && a > upper->m_dSigmaAll &&
                  b > std::fabs(upper->m_dEnergy - upper->m_dMeanAllEnergy);
      }
      if (addable) {
        line.m_cFitFlag = 'n';
        ++count;
      }
    }
  });
  return 1;
}

int IsLevelObserved(const CObservedData& data, const LevelLabel& label) {
  CIdentification key;
  key.m_upper = label;
  // Both searches are binary: the lines must be sorted by CompareUpperLabels and the levels by
  // CompareLevels, or a present label can be missed. The key sets only the upper label.
  const auto run =
      std::equal_range(data.m_lines.begin(), data.m_lines.end(), key,
                       [](const CIdentification& x, const CIdentification& y) { return CompareUpperLabels(x, y) < 0; });
  for (auto it = run.first; it != run.second; ++it)
    if (IsPlusOrLetter(it->m_cPositionFlag)) return 1;
  LEVEL probe;
  probe.m_label = label;
  const auto found = std::lower_bound(data.m_levels.begin(), data.m_levels.end(), probe,
                                      [](const LEVEL& x, const LEVEL& y) { return CompareLevels(x, y) < 0; });
  // lower_bound may stop at the next label, so the label is compared before the weight is read.
  return found != data.m_levels.end() && found->m_label == label && found->m_dObsWeight > 0.0 ? 1 : 0;
}

int SetLevelLinesFlag(CObservedData& data, const LevelLabel& label, char flag, int direction) {
  bool changed = false;
  for (CIdentification& line : data.m_lines) {
    if (!(line.m_lower == label || line.m_upper == label) || !IsPlusOrLetter(line.m_cPositionFlag)) continue;
    double& weight = line.m_dPositionWeight;
    if (direction > 0) {
      // Only a line whose weight is scaled carries the suppression flag, so
      // that a restore scales back exactly the suppressed weights.
      if (std::fabs(weight) <= 1.0) {
        line.m_cPositionFlag = flag;
        weight *= kSuppressFactor;
        changed = true;
      }
    } else {
      // Read before the flag is overwritten on the next line.
      const bool wasSuppressed = line.m_cPositionFlag == kSuppressedFlag;
      line.m_cPositionFlag = flag;
      // A restore gives every marked line of the level the new flag, but scales only the lines
      // that carried kSuppressedFlag with a weight of magnitude at least 1, for example 5e7 back
      // to 0.5.
      if (wasSuppressed && std::fabs(weight) >= 1.0) {
        weight *= kRestoreFactor;
        changed = true;
      }
    }
  }
  bool observed = false;
  if (LEVEL* level = FindLevelAnywhere(data.m_levels, label)) {
    double& weight = level->m_dObsWeight;
    // Judged before scaling; both factors are positive, so a suppressed level stays observed and a
    // later restore still finds it.
    observed = weight > 0.0;
    if (observed && direction > 0 && weight <= 1.0)
      weight *= kSuppressFactor;
    else if (observed && direction <= 0 && weight >= 1.0)
      weight *= kRestoreFactor;
  }
  return changed || observed ? 1 : 0;
}

int RenumberLevel(CObservedData& data, const LevelLabel& label, int newN) {
  // Zeros everywhere except index N, so only that level moves: N 3 and newN 5 give {0,0,0,5}.
  std::vector<int> numbers(label.N() + 1, 0);
  numbers[label.N()] = newN;
  return RenumberBlockLevels(data, label.P(), label.J(), static_cast<int>(label.C()), numbers);
}

int RenumberBlockLevels(CObservedData& data, int P, int J, int C, const std::vector<int>& newN) {
  // The new number of `l`, or 0 when it keeps its own.
  auto target = [&](const LevelLabel& l) {
    if (l.P() != P || l.J() != J || static_cast<int>(l.C()) != C || l.N() >= newN.size()) return 0;
    return newN[l.N()];
  };
  auto renumber = [&](LevelLabel& l) {
    const int N = target(l);
    // Each label is renumbered at most once in the call, so newN {0,2,1} swaps levels 1 and 2; two
    // separate renumberings would send 1 to 2 and then both to 1.
    if (N <= 0) return false;
    l.Set(P, J, C, N);
    return true;
  };
  bool changed = false;
  for (CIdentification& line : data.m_lines) {
    if (!IsPlusOrLetter(line.m_cPositionFlag)) continue;
    // Both labels are renumbered before their results are combined, so a line with both ends in
    // the block changes both.
    const bool lower = renumber(line.m_lower);
    const bool upper = renumber(line.m_upper);
    changed = changed || lower || upper;
  }
  // Only observed levels are renumbered, so afterwards the array may be out of label order;
  // FindLevelAnywhere therefore searches the whole array.
  for (LEVEL& level : data.m_levels)
    if (level.m_dObsWeight > 0.0 && renumber(level.m_label)) changed = true;
  return changed ? 1 : 0;
}
