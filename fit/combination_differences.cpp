/*
 * Searches combination differences for one upper polyad. It reads the predictions of every
 * transition into that polyad and the observed lines of those transitions' files. For each run of
 * predictions that share an upper level, it looks for chains of observed lines whose shifts from
 * their predictions agree within delta. CombinationSearch::Run fixes the order: predictions,
 * observed files, the search, the identified copies, the peak list, the couple histograms, and
 * last the report commit. An unassigned line chosen once by a best chain gets the prediction's
 * assignment in a copy of its file. The predictions live in g_ObservedData's line vector, which
 * the search clears when it is destroyed.
 */
#include "fit/combination_differences.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "arith/group_table.h"
#include "calc/block_file.h"
#include "calc/eigen_vector_file.h"
#include "calc/text_output_file.h"
#include "fit/fit_report.h"
#include "fit/identification_order.h"
#include "fit/line_flags.h"
#include "fit/observed_line_check.h"
#include "levels/observed_data.h"
#include "platform/file_identity.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"
#include "project/census_names.h"
#include "project/level_matching.h"
#include "project/line_scan.h"
#include "project/observation_fields.h"
#include "project/observed_line_columns.h"
#include "project/passed_over_listing.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"
#include "project/same_pair_transitions.h"

namespace {

// Predictions are read with these J limits (upper, lower).
constexpr int kPredictionJMax = 23;
constexpr int kPredictionLowerJMax = 24;
// Smallest predicted intensity taken, by lower polyad; the predictions of
// lower polyads above 2 take no part.
constexpr float kIntensityThreshold[] = {1e-24f, 2e-24f, 1e-15f};
// Observed lines: columns of the position, the position flag, the
// intensity, the lower-J hint and the assignment.
constexpr size_t kPositionColumn = 7;
constexpr size_t kFlagColumn = 19;
constexpr size_t kIntensityColumn = 21;
constexpr size_t kHintColumn = 55;
constexpr size_t kAssignmentColumn = kObservedAssignmentColumn;
constexpr double kHintPosition = 5200.0;  // above it an unassigned line's J hint counts
// Copies: the observed line up to its assignment column, then 26
// characters of the prediction from its column 23 (its assignment).
constexpr size_t kPredictionAssignmentColumn = 23;
constexpr size_t kPredictionAssignmentLength = 26;
constexpr char kIdentifiedFlag = 'S';

constexpr int kMaxCouple = 2000;  // entries of one chain
constexpr double kSamePosition = 0.001;
constexpr int kUnassignedN = 4095;
// Sublevel numbers without couples get empty histograms up to the next one
// that has couples, while there are this many of them at most: a number far
// beyond the polyad's sublevels (a damaged prediction line) adds its own
// histogram only.
constexpr int kLongestEmptyHistogramRun = 100;
constexpr int kErrorCantReallocate = 5;  // "Can't reallocate memory for %s\n"

// "%d" at the cursor: blanks, an optional sign, a number.
bool ScanInt(const char*& cursor, int& value) {
  while (*cursor == ' ' || *cursor == '\t') ++cursor;
  // A leading '+' is skipped because std::from_chars does not accept it.
  if (*cursor == '+') ++cursor;
  const char* end = cursor + std::strlen(cursor);
  const auto result = std::from_chars(cursor, end, value);
  // On a failed parse the cursor is left where it was.
  if (result.ec != std::errc()) return false;
  cursor = result.ptr;
  return true;
}

std::string Label(const LevelLabel& label) {
  std::string text;
  return FormatLevelLabel(label, text);
}

// Compares P, J and C only, leaving N out.
bool SameBlock(const LevelLabel& a, const LevelLabel& b) { return a.P() == b.P() && a.J() == b.J() && a.C() == b.C(); }

// Indices into observed_ and predictions_, with the positions copied so the duplicate test needs
// no lookup.
struct ChainEntry {
  int observed = 0;
  int prediction = 0;
  double observedPosition = 0.0;
  double predictedPosition = 0.0;
};

// plus becomes 1 when any marked line in the chain carries its prediction's assignment.
struct Chain {
  std::vector<ChainEntry> entries;
  double predictedSum = 0.0;
  double observedSum = 0.0;
  int plus = 0;
};

// One chain of two or more entries, recorded for the histograms: the sublevel and J of the run's
// head prediction, the chain length and its shift W.
struct Couple {
  std::int32_t sublevel = 0;
  std::int32_t J = 0;
  std::int32_t length = 0;
  double shift = 0.0;
};
// CompareIntPairs reads the first two int32 values of each element, so sublevel and J must be the
// first two fields; the sort key is (sublevel, J).
static_assert(offsetof(Couple, J) == 4);

// One observed-data file taken into the search, the version of it that the
// search read (its copy is made of that version only), and its lines stored
// in the search's array: [first, end).
struct ObservedFile {
  std::string path;
  FileVersion version;
  size_t first = 0, end = 0;
};

class CombinationSearch {
 public:
  CombinationSearch(CPELKDoc& document, const std::string& projectPath, int polyad, double range, double delta)
      : document_(document), projectPath_(projectPath), S_(polyad), range_(range), delta_(delta) {}
  // predictions_ aliases g_ObservedData.m_lines, so the global is emptied when the search ends.
  ~CombinationSearch() {
    g_ObservedData.RemoveAll();
    g_ObservedData.m_lines.clear();
  }

  // 1 when the search ran to its end and wrote its report and copies.
  int Run(const std::string& outputPath);
  // The lines the copies received an assignment in.
  int Added() const { return added_; }

 private:
  void Write(const std::string& text) { out_.Write(text); }
  bool ReadPredictions();
  bool ReadObservedFiles();
  bool ReadObservedFile(ObservedFile& file, const CTransition& transition);
  std::string MissingLevel(const CIdentification& o, int upperPolyad, int lowerPolyad);
  bool SearchUpperLevels();
  bool SearchRun(size_t first, size_t end);
  bool WriteCopies();
  bool WriteCopy(const ObservedFile& file);
  void WritePeakList();
  void WriteCouples();

  // An unassigned line without a J hint has lower J -1 and passes any prediction; otherwise the
  // lower J values may differ by at most one (5 with 6 passes, 5 with 7 fails).
  bool PassesJ(const CIdentification& o, const CIdentification& m) const {
    return o.m_lower.J() == -1 || std::abs(o.m_lower.J() - m.m_lower.J()) <= 1;
  }
  // The label test: a marked line must carry the prediction's assignment.
  bool PassesLabels(const CIdentification& o, const CIdentification& m, int& plus) const {
    // Unmarked lines pass without setting plus.
    if (!IsPlusOrLetter(o.m_cPositionFlag)) return true;
    if (!(o.m_lower == m.m_lower && o.m_upper == m.m_upper)) return false;
    plus = 1;
    return true;
  }
  bool PassesIntensity(const CIdentification& o, const CIdentification& m) const {
    // Lower polyad 0 allows a ratio of 1/3 to 3, others 1/2 to 2; observed 3e-23 against a
    // predicted 1e-23 passes only for lower polyad 0.
    const float q = o.m_fIntensity / m.m_fIntensity;
    if (m.m_lower.P() == 0) return q >= 0.3333333333333333 && q <= 3.0;
    return q >= 0.5 && q <= 2.0;
  }
  void UpdateBest(CIdentification& o, const CIdentification& m, int n);
  void WriteBestCouple(const Chain& chain);

  CPELKDoc& document_;
  std::string projectPath_;
  int S_;
  double range_, delta_;
  TextOutputFile out_;  // replaces its file whole at the end of a search
  // Predictions are stored in the global line vector, not in a member of their own.
  std::vector<CIdentification>& predictions_ = g_ObservedData.m_lines;
  std::vector<CIdentification> observed_;
  std::vector<ObservedFile> files_;
  std::vector<Couple> couples_;
  int added_ = 0;
  // The eigenvector files of the polyads, opened when a line's levels are
  // looked up (null: not to be opened).
  std::map<int, std::unique_ptr<CEigenVectorFile>> levels_;
};

// Each prediction file is read into the global reading list. Lines with a lower polyad from 0 to 2
// and an intensity strictly above that polyad's threshold are moved out, and the list is then
// cleared before the next transition.
bool CombinationSearch::ReadPredictions() {
  for (const auto& transition : document_.m_transitions) {
    if (transition->m_nUpper != S_) continue;
    std::string path;
    if (!CheckProjectDirectory(projectPath_, transition->m_strPrdFile, 0, path)) return false;
    if (!g_ObservedData.ReadExpFile(path, -1, -1, kPredictionJMax, kPredictionLowerJMax, 0)) return false;
    for (auto& record : g_ObservedData.m_readingList) {
      const int lower = record->m_lower.P();
      if (lower >= 0 && lower <= 2 && record->m_fIntensity > kIntensityThreshold[lower])
        predictions_.push_back(std::move(*record));
    }
    g_ObservedData.RemoveAll();
  }
  // SearchUpperLevels takes runs of adjacent predictions with equal upper labels, so this sort
  // decides which predictions share a run.
  SortIdentifications(predictions_);
  return true;
}

bool CombinationSearch::ReadObservedFiles() {
  // Each file read, and copied, once for its pair.
  for (const TransitionLinesFile& taken : PooledObservedFiles(
           document_.m_transitions, projectPath_, [this](const CTransition& t) { return t.m_nUpper == S_; })) {
    // end is set after reading; the file's lines then occupy [first, end) of observed_ in file
    // order, which WriteCopy depends on.
    ObservedFile file{taken.path, {}, observed_.size(), 0};
    if (!ReadObservedFile(file, *taken.transition)) return false;
    file.end = observed_.size();
    files_.push_back(std::move(file));
  }
  return true;
}

// Opens the observed-data file `path` for its lines; false after the
// message that it cannot be opened.
bool OpenObservedLines(const std::string& path, TextFile& in) {
  if (in.Open(path)) return true;
  ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
  return false;
}

// Why the calculation lacks a level of the assigned line `o` of the
// transition from `lowerPolyad` to `upperPolyad`; empty when it has both.
std::string CombinationSearch::MissingLevel(const CIdentification& o, int upperPolyad, int lowerPolyad) {
  // Caches one file per polyad, including a null one for a polyad that cannot be opened, so it is
  // never tried twice. Files are opened only for a polyad with status 3 or more whose file is
  // found, and a transition-moment file is dropped.
  const auto levelsOf = [this](int P) -> const CEigenVectorFile* {
    auto it = levels_.find(P);
    if (it != levels_.end()) return it->second.get();
    std::unique_ptr<CEigenVectorFile> file;
    std::string path;
    const auto& polyads = document_.m_polyads;
    if (P >= 0 && static_cast<size_t>(P) < polyads.size() && polyads[static_cast<size_t>(P)]->m_nStatus >= 3 &&
        CheckProjectDirectory(projectPath_, polyads[static_cast<size_t>(P)]->m_strEgnFile, 0, path)) {
      file = std::make_unique<CEigenVectorFile>();
      file->m_strFileName = path;
      const ScopedMessageCapture quiet;  // a file that cannot be read is not looked at
      if (file->OpenEigenVectorFile() != 1 || file->IsTransitionMomentFile()) file.reset();
    }
    return (levels_[P] = std::move(file)).get();
  };
  // Only lines of this transition's own pair of polyads are checked; any other line counts as
  // having both levels.
  if (o.m_lower.P() != lowerPolyad || o.m_upper.P() != upperPolyad) return std::string();
  const CEigenVectorFile* lower = levelsOf(lowerPolyad);
  const CEigenVectorFile* upper = levelsOf(upperPolyad);
  if (lower == nullptr || upper == nullptr) return std::string();
  return MissingForLine(o, *lower, *upper, nullptr);
}

bool CombinationSearch::ReadObservedFile(ObservedFile& file, const CTransition& transition) {
  const std::string& path = file.path;
  const int upperPolyad = transition.m_nUpper, lowerPolyad = transition.m_nLower;
  TextFile in;
  if (!OpenObservedLines(path, in)) return false;
  // The version is kept so that WriteCopy can refuse to copy a file that changed after this read.
  file.version = FileVersionOf(path);
  TextLines lines(in.Stream(), kLongestObservedLine);
  PassedOverLines passed(path, false);
  // Every data line is used, assigned or not, but those passed over and the
  // assigned ones of an upper polyad below the one searched.
  ObservationCensus census(path, false, TransitionOwner(transition));
  const auto& polyads = document_.m_polyads;
  const auto polyad = [&polyads](int P) {
    return P >= 0 && static_cast<size_t>(P) < polyads.size()
               ? CensusPolyad{P, polyads[static_cast<size_t>(P)]->m_strName, polyads[static_cast<size_t>(P)]->m_nJMax}
               : CensusPolyad{P, std::string(), 0};
  };
  census.upper = polyad(upperPolyad);
  census.lower = polyad(lowerPolyad);
  const auto passOver = [&](int number, std::string why) {
    passed.PassOver(number, std::move(why));
    ++census.passedOver;
  };
  int observations = 0, missing = 0;
  for (std::string asRead; lines.Next(asRead);) {
    const int lineNumber = lines.Number();
    if (!lines.Damage().empty()) {
      passOver(lineNumber, lines.Damage());
      continue;
    }
    if (!IsObservedDataLine(asRead)) continue;
    ObservedLineFields fields;
    std::string why;
    if (!ObservedLineInColumns(asRead, fields, why)) {
      passOver(lineNumber, why);
      continue;
    }
    const std::string& line = fields.columns;
    CIdentification o;
    FieldNumber read = FieldNumber::kNone;
    // A line too short for the flag or the intensity gets its reason here; a non-empty reason
    // makes every later read below be skipped.
    if (line.size() <= kFlagColumn)
      why = FormatString("the line ends at column %zu, before its position flag (column %zu)", line.size() - 1,
                         kFlagColumn);
    else if (line.size() <= kIntensityColumn)
      why = FormatString("the line ends at column %zu, before its intensity (from column %zu)", line.size() - 1,
                         kIntensityColumn);
    if (why.empty()) why = ReadObservedNumber("position", fields, kPositionColumn, kFlagColumn, o.m_dPosition, read);
    if (why.empty())
      why =
          ReadObservedNumber("intensity", fields, kIntensityColumn, kObservedIntensityFlagColumn, o.m_fIntensity, read);
    // The flag is taken even for a line that is passed over, so that the assigned test below can
    // still be computed.
    o.m_cPositionFlag = line.size() > kFlagColumn ? line[kFlagColumn] : ' ';
    const bool assigned = IsPlusOrLetter(o.m_cPositionFlag);
    // Only marked lines have their assignment read.
    if (why.empty() && assigned) why = ReadObservedAssignment(fields, kAssignmentColumn, o.m_lower, o.m_upper);
    if (!why.empty()) {
      passOver(lineNumber, why);
      continue;
    }
    ++observations;
    int lowerJ = -1;
    // The two-character lower-J hint at column 55 counts only when the line reaches past column 56
    // and its position is above 5200; otherwise lowerJ stays -1, which PassesJ lets through for
    // any prediction.
    if (line.size() > kHintColumn + 1 && o.m_dPosition > kHintPosition) {
      const std::string hint = line.substr(kHintColumn, 2);
      const char* cursor = hint.c_str();
      int value = 0;
      if (ScanInt(cursor, value)) lowerJ = value;
    }
    if (assigned) {
      // A line of the transition above the J max of its polyads has no
      // prediction to be found among: it is left out by J, not named.
      if (o.m_upper.P() == upperPolyad && o.m_lower.P() == lowerPolyad &&
          (o.m_upper.J() > census.upper.jMax || o.m_lower.J() > census.lower.jMax)) {
        census.AboveJ(o.m_upper.J(), o.m_lower.J());
        continue;
      }
      // A line whose level the calculation lacks is passed over with the reason and counted among
      // the missing ones.
      if (std::string lacks = MissingLevel(o, upperPolyad, lowerPolyad); !lacks.empty()) {
        passOver(lineNumber, lacks);
        ++census.missingLevels;
        ++missing;
        continue;
      }
      if (o.m_upper.P() < S_) {
        census.OtherPolyads(o.m_upper.P(), o.m_lower.P());
        continue;
      }
    } else {
      // An unassigned line gets lower P 0 with the hinted J and an upper label with J -1 and N
      // 4095.
      o.m_lower.Set(0, lowerJ, 0, 0);
      o.m_upper.Set(0, -1, 0, kUnassignedN);
    }
    // Stored in the same form WriteCopy computes from lines.Number(), so the two can be matched.
    o.m_nLineNumber = lineNumber - 1;
    o.m_strLine = line;
    // Clears the search results that UpdateBest and WriteBestCouple fill in.
    o.m_nChosenPrediction = o.m_nTimesChosen = o.m_nBestChain = o.m_nAmbiguity = 0;
    observed_.push_back(std::move(o));
    ++census.used;
  }
  // A part of the file is no list of its observations.
  if (ReadFailed(in, path)) return false;
  NoteMissingLevels(passed, missing, observations);
  if (lines.NoTextAtAll()) passed.note = NotATextFileText(path);
  TellPassedOver(std::move(passed));
  TellCensus(std::move(census));
  return true;
}

// A longer chain replaces the best and resets the ambiguity to 1. A chain of equal length adds to
// the ambiguity only when its upper J or C differs; for example, a best of 4 for C 1 and a new
// 4-chain for C 2 make 2.
void CombinationSearch::UpdateBest(CIdentification& o, const CIdentification& m, int n) {
  if (o.m_nAmbiguity == 0 || o.m_nBestChain < n) {
    o.m_nBestChain = n;
    o.m_bestUpper = m.m_upper;
    o.m_bestLower = m.m_lower;
    o.m_nAmbiguity = 1;
  } else if (o.m_nBestChain == n) {
    if (m.m_upper.J() != o.m_bestUpper.J() || m.m_upper.C() != o.m_bestUpper.C()) ++o.m_nAmbiguity;
  }
}

// For unmarked lines it records the prediction index plus one and counts how often the line was
// chosen; WriteCopy assigns only lines chosen exactly once.
void CombinationSearch::WriteBestCouple(const Chain& chain) {
  Write("Best Couple:\n");
  for (const ChainEntry& e : chain.entries) {
    CIdentification& o = observed_[static_cast<size_t>(e.observed)];
    const CIdentification& m = predictions_[static_cast<size_t>(e.prediction)];
    const std::string text =
        FormatString("obs:%lf %le pred:%lf %le", o.m_dPosition, static_cast<double>(o.m_fIntensity), m.m_dPosition,
                     static_cast<double>(m.m_fIntensity));
    if (!IsPlusOrLetter(o.m_cPositionFlag)) {
      o.m_nChosenPrediction = e.prediction + 1;  // 0 stands for none
      ++o.m_nTimesChosen;
      Write(text + "\n");
    } else {
      std::string assignment;
      FormatAssignment(o, assignment);
      Write(text + " " + assignment + "\n");
    }
  }
}

// Each prediction a in the run is tried as the head with each observed line within range_, which
// fixes the shift W. Predictions after a then join the chain with observed lines whose own shift
// matches W within 0.001*delta_; delta 5 gives 0.005.
bool CombinationSearch::SearchRun(size_t first, size_t end) {
  Write("New upper level\n");
  for (size_t i = first; i < end; ++i) {
    const CIdentification& m = predictions_[i];
    Write(FormatString("%11.6lf %10.2e", m.m_dPosition, static_cast<double>(m.m_fIntensity)) + Label(m.m_lower) + " " +
          Label(m.m_upper) + FormatString(" V%2d", m.m_nSublevel) + "\n");
  }
  size_t best = 0, second = 0;
  double bestShift = 1e20, secondShift = 1e20;
  Chain bestChain;
  const CIdentification& head = predictions_[first];
  for (size_t a = first; a < end; ++a) {
    const CIdentification& m = predictions_[a];
    for (size_t io = 0; io < observed_.size(); ++io) {
      const CIdentification& o = observed_[io];
      if (!PassesJ(o, m)) continue;
      const double W = o.m_dPosition - m.m_dPosition;
      // Written as !(x < range_) so that a NaN shift is also rejected.
      if (!(std::fabs(W) < range_)) continue;
      Chain chain;
      if (!PassesLabels(o, m, chain.plus) || !PassesIntensity(o, m)) continue;
      chain.entries.push_back({static_cast<int>(io), static_cast<int>(a), o.m_dPosition, m.m_dPosition});
      chain.predictedSum = m.m_fIntensity;
      chain.observedSum = o.m_fIntensity;
      // Only predictions after a are tried, so each chain is found from its first prediction; one
      // prediction may take several observed lines.
      for (size_t b = a + 1; b < end; ++b) {
        const CIdentification& m2 = predictions_[b];
        for (size_t io2 = 0; io2 < observed_.size(); ++io2) {
          const CIdentification& o2 = observed_[io2];
          if (!PassesJ(o2, m2)) continue;
          if (!(std::fabs(o2.m_dPosition - m2.m_dPosition - W) < 0.001 * delta_)) continue;
          if (!PassesLabels(o2, m2, chain.plus) || !PassesIntensity(o2, m2)) continue;
          // The cap is checked before the duplicate test, so a full chain ends the search even for
          // a line that would have been skipped.
          if (static_cast<int>(chain.entries.size()) >= kMaxCouple) {
            ShowText("Increase MAX_COUPLE");
            return false;
          }
          // An observed line within 0.001 of one already in the chain is not added twice.
          const bool taken = std::any_of(chain.entries.begin(), chain.entries.end(), [&o2](const ChainEntry& e) {
            return std::fabs(o2.m_dPosition - e.observedPosition) < kSamePosition;
          });
          if (taken) continue;
          chain.entries.push_back({static_cast<int>(io2), static_cast<int>(b), o2.m_dPosition, m2.m_dPosition});
          chain.predictedSum += m2.m_fIntensity;
          chain.observedSum += o2.m_fIntensity;
        }
      }
      const size_t n = chain.entries.size();
      // Only chains of two or more are written, counted into the observed lines' best chains, and
      // recorded as couples.
      if (n >= 2) {
        Write(Label(head.m_upper) + FormatString(" Plus=%d Number=%d Delta=%lf SumIntPred=%le SumIntExp=%le\n",
                                                 chain.plus, static_cast<int>(n), W, chain.predictedSum,
                                                 chain.observedSum));
        for (const ChainEntry& e : chain.entries) {
          CIdentification& eo = observed_[static_cast<size_t>(e.observed)];
          const CIdentification& em = predictions_[static_cast<size_t>(e.prediction)];
          const float ratio = eo.m_fIntensity / em.m_fIntensity;
          Write(FormatString("obs:%11.6lf %11.6lf %11.6lf %3d %3d %11.6lf\n", e.observedPosition, e.predictedPosition,
                             e.observedPosition - e.predictedPosition, eo.m_lower.J(), em.m_lower.J(),
                             static_cast<double>(ratio)));
          UpdateBest(eo, em, static_cast<int>(n));
        }
        // If the couple table cannot grow, the error is reported and the whole search stops.
        try {
          couples_.push_back({head.m_nSublevel, head.m_upper.J(), static_cast<std::int32_t>(n), W});
        } catch (const std::bad_alloc&) {
          ReportError(kErrorCantReallocate, "pCouplesBin");
          return false;
        }
      }
      // A chain with |W| below delta_ that ties or beats the best becomes the best, and the
      // previous best becomes second. A chain with plus set ends this run at once and is written
      // as the best couple.
      if (std::fabs(W) < delta_ && n >= 2 && n >= best) {
        second = best;
        best = n;
        secondShift = bestShift;
        bestShift = W;
        bestChain = chain;
        if (chain.plus) {
          Write("Search canseled\n");
          WriteBestCouple(bestChain);
          return true;
        }
      }
    }
  }
  // The best couple is written only with 10 or more entries, and only when it is strictly longer
  // than the second or their shifts lie within 0.002*delta_; for example, 12 and 12 at 0.1234 and
  // 0.1240 with delta 1 differ by 0.0006 and qualify.
  if (best >= 10 && (best > second || std::fabs(bestShift - secondShift) < 0.002 * delta_)) WriteBestCouple(bestChain);
  return true;
}

bool CombinationSearch::SearchUpperLevels() {
  // Each run of adjacent predictions with equal upper labels is searched once.
  for (size_t first = 0; first < predictions_.size();) {
    size_t end = first + 1;
    while (end < predictions_.size() && CompareUpperLabels(predictions_[first], predictions_[end]) == 0) ++end;
    if (!SearchRun(first, end)) return false;
    first = end;
  }
  return true;
}

bool CombinationSearch::WriteCopy(const ObservedFile& file) {
  TextFile in;
  if (!OpenObservedLines(file.path, in)) return false;
  // The copy is made of the file read again, line by line: it must be the
  // file the search read.
  if (FileVersionOf(file.path) != file.version) {
    ShowText(FormatString("The file '%s' changed while Combinational Differences read it: no copy '%s%s' is "
                          "written. Run the command again.",
                          file.path.c_str(), file.path.c_str(), kIdentifiedCopySuffix),
             MB_OK | MB_ICONHAND);
    return false;
  }
  const std::string copyPath = file.path + kIdentifiedCopySuffix;
  std::string temporary;
  // The copy is written to a temporary file beside copyPath and committed only at the end; any
  // failure discards it.
  std::FILE* copy = blockfile::CreateTemporaryBeside(copyPath, temporary);
  if (!copy) {
    ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, copyPath.c_str());
    return false;
  }
  // Lines are copied as they stand, whole however long; an unassigned line
  // that the search identified once gets the prediction's assignment.
  TextLines lines(in.Stream(), kLongestObservedLine);
  size_t next = file.first;
  for (std::string line; lines.Next(line);) {
    const int number = lines.Number() - 1;
    // Stored lines of the file are in file order, so one forward pass matches each file line to
    // its stored record.
    for (; next < file.end && observed_[next].m_nLineNumber < number; ++next) {
    }
    bool identified = false, written = true;
    if (next < file.end && observed_[next].m_nLineNumber == number) {
      const CIdentification& o = observed_[next++];
      // Only an unmarked line chosen exactly once, whose absolute intensity ratio to the
      // prediction lies strictly between 0.5 and 2, gets the identification.
      if (!IsPlusOrLetter(o.m_cPositionFlag) && o.m_nTimesChosen == 1 && o.m_nChosenPrediction > 0) {
        const CIdentification& m = predictions_[static_cast<size_t>(o.m_nChosenPrediction - 1)];
        const float ratio = std::fabs(o.m_fIntensity / m.m_fIntensity);
        if (ratio > 0.5f && ratio < 2.0f) {
          // The search read a line typed with tabs with its fields at their
          // columns.
          std::string identification = o.m_strLine.substr(0, kAssignmentColumn);
          // Padding to the assignment column keeps the flag write in range for a short line; the
          // flag becomes 'S'.
          identification.resize(kAssignmentColumn, ' ');
          identification[kFlagColumn] = kIdentifiedFlag;
          // The prediction's 26-character assignment is appended when its line reaches that far.
          if (m.m_strLine.size() > kPredictionAssignmentColumn)
            identification += m.m_strLine.substr(kPredictionAssignmentColumn, kPredictionAssignmentLength);
          Write(identification + "\n");
          ++added_;
          identified = true;
          written = std::fwrite(identification.data(), 1, identification.size(), copy) == identification.size();
        }
      }
    }
    // Every other line is copied unchanged.
    if (!identified) written = lines.CopyLine(line, copy);
    // A failed write or newline discards the temporary copy and reports that the copy cannot be
    // opened.
    if (!written || std::fputc('\n', copy) == EOF) {
      ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, copyPath.c_str());
      blockfile::DiscardTemporary(copy, temporary);
      return false;
    }
  }
  if (ReadFailed(in, file.path)) {
    blockfile::DiscardTemporary(copy, temporary);
    return false;
  }
  if (!blockfile::CommitTemporary(copy, temporary, copyPath)) {
    ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, copyPath.c_str());
    return false;
  }
  return true;
}

bool CombinationSearch::WriteCopies() {
  for (const ObservedFile& file : files_)
    if (!WriteCopy(file)) return false;
  return true;
}

void CombinationSearch::WritePeakList() {
  Write("PeakList with identification\n");
  for (const CIdentification& o : observed_) {
    const std::string head =
        FormatString("%2d     %11.6lf %10.2le ", o.m_lower.J(), o.m_dPosition, static_cast<double>(o.m_fIntensity));
    // The character at column 19 of the stored line, or a blank when the line is shorter.
    const char column19 = o.m_strLine.size() > kFlagColumn ? o.m_strLine[kFlagColumn] : ' ';
    std::string status;
    if (!IsPlusOrLetter(o.m_cPositionFlag)) {
      std::string assignment;
      // For an unmarked line: no chain gives ABSENT; one candidate with a chain of two or more
      // prints the best lower and upper labels, with the upper N written as 0; anything else gives
      // AMBIG.
      if (o.m_nAmbiguity == 0) {
        status = "(ABSENT        )";
      } else if (o.m_nAmbiguity == 1 && o.m_nBestChain >= 2) {
        status = FormatString("(ONE    #=%5d)", o.m_nBestChain);
        const LevelLabel& l = o.m_bestLower;
        const LevelLabel& u = o.m_bestUpper;
        assignment =
            FormatString("%2d %2d %3s %3u %2d %2d %3s %3d", l.P(), l.J(), LevelSymmetryName(static_cast<int>(l.C())),
                         l.N(), u.P(), u.J(), LevelSymmetryName(static_cast<int>(u.C())), 0);
      } else {
        status = FormatString("(AMBIG  #=%5d)", o.m_nBestChain);
      }
      Write(head + FormatString("%16s %c %27s\n", status.c_str(), column19, assignment.c_str()));
    } else {
      if (o.m_nAmbiguity == 0) {
        status = "(ABSENT        )";
      } else if (o.m_nAmbiguity > 1) {
        status = FormatString("(AMBIG  #=%5d)", o.m_nBestChain);
      } else {
        // For a marked line, "ONE 1" means the best chain agrees with its own lower level and its
        // upper block; "ONE 0" means it does not.
        const unsigned same = o.m_lower == o.m_bestLower && SameBlock(o.m_upper, o.m_bestUpper) ? 1u : 0u;
        status = FormatString("(ONE %1u  #=%5d)", same, o.m_nBestChain);
      }
      Write(head + FormatString("%16s %c ", status.c_str(), o.m_cPositionFlag) + Label(o.m_lower) + " " +
            Label(o.m_upper) + "\n");
    }
  }
}

void CombinationSearch::WriteCouples() {
  Write("List of couples:\n");
  // The sort is stable, so couples with the same (sublevel, J) keep the order they were found in.
  std::stable_sort(couples_.begin(), couples_.end(),
                   [](const Couple& a, const Couple& b) { return CompareIntPairs(&a, &b) < 0; });
  for (const Couple& c : couples_) Write(FormatString("%2d %2d %2d %11.6lf\n", c.sublevel, c.J, c.length, c.shift));
  // There are 2*floor(range) bins, each one wide; range 3.7 gives 6 bins, and a shift of -1.2
  // falls in bin floor(-1.2+3.7+0.5) = 3, printed at 3-3.7 = -0.7.
  const int bins = 2 * static_cast<int>(std::floor(range_));
  std::vector<double> weights(static_cast<size_t>(std::max(bins, 0)));
  using CoupleIt = std::vector<Couple>::const_iterator;
  const auto writeHistogram = [&](int v, CoupleIt first, CoupleIt last) {
    Write(FormatString("Vibr=%2d Step=%lf Range=%lf NumberPoints=%5d\n", v, 1.0, range_, bins));
    if (bins <= 0) return;
    std::fill(weights.begin(), weights.end(), 0.0);
    for (auto c = first; c != last; ++c) {
      // A couple weighs the factorial of its length, so length 4 weighs 24; lengths above 6 are
      // capped at 5040 and lengths below 2 weigh nothing.
      static constexpr double kFactorial[] = {0, 0, 2, 6, 24, 120, 720};
      const double weight = c->length < 2 ? 0.0 : (c->length <= 6 ? kFactorial[c->length] : 5040.0);
      const int bin = std::clamp(static_cast<int>(std::floor(c->shift + range_ + 0.5)), 0, bins - 1);
      weights[static_cast<size_t>(bin)] += weight;
    }
    for (int i = 0; i < bins; ++i)
      Write(FormatString("%11.5lf %11.5lf\n", i - range_, weights[static_cast<size_t>(i)]));
  };
  // The couples of one sublevel number stand together in the sorted table:
  // one histogram for each number from 1 that has couples, after the empty
  // ones of the numbers since the last histogram while they are few.
  int written = 0;  // the sublevel number of the last histogram written
  // Sublevel numbers below 1 get no histogram.
  auto first = std::find_if(couples_.cbegin(), couples_.cend(), [](const Couple& c) { return c.sublevel >= 1; });
  while (first != couples_.cend()) {
    const int v = first->sublevel;
    const auto last = std::find_if(first, couples_.cend(), [v](const Couple& c) { return c.sublevel != v; });
    // A gap of 100 numbers or fewer is filled with empty histograms; for example, last written 3
    // and next 7 give empty ones for 4, 5 and 6.
    if (v - written - 1 <= kLongestEmptyHistogramRun)
      for (int empty = written + 1; empty < v; ++empty) writeHistogram(empty, last, last);
    writeHistogram(v, first, last);
    written = v;
    first = last;
  }
}

int CombinationSearch::Run(const std::string& outputPath) {
  // Sets how ReadExpFile reads the prediction files that follow.
  g_ObservedData.m_nLayout = 2;
  g_ObservedData.m_nJMax = kPredictionJMax;
  g_ObservedData.m_strExtraFlags.clear();
  g_ObservedData.m_lines.clear();
  if (!out_.Open(outputPath)) {
    ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, outputPath.c_str());
    return 0;
  }
  Write(FormatString("JMax=%d Delta=%lf(Mk) SearchRange=%lf(Cm-1)\n", kPredictionJMax, delta_, range_));
  if (!ReadPredictions() || !ReadObservedFiles()) return 0;
  Write("Prediction:\n");
  for (const CIdentification& m : predictions_)
    Write(FormatString("%11.6lf %10.2e ", m.m_dPosition, static_cast<double>(m.m_fIntensity)) + Label(m.m_lower) + " " +
          Label(m.m_upper) + "\n");
  // The copies come after the search because they use each line's chosen prediction and times
  // chosen.
  if (!SearchUpperLevels() || !WriteCopies()) return 0;
  WritePeakList();
  WriteCouples();
  if (!out_.Commit()) {
    ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, outputPath.c_str());
    return 0;
  }
  return 1;
}

}  // namespace

// Compares the first length characters of token with each irrep name from G = 1 and takes the
// first match; index is set only on a match, and the result is 0 when no group is loaded.
int FindIrrepIndex(const char* token, int length, int& index) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (!group || group->Loaded <= 0 || length < 0) return 0;
  for (int G = 1; G <= group->NumberRepr && static_cast<size_t>(G) <= group->r.size(); ++G)
    if (std::strncmp(token, group->Irrep(G).Name, static_cast<size_t>(length)) == 0) {
      index = G;
      return 1;
    }
  return 0;
}

// Copies the first two int32 values of each element through memcpy and compares them in order,
// first value first.
int CompareIntPairs(const void* a, const void* b) {
  std::int32_t x[2], y[2];
  std::memcpy(x, a, sizeof x);
  std::memcpy(y, b, sizeof y);
  if (x[0] != y[0]) return x[0] < y[0] ? -1 : 1;
  if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
  return 0;
}

// Defaults to the last polyad and its J max; the output path is set only when the project
// directory check succeeds.
CCombinationalDifferences::CCombinationalDifferences(CPELKDoc* document, const std::string& projectPath)
    : m_pDocument(document), m_strProjectPath(projectPath) {
  if (document && !document->m_polyads.empty()) {
    m_nPolyad = static_cast<int>(document->m_polyads.size()) - 1;
    m_nJIndex = document->m_polyads.back()->m_nJMax;
  }
  if (!projectPath.empty()) {
    std::string path;
    std::string name = kCombinationDifferencesFileName;
    PrefixDirectory(name, projectPath);
    if (CheckProjectDirectory(projectPath, name, 0, path)) m_strOutputPath = path;
  }
}

std::vector<std::string> CCombinationalDifferences::PolyadEntries() const {
  std::vector<std::string> entries;
  if (!m_pDocument) return entries;
  for (const auto& polyad : m_pDocument->m_polyads) entries.push_back(PolyadListEntry(*polyad));
  return entries;
}

// Lists J from 0 up to the polyad's listed J max, then one more entry for all J.
std::vector<std::string> CCombinationalDifferences::JEntries(int polyad) const {
  std::vector<std::string> entries;
  if (m_pDocument && polyad >= 0 && polyad < static_cast<int>(m_pDocument->m_polyads.size()))
    for (int J = 0; J <= ListedJMax(*m_pDocument->m_polyads[static_cast<size_t>(polyad)]); ++J)
      entries.push_back(FormatString("%d", J));
  entries.push_back("All J(Print in file)");
  return entries;
}

bool CCombinationalDifferences::CheckFields() const {
  auto within = [](double value, double low, double high) {
    if (value >= low && value <= high) return true;
    ShowText(FormatString("Please enter a number between %g and %g.", low, high), MB_OK | MB_ICONEXCLAMATION);
    return false;
  };
  // Both bounds are inclusive; only the first value out of range is reported.
  return within(m_dSearchRange, 0.0, 1000.0) && within(m_dDeltaMax, 0.0, 10.0);
}

int CCombinationalDifferences::OnOK() {
  if (!CheckFields()) return 0;
  // Returns 1 once the fields pass, whether or not the search succeeds.
  Search(m_strOutputPath);
  return 1;
}

int CCombinationalDifferences::Search(const std::string& outputPath) {
  if (!CheckFields()) return 0;
  // Returns 0 without a message when the project, polyads, transitions or output path are missing.
  if (m_strProjectPath.empty() || !m_pDocument || m_pDocument->m_polyads.empty() ||
      m_pDocument->m_transitions.empty() || outputPath.empty())
    return 0;
  if (m_nPolyad < 0 || m_nPolyad >= static_cast<int>(m_pDocument->m_polyads.size())) return 0;
  int ran = 0, added = 0;
  {
    // The observed lines passed over, named when the search ends, and what
    // the search made of each file's lines.
    const ObservationCensusNotices census(PolyadNamesOf(*m_pDocument), TransitionPairsOf(*m_pDocument));
    const PassedOverNotices notices(PassedOverListing(*m_pDocument, m_strProjectPath));
    // Declared after the notice objects, so the search is destroyed first and the notices then
    // speak of the files before the result message below.
    CombinationSearch search(*m_pDocument, m_strProjectPath, m_nPolyad, m_dSearchRange, m_dDeltaMax);
    ran = search.Run(outputPath);
    added = search.Added();
  }
  // The result comes after what was said of the files it was made of.
  if (!ran) return 0;
  // added counts the lines that received an assignment in the copies.
  ShowText(FormatString("%d lines was add", added));
  ShowMessage(nullptr, MB_ICONINFORMATION, IDS_END_OF_CALCULATION);
  return 1;
}
