/*
 * Checks observed lines and levels against the calculation's eigenvector and transition-moment
 * files, and removes those the calculation lacks. MissingForLine and MissingForLevel give the
 * reason as text. PassOverMissingLines applies such a function to compact a list of lines and
 * records each removed line with its file. FitPassedOver holds those per-file records and their
 * counts until Tell reports them.
 */
#include "fit/observed_line_check.h"

#include <cstdlib>

#include "calc/eigen_vector_file.h"
#include "fit/line_flags.h"
#include "levels/level_label.h"
#include "platform/messages.h"
#include "project/observation_fields.h"

namespace {

// What polyad `label.P()` lacks for the level `label`, in `levels`.
std::string MissingLevel(const LevelLabel& label, const char* which, const CEigenVectorFile& levels) {
  // A J below 0 skips the lookup; the key's second level triple is zero. Without a block,
  // MissingLevelText is given 0 functions.
  const EigenBlockAddress* block =
      label.J() < 0 ? nullptr : levels.FindBlock(BlockKey{label.P(), label.J(), static_cast<int>(label.C()), 0, 0, 0});
  return MissingLevelText(label, which, block != nullptr ? block->Functions() : 0);
}

}  // namespace

std::string MissingForLine(const CIdentification& line, const CEigenVectorFile& lowerLevels,
                           const CEigenVectorFile& upperLevels, const CEigenVectorFile* transitionMoments) {
  std::string what = MissingLevel(line.m_lower, "lower", lowerLevels);
  // The lower level is checked first, so at most one reason is returned.
  if (what.empty()) what = MissingLevel(line.m_upper, "upper", upperLevels);
  if (!what.empty() || transitionMoments == nullptr) return what;
  const LevelLabel& lower = line.m_lower;
  const LevelLabel& upper = line.m_upper;
  const int change = upper.J() - lower.J();
  // Example: J 3 to J 5 is a change of 2 and is reported before the block pair is looked up.
  if (std::abs(change) > 1)
    return FormatString("the transition has no line from J %d to J %d: J changes by -1, 0 or +1 in its lines",
                        lower.J(), upper.J());
  const BlockKey pair{lower.P(), lower.J(), static_cast<int>(lower.C()),
                      upper.P(), upper.J(), static_cast<int>(upper.C())};
  if (transitionMoments->FindBlock(pair) == nullptr)
    return FormatString("the transition has no lines from symmetry %s to symmetry %s",
                        TrimmedSymmetryName(static_cast<int>(lower.C())).c_str(),
                        TrimmedSymmetryName(static_cast<int>(upper.C())).c_str());
  return std::string();
}

int PassOverMissingLines(std::vector<std::unique_ptr<CIdentification>>& lines, std::size_t first,
                         PassedOverLines& passedOver, const std::function<std::string(const CIdentification&)>& missing,
                         ObservationCensus* census) {
  int removed = 0;
  std::size_t kept = first;
  // In-place compaction keeps the order of the kept lines and leaves the lines before `first`
  // untouched.
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::string what = missing(*lines[i]);
    if (what.empty()) {
      if (kept != i) lines[kept] = std::move(lines[i]);
      ++kept;
      continue;
    }
    passedOver.PassOver(lines[i]->m_nFileLine, std::move(what));
    if (census != nullptr) {
      census->Unuse(&ObservationCensus::passedOver);
      ++census->missingLevels;
    }
    ++removed;
  }
  // Drops the moved-from slots at the tail.
  lines.resize(kept);
  return removed;
}

void FitPassedOver::Add(PassedOverLines file) {
  (file.levels ? levels_ : lines_) += file.Count();
  if (!file.Empty()) untold_.push_back(std::move(file));
}

void FitPassedOver::Tell(std::FILE* report, const std::string& reportPath) {
  if (untold_.empty()) return;
  std::unique_ptr<PassedOverNotices> notices;
  // Only without a report is listing_ handed by move to a notices object, which lives while the
  // files are told and ends on return.
  if (report == nullptr) notices = std::make_unique<PassedOverNotices>(std::move(listing_));
  for (PassedOverLines& file : untold_) TellPassedOver(std::move(file), report, reportPath);
  untold_.clear();
}

std::string MissingForLevel(const LevelLabel& label, const PolyadList& polyads) {
  const CPolyad* polyad = nullptr;
  // There is no break, so the last polyad with the number is used; null entries are skipped.
  for (const auto& p : polyads)
    if (p && p->m_nNumber == label.P()) polyad = p.get();
  if (polyad == nullptr) return FormatString("the project has no polyad %d", label.P());
  return MissingLevel(label, nullptr, polyad->m_egnFitReader);
}
