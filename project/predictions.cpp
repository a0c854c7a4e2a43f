#include "project/predictions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "calc/calculation_progress.h"
#include "calc/eigen_vector_file.h"
#include "calc/text_output_file.h"
#include "calc/transition_moments.h"
#include "levels/observed_data.h"
#include "operators/operator_orderings.h"
#include "operators/parameter_file.h"
#include "platform/cache_line_aligned.h"
#include "platform/fixed_format.h"
#include "platform/messages.h"
#include "platform/ordered_parallel_loop.h"
#include "platform/paths.h"
#include "project/calculation_steps.h"
#include "project/energy_level_listing.h"
#include "project/level_matching.h"
#include "project/observation_fields.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"
#include "project/tables_check.h"

namespace {

constexpr int kRequirePositionFlag = 1;
constexpr int kRequireEitherFlag = 3;
// The lines (pairs of lower and upper levels) of a listing that warrant one
// more thread: about 15 ms of work.
constexpr double kPredictionWorkPerThread = 5e4;
// Listing text is handed to the file in pieces of about this size.
constexpr size_t kWriteChunk = size_t{1} << 16;
// The refusal of a line whose value does not fit its column (the message
// ids of the other refusals are positive).
constexpr int kUnfitValue = -1;

// The columns of the program's own layout, which every value written must
// fit whatever the layout: wavenumber "%11.5lf", intensity "%9.2le". The
// lower energy ("%11.6lf") ends the line, where a sixth decimal may widen it
// without moving another column: it must fit the column of a level's energy
// in the energy-levels files ("%11.5lf").
struct Column {
  const char* what;
  int width, precision;
  bool exponent;
};
constexpr Column kWavenumberColumn{"wavenumber", 11, 5, false};
constexpr Column kIntensityColumn{"intensity", 9, 2, true};
constexpr Column kLowerEnergyColumn{"lower energy", 11, 5, false};

bool Fits(const Column& column, double value) {
  return column.exponent ? fixedformat::FitsExponent(value, column.width, column.precision)
                         : fixedformat::FitsFixed(value, column.width, column.precision);
}

// "the line from level 0 1 A2 1 to level 1 1 A1 2 has the wavenumber 1e+300,
// which does not fit its column of 11 characters"
std::string UnfitLineText(const PredictedLine::Level& lower, const PredictedLine::Level& upper, const Column& column,
                          double value) {
  return FormatString(
      "the line from level %d %d %s %d to level %d %d %s %d (P J C N) has the %s %.6g, which does not "
      "fit its column of %d characters",
      lower.P, lower.J, LevelSymmetryName(lower.G), lower.N, upper.P, upper.J, LevelSymmetryName(upper.G), upper.N,
      column.what, value, column.width);
}

PredictedLine::Level LevelOf(const LevelLabel& label) {
  return {label.P(), label.J(), static_cast<int>(label.C()), static_cast<int>(label.N())};
}

// The first value of a line that does not fit its column, as UnfitLineText;
// empty when they all fit.
std::string UnfitLine(const PredictedLine& line) {
  for (const auto& [column, value] :
       {std::pair{&kWavenumberColumn, line.wavenumber}, std::pair{&kIntensityColumn, line.intensity},
        std::pair{&kLowerEnergyColumn, line.lowerEnergy}})
    if (!Fits(*column, value)) return UnfitLineText(line.lower, line.upper, *column, value);
  return {};
}

// "%2d %2d %3s %3d": P, J, the irrep's name, N.
void AppendLevelText(std::string& out, const PredictedLine::Level& level) {
  fixedformat::AppendInt(out, level.P, 2);
  out += ' ';
  fixedformat::AppendInt(out, level.J, 2);
  out += ' ';
  fixedformat::AppendPadded(out, LevelSymmetryName(level.G), 3);
  out += ' ';
  fixedformat::AppendInt(out, level.N, 3);
}

// "%2s" of a text, which ends at its first NUL.
void AppendSymmetry(std::string& out, const std::string& symmetry) {
  fixedformat::AppendPadded(out, std::string_view(symmetry).substr(0, symmetry.find('\0')), 2);
}

// " %c ********" or " %c %8.3lf" for a position difference d.
void AppendPositionDifference(std::string& out, char flag, double d) {
  if (std::fabs(d) > 999.9) return fixedformat::Append(out, " %c ********", flag);
  fixedformat::Append(out, " %c %8.3lf", flag, d);
}

bool PositionMatched(const CIdentification* match) {
  return match != nullptr && IsPredictionMatchFlag(match->m_cPositionFlag);
}

bool IntensityMatched(const CIdentification* match) {
  return match != nullptr && IsPredictionMatchFlag(match->m_cIntensityFlag);
}

// Whether the basis-function set, sorted by block key, has a function of
// block (P, J, G).
bool HasBlock(const COperatorSet& functions, int P, int J, int G) {
  TensorOperator key;
  key.SetOrder(P);
  key.SetJ(J);
  key.SetG(G);
  return std::binary_search(
      functions.pTensors.begin(), functions.pTensors.end(), key,
      [](const TensorOperator& a, const TensorOperator& b) { return CompareBlockKeys(a, b) < 0; });
}

void SortByBlockKey(COperatorSet& functions) {
  std::stable_sort(functions.pTensors.begin(), functions.pTensors.end(),
                   [](const TensorOperator& a, const TensorOperator& b) { return CompareBlockKeys(a, b) < 0; });
}

// Every function of the set carries the polyad field P.
bool SinglePolyad(const COperatorSet& functions, int P) {
  if (functions.pTensors.empty()) return false;
  return std::all_of(functions.pTensors.begin(), functions.pTensors.end(),
                     [P](const TensorOperator& f) { return f.order() == P; });
}

// The irrep of a basis function's vibrational part: that of its leaf word
// with one mode, that of its tree's root with several; the function's own
// symmetry when neither is there.
int VibrationalSymmetry(const COperatorSet& functions, const TensorOperator& function) {
  if (functions.NumberVibrMods < 2) {
    if (function.tree >= 1 && static_cast<size_t>(function.tree) <= functions.pLeaves.size())
      return static_cast<int>(VibWordSym(functions.pLeaves[static_cast<size_t>(function.tree - 1)].first));
  } else if (const VibTreeRun run = functions.TreeOf(function); !run.empty()) {
    return run[0].sym;
  }
  return function.G();
}

struct DominantFunction {
  int K = 0, V = 0;
  std::string leaves, symmetry;
};

// The basis function of the largest component of an eigenvector of N
// components; false when it lies outside the function set.
bool FindDominant(const double* vector, int N, int firstFunction, const COperatorSet& functions,
                  DominantFunction& out) {
  int best = 0;
  double largest = -1.0;
  for (int i = 0; i < N; ++i)
    if (std::fabs(vector[i]) > largest) {
      largest = std::fabs(vector[i]);
      best = i;
    }
  const long long index = static_cast<long long>(firstFunction) + best;
  if (index < 0 || index >= static_cast<long long>(functions.pTensors.size())) return false;
  const TensorOperator& function = functions.pTensors[static_cast<size_t>(index)];
  BasisFunctionLabels(functions, static_cast<int>(index), out.K, out.V);
  out.leaves = FormatTreeLeaves(functions, function);
  out.symmetry = LevelSymmetryName(VibrationalSymmetry(functions, function));
  return true;
}

// Reads the observed-lines file `path` of `transition` into `lines`: the
// lines of its polyads within their J max whose levels the calculated
// levels hold (the others are named, and counted in the file's census); no
// file when the path is empty. False when the file cannot be read, after
// the reader's message: the predictions would lack their observed columns.
bool ReadObservations(const std::string& path, const CTransition& transition, const CPolyad& upper,
                      const CPolyad& lower, int requiredFlags, std::vector<CIdentification>& lines) {
  lines.clear();
  if (path.empty()) return true;
  CObservedData& data = g_ObservedData;
  data.RemoveAll();
  data.m_nLayout = 0;
  data.m_nJMax = kExpJLimit;
  data.m_nIntensityUnits = transition.m_nObsIntensityUnits;
  PassedOverLines passed;
  ObservationCensus census = LinesCensus(path, transition, upper, lower, requiredFlags);
  if (!data.ReadExpFile(path, upper.m_nNumber, lower.m_nNumber, upper.m_nJMax, lower.m_nJMax, requiredFlags, &passed,
                        &census)) {
    data.RemoveAll();
    return false;
  }
  const int observations = static_cast<int>(data.m_readingList.size()) + passed.Count();
  const int missing = PassOverLinesOfMissingLevels(data.m_readingList, 0, passed, data.m_levelList, census);
  NoteMissingLevels(passed, missing, observations);
  TellPassedOver(std::move(passed));
  TellCensus(std::move(census));
  MoveReadingList(data, lines);
  return true;
}

// Whether the levels of irrep G exist: a nuclear statistical weight of 0
// leaves them out (no line of theirs is predicted). Without a weight for
// G, they do.
bool LevelsExist(const std::vector<std::int32_t>& nuclearWeights, int G) {
  return G < 1 || static_cast<size_t>(G) > nuclearWeights.size() || nuclearWeights[static_cast<size_t>(G - 1)] != 0;
}

// The listing of a transition within polyad P from the process-wide level
// list. False, with `unfit` saying why, at the first line whose energy does
// not fit its column.
bool WriteIntraPolyad(TextOutputFile& out, int P, const std::vector<CIdentification>& observations,
                      const std::vector<std::int32_t>& nuclearWeights, std::string& unfit) {
  out.Write(kIntraPolyadHeader);
  const GROUP_TABLE* group = g_pCurrentGroup;
  std::vector<const LEVEL*> levels;
  for (const auto& level : g_ObservedData.m_levelList)
    if (level->m_label.P() == P) levels.push_back(level.get());
  // Positions of the levels of each J, ascending.
  std::map<int, std::vector<size_t>> byJ;
  for (size_t i = 0; i < levels.size(); ++i) byJ[levels[i]->m_label.J()].push_back(i);
  const std::vector<size_t> none;
  auto ofJ = [&](int J) -> const std::vector<size_t>& {
    const auto it = byJ.find(J);
    return it == byJ.end() ? none : it->second;
  };

  std::string text;
  for (size_t s = 0; s < levels.size(); ++s) {
    const LEVEL& S = *levels[s];
    const std::vector<size_t>& below = ofJ(S.m_label.J() - 1);
    const std::vector<size_t>& above = ofJ(S.m_label.J() + 1);
    std::vector<size_t> later;
    std::merge(std::upper_bound(below.begin(), below.end(), s), below.end(),
               std::upper_bound(above.begin(), above.end(), s), above.end(), std::back_inserter(later));
    for (size_t v : later) {
      const LEVEL& V = *levels[v];
      if (V.m_nQuantumA != S.m_nQuantumA) continue;
      const int gv = static_cast<int>(V.m_label.C()), gs = static_cast<int>(S.m_label.C());
      if (group == nullptr || !DipoleJoins(*group, gv, gs)) continue;
      if (!LevelsExist(nuclearWeights, gv) || !LevelsExist(nuclearWeights, gs)) continue;
      const LEVEL& lower = V.m_dEnergy < S.m_dEnergy ? V : S;
      const LEVEL& upper = &lower == &V ? S : V;
      if (const double energy = upper.m_dEnergy - lower.m_dEnergy; !Fits(kWavenumberColumn, energy)) {
        unfit = UnfitLineText(LevelOf(lower.m_label), LevelOf(upper.m_label), kWavenumberColumn, energy);
        return false;
      }
      AppendIntraPolyadLine(
          text, lower, upper,
          observations.empty() ? nullptr : FindIdentification(observations, upper.m_label, lower.m_label));
    }
    if (text.size() >= kWriteChunk) {
      out.Write(text);
      text.clear();
    }
  }
  out.Write(text);
  return true;
}

struct TransitionFiles {
  CEigenVectorFile tir, lower, upper;
};

// Opens a file and reads its basis-function sets; false after the reader's
// message.
bool OpenWithFunctions(CEigenVectorFile& file, const std::string& path) {
  file.m_strFileName = path;
  return file.OpenEigenVectorFile() == 1 && file.LoadEigenVectorOperators() == 1;
}

// One upper block (J, G) and the lower blocks it has lines to, in the order
// of the listing.
struct UpperBlockPairs {
  int J = 0, G = 0, lowerG = 0;
  std::vector<int> lowerJs;
};

// What the listing of every upper block reads.
struct PredictionSources {
  TransitionFiles& files;
  const std::vector<CIdentification>& observations;
  int PL = 0, PU = 0;
  double factor = 1.0, minimum = 0.0;
  int format = 0, numberOfGroup = 0;
};

// What a thread reuses from upper block to upper block, on cache lines of
// its own.
struct alignas(64) PairScratch {
  std::vector<double> pair, lower, upper;
  std::vector<DominantFunction> lowerDominant, upperDominant;
  std::vector<char> upperFound;
};

// Appends the lines of the pairs of one upper block: the upper block is read
// once for all its pairs. 0, or the message that stops the listing (not
// shown: the caller shows it in the listing's order): kUnfitValue, with
// `unfit` saying which, when a value of a line does not fit its column (an
// intensity that is not finite included).
int AppendUpperBlockLines(std::string& text, const PredictionSources& sources, const UpperBlockPairs& block,
                          PairScratch& s, std::string& unfit) {
  TransitionFiles& files = sources.files;
  const int PL = sources.PL, PU = sources.PU, JU = block.J, GU = block.G, GL = block.lowerG;
  const EigenBlockAddress* upperRecord = nullptr;
  bool upperDominantFound = false;
  for (const int JL : block.lowerJs) {
    const EigenBlockAddress *record = nullptr, *lowerRecord = nullptr;
    int NL = 0, NU = 0;
    // The files are read at offsets, without moving their streams: the
    // threads read side by side.
    record = files.tir.LoadEigenVector(BlockKey{PL, JL, GL, PU, JU, GU}, &s.pair);
    if (record != nullptr) {
      NL = record->Functions();
      NU = record->UpperFunctions();
    }
    if (record != nullptr && NL >= 1 && NU >= 1) {
      lowerRecord = files.lower.LoadEigenVector(BlockKey{PL, JL, GL, 0, 0, 0}, &s.lower);
      if (upperRecord == nullptr) upperRecord = files.upper.LoadEigenVector(BlockKey{PU, JU, GU, 0, 0, 0}, &s.upper);
    }
    if (record == nullptr) return IDS_EIGENVECTORS_NOT_FOUND;
    if (NL < 1 || NU < 1) return IDS_EMPTY_JC_BLOCK;
    if (lowerRecord == nullptr || upperRecord == nullptr) return IDS_EIGENVECTORS_NOT_FOUND;
    // The three files must describe the same levels.
    const size_t nl = static_cast<size_t>(NL), nu = static_cast<size_t>(NU);
    if (lowerRecord->Functions() != NL || upperRecord->Functions() != NU || s.pair.size() < 2 * nl * nu ||
        s.lower.size() < nl * (nl + 1) || s.upper.size() < nu * (nu + 1))
      return IDS_CORRUPTED_EIGENVECTOR_FILE;

    s.lowerDominant.resize(nl);
    for (size_t m = 0; m < nl; ++m)
      if (!FindDominant(&s.lower[nl + m * nl], NL, lowerRecord->firstFunction, files.lower.m_functions,
                        s.lowerDominant[m]))
        return IDS_CORRUPTED_EIGENVECTOR_FILE;
    if (!upperDominantFound) {
      s.upperDominant.resize(nu);
      s.upperFound.resize(nu);
      for (size_t n = 0; n < nu; ++n)
        s.upperFound[n] = FindDominant(&s.upper[nu + n * nu], NU, upperRecord->firstFunction, files.upper.m_functions,
                                       s.upperDominant[n]);
      upperDominantFound = true;
    }

    PredictedLine line;
    line.lower = {PL, JL, GL, 0};
    line.upper = {PU, JU, GU, 0};
    const bool labelsFit = LevelLabelFits(PL, JL, GL, NL) && LevelLabelFits(PU, JU, GU, NU);
    for (size_t n = 0; n < nu; ++n) {
      if (!s.upperFound[n]) return IDS_CORRUPTED_EIGENVECTOR_FILE;
      const DominantFunction& upperDominant = s.upperDominant[n];
      line.upper.N = static_cast<int>(n) + 1;
      line.upperK = upperDominant.K;
      line.upperV = upperDominant.V;
      line.upperLeaves = upperDominant.leaves;
      line.upperSymmetry = upperDominant.symmetry;
      for (size_t m = 0; m < nl; ++m) {
        const double intensity = s.pair[n * nl + m] * sources.factor;
        if (std::isfinite(intensity) && !(intensity > sources.minimum)) continue;
        line.lower.N = static_cast<int>(m) + 1;
        line.wavenumber = s.upper[n] - s.lower[m];
        line.intensity = intensity;
        line.lowerEnergy = s.lower[m];
        unfit = UnfitLine(line);
        if (!unfit.empty()) return kUnfitValue;
        line.lowerK = s.lowerDominant[m].K;
        line.lowerV = s.lowerDominant[m].V;
        line.lowerLeaves = s.lowerDominant[m].leaves;
        line.lowerSymmetry = s.lowerDominant[m].symmetry;
        const CIdentification* match =
            sources.observations.empty() || !labelsFit
                ? nullptr
                : FindIdentification(sources.observations, LevelLabel::Make(PU, JU, GU, line.upper.N),
                                     LevelLabel::Make(PL, JL, GL, line.lower.N));
        AppendPredictionLine(text, sources.format, line, match, sources.numberOfGroup);
      }
    }
  }
  return 0;
}

// Why the predictions of a transition were not written: `reason`
// (UnfitLineText), with the parameter files whose values give the line.
void ShowUnfitPredictions(const CTransition& transition, const PolyadList& polyads, const std::string& prdPath,
                          const std::string& reason) {
  std::string energies;
  for (const int P : {transition.m_nLower, transition.m_nUpper}) {
    const std::string& name = polyads[ParameterFilePolyad(polyads, static_cast<size_t>(P))]->m_strParFile;
    if (energies.find("'" + name + "'") == std::string::npos) energies += (energies.empty() ? "'" : ", '") + name + "'";
  }
  ShowText(FormatString("The predictions of transition %s were not written: %s in '%s'. The values of the parameter "
                        "files are probably wrong (the dipole moment in '%s', the energies in %s); correct them and "
                        "run Calculus > Build again.",
                        transition.m_strName.c_str(), reason.c_str(), prdPath.c_str(), transition.m_strParFile.c_str(),
                        energies.c_str()),
           MB_OK | MB_ICONHAND);
}

}  // namespace

bool IsPredictionMatchFlag(char flag) {
  return flag == '+' || (flag >= 'A' && flag <= 'Z') || (flag >= 'a' && flag <= 'z');
}

int GlobalVibrationalIndex(int polyad, int V) {
  switch (polyad) {
    case 1:
      return 1 + V;
    case 2:
      return 4 + V;
    case 3:
      return 17 + V;
    default:
      return V;
  }
}

void AppendPredictionLine(std::string& text, int format, const PredictedLine& line, const CIdentification* match,
                          int numberOfGroup) {
  const bool positionMatched = PositionMatched(match);
  const double position = positionMatched ? match->m_dPosition : line.wavenumber;
  const char* code = positionMatched ? "532" : "332";
  const int upperIndex = GlobalVibrationalIndex(line.upper.P, line.upperV);
  const int lowerIndex = GlobalVibrationalIndex(line.lower.P, line.lowerV);
  const char* upperName = LevelSymmetryName(line.upper.G);
  const char* lowerName = LevelSymmetryName(line.lower.G);

  switch (format) {
    case kPredictionOwn: {
      // The listing's own layout, the one of most projects, is written
      // without a format: "%11.5lf %9.2le " ... " K%2d %2d V%3d %3d".
      fixedformat::AppendFixed(text, line.wavenumber, 11, 5);
      text += ' ';
      fixedformat::AppendExponent(text, line.intensity, 9, 2);
      text += ' ';
      AppendLevelText(text, line.lower);
      text += ' ';
      AppendLevelText(text, line.upper);
      text += " K";
      fixedformat::AppendInt(text, line.lowerK, 2);
      text += ' ';
      fixedformat::AppendInt(text, line.upperK, 2);
      text += " V";
      fixedformat::AppendInt(text, line.lowerV, 3);
      text += ' ';
      fixedformat::AppendInt(text, line.upperV, 3);
      if (positionMatched)
        AppendPositionDifference(text, match->m_cPositionFlag, (line.wavenumber - match->m_dPosition) * 1000);
      else
        text += "           ";
      if (IntensityMatched(match)) {
        const double observed = match->m_fIntensity;
        const double o = std::fabs(observed) > 1e-32 ? (observed - line.intensity) * 100 / observed : 0.0;
        if (std::fabs(o) > 999.9)
          fixedformat::Append(text, " %c ******", match->m_cIntensityFlag);
        else
          fixedformat::Append(text, " %c %6.1lf", match->m_cIntensityFlag, o);
      } else {
        text += "         ";
      }
      // " " leaves " %2s " leaves " %2s" " %11.6lf".
      text += ' ';
      text += line.lowerLeaves;
      text += ' ';
      AppendSymmetry(text, line.lowerSymmetry);
      text += ' ';
      text += line.upperLeaves;
      text += ' ';
      AppendSymmetry(text, line.upperSymmetry);
      text += ' ';
      fixedformat::AppendFixed(text, line.lowerEnergy, 11, 6);
      text += '\n';
      return;
    }
    case kPredictionHitran: {
      fixedformat::Append(text, " 63 %11.6lf %8.2le                     %9.4lf             ", position, line.intensity,
                          line.lowerEnergy);
      text += code;
      const std::string upperJ = std::to_string(line.upper.J);
      if (numberOfGroup == 0)
        return fixedformat::Append(text, "%2d %2d %2d%2s%3d  %2d%2s%3d    %3s\n", upperIndex, lowerIndex, line.upper.J,
                                   upperName, line.upper.N, line.lower.J, lowerName, line.lower.N, upperJ);
      return fixedformat::Append(text, "%2d %2d%2d%2d%2s  %2d%2d%2s    %3s\n", upperIndex, lowerIndex, line.upper.J,
                                 line.upperK, upperName, line.lower.J, line.lowerK, lowerName, upperJ);
    }
    case kPredictionGeisa:
      fixedformat::Append(text, "%10.6lf %10.3le      %10.3lf ", position, line.intensity, line.lowerEnergy);
      fixedformat::Append(text, "%2d %2d  %2d%2d%2s%3d  %2d%2d%2s%3d      %3s", upperIndex, lowerIndex, line.upper.J,
                          line.upperK, upperName, line.upper.N, line.lower.J, line.lowerK, lowerName, line.lower.N,
                          code);
      text += '\n';
      return;
    default:
      return;
  }
}

std::string FormatPredictionLine(int format, const PredictedLine& line, const CIdentification* match,
                                 int numberOfGroup) {
  std::string text;
  AppendPredictionLine(text, format, line, match, numberOfGroup);
  return text;
}

void AppendIntraPolyadLine(std::string& text, const LEVEL& lower, const LEVEL& upper, const CIdentification* match) {
  const double energy = upper.m_dEnergy - lower.m_dEnergy;
  fixedformat::Append(text, "%11.5lf %9.2le ", energy, 0.0);
  AppendLevelLabel(text, lower.m_label);
  text += ' ';
  AppendLevelLabel(text, upper.m_label);
  fixedformat::Append(text, " K%2d %2d V%2d %2d", lower.m_nQuantumA, upper.m_nQuantumA, lower.m_nQuantumB,
                      upper.m_nQuantumB);
  if (PositionMatched(match)) {
    AppendPositionDifference(text, match->m_cPositionFlag, (energy - match->m_dPosition) * 1000);
    text += "         \n";
    return;
  }
  text += "                  \n";
}

std::string FormatIntraPolyadLine(const LEVEL& lower, const LEVEL& upper, const CIdentification* match) {
  std::string text;
  AppendIntraPolyadLine(text, lower, upper, match);
  return text;
}

int CPELKDoc::WritePredictions(int force, CalculationProgress* progress) {
  const std::string projectPath = CommandProjectPath();
  if (!m_bOpened || projectPath.empty() || m_polyads.empty()) return 0;
  if (m_transitions.empty()) return 1;
  MakeCurrent();
  if (m_groupTable.Loaded <= 0) LoadGroupTable(m_groupTable, g_TablesDir, m_groupTable.Name);
  if (m_groupTable.Loaded <= 0) return 0;
  const GROUP_TABLE& group = m_groupTable;

  std::int64_t latest = 0;
  if (LatestCalculationTime(force, latest)) return 1;
  if (!RefreshObservedData(*this, latest, projectPath)) return 0;

  CalculationProgress silent;
  CalculationProgress& display = progress ? *progress : silent;
  const int polyadCount = static_cast<int>(m_polyads.size());

  for (auto& transition : m_transitions) {
    // Only a transition whose transition-moment file is built has lines to
    // predict (one left at status 2 by the on-disk diagonalisation has none).
    if (transition->m_nStatus < kStatusEigenvectors) continue;
    if (!force && transition->m_nStatus > kStatusEigenvectors) continue;
    std::string prdPath, tirPath, expPath;
    if (!CheckProjectDirectory(projectPath, transition->m_strPrdFile, 0, prdPath) ||
        !CheckProjectDirectory(projectPath, transition->m_strTirFile, 0, tirPath))
      return 0;
    TextOutputFile out;
    if (!out.Open(prdPath)) return out.ShowFailure(), 0;
    if (transition->UsesObservedFile()) expPath = ObservedFilePath(projectPath, transition->m_strExpFile);

    const int PU = transition->m_nUpper, PL = transition->m_nLower;
    if (PU < 0 || PU >= polyadCount || PL < 0 || PL >= polyadCount)
      return ShowMessage(nullptr, MB_OK, IDS_INTERNAL_ERROR), 0;
    std::vector<CIdentification> observations;

    if (PU == PL) {
      if (!ReadObservations(expPath, *transition, *m_polyads[static_cast<size_t>(PU)],
                            *m_polyads[static_cast<size_t>(PL)], kRequirePositionFlag, observations))
        return 0;
      SortIdentifications(observations);
      if (std::string unfit; !WriteIntraPolyad(out, PU, observations, m_nNuclearWeights, unfit)) {
        ShowUnfitPredictions(*transition, m_polyads, prdPath, unfit);
        return 0;
      }
    } else {
      display.ShowStep("Predictions of transition " + transition->m_strName);
      display.ShowFile(prdPath);
      TransitionFiles files;
      if (!OpenWithFunctions(files.tir, tirPath)) return 0;
      if (!SinglePolyad(files.tir.m_functions, PL) || !SinglePolyad(files.tir.m_upperFunctions, PU))
        return ShowMessage(nullptr, MB_ICONHAND, IDS_CORRUPTED_EIGENVECTOR_FILE), 0;
      SortByBlockKey(files.tir.m_functions);
      SortByBlockKey(files.tir.m_upperFunctions);

      CPolyad& lowerPolyad = *m_polyads[static_cast<size_t>(PL)];
      CPolyad& upperPolyad = *m_polyads[static_cast<size_t>(PU)];
      std::string lowerPath, upperPath;
      if (!CheckProjectDirectory(projectPath, lowerPolyad.m_strEgnFile, 0, lowerPath) ||
          !CheckProjectDirectory(projectPath, upperPolyad.m_strEgnFile, 0, upperPath))
        return 0;
      if (!OpenWithFunctions(files.lower, lowerPath) || !OpenWithFunctions(files.upper, upperPath)) return 0;
      SortByBlockKey(files.lower.m_functions);
      SortByBlockKey(files.upper.m_functions);

      if (!ReadObservations(expPath, *transition, upperPolyad, lowerPolyad, kRequireEitherFlag, observations) ||
          !DivideUnresolvedA1A2Intensities(observations, m_polyads, m_transitions, projectPath))
        return 0;
      SortIdentifications(observations);

      // The upper blocks in the order of the listing, each with the lower
      // blocks it has lines to; they are listed in parallel and written in
      // this order.
      std::vector<UpperBlockPairs> blocks;
      double work = 0.0;  // the pairs' lower x upper levels
      for (int J = m_nJMinFunction; J <= upperPolyad.m_nJMax; ++J) {
        for (int G = 1; G <= group.NumberRepr; ++G) {
          UpperBlockPairs block{J, G, DipoleLowerIrrep(group, G), {}};
          if (block.lowerG == 0) continue;
          if (!LevelsExist(m_nNuclearWeights, G) || !LevelsExist(m_nNuclearWeights, block.lowerG)) continue;
          for (int lowerJ = J - 1; lowerJ <= J + 1; ++lowerJ) {
            // Levels begin at the first J of the basis functions.
            if (lowerJ < std::max(m_nJMinFunction, 0) || !HasBlock(files.tir.m_upperFunctions, PU, J, G) ||
                !HasBlock(files.tir.m_functions, PL, lowerJ, block.lowerG))
              continue;
            block.lowerJs.push_back(lowerJ);
            if (const EigenBlockAddress* pair = files.tir.FindBlock(BlockKey{PL, lowerJ, block.lowerG, PU, J, G}))
              work += static_cast<double>(pair->Functions()) * pair->UpperFunctions();
          }
          if (!block.lowerJs.empty()) blocks.push_back(std::move(block));
        }
      }
      const PredictionSources sources{.files = files,
                                      .observations = observations,
                                      .PL = PL,
                                      .PU = PU,
                                      .factor = m_nIntensityUnits == 1 ? kIntensityToAtm : 1.0,
                                      .minimum = m_dMinIntensity,
                                      .format = m_nFormat,
                                      .numberOfGroup = group.NumberOfGroup};
      const int threads = static_cast<int>(std::clamp(work / kPredictionWorkPerThread, 1.0,
                                                      static_cast<double>(std::max(1, CalculationThreads(*this)))));
      std::vector<PairScratch> scratch(static_cast<size_t>(threads));
      // The text of each upper block, or the message that stops the listing.
      // On several threads the calling thread only writes (a listing runs
      // to hundreds of megabytes), with two blocks a thread under way: each
      // text keeps the room of the largest block it held, and more of them
      // cost memory at the Build's peak but no time. Each lies on cache lines
      // of its own: a thread appends to it a few characters at a time.
      std::vector<CacheLineAligned<std::string>> texts(OrderedLoopWindow(threads));
      std::vector<int> refusals(texts.size());
      std::vector<std::string> unfit(texts.size());
      int shownJ = m_nJMinFunction - 1;
      const OrderedLoopEnd end = RunOrderedParallelLoop(
          blocks.size(), threads,
          [&](std::size_t i, int thread) {
            std::string& text = texts[i % texts.size()].value;
            text.clear();
            refusals[i % texts.size()] = AppendUpperBlockLines(
                text, sources, blocks[i], scratch[static_cast<size_t>(thread)], unfit[i % texts.size()]);
            return true;
          },
          [&](std::size_t i) {
            if (blocks[i].J != shownJ)
              display.ShowProgress(FormatString("J %d of %d", shownJ = blocks[i].J, upperPolyad.m_nJMax));
            if (const int refusal = refusals[i % texts.size()]; refusal == kUnfitValue) {
              ShowUnfitPredictions(*transition, m_polyads, prdPath, unfit[i % texts.size()]);
              return false;
            } else if (refusal != 0) {
              ShowMessage(nullptr, MB_ICONHAND, refusal);
              return false;
            }
            out.Write(texts[i % texts.size()].value);
            // An interruption leaves the previous predictions file and the
            // transition's status as they were.
            return !display.CheckInterrupt();
          },
          texts.size(), threads > 1 ? OrderedLoopWriter::kWritesOnly : OrderedLoopWriter::kComputesToo);
      if (end == OrderedLoopEnd::kNoMemory)
        ReportError(kErrorCantAllocateMemory, "the predictions of the transition " + transition->m_strName);
      if (end != OrderedLoopEnd::kComplete) return 0;
    }

    if (!out.Commit()) return out.ShowFailure(), 0;
    if (RecordFileStamp(prdPath, transition->m_tPrd)) {
      SetValue(transition->m_nStatus, kStatusFinal);
    } else {
      SetValue(transition->m_nStatus, kStatusEigenvectors);
    }
  }
  return 1;
}
