#include "fit/assignment_jumps.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "arith/group_table.h"
#include "fit/identification_order.h"
#include "fit/level_line_statistics.h"
#include "fit/line_flags.h"
#include "platform/messages.h"
#include "project/level_matching.h"

namespace {

constexpr double kOverlapThreshold = 0.95;
constexpr int kRestoreCadence = 5;

int g_stableLevels = 0;

// One block of an eigenvector file: dim eigenvalues, then dim vectors.
struct Block {
  std::vector<double> data;
  int dim = 0;
  double Value(int n) const { return data[static_cast<size_t>(n - 1)]; }
  const double* Vector(int n) const { return data.data() + dim + static_cast<size_t>(n - 1) * dim; }
};

bool Load(CEigenVectorFile& file, const BlockKey& key, Block& block) {
  const EigenBlockAddress* address = file.LoadEigenVector(key, &block.data);
  if (!address) return false;
  block.dim = address->Functions();
  return block.dim >= 0 && block.data.size() >= static_cast<size_t>(block.dim) * (block.dim + 1);
}

double Overlap(const Block& a, int n, const Block& b, int k) {
  const double* x = a.Vector(n);
  const double* y = b.Vector(k);
  double sum = 0.0;
  for (int i = 0; i < a.dim; ++i) sum += x[i] * y[i];
  return sum;
}

FitLevelRecord* FindFitLevel(std::vector<FitLevelRecord>& records, const LevelLabel& label) {
  const auto it = std::lower_bound(
      records.begin(), records.end(), label,
      [](const FitLevelRecord& r, const LevelLabel& key) { return CompareLevelLabels(r.label, key) < 0; });
  return it != records.end() && it->label == label ? &*it : nullptr;
}

// Whether the level has observations: its record's flag (lines that end on
// it, or an observed level), or a marked line that starts on it.
bool Observed(const CObservedData& data, const FitLevelRecord& record) {
  return record.observed != 0 ||
         std::any_of(data.m_lines.begin(), data.m_lines.end(), [&record](const CIdentification& line) {
           return line.m_lower == record.label && IsPlusOrLetter(line.m_cPositionFlag);
         });
}

// Moves the observations of block (polyad, J, C) with its levels: those of
// old level from[n] go to new level n, and those of an old level that no new
// level clearly continues go to a number left free, in order, so that no
// two levels end with one number. The fit level records' observed flags
// move alike. Returns the number of levels whose observations moved.
int MoveObservations(CObservedData& data, int polyad, int J, int C, const std::vector<int>& from) {
  const int dim = static_cast<int>(from.size()) - 1;
  std::vector<int> newN(from.size(), 0);
  std::vector<char> continued(from.size(), 0);
  for (int n = 1; n <= dim; ++n)
    if (const int m = from[static_cast<size_t>(n)]; m > 0) {
      newN[static_cast<size_t>(m)] = n;
      continued[static_cast<size_t>(m)] = 1;
    }
  // Numbers taken by a continued level (targets) whose own old level is not
  // continued, and numbers whose old level was continued elsewhere and that
  // no level takes: paired in order.
  std::vector<int> homeless, free;
  for (int n = 1; n <= dim; ++n) {
    const bool target = from[static_cast<size_t>(n)] > 0, source = continued[static_cast<size_t>(n)] != 0;
    if (target && !source) homeless.push_back(n);
    if (source && !target) free.push_back(n);
  }
  for (size_t i = 0; i < homeless.size() && i < free.size(); ++i) newN[static_cast<size_t>(homeless[i])] = free[i];
  int moved = 0;
  std::vector<std::pair<FitLevelRecord*, int>> flags;
  for (int m = 1; m <= dim; ++m) {
    const int n = newN[static_cast<size_t>(m)];
    if (n <= 0 || n == m) continue;
    ++moved;
    if (FitLevelRecord* record = FindFitLevel(data.m_fitLevels, LevelLabel::Make(polyad, J, C, m)))
      flags.emplace_back(FindFitLevel(data.m_fitLevels, LevelLabel::Make(polyad, J, C, n)), record->observed);
  }
  if (moved == 0) return 0;
  for (auto& [record, observed] : flags)
    if (record) record->observed = observed;
  RenumberBlockLevels(data, polyad, J, C, newN);
  return moved;
}

}  // namespace

int AssignmentJumpStableCount() { return g_stableLevels; }
void ResetAssignmentJumpStableCount() { g_stableLevels = 0; }

int TrackAssignmentJumps(std::FILE* report, CEigenVectorFile& newFile, CEigenVectorFile& oldFile, int polyad,
                         int firstJ, int lastJ, CObservedData& data) {
  int moved = 0;
  SortLines(data.m_lines, CompareIdentifications);
  const int symmetries = g_pCurrentGroup ? g_pCurrentGroup->NumberRepr : 0;
  const LEVEL* cursor = data.m_levels.begin();
  const LEVEL* levelsEnd = data.m_levels.end();
  bool complete = true;
  for (int J = firstJ; J <= lastJ && complete; ++J) {
    for (int C = 1; C <= symmetries; ++C) {
      if (data.m_levels.count > 0) {
        const LevelLabel first = LevelLabel::Make(polyad, J, C, 1);
        while (cursor != levelsEnd && CompareLevelLabels(cursor->m_label, first) < 0) ++cursor;
        if (cursor == levelsEnd || CompareLabelsPJC(cursor->m_label, first) != 0) continue;
      }
      const BlockKey key{polyad, J, C, 0, 0, 0};
      Block fresh, old;
      if (!Load(newFile, key, fresh)) {
        WriteReport(report, "ChangeN Error1\n");
        complete = false;
        break;
      }
      if (!Load(oldFile, key, old) || old.dim != fresh.dim) {
        WriteReport(report, "ChangeN Error2\n");
        complete = false;
        break;
      }
      // from[n]: the old level that new level n clearly continues (0 none);
      // the observations move once all the block's levels are seen.
      std::vector<int> from(static_cast<size_t>(fresh.dim) + 1, 0);
      std::vector<int> suppressed;
      for (int n = 1; n <= fresh.dim; ++n) {
        const double s = Overlap(fresh, n, old, n);
        const LevelLabel level = LevelLabel::Make(polyad, J, C, n);
        if (std::fabs(s) >= kOverlapThreshold) {
          if (g_stableLevels % kRestoreCadence == 0 && SetLevelLinesFlag(data, level, kRestoredFlag, -1) == 1)
            WriteReport(report, FormatString("N (%d)Restored J=%2d G=%2d N=%4d %8.5lf %8.5lf\n", 1, J, C, n, s,
                                             fresh.Value(n)));
          ++g_stableLevels;
          continue;
        }
        int m = n;
        double F = s;
        for (int k = 1; k <= fresh.dim; ++k) {
          if (k == n) continue;
          const double overlap = Overlap(fresh, n, old, k);
          if (std::fabs(overlap) > std::fabs(F)) {
            m = k;
            F = overlap;
          }
        }
        if (m == n) continue;
        const bool clear = std::fabs(F) > kOverlapThreshold;
        // The second level of an exchange already reported.
        if (clear && m < n && from[static_cast<size_t>(m)] == n) {
          from[static_cast<size_t>(n)] = m;
          continue;
        }
        FitLevelRecord* own = FindFitLevel(data.m_fitLevels, level);
        if (!own) ShowText("ERROR CHANGE_N CALCULATED LEVEL NOT FOUND 1");
        FitLevelRecord* other = FindFitLevel(data.m_fitLevels, LevelLabel::Make(polyad, J, C, m));
        if (!other) ShowText("ERROR CHANGE_N CALCULATED LEVEL NOT FOUND 2");
        if (!own || !other) continue;
        if (clear) from[static_cast<size_t>(n)] = m;
        if (!Observed(data, *own) && !Observed(data, *other)) continue;
        const std::string values = FormatString("J=%2d G=%2d NOld=%4d %8.5lf %8.5lf NNew=%4d %8.5lf %8.5lf\n", J, C, n,
                                                s, fresh.Value(n), m, F, fresh.Value(m));
        if (clear) {
          WriteReport(report, "N Changed    " + values);
        } else {
          suppressed.push_back(n);
          WriteReport(report, "N suppressed " + values);
        }
      }
      moved += MoveObservations(data, polyad, J, C, from);
      for (int n : suppressed) SetLevelLinesFlag(data, LevelLabel::Make(polyad, J, C, n), kSuppressedFlag, 1);
    }
  }
  if (complete) WriteReport(report, FormatString("End of calculation assignment jumps for polyad %2d\n", polyad));
  SortLines(data.m_lines, CompareIdentificationsLowerFirst);
  return moved;
}
