#include "fit/observed_line_check.h"

#include <cstdlib>

#include "calc/eigen_vector_file.h"
#include "fit/line_flags.h"
#include "levels/level_label.h"
#include "platform/messages.h"

namespace {

// What polyad `label.P()` lacks for the level `label`, in `levels`.
std::string MissingLevel(const LevelLabel& label, const char* which, const CEigenVectorFile& levels) {
  if (label.J() < 0) return FormatString("its %s level has J %d, and J counts from 0", which, label.J());
  const std::string symmetry = TrimmedSymmetryName(static_cast<int>(label.C()));
  const EigenBlockAddress* block =
      levels.FindBlock(BlockKey{label.P(), label.J(), static_cast<int>(label.C()), 0, 0, 0});
  const int count = block != nullptr ? block->Functions() : 0;
  if (count <= 0)
    return FormatString("polyad %d has no levels J %d %s (its %s level)", label.P(), label.J(), symmetry.c_str(),
                        which);
  const int N = static_cast<int>(label.N());
  if (N >= 1 && N <= count) return std::string();
  return FormatString("polyad %d has no level J %d %s N %d (its %s level): the levels of that block are N 1 to %d",
                      label.P(), label.J(), symmetry.c_str(), N, which, count);
}

}  // namespace

std::string MissingForLine(const CIdentification& line, const CEigenVectorFile& lowerLevels,
                           const CEigenVectorFile& upperLevels, const CEigenVectorFile* transitionMoments) {
  std::string what = MissingLevel(line.m_lower, "lower", lowerLevels);
  if (what.empty()) what = MissingLevel(line.m_upper, "upper", upperLevels);
  if (!what.empty() || transitionMoments == nullptr) return what;
  const LevelLabel& lower = line.m_lower;
  const LevelLabel& upper = line.m_upper;
  const int change = upper.J() - lower.J();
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
                         PassedOverLines& passedOver,
                         const std::function<std::string(const CIdentification&)>& missing) {
  int removed = 0;
  std::size_t kept = first;
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::string what = missing(*lines[i]);
    if (what.empty()) {
      if (kept != i) lines[kept] = std::move(lines[i]);
      ++kept;
      continue;
    }
    passedOver.lines.push_back({lines[i]->m_nFileLine, std::move(what)});
    ++removed;
  }
  lines.resize(kept);
  return removed;
}

int FitPassedOver::Add(PassedOverLines file) {
  const int count = file.Count();
  (file.levels ? levels_ : lines_) += count;
  if (!file.Empty()) untold_.push_back(std::move(file));
  return count;
}

void FitPassedOver::Tell(std::FILE* report, const std::string& reportPath) {
  for (const PassedOverLines& file : untold_) TellPassedOver(file, report, reportPath);
  untold_.clear();
}

std::string AllLinesPassedOverText(int count) {
  const bool one = count == 1;
  return FormatString(
      "Nothing to fit: the %d observed line%s of this fit %s passed over, as %s no usable observation (see the "
      "messages above). Correct %s and run the fit again.",
      count, one ? "" : "s", one ? "was" : "were", one ? "it holds" : "each holds", one ? "it" : "them");
}
