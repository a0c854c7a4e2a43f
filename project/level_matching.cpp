/*
 * Matches observed lines to calculated levels by equal labels and derives experimental level
 * energies from them. LoadObservedData fills the level list from the eigenvalues and the
 * observed-levels files, then reads each transition's line file. For each file, a LevelIndex over
 * the finished list passes over the lines that name a level the list lacks. The kept lines are
 * then sorted and given to FindCalculatedLevel, which works up the polyads so that each pass can
 * use the energies set in the pass before. DivideUnresolvedA1A2Intensities re-sorts the lines by
 * upper block and compares each run's eigenvalues, read through EigenVectorFiles, with those of
 * the partner symmetry.
 */
#include "project/level_matching.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

#include "arith/group_table.h"
#include "calc/eigen_vector_file.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/level_files.h"
#include "project/observation_fields.h"
#include "project/project_status.h"
#include "project/same_pair_transitions.h"

namespace {

// Widening to long long lets signed P and J and unsigned C and N be compared by one function
// without sign conversion.
int Order(long long a, long long b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Gives the sign of the first of P, J, C and N that differs, so labels order by block first and
// then by level number.
int CompareLabels(const LevelLabel& a, const LevelLabel& b) {
  if (int d = Order(a.P(), b.P())) return d;
  if (int d = Order(a.J(), b.J())) return d;
  if (int d = Order(a.C(), b.C())) return d;
  return Order(a.N(), b.N());
}

// The first level of the list under each label.
class LevelIndex {
 public:
  // emplace never replaces an entry, so a label listed twice keeps its first level. blockLevels_
  // keeps the largest N seen in each block, which serves as the block's level count.
  explicit LevelIndex(LevelList& levels) {
    byLabel_.reserve(levels.size());
    for (auto& level : levels) {
      byLabel_.emplace(level->m_label.word, level.get());
      int& count = blockLevels_[BlockOf(level->m_label)];
      count = std::max(count, static_cast<int>(level->m_label.N()));
    }
  }
  // Why the list lacks the level `label` of a line (`which`: "lower",
  // "upper"); empty when it has it.
  std::string Missing(const LevelLabel& label, const char* which) const {
    if (Find(label) != nullptr) return std::string();
    const auto it = blockLevels_.find(BlockOf(label));
    // A block that has no level in the list is reported with a level count of 0.
    const std::string why = MissingLevelText(label, which, it == blockLevels_.end() ? 0 : it->second);
    // A level the block should hold but the list lacks (below the J
    // minimum of the basis functions, say).
    return why.empty() ? FormatString("the calculated levels lack its %s level", which) : why;
  }
  LEVEL* Find(const LevelLabel& label) const {
    const auto it = byLabel_.find(label.word);
    return it == byLabel_.end() ? nullptr : it->second;
  }
  // The level of the other one-dimensional symmetry (1 or 2) that the level
  // names as its partner.
  LEVEL* Partner(const LEVEL& level) const {
    // A level without a partner label, or whose partner is not in the list, gives null.
    const std::optional<LevelLabel> partner = level.PartnerLabel();
    return partner ? Find(*partner) : nullptr;
  }

 private:
  // The key is the label with N set to 0, so every level of a block maps to one key.
  static std::uint32_t BlockOf(const LevelLabel& label) {
    return LevelLabel::Make(label.P(), label.J(), static_cast<int>(label.C()), 0).word;
  }
  std::unordered_map<std::uint32_t, LEVEL*> byLabel_;
  std::unordered_map<std::uint32_t, int> blockLevels_;
};

std::string ObservedEntry(const LEVEL& level) {
  // The leading CR LF lets entries be joined one per line in a level's text.
  return "\r\n" + FormatString("<L %11.6lf %11.6lf PU=>", level.m_dObsEnergy, level.m_dObsWeight);
}

// The experimental energy of one level from the lines [first, end) of its
// upper label and its observed energy.
void DeriveLevel(LEVEL& level, const std::vector<CIdentification>& lines, size_t first, size_t end) {
  // The level's energy is the weighted mean of its contributions, and the level's text lists each
  // contribution.
  struct Contribution {
    double energy, weight;
  };
  std::vector<Contribution> values;
  std::string text;
  for (size_t i = first; i < end; ++i) {
    const CIdentification& line = lines[i];
    // A line contributes only when its upper energy has been set (not -1), its weight is above
    // 1e-20 and it goes from a lower polyad to a higher one.
    if (line.m_dUpperEnergy >= 0 && line.m_dPositionWeight > 1e-20 && line.m_upper.P() > line.m_lower.P()) {
      values.push_back({line.m_dUpperEnergy, line.m_dPositionWeight});
      text += "\r\n" + FormatString("<T %11.6lf %11.6lf %11.6lf PL=%2d>", line.m_dUpperEnergy, line.m_dPositionWeight,
                                    line.m_dPosition, line.m_lower.P());
    }
  }
  if (level.m_dObsEnergy >= 0 && level.m_dObsWeight > 1e-20) {
    values.push_back({level.m_dObsEnergy, level.m_dObsWeight});
    text += ObservedEntry(level);
  }
  // The text is cleared before the early return, so a level with no contribution is left with no
  // text.
  level.m_strText.clear();
  if (values.empty()) {
    level.m_dMeanObsEnergy = -1.0;
    level.m_dSigma = 0.0;
    level.m_nObsCount = 0;
    return;
  }
  // Each contribution is weighted by 1 / weight. For example, energies 100 (weight 0.001) and
  // 100.002 (weight 0.002) give S = 100000 + 50001 and W = 1500, so the mean is 100.000667.
  double S = 0.0, W = 0.0;
  for (const Contribution& c : values) {
    S += c.energy / c.weight;
    W += 1.0 / c.weight;
  }
  const double mean = W > 1e-20 ? S / W : S;
  double D = 0.0;
  // D sums the squared deviations from the mean, each divided by the square of its weight.
  for (const Contribution& c : values) D += (c.energy - mean) * (c.energy - mean) / (c.weight * c.weight);
  const double n = static_cast<double>(values.size());
  level.m_dMeanObsEnergy = mean;
  // A single contribution gives a spread of 0.
  level.m_dSigma = values.size() > 1 && D / n > 0 ? std::sqrt(D / n) : 0.0;
  level.m_nObsCount = static_cast<std::int32_t>(values.size());
  level.m_strText = text;
}

// Opens the eigenvector files of polyads on demand, for one operation.
class EigenVectorFiles {
 public:
  // Holds one file per polyad for the life of this object. The polyad list is held by reference
  // and must outlive it.
  EigenVectorFiles(const PolyadList& polyads, const std::string& projectPath)
      : polyads_(polyads), projectPath_(projectPath) {}

  // The open file of polyad P, or null when it cannot be opened or read
  // (after a message).
  CEigenVectorFile* Of(int P) {
    auto it = files_.find(P);
    // A polyad seen before returns its cached result, including a cached null, so a file that
    // failed is not tried again.
    if (it != files_.end()) return it->second.get();
    std::unique_ptr<CEigenVectorFile> file;
    std::string path;
    // A polyad number out of range, or a file the project directory check does not find, leaves
    // the result null.
    if (P >= 0 && static_cast<size_t>(P) < polyads_.size() &&
        CheckProjectDirectory(projectPath_, polyads_[static_cast<size_t>(P)]->m_strEgnFile, 0, path)) {
      file = std::make_unique<CEigenVectorFile>();
      file->m_strFileName = path;
      if (file->OpenEigenVectorFile() != 1) {
        file.reset();
      } else if (file->IsTransitionMomentFile()) {
        ShowMessage(nullptr, MB_ICONHAND, IDS_CORRUPTED_EIGENVECTOR_FILE);
        file.reset();
      }
    }
    return (files_[P] = std::move(file)).get();
  }

 private:
  const PolyadList& polyads_;
  std::string projectPath_;
  std::map<int, std::unique_ptr<CEigenVectorFile>> files_;
};

// The eigenvalues of block (P, J, G), or false when the block is missing.
bool BlockEigenvalues(CEigenVectorFile& file, int P, int J, int G, std::vector<double>& values) {
  std::vector<double> block;
  // The block is asked for by P, J and symmetry, with 0 in the other three key fields.
  const EigenBlockAddress* record = file.LoadEigenVector(BlockKey{P, J, G, 0, 0, 0}, &block);
  if (record == nullptr) return false;
  // A negative function count is taken as 0, and the values are cut to the smaller of the function
  // count and the number of values loaded.
  const size_t n = static_cast<size_t>(std::max(0, record->Functions()));
  values.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(std::min(n, block.size())));
  return true;
}

// Passes over the lines of `lines` from `first` on whose levels `index`
// lacks, as PassedOverLines of their file and in its census; returns how
// many.
int PassOverLinesOfMissingLevels(std::vector<std::unique_ptr<CIdentification>>& lines, size_t first,
                                 PassedOverLines& passed, const LevelIndex& index, ObservationCensus& census) {
  int missing = 0;
  size_t kept = first;
  for (size_t i = first; i < lines.size(); ++i) {
    CIdentification& line = *lines[i];
    // The lower level is checked first, so a line lacking both levels is reported for its lower
    // level.
    std::string why = index.Missing(line.m_lower, "lower");
    if (why.empty()) why = index.Missing(line.m_upper, "upper");
    if (!why.empty()) {
      passed.PassOver(line.m_nFileLine, std::move(why));
      census.Unuse(&ObservationCensus::passedOver);
      ++census.missingLevels;
      ++missing;
      continue;
    }
    if (kept != i) lines[kept] = std::move(lines[i]);
    ++kept;
  }
  lines.resize(kept);
  return missing;
}

}  // namespace

std::string TransitionOwner(const CTransition& transition) {
  if (!transition.m_strName.empty()) return "transition " + transition.m_strName;
  return FormatString("transition from polyad %d to polyad %d", transition.m_nLower, transition.m_nUpper);
}

ObservationCensus LinesCensus(const std::string& path, const CTransition& transition, const CPolyad& upper,
                              const CPolyad& lower, int requiredFlags) {
  ObservationCensus census(path, false, TransitionOwner(transition));
  census.upper = {upper.m_nNumber, upper.m_strName, upper.m_nJMax};
  census.lower = {lower.m_nNumber, lower.m_strName, lower.m_nJMax};
  census.requiredFlags = requiredFlags;
  return census;
}

int PassOverLinesOfMissingLevels(std::vector<std::unique_ptr<CIdentification>>& lines, size_t first,
                                 PassedOverLines& passed, LevelList& levels, ObservationCensus& census) {
  // A new index is built on each call, so the cost of building it grows with the size of the list.
  const LevelIndex index(levels);
  return PassOverLinesOfMissingLevels(lines, first, passed, index, census);
}

int CompareIdentifications(const CIdentification& a, const CIdentification& b) {
  if (int d = CompareLabels(a.m_upper, b.m_upper)) return d;
  return CompareLabels(a.m_lower, b.m_lower);
}

int CompareIdentificationsByUpperBlock(const CIdentification& a, const CIdentification& b) {
  // Lower P is compared before upper J, so lines into one upper block group by their lower polyad.
  // N is not compared, so a stable sort keeps the earlier order within a block.
  if (int d = Order(a.m_upper.P(), b.m_upper.P())) return d;
  if (int d = Order(a.m_lower.P(), b.m_lower.P())) return d;
  if (int d = Order(a.m_upper.J(), b.m_upper.J())) return d;
  return Order(a.m_upper.C(), b.m_upper.C());
}

void SortIdentifications(std::vector<CIdentification>& lines) {
  // With a stable sort, equal assignments keep their file order, and lower_bound in
  // FindIdentification then finds the first of them.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const CIdentification& a, const CIdentification& b) { return CompareIdentifications(a, b) < 0; });
}

const CIdentification* FindIdentification(const std::vector<CIdentification>& lines, const LevelLabel& upper,
                                          const LevelLabel& lower) {
  // Only the two labels of the key matter, because CompareIdentifications compares nothing else.
  CIdentification key;
  key.m_upper = upper;
  key.m_lower = lower;
  const auto it = std::lower_bound(
      lines.begin(), lines.end(), key,
      [](const CIdentification& a, const CIdentification& b) { return CompareIdentifications(a, b) < 0; });
  if (it == lines.end() || CompareIdentifications(*it, key) != 0) return nullptr;
  return &*it;
}

void MoveReadingList(CObservedData& set, std::vector<CIdentification>& lines) {
  lines.reserve(lines.size() + set.m_readingList.size());
  for (auto& record : set.m_readingList) lines.push_back(std::move(*record));
  // The records were moved out of the list above, so the list is emptied of them.
  set.RemoveAll();
}

int LoadObservedData(CObservedData& set, int jMin, PolyadList& polyads, const TransitionList& transitions,
                     int principalComponents, const std::string& projectPath, int threads) {
  CObservedData local;
  // The list is cleared before the path is checked, so an empty path leaves the list empty.
  set.m_levelList.clear();
  if (projectPath.empty()) return 0;

  for (auto& polyad : polyads) {
    if (polyad->m_nStatus < kStatusEigenvectors) continue;
    if (!LoadPolyadEigenValues(*polyad, projectPath, jMin, set.m_levelList, principalComponents, threads)) return 0;
    if (polyad->UsesObservedFile() && !polyad->m_strObsLevelsFile.empty()) {
      const std::string path = ObservedFilePath(projectPath, polyad->m_strObsLevelsFile);
      LevelArray unused;
      ObservationCensus census(path, true, "polyad " + polyad->m_strName);
      census.upper = {polyad->m_nNumber, polyad->m_strName, polyad->m_nJMax};
      // Attach form of LoadLevelsFile: no pass-over list is given, so its passed-over levels go to
      // TellPassedOver. The array is only a placeholder.
      if (!LoadLevelsFile(path, polyad->m_nJMax, unused, &set.m_levelList, nullptr, {}, &census)) return 0;
      TellCensus(std::move(census));
    }
  }

  // The index is built once every polyad's levels and observations are in the list, and the list
  // is not changed afterwards, so its pointers stay valid for the rest of the function.
  const LevelIndex index(set.m_levelList);
  const int count = static_cast<int>(polyads.size());
  for (const auto& transition : transitions) {
    const int upper = transition->m_nUpper, lower = transition->m_nLower;
    // Every transition's polyad numbers are checked before any of them is used as an index,
    // including in `calculated`.
    if (upper < 0 || upper >= count || lower < 0 || lower >= count) {
      ShowMessage(nullptr, MB_OK, IDS_INTERNAL_ERROR);
      return 0;
    }
  }
  // The transitions whose polyads both have their eigenvectors.
  const auto calculated = [&polyads](const CTransition& t) {
    return polyads[static_cast<size_t>(t.m_nUpper)]->m_nStatus >= kStatusEigenvectors &&
           polyads[static_cast<size_t>(t.m_nLower)]->m_nStatus >= kStatusEigenvectors;
  };
  for (const TransitionLinesFile& file : PooledObservedFiles(transitions, projectPath, calculated)) {
    const CTransition* transition = file.transition;
    const std::string& path = file.path;
    const int upper = transition->m_nUpper, lower = transition->m_nLower;
    const CPolyad& upperPolyad = *polyads[static_cast<size_t>(upper)];
    const CPolyad& lowerPolyad = *polyads[static_cast<size_t>(lower)];
    // These reading settings are reset before each file.
    local.m_nLayout = 0;
    local.m_nJMax = kExpJLimit;
    // The lines of this file start at `before` in the shared reading list.
    const size_t before = local.m_readingList.size();
    PassedOverLines passed;
    ObservationCensus census = LinesCensus(path, *transition, upperPolyad, lowerPolyad, 1);
    // A file that cannot be read stops the command (the reader has said
    // why): its levels would be shown without their observations.
    if (!local.ReadExpFile(path, upper, lower, upperPolyad.m_nJMax, lowerPolyad.m_nJMax, 1, &passed, &census)) return 0;
    // Counted before the missing-level lines are removed: the lines read plus those the reader has
    // already passed over.
    const int observations = static_cast<int>(local.m_readingList.size() - before) + passed.Count();
    const int missing = PassOverLinesOfMissingLevels(local.m_readingList, before, passed, index, census);
    NoteMissingLevels(passed, missing, observations);
    TellPassedOver(std::move(passed));
    TellCensus(std::move(census));
  }

  std::vector<CIdentification> lines;
  MoveReadingList(local, lines);
  SortIdentifications(lines);
  return FindCalculatedLevel(lines, set.m_levelList, static_cast<int>(polyads.size()));
}

int FindCalculatedLevel(std::vector<CIdentification>& lines, LevelList& levels, int polyadCount) {
  // With one polyad or fewer there is no pass to make, and the levels are left untouched.
  if (polyadCount <= 1) return 1;
  LevelList none;  // only the lines look levels up
  // With no lines, an index over an empty list saves building one, because only the lines look
  // levels up. The loop over observed levels below still reads `levels` directly.
  const LevelIndex index(lines.empty() ? none : levels);
  // Pass f needs the experimental energies of polyad f, which pass f - 1 has just set.
  for (int f = 0; f <= polyadCount - 2; ++f) {
    // Upper energies of the lines from polyad f.
    for (CIdentification& line : lines) {
      if (line.m_lower.P() != f) continue;
      // Reset first, so a line whose lower level has no usable energy stays at -1 and DeriveLevel
      // skips it.
      line.m_dUpperEnergy = -1.0;
      const LEVEL* level = index.Find(line.m_lower);
      if (level == nullptr) continue;
      if (f == 0) {
        line.m_dUpperEnergy = line.m_dPosition + level->m_dEnergy;
      } else if (level->m_dMeanObsEnergy >= 0) {
        line.m_dUpperEnergy = line.m_dPosition + level->m_dMeanObsEnergy;
      } else if (const LEVEL* partner = index.Partner(*level); partner && partner->m_dMeanObsEnergy >= 0) {
        line.m_dUpperEnergy = line.m_dPosition + partner->m_dMeanObsEnergy;
      }
    }

    // Levels of polyad f + 1 from their runs of lines.
    for (size_t first = 0; first < lines.size();) {
      // The lines are sorted by CompareIdentifications, so the lines of one upper label are
      // contiguous.
      size_t end = first + 1;
      while (end < lines.size() && lines[end].m_upper == lines[first].m_upper) ++end;
      if (lines[first].m_upper.P() == f + 1)
        if (LEVEL* level = index.Find(lines[first].m_upper); level != nullptr) DeriveLevel(*level, lines, first, end);
      first = end;
    }

    // Observed levels without lines.
    for (auto& level : levels) {
      // Only levels of polyad f + 1 that got no mean from lines and have an observed energy take
      // it here, so levels of polyad 0 never get a mean in this function.
      if (level->m_label.P() != f + 1 || level->m_dMeanObsEnergy >= 0 || level->m_dObsEnergy < 0) continue;
      level->m_dMeanObsEnergy = level->m_dObsEnergy;
      level->m_dSigma = 0.0;
      level->m_nObsCount = 1;
      level->m_strText = ObservedEntry(*level);
    }
  }
  return 1;
}

int DivideUnresolvedA1A2Intensities(std::vector<CIdentification>& lines, const PolyadList& polyads,
                                    const TransitionList& transitions, const std::string& projectPath,
                                    int* halvedLines) {
  int halved = 0;
  // The count is zeroed before any return, so it reads 0 on the early returns.
  if (halvedLines != nullptr) *halvedLines = 0;
  if (lines.empty()) return 1;
  std::stable_sort(lines.begin(), lines.end(), [](const CIdentification& a, const CIdentification& b) {
    return CompareIdentificationsByUpperBlock(a, b) < 0;
  });
  const GROUP_TABLE* group = g_pCurrentGroup;
  EigenVectorFiles files(polyads, projectPath);

  auto dividing = [&](int upper, int lower) {
    for (const auto& t : transitions)
      if (t->m_nUpper == upper && t->m_nLower == lower) return t->m_bDivideA1A2 != 0;
    return false;
  };

  for (size_t first = 0; first < lines.size();) {
    const LevelLabel head = lines[first].m_upper;
    size_t end = first + 1;
    while (end < lines.size() && lines[end].m_upper.P() == head.P() && lines[end].m_upper.J() == head.J() &&
           lines[end].m_upper.C() == head.C())
      ++end;
    const int P = head.P(), J = head.J(), C = static_cast<int>(head.C());
    const size_t runEnd = end;
    const size_t runFirst = first;
    first = end;

    // Only runs whose transition asks for the halving are looked at, so
    // that nothing is loaded or reported for the others.
    if (!dividing(P, lines[runFirst].m_lower.P())) continue;
    // A run is skipped when there is no current group, the symmetry is not in the group, or its
    // irrep is not one-dimensional.
    if (group == nullptr || !group->HasIrrep(C) || group->Irrep(C).Space != 1) continue;
    // Only symmetries 1 and 2 (A1, A2) pair with each other; the other
    // one-dimensional symmetries (B1 and B2 of C2v) have no such partner.
    if (C != 1 && C != 2) continue;
    // A run is skipped when its polyad number is out of range or its J is above the polyad's J
    // max.
    if (P < 0 || static_cast<size_t>(P) >= polyads.size() || polyads[static_cast<size_t>(P)]->m_nJMax < J) continue;
    // A file that cannot be read stops the command: the intensities of
    // its pairs would stay whole.
    CEigenVectorFile* file = files.Of(P);
    if (file == nullptr) return 0;
    std::vector<double> own, partner;
    if (!BlockEigenvalues(*file, P, J, C, own)) continue;
    // 3 - C maps symmetry 1 to 2 and 2 to 1.
    if (!BlockEigenvalues(*file, P, J, 3 - C, partner)) continue;
    for (size_t i = runFirst; i < runEnd; ++i) {
      const unsigned N = lines[i].m_upper.N();
      // N is 1-based. A level number of 0, or one past the block's eigenvalues, is skipped.
      if (N < 1 || N > own.size()) continue;
      const double E = own[N - 1];
      bool divided = false;
      for (double e : partner)
        if (std::fabs(E - e) < 0.001) {
          // The intensity is halved once for each partner eigenvalue within 0.001, so two such
          // partners make it a quarter. The line is still counted once.
          lines[i].m_fIntensity *= 0.5f;
          divided = true;
        }
      if (divided) ++halved;
    }
  }
  if (halvedLines != nullptr) *halvedLines = halved;
  return 1;
}
