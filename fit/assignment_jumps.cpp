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
constexpr int kTemporaryNumber = 1999;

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

}  // namespace

int AssignmentJumpStableCount() { return g_stableLevels; }
void ResetAssignmentJumpStableCount() { g_stableLevels = 0; }

void TrackAssignmentJumps(std::FILE* report, CEigenVectorFile& newFile, CEigenVectorFile& oldFile, int polyad,
                          int firstJ, int lastJ, CObservedData& data) {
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
      // Levels already exchanged with an earlier level of this block.
      std::vector<bool> exchanged(static_cast<size_t>(fresh.dim) + 1, false);
      for (int n = 1; n <= fresh.dim; ++n) {
        if (exchanged[static_cast<size_t>(n)]) continue;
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
        FitLevelRecord* own = FindFitLevel(data.m_fitLevels, level);
        if (!own) ShowText("ERROR CHANGE_N CALCULATED LEVEL NOT FOUND 1");
        FitLevelRecord* other = FindFitLevel(data.m_fitLevels, LevelLabel::Make(polyad, J, C, m));
        if (!other) ShowText("ERROR CHANGE_N CALCULATED LEVEL NOT FOUND 2");
        if (!own || !other || (own->observed == 0 && other->observed == 0)) continue;
        const std::string values = FormatString("J=%2d G=%2d NOld=%4d %8.5lf %8.5lf NNew=%4d %8.5lf %8.5lf\n", J, C, n,
                                                s, fresh.Value(n), m, F, fresh.Value(m));
        if (std::fabs(F) > kOverlapThreshold) {
          std::swap(own->observed, other->observed);
          RenumberLevel(data, level, kTemporaryNumber);
          RenumberLevel(data, LevelLabel::Make(polyad, J, C, m), n);
          RenumberLevel(data, LevelLabel::Make(polyad, J, C, kTemporaryNumber), m);
          exchanged[static_cast<size_t>(m)] = true;
          WriteReport(report, "N Changed    " + values);
        } else {
          SetLevelLinesFlag(data, level, kSuppressedFlag, 1);
          WriteReport(report, "N suppressed " + values);
        }
      }
    }
  }
  if (complete) WriteReport(report, FormatString("End of calculation assignment jumps for polyad %2d\n", polyad));
  SortLines(data.m_lines, CompareIdentificationsLowerFirst);
}
