// The preparation of a position fit: the project brought up to date, the
// parameter file and the fitted parameters, the polyads with their matrix
// elements and working eigenvector files, the observed levels and lines,
// their weights, and the observations that cannot be used.
#include <algorithm>
#include <cmath>

#include "fit/assignment_jumps.h"
#include "fit/fit_report.h"
#include "fit/fit_run_support.h"
#include "fit/identification_order.h"
#include "fit/level_energies.h"
#include "fit/line_flags.h"
#include "fit/observed_line_check.h"
#include "fit/position_fit_run.h"
#include "fit/position_residuals.h"
#include "operators/parameter_file.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/census_names.h"
#include "project/level_files.h"
#include "project/level_matching.h"
#include "project/observation_fields.h"
#include "project/passed_over_listing.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"
#include "project/same_pair_transitions.h"

namespace {

constexpr int kErrorInternal = 14;  // "Internal error in source file %s\n"

constexpr const char* kNothingToFitMessage =
    "Nothing to fit: the polyads of this fit have no observed lines or levels of the chosen Data Type. "
    "Give a transition its file of observed lines (*.exp) or a polyad its file of observed levels, with the use of "
    "observed data checked, then choose the matching Data Type and run the fit again.";

}  // namespace

// The steps run in a fixed order. Parameters come before polyads because MatchFittedPolyads needs
// fitParameterIndex. Levels come before lines because lines add their levels to the same array.
// Calculated energies come after both. A 0 from any step stops the preparation, and Release later
// undoes what was done.
int PositionFitRun::Prepare() {
  CPELKDoc& doc = m_document;
  ResetAssignmentJumpStableCount();  // a fit never depends on an earlier one
  std::string projectPath;
  if (!doc.PrepareProjectForCommand(projectPath)) return 0;
  m_state.projectPath = projectPath;
  m_passedOver.SetListing(PassedOverListing(doc, projectPath));
  doc.MakeCurrent();
  // A host may supply its own project update; otherwise the standard one runs.
  const int updated =
      m_host.updateProject ? m_host.updateProject(doc, projectPath) : UpdateProjectForFit(doc, projectPath);
  if (!updated) return 0;

  CObservedData& data = *m_state.data;
  doc.ClaimObservedData();
  // Set as soon as the data is claimed, so that Release clears the data even when a later step
  // fails.
  m_bPrepared = true;
  data.RemoveAll();
  data.m_lines.clear();
  data.m_levels.Clear();
  data.m_nObservedLevelCount = 0;
  data.m_fitLevels.clear();
  m_state.scanEntries.clear();
  m_state.currentParPath = Resolve("current.par");
  m_strStatistPath.clear();

  if (!ReadParameters()) return 0;
  if (!SelectFittedParameters()) return 0;
  if (!PreparePolyads()) return 0;
  // kDataAll loads both levels and lines.
  const bool levels = m_state.dataType == kDataLevels || m_state.dataType == kDataAll;
  const bool lines = m_state.dataType == kDataTransitions || m_state.dataType == kDataAll;
  if (levels && !LoadObservedLevels()) return 0;
  // Counts only the levels loaded from files, before lines add levels from their transitions;
  // SuppressNearLevels reports its suppressions against this count.
  const int observedLoaded = data.m_levels.count;
  if (lines && !LoadObservedLines()) return 0;

  // Calculated energies and dominant basis functions from the working files.
  if (!LevelsFillCalculatedEnergy(data, *m_state.polyads)) return 0;
  // Each polyad's eigenvector operators are loaded only for FillLevelVector and freed right after.
  for (auto& polyad : *m_state.polyads) {
    CEigenVectorFile& file = polyad->m_egnFitReader;
    if (!file.LoadEigenVectorOperators()) return 0;
    const int filled = FillLevelVector(file, data.m_levels, *polyad, m_state.jMax);
    file.FreeEigenVectorOperators();
    if (!filled) return 0;
  }

  // Weights are raised before near levels are suppressed, so that SuppressLines can take back the
  // raised lines it drops.
  IncreaseWeights();
  const int observed = SuppressNearLevels(observedLoaded);
  // -1 signals levels out of order. Zero observed levels is not an error here; EnoughObservations
  // decides on it.
  if (observed < 0) return 0;
  if (lines) SuppressLines();
  return 1;
}

// Reads the parameter file of the first polyad that passes the test below, with values and, for
// Advanced Fit (Scan), with the third numbers. Succeeds only for a Hamiltonian parameter file.
int PositionFitRun::ReadParameters() {
  PolyadList& polyads = *m_state.polyads;
  CPolyad* chosen = nullptr;
  for (auto& polyad : polyads)
    if (polyad->m_nNumber == m_state.polyadIndex || polyad->m_nNumber + 1 == static_cast<int>(polyads.size())) {
      chosen = polyad.get();
      break;
    }
  if (chosen == nullptr) return 0;  // no polyad
  m_state.parameterFilePath = Resolve(chosen->m_strParFile);
  if (m_state.parameterFilePath.empty()) return 0;
  m_state.parameters = COperatorSet();
  m_state.parameters.withValues = 1;
  const bool scan = m_state.task == kPositionScan;
  if (!ReadParameterFile(m_state.parameters, m_state.parameterFilePath, scan ? &m_state.scanEntries : nullptr))
    return 0;
  if (scan) {
    // A scan needs at least one entry whose operator index is in range, has freedom 1 and belongs
    // to the selected polyad; entries that fail any of these do not count.
    const bool any = std::any_of(m_state.scanEntries.begin(), m_state.scanEntries.end(), [&](const ThirdValue& entry) {
      const int op = entry.operatorIndex;
      return op >= 0 && op < m_state.parameters.nTensors &&
             m_state.parameters.pFreedom[static_cast<std::size_t>(op)] == 1 &&
             BelongsToSelection(m_state.parameters.pTensors[static_cast<std::size_t>(op)]);
    });
    if (!any) {
      const bool allPolyads = m_state.polyadIndex == static_cast<int>(polyads.size());
      ShowText(FormatString(
          "Parameters for scan are absent: Advanced Fit (Scan) moves the parameters that have freedom flag 1 and a "
          "third number after their value, the value the scan ends at, and the parameter file '%s' has none%s.\n"
          "Give each parameter to scan flag 1 and write its end value after its value on its line, for example "
          "'  1   3.2800000000E+00   3.3000000000E+00'.",
          m_state.parameterFilePath.c_str(),
          allPolyads ? ""
                     : FormatString(" among the operators of polyad %d (%d in the second column), the polyad the fit "
                                    "is set to",
                                    m_state.polyadIndex, m_state.polyadIndex)
                           .c_str()));
      return 0;
    }
  }
  // A file of another type fails here without a message.
  return m_state.parameters.type == kHamiltonian ? 1 : 0;
}

// A parameter with freedom 2 inside the selection is fitted: its operator position goes to
// fitParameterIndex and its value to theta, in file order. Freedom 2 outside the selection is only
// remembered for HeldOutsideText. For Add, flag 3 becomes one candidate, and flag 4 becomes two,
// once with 1 and once with 0 in the second field.
int PositionFitRun::SelectFittedParameters() {
  PositionFitState& s = m_state;
  const COperatorSet& set = s.parameters;
  const std::size_t operators = static_cast<std::size_t>(set.nTensors);
  // Sized one past the operator count, so that index nparm - 1 stays in range when Add reserves
  // its extra slot with every operator fitted.
  s.fitParameterIndex.assign(operators + 1, 0);
  s.theta.assign(operators + 1, 0.0);
  const bool add = s.task == kPositionAdd, scan = s.task == kPositionScan;
  // For Add, savedValues holds the fitted values by fitted index; for Scan, it holds every value
  // by operator position.
  if (add || scan) s.savedValues.assign(operators, 0.0);
  s.candidates.clear();
  m_heldOutside.clear();
  int fitted = 0;
  for (std::size_t op = 0; op < operators; ++op) {
    const int freedom = set.pFreedom[op];
    const double value = set.pValues[op];
    if (scan) s.savedValues[op] = value;
    if (freedom == 2 && !BelongsToSelection(set.pTensors[op])) m_heldOutside.push_back(static_cast<int>(op));
    if (freedom == 2 && BelongsToSelection(set.pTensors[op])) {
      s.fitParameterIndex[static_cast<std::size_t>(fitted)] = static_cast<std::int32_t>(op);
      s.theta[static_cast<std::size_t>(fitted)] = value;
      if (add) s.savedValues[static_cast<std::size_t>(fitted)] = value;
      ++fitted;
    }
    if (add && freedom == 3) s.candidates.push_back({static_cast<std::int32_t>(op), 1});
    if (add && freedom == 4) {
      s.candidates.push_back({static_cast<std::int32_t>(op), 1});
      s.candidates.push_back({static_cast<std::int32_t>(op), 0});
    }
  }
  if (add && s.candidates.empty()) {
    ShowText(FormatString(
        "Parameters to add are absent: Advanced Fit (Add) fits once for each candidate, a parameter with freedom flag "
        "3 (tried with its value) or 4 (tried with its value and with the opposite value), and the parameter file '%s' "
        "has none.\nGive each parameter to try flag 3 or 4 and a non-zero value on its line, for example "
        "'  3   1.0000000000E-06', or run Simple Fit to fit the parameters with flag 2 alone.",
        s.parameterFilePath.c_str()));
    return 0;
  }
  // Add reserves one extra parameter for the candidate being tried. For example, 4 parameters with
  // freedom 2 and 2 candidates give nparm 5 and NumberScanParm 2.
  s.nparm = fitted + (add && !s.candidates.empty() ? 1 : 0);
  const int scanCount = add ? static_cast<int>(s.candidates.size()) : scan ? static_cast<int>(s.scanEntries.size()) : 0;
  // With nparm 0, R is not resized here.
  if (s.nparm >= 1) s.R.assign(static_cast<std::size_t>(s.nparm) * static_cast<std::size_t>(s.nparm), 0.0);
  Write(FormatString("Hamiltonian parameters file:%s\nNumberVarParm=%d NumberScanParm=%d\n",
                     s.parameterFilePath.c_str(), s.nparm, scanCount));
  s.data->m_fitLevels.clear();
  return 1;
}

// For each fitted polyad, links the fit's operator set to the polyad's through MatchOperators,
// then stores each fitted operator's cross field as its matrix-element index. Slots past the
// fitted ones, such as Add's extra slot, stay -1.
int PositionFitRun::MatchFittedPolyads() {
  PositionFitState& s = m_state;
  const int fitted = s.nparm - (s.task == kPositionAdd && !s.candidates.empty() ? 1 : 0);
  for (auto& polyad : *s.polyads) {
    if (!polyad->m_bInFit) continue;
    if (s.parameters.MatchOperators(polyad->m_mteReader.m_parameters) == 0) return 0;
    polyad->m_pFitMatrElmIndex.assign(static_cast<std::size_t>(std::max(s.nparm, 0)), -1);
    for (int i = 0; i < fitted; ++i) {
      const std::int32_t op = s.fitParameterIndex[static_cast<std::size_t>(i)];
      polyad->m_pFitMatrElmIndex[static_cast<std::size_t>(i)] =
          s.parameters.pTensors[static_cast<std::size_t>(op)].cross;
    }
  }
  return 1;
}

// Marks each polyad as fitted when it is selected and loads the matrix-element parameters of
// fitted polyads. m_egnFitReader then points at a rebuilt .fit working copy (fitted polyads, any
// task but Statistical Estimates) or at the polyad's own eigenvector file. The reader is opened
// for every polyad.
int PositionFitRun::PreparePolyads() {
  PositionFitState& s = m_state;
  for (auto& owned : *s.polyads) {
    CPolyad& polyad = *owned;
    polyad.m_bInFit = Selected(polyad) ? 1 : 0;
    const std::string egn = Resolve(polyad.m_strEgnFile);
    if (egn.empty()) return 0;
    if (polyad.m_bInFit) {
      const std::string mte = Resolve(polyad.m_strMteFile);
      if (mte.empty()) return 0;
      // Closed before the name changes, so that a reader left open from before is not reused on
      // the wrong file.
      polyad.m_mteReader.CloseMatrElmFile();
      polyad.m_mteReader.m_strFileName = mte;
      if (!polyad.m_mteReader.OpenMatrElmFile() || !polyad.m_mteReader.LoadMatrElmParameters()) return 0;
    }
    if (polyad.m_bInFit && s.task != kPositionStatistics) {
      std::string working;
      // The working file takes the eigenvector file's name with the .fit extension and is rebuilt
      // up to the smaller of the fit's J max and the polyad's.
      ChangeFileName(egn, ".fit", working);
      polyad.m_egnFitReader.m_strFileName = working;
      const int lastJ = std::min(s.jMax, polyad.m_nJMax);
      if (!RebuildWorkingEigenVectors(s, polyad, 0, lastJ, nullptr, &s.data->m_fitLevels)) return 0;
      polyad.m_egnFitReader.CloseEigenVectorFile();
      polyad.m_egnReader.CloseEigenVectorFile();
      // m_egnReader reopens the original file, while m_egnFitReader keeps the working copy.
      polyad.m_egnReader.m_strFileName = egn;
      if (!polyad.m_egnReader.OpenEigenVectorFile()) return 0;
    } else {
      polyad.m_egnFitReader.CloseEigenVectorFile();
      polyad.m_egnFitReader.m_strFileName = egn;
    }
    if (!polyad.m_egnFitReader.OpenEigenVectorFile()) return 0;
    Write(FormatString("Polyad Name=%s Polyad#=%d IsFitted=%d\n", polyad.m_strName.c_str(), polyad.m_nNumber,
                       polyad.m_bInFit));
  }
  return MatchFittedPolyads();
}

// Only fitted polyads that use an observed file contribute. Each file's levels are appended, and
// the range of their m_nIndex values is recorded for LeaveOutNearLevel. All levels are then sorted
// by energy, stably so that equal energies keep their file order, and tied to their polyads by
// label.
int PositionFitRun::LoadObservedLevels() {
  PositionFitState& s = m_state;
  CObservedData& data = *s.data;
  for (auto& polyad : *s.polyads) {
    if (!polyad->m_bInFit || !polyad->UsesObservedFile()) continue;
    // An empty file name stops the fit with a message rather than being skipped.
    if (polyad->m_strObsLevelsFile.empty()) {
      ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_UNKNOWN_LEVELS_FILE);
      return 0;
    }
    const std::string path = ObservedFilePath(s.projectPath, polyad->m_strObsLevelsFile);
    PassedOverLines passed;
    ObservationCensus census(path, true, "polyad " + polyad->m_strName);
    census.upper = {polyad->m_nNumber, polyad->m_strName, polyad->m_nJMax};
    census.fitJMax = s.jMax;
    census.tolerance = s.separationTolerance;
    const int first = data.m_levels.count;
    // A level the calculation lacks would stop the fit.
    const int loaded = LoadLevelsFile(
        path, std::min(polyad->m_nJMax, s.jMax), data.m_levels, nullptr, &passed,
        [&s](const LevelLabel& label) { return MissingForLevel(label, *s.polyads); }, &census);
    m_passedOver.Add(std::move(passed));
    if (!loaded) return 0;
    // The file's levels are those numbered (m_nIndex) after the levels
    // before it.
    m_levelCensus.push_back({m_census.size(), first + 1, data.m_levels.count});
    m_census.push_back(std::move(census));
    Write(FormatString("Observed Energy Levels File:%s General# of levels=%d\n", path.c_str(), data.m_levels.count));
  }
  std::stable_sort(data.m_levels.begin(), data.m_levels.end(),
                   [](const LEVEL& a, const LEVEL& b) { return CompareLevelsByEnergy(a, b) < 0; });
  for (LEVEL& level : data.m_levels) level.m_pPolyad = NamedPolyad(*s.polyads, level.m_label.P());
  data.m_nObservedLevelCount = data.m_levels.count;
  return 1;
}

std::vector<TransitionLinesFile> PositionFitRun::ObservedLinesFiles() {
  PolyadList& polyads = *m_state.polyads;
  return PooledObservedFiles(m_document.m_transitions, m_state.projectPath, [&](const CTransition& t) {
    const CPolyad* upper = NamedPolyad(polyads, t.m_nUpper);
    return upper != nullptr && Selected(*upper);
  });
}

// Reads each selected transition's observed file into m_readingList and passes over lines whose
// levels the working eigenvector files lack. It then copies the lines whose upper polyad is
// selected into m_lines and adds the levels of those lines.
int PositionFitRun::LoadObservedLines() {
  PositionFitState& s = m_state;
  CObservedData& data = *s.data;
  PolyadList& polyads = *s.polyads;
  for (const TransitionLinesFile& file : ObservedLinesFiles()) {
    CTransition& t = *file.transition;
    const std::string& path = file.path;
    CPolyad* upper = NamedPolyad(polyads, t.m_nUpper);
    CPolyad* lower = NamedPolyad(polyads, t.m_nLower);
    // Only a missing lower polyad is checked, because ObservedLinesFiles already requires a known
    // upper one.
    if (lower == nullptr) return ReportError(kErrorInternal, "position fit: a transition names no polyad");
    data.m_nJMax = s.jMax;
    data.m_nLayout = 0;
    data.m_bKeepRejected = 0;
    data.m_strExtraFlags = s.additionalLabels;
    // Marks where this file's lines begin in the growing reading list.
    const std::size_t before = data.m_readingList.size();
    PassedOverLines passed;
    ObservationCensus census = LinesCensus(path, t, *upper, *lower, 1);
    census.fitJMax = s.jMax;
    census.extraFlags = s.additionalLabels;
    census.tolerance = s.separationTolerance;
    if (!data.ReadExpFile(path, upper->m_nNumber, lower->m_nNumber, std::min(upper->m_nJMax, s.jMax),
                          std::min(lower->m_nJMax, s.jMax), 1, &passed, &census))
      return 0;
    // A line whose level the calculation lacks would stop the fit.
    const int observations = static_cast<int>(data.m_readingList.size() - before) + passed.Count();
    const int missing = PassOverMissingLines(
        data.m_readingList, before, passed,
        [&](const CIdentification& line) {
          return MissingForLine(line, lower->m_egnFitReader, upper->m_egnFitReader, nullptr);
        },
        &census);
    // The census is keyed by the (upper, lower) pair. emplace keeps an existing key, so a later
    // file of the same pair does not replace the first entry.
    m_lineCensus.emplace(std::pair{upper->m_nNumber, lower->m_nNumber}, m_census.size());
    m_census.push_back(std::move(census));
    NoteMissingLevels(passed, missing, observations);
    m_passedOver.Add(std::move(passed));
    Write(FormatString("Transition file:%s # of transitions(PolyadUpper=%2d PolyadLower=%2d)=%d General#=%d\n",
                       path.c_str(), upper->m_nNumber, lower->m_nNumber,
                       static_cast<int>(data.m_readingList.size() - before),
                       static_cast<int>(data.m_readingList.size())));
  }
  // With no lines read, m_levels keeps only the observed levels.
  if (data.m_readingList.empty()) return 1;
  for (const auto& line : data.m_readingList) {
    CPolyad* upper = NamedPolyad(polyads, line->m_upper.P());
    // A second selection check, this time on the polyad in the line's own upper label.
    if (upper != nullptr && Selected(*upper)) data.m_lines.push_back(*line);
  }
  data.RemoveAll();
  // Adds the lines' levels to the level array, up to the fit's J max.
  if (!LevelsCollectFromTransitions(data.m_levels, polyads, s.jMax)) return 0;
  SortLines(data.m_lines, CompareIdentificationsLowerFirst);
  return 1;
}

void PositionFitRun::IncreaseWeights() {
  Write("Increase weight for lines:\n");
  int increased = 0, unchanged = 0;
  m_raisedWeight.assign(m_state.data->m_lines.size(), 0);
  std::size_t i = 0;
  for (CIdentification& line : m_state.data->m_lines) {
    const unsigned symmetry = line.m_upper.C();
    if (symmetry == 1 || symmetry == 2) {
      line.m_cPositionFlag = kRestoredFlag;
      if (std::fabs(line.m_dPositionWeight) <= 1.0) {
        line.m_dPositionWeight *= 1.5;
        ++m_nRaisedWeights;
        m_raisedWeight[i] = 1;
      }
      ++increased;
    } else {
      ++unchanged;
    }
    ++i;
  }
  // Every line counts as weighted, whether or not its weight was raised.
  m_nWeightedLines = increased + unchanged;
  Write(FormatString("Weight increased for %d lines, unchanged for %d\n", increased, unchanged));
}

void PositionFitRun::LeaveOutNearLevel(LEVEL& level) {
  // An observed level of a file counts in that file's census.
  if (level.m_nIndex > 0)
    for (const LevelCensus& file : m_levelCensus)
      if (level.m_nIndex >= file.first && level.m_nIndex <= file.last)
        m_census[file.census].Unuse(&ObservationCensus::nearLevel);
  // Zero marks the level as left out; SuppressLines treats a level with index 0 in a fitted polyad
  // as closed.
  level.m_nIndex = 0;
}

// Adjacent levels in the energy-sorted array that CompareLevelsPJC finds equal, and that lie
// closer than the separation tolerance, are both left out; levels with P() 0 are never compared.
// With tolerance 0.01, energies 100.000 and 100.005 of one block are both dropped. Only neighbours
// are compared.
int PositionFitRun::SuppressNearLevels(int observedLoaded) {
  PositionFitState& s = m_state;
  LevelArray& levels = s.data->m_levels;
  if (s.details) Write("Suppressed Levels:\n");
  for (int i = 0; i + 1 < levels.count; ++i) {
    LEVEL& a = levels.records[static_cast<std::size_t>(i)];
    LEVEL& b = levels.records[static_cast<std::size_t>(i + 1)];
    if (CompareLevelsPJC(a, b) != 0 || a.m_label.P() == 0) continue;
    if (b.m_dEnergy - a.m_dEnergy < s.separationTolerance) {
      LeaveOutNearLevel(a);
      LeaveOutNearLevel(b);
    }
  }
  int observed = 0;
  for (int i = 0; i < levels.count; ++i) {
    const LEVEL& level = levels.records[static_cast<std::size_t>(i)];
    // Counts the levels still carrying a positive m_nIndex.
    if (level.m_nIndex > 0) ++observed;
    if (s.details && level.m_nIndex == 0) {
      std::string text;
      Write(FormatLevelObsCalc(level, text, i) + "\n");
    }
  }
  // Level bookkeeping is kept only when levels are fitted; levelIndex lists the array positions of
  // the observed levels, in order.
  if (s.dataType == kDataLevels || s.dataType == kDataAll) {
    Write(FormatString("General # of observed levels=%d Number of suppressed levels=%d\n", observedLoaded,
                       observedLoaded - observed));
    m_nSuppressedLevels = observedLoaded - observed;
    s.data->m_nObservedLevelCount = observed;
    s.levelIndex.clear();
    for (int i = 0; i < levels.count; ++i) {
      const LEVEL& level = levels.records[static_cast<std::size_t>(i)];
      if (level.m_nIndex <= 0) continue;
      // An index past the array's count means the numbering and the array disagree, and the fit
      // stops with -1.
      if (level.m_nIndex > levels.count) {
        ShowText("Wrong order of levels 1");
        return -1;
      }
      s.levelIndex.push_back(i);
    }
  }
  m_nObservedLevels = observed;
  return observed;
}

// A line is dropped when either of its levels is closed: in range, left out (index 0) and in a
// fitted polyad. Kept lines move, in order, to a new vector that replaces m_lines.
void PositionFitRun::SuppressLines() {
  PositionFitState& s = m_state;
  CObservedData& data = *s.data;
  LevelArray& levels = data.m_levels;
  if (s.details) Write("Suppressed Transitions:\n");
  auto closed = [&](std::int32_t index) {
    if (index < 0 || index >= levels.count) return false;
    const LEVEL& level = levels.records[static_cast<std::size_t>(index)];
    return level.m_nIndex == 0 && level.m_pPolyad != nullptr && level.m_pPolyad->m_bInFit;
  };
  const int before = static_cast<int>(data.m_lines.size());
  std::vector<CIdentification> kept;
  // Follows each line's position in the original m_lines, whether kept or dropped, which is how
  // m_raisedWeight is indexed.
  int index = 0;
  for (CIdentification& line : data.m_lines) {
    const bool down = closed(line.m_nLowerIndex), up = closed(line.m_nUpperIndex);
    if (!down && !up) {
      kept.push_back(std::move(line));
      ++index;
      continue;
    }
    // The lines used are counted by those that stay.
    if (static_cast<std::size_t>(index) < m_raisedWeight.size() && m_raisedWeight[static_cast<std::size_t>(index)])
      --m_nRaisedWeights;
    --m_nWeightedLines;
    // The transition's census is found by the line's polyad pair, and a pair with no census is
    // skipped.
    if (const auto file = m_lineCensus.find({line.m_upper.P(), line.m_lower.P()}); file != m_lineCensus.end())
      m_census[file->second].Unuse(&ObservationCensus::nearLevel);
    m_droppedLines.push_back(ObservedLineText(line));
    if (s.details) {
      PrintPositionLine(s.report, line, index, levels, s.additionalLabels);
      if (down)
        Write(FormatString("DOWN IS CLOSED=%11.5lf",
                           levels.records[static_cast<std::size_t>(line.m_nLowerIndex)].m_dEnergy));
      if (up)
        Write(FormatString(" UP  IS CLOSED=%11.5lf",
                           levels.records[static_cast<std::size_t>(line.m_nUpperIndex)].m_dEnergy));
      Write("\n");
    }
    ++index;
  }
  data.m_lines = std::move(kept);
  Write(FormatString("General # of transitions=%d  # of suppressed transitions=%d\n", before,
                     before - static_cast<int>(data.m_lines.size())));
}

std::string PositionFitRun::CensusText() const {
  return ::CensusText(m_census, PolyadNamesOf(m_document), TransitionPairsOf(m_document));
}

// Groups the held parameters by their operator's polyad, sorted by polyad number, and lists them
// with 1-based numbers. Empty when none are held or the task is Statistical Estimates.
std::string PositionFitRun::HeldOutsideText() const {
  const PositionFitState& s = m_state;
  if (m_heldOutside.empty() || s.task == kPositionStatistics) return std::string();
  // The parameters by polyad, in the order of the polyads' numbers.
  std::vector<std::pair<int, std::vector<int>>> byPolyad;
  for (int op : m_heldOutside) {
    const int polyad = s.parameters.pTensors[static_cast<std::size_t>(op)].order();
    auto same = std::find_if(byPolyad.begin(), byPolyad.end(), [&](const auto& p) { return p.first == polyad; });
    if (same == byPolyad.end()) same = byPolyad.insert(byPolyad.end(), {polyad, {}});
    same->second.push_back(op + 1);
  }
  std::sort(byPolyad.begin(), byPolyad.end());
  auto polyadName = [&](int number) {
    for (const auto& polyad : *s.polyads)
      if (polyad->m_nNumber == number) return FormatString("polyad %d %s", number, polyad->m_strName.c_str());
    return FormatString("polyad %d", number);
  };
  std::string which;
  for (std::size_t i = 0; i < byPolyad.size(); ++i)
    which += (i == 0                     ? ""
              : i + 1 == byPolyad.size() ? " and "
                                         : ", ") +
             ParameterNumbers(byPolyad[i].second) + " of " + polyadName(byPolyad[i].first);
  const bool one = m_heldOutside.size() == 1;
  return FormatString(
      "Free parameters held at their values: %s %s freedom 2 but %s outside the Polyads Involved, %s, whose "
      "parameters alone the fit frees. To fit %s, choose All Polyads (--polyads all on the command line) or %s "
      "polyad.",
      which.c_str(), one ? "has" : "have", one ? "lies" : "lie", polyadName(s.polyadIndex).c_str(), one ? "it" : "them",
      one ? "its" : "their");
}

bool PositionFitRun::EnoughObservations() {
  const std::string refusal = TooFewObservationsText();
  // The report stream goes to Tell only when the fit goes on; on a refusal Tell gets a null
  // stream.
  m_passedOver.Tell(refusal.empty() ? m_state.report : nullptr, m_state.reportPath);
  if (refusal.empty()) {
    if (const std::string census = CensusText(); !census.empty()) Write(census + "\n");
    return true;
  }
  ShowText(refusal, MB_OK | MB_ICONHAND);
  return false;
}

// An empty result lets the fit go on: some observation remains and, when fitting, at least as many
// as there are fitted parameters. With 5 parameters and 4 observations the text begins "Too few
// observations to fit: 4 remain for the 5 fitted parameters."
std::string PositionFitRun::TooFewObservationsText() const {
  const PositionFitState& s = m_state;
  // Checked first: a fit with no free parameter is refused whatever the observations.
  if (s.task != kPositionStatistics && s.nparm < 1) {
    const bool allPolyads = s.polyadIndex == static_cast<int>(s.polyads->size());
    const std::string held = HeldOutsideText();
    return FormatString(
               "Nothing to fit: no parameter of '%s'%s is free. Give the parameters to fit the freedom flag 2%s in the "
               "parameter file and run the fit again.",
               s.parameterFilePath.c_str(), allPolyads ? "" : " of the chosen polyad",
               s.task == kPositionAdd ? " (3 or 4 for those the task may add)" : "") +
           (held.empty() ? std::string() : " " + held);
  }
  const bool fitting = s.task != kPositionStatistics && s.nparm > 0;
  const int count = s.ObservationCount();
  if (count > 0 && (!fitting || count >= s.nparm)) return std::string();
  const int dropped = static_cast<int>(m_droppedLines.size()) + m_nSuppressedLevels;
  // With nothing read and nothing dropped, the census text names the unused data if it has any;
  // otherwise the general message is used.
  if (count == 0 && dropped == 0) {
    const std::string unused = NothingToFitText(m_census);
    return unused.empty() ? kNothingToFitMessage : unused;
  }
  std::string text =
      count == 0 ? std::string("Nothing to fit: every observation was dropped before the fit.")
                 : FormatString("Too few observations to fit: %d remain for the %d fitted parameters.", count, s.nparm);
  // When observations were dropped, the advice points to the separation tolerance before asking
  // for more data.
  if (dropped > 0) {
    text += FormatString(
        " Dropped because an upper or lower level lies within the EigenValue Separation Tolerance (%g cm-1) of "
        "another level of its block:",
        s.separationTolerance);
    if (!m_droppedLines.empty())
      text += FormatString(" %d line%s (%s)", static_cast<int>(m_droppedLines.size()),
                           m_droppedLines.size() == 1 ? "" : "s", SomeOf(m_droppedLines).c_str());
    if (m_nSuppressedLevels > 0)
      text += FormatString("%s %d observed level%s", m_droppedLines.empty() ? "" : " and", m_nSuppressedLevels,
                           m_nSuppressedLevels == 1 ? "" : "s");
    text += ". Lower the EigenValue Separation Tolerance of the Position Fit dialog, give";
  } else {
    text += " Give";
  }
  text += " more observations (a higher J Max, another Data Type or more observed data)";
  text += fitting ? " or free fewer parameters" : "";
  text += ", and run the fit again.";
  return text;
}
