#include "project/level_files.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include "arith/group_table.h"
#include "levels/observed_data.h"
#include "platform/messages.h"
#include "platform/number_fields.h"
#include "platform/paths.h"
#include "platform/text_lines.h"
#include "project/line_scan.h"

namespace {

constexpr int kErrorCantAllocate = 3;
constexpr int kErrorNotEnoughAllocated = 4;
constexpr int kErrorCantReallocate = 5;
constexpr int kErrorCantOpen = 7;
constexpr int kErrorLevelsFileFormat = 24;

constexpr int kFirstLevelsAllocation = 1000;
constexpr int kLevelsGrowth = 500;
constexpr int kCollectedLevelsAllocation = 500;

constexpr size_t kLabelColumn = 6;
constexpr size_t kEnergyColumn = 21;
constexpr size_t kWeightColumn = 43;

// The whole text is a non-negative decimal integer (leading blanks and a
// sign allowed, nothing after the digits).
bool WholeNonNegative(const std::string& text, long& value) {
  if (text.empty()) return false;
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(start, &end, 10);
  if (end == start || *end != '\0' || errno != 0 || v < 0) return false;
  value = v;
  return true;
}

bool IsCommentLine(const std::string& line) { return !line.empty() && (line[0] == '#' || line[0] == '*'); }

bool IsBlankLine(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The 1-based irrep of the current group whose name begins with `word`
// (without regard to case); the last such irrep wins; 0 when none.
int MatchSymmetryWord(const char* word) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || group->Loaded <= 0) return 0;
  const size_t length = std::strlen(word);
  int C = 0;
  for (int i = 0; i < group->NumberRepr && static_cast<size_t>(i) < group->r.size(); ++i) {
    const IRREP& irrep = group->r[static_cast<size_t>(i)];
    const size_t nameLength = strnlen(irrep.Name, sizeof irrep.Name);
    if (length <= nameLength && strncasecmp(word, irrep.Name, length) == 0) C = i + 1;
  }
  return C;
}

}  // namespace

int ParseLevelLine(LEVEL& level, const char* line, bool withMessage) {
  const std::string text = WithoutLineEnd(line);
  auto refuse = [&text, withMessage]() { return withMessage ? ReportError(kErrorLevelsFileFormat, text) : 0; };

  // P, J, symmetry word, N.
  if (text.size() <= kLabelColumn) return refuse();
  int P = 0, J = 0, N = 0;
  char word[32] = {};
  if (std::sscanf(text.c_str() + kLabelColumn, "%d%d%31s%d", &P, &J, word, &N) < 4) return refuse();

  double weight = 0.0;
  if (!ScanDoubleAt(text, kWeightColumn, weight)) return refuse();

  const int C = MatchSymmetryWord(word);
  if (C == 0 || !LevelLabelFits(P, J, C, N)) return refuse();

  double energy = 0.0;
  if (!ScanDoubleAt(text, kEnergyColumn, energy)) return refuse();

  // The first basis-function label: "R", two or three characters of number,
  // "(", then up to three digits with at most one blank among them.
  const size_t r = text.find('R', kEnergyColumn);
  if (r == std::string::npos) return refuse();
  size_t width = 0;
  if (r + 3 < text.size() && text[r + 3] == '(')
    width = 2;
  else if (r + 4 < text.size() && text[r + 4] == '(')
    width = 3;
  else
    return refuse();
  long rotational = 0;
  if (!WholeNonNegative(text.substr(r + 1, width), rotational)) return refuse();

  std::string digits;
  int blanks = 0;
  for (size_t i = r + width + 2; i < text.size() && digits.size() < 3; ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (++blanks > 1) break;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      break;
    }
    digits.push_back(c);
  }
  long quantum = 0;
  if (!digits.empty() && !WholeNonNegative(digits, quantum)) return refuse();

  level.m_label.Set(P, J, C, N);
  level.m_dObsEnergy = energy;
  level.m_dObsWeight = weight;
  level.m_nQuantumA = static_cast<std::int32_t>(quantum);
  return 1;
}

int GrowLevelsArray(LevelArray& array) {
  if (array.count < array.capacity()) return 1;
  try {
    array.records.resize(static_cast<size_t>(array.count) + kLevelsGrowth);
  } catch (const std::bad_alloc&) {
    return ReportError(kErrorCantReallocate, "LevelsArrayReallocation");
  } catch (const std::length_error&) {
    return ReportError(kErrorCantReallocate, "LevelsArrayReallocation");
  }
  return 1;
}

namespace {

// Why a level line read into `level`, whose weight makes it an observation,
// gives no number the fit can use: an energy or weight that is not finite,
// or an energy that overflows when the fit divides it by the weight and
// squares it. Empty when it gives one.
std::string UnusableLevel(const LEVEL& level, const std::string& line) {
  const auto field = [&line](size_t column) {
    return std::string(numberfields::FieldAt(line.c_str() + std::min(column, line.size())));
  };
  const double energy = level.m_dObsEnergy, weight = level.m_dObsWeight;
  if (!std::isfinite(weight)) return "the weight '" + field(kWeightColumn) + "' is not a finite number";
  if (!std::isfinite(energy)) return "the energy '" + field(kEnergyColumn) + "' is not a finite number";
  if (weight > 0.0 && !std::isfinite((energy / weight) * (energy / weight)))
    return FormatString("the energy %g is too large for its weight %g: divided by it and squared, it overflows", energy,
                        weight);
  return std::string();
}

// "Wrong format of energy levels file. Line: <line>", with where the line
// is.
int RefuseLevelLine(const std::string& line, int number, const std::string& path) {
  ShowText(WithoutLineEnd(FormatString(ErrorMessageText(kErrorLevelsFileFormat), line.c_str())) +
           FormatString("\nIt is line %d of '%s'.", number, path.c_str()));
  return 0;
}

}  // namespace

int LoadLevelsFile(const std::string& path, int jMax, LevelArray& array, LevelList* list, PassedOverLines* passedOver) {
  std::ifstream file;
  if (!OpenTextFile(file, path)) return 0;
  PassedOverLines passed;
  passed.path = path;
  passed.levels = true;
  // The lines passed over are told when the load ends, also when it fails.
  struct Tell {
    PassedOverLines& passed;
    PassedOverLines* to;
    ~Tell() {
      if (to != nullptr)
        *to = std::move(passed);
      else
        TellPassedOver(passed);
    }
  } tell{passed, passedOver};

  TextLines lines(file);
  std::string line;
  while (lines.Next(line)) {
    if (IsCommentLine(line) || IsBlankLine(line)) continue;
    if (list == nullptr) {
      if (array.capacity() == 0) {
        try {
          array.records.resize(kFirstLevelsAllocation);
        } catch (const std::bad_alloc&) {
          return ReportError(kErrorCantAllocate, "LevelsArray");
        }
      } else if (!GrowLevelsArray(array)) {
        return 0;
      }
    }
    LEVEL scratch;
    if (!ParseLevelLine(scratch, line.c_str(), false)) return RefuseLevelLine(line, lines.Number(), path);
    if (scratch.m_label.J() > jMax || scratch.m_dObsWeight <= 0.0) continue;  // not an observation of the fit
    if (const std::string why = UnusableLevel(scratch, line); !why.empty()) {
      passed.lines.push_back({lines.Number(), why});
      continue;
    }

    if (list != nullptr) {
      auto found = std::find_if(list->begin(), list->end(), [&](const std::unique_ptr<LEVEL>& level) {
        return level && level->m_label == scratch.m_label;
      });
      if (found == list->end()) {
        std::string label;
        ShowText(FormatString("Observed level '%s' of file '%s' has no calculated level\n",
                              FormatLevelLabel(scratch.m_label, label).c_str(), path.c_str()));
        return 0;
      }
      (*found)->m_dObsEnergy = scratch.m_dObsEnergy;
      (*found)->m_dObsWeight = scratch.m_dObsWeight;
      continue;
    }

    LEVEL& record = array.records[static_cast<size_t>(array.count)];
    record = LEVEL();
    record.m_label = scratch.m_label;
    record.m_dObsEnergy = scratch.m_dObsEnergy;
    record.m_dObsWeight = scratch.m_dObsWeight;
    record.m_nQuantumA = scratch.m_nQuantumA;
    record.m_nIndex = array.count + 1;
    ++array.count;
  }
  if (list == nullptr) SortLevels(array);
  return 1;
}

int LevelsCollectFromTransitions(LevelArray& array, const PolyadList& polyads, int jMax) {
  LEVEL key;
  if (array.count > 0) {
    array.records.resize(static_cast<size_t>(array.count));
    if (!GrowLevelsArray(array)) return 0;
  } else {
    try {
      array.records.assign(kCollectedLevelsAllocation, LEVEL());
    } catch (const std::bad_alloc&) {
      return ReportError(kErrorCantAllocate, "LevelsCollectFromTransitions");
    }
  }

  auto polyadOf = [&polyads](int P) -> CPolyad* {
    CPolyad* found = nullptr;
    for (const auto& polyad : polyads)
      if (polyad && polyad->m_nNumber == P) found = polyad.get();
    return found;
  };
  auto addOnce = [&array, &key](const LevelLabel& label, CPolyad* polyad) {
    key.m_label = label;
    key.m_pPolyad = polyad;
    for (const LEVEL& level : array)
      if (CompareLevels(level, key) == 0) return 1;
    array.records[static_cast<size_t>(array.count)] = key;
    ++array.count;
    return GrowLevelsArray(array);
  };

  for (const CIdentification& line : g_ObservedData.m_lines) {
    key.m_dEnergy = 0.0;
    key.m_dObsEnergy = -1.0;
    key.m_dObsWeight = -1.0;
    key.m_nIndex = -1;
    if (line.m_lower.J() > jMax) continue;
    if (!addOnce(line.m_lower, polyadOf(line.m_lower.P()))) return 0;
    if (!addOnce(line.m_upper, polyadOf(line.m_upper.P()))) return 0;
  }
  SortLevels(array);
  for (CIdentification& line : g_ObservedData.m_lines) {
    if (line.m_lower.J() > jMax) continue;
    const LEVEL* lower = FindLevel(array, line.m_lower);
    const LEVEL* upper = FindLevel(array, line.m_upper);
    line.m_nLowerIndex = lower ? static_cast<std::int32_t>(lower - array.begin()) : -1;
    line.m_nUpperIndex = upper ? static_cast<std::int32_t>(upper - array.begin()) : -1;
  }
  return 1;
}

namespace {

// One eigenvector coefficient with the index of its basis function in the
// block; ordered by CompareDoubles (decreasing magnitude).
struct CoefficientIndex {
  double coefficient;
  std::int32_t index;
};

}  // namespace

int FillLevelVector(CEigenVectorFile& file, LevelArray& array, const CPolyad& polyad, int jMax) {
  const int P = polyad.m_nNumber;
  const int irreps = g_pCurrentGroup ? g_pCurrentGroup->NumberRepr : 0;
  const int lastJ = std::min(polyad.m_nJMax, jMax);
  for (int J = 0; J <= lastJ; ++J) {
    for (int G = 1; G <= irreps; ++G) {
      if (!file.HasFunctionBlock(P, J, G)) continue;
      const EigenBlockAddress* block = file.LoadEigenVector(BlockKey{P, J, G, 0, 0, 0});
      if (block == nullptr) return 0;
      const int n = block->Functions();
      std::vector<CoefficientIndex> pairs;
      try {
        pairs.resize(static_cast<size_t>(n));
      } catch (const std::bad_alloc&) {
        file.FreeEigenVectorBuffer();
        return ReportError(kErrorNotEnoughAllocated, "Vector");
      }
      const std::vector<double>& data = file.m_blockBuffer;
      for (int N = 1; N <= n; ++N) {
        if (!LevelLabelFits(P, J, G, N)) break;
        LEVEL* level = FindLevel(array, LevelLabel::Make(P, J, G, N));
        if (level == nullptr) continue;
        for (int m = 0; m < n; ++m) pairs[static_cast<size_t>(m)] = {data[static_cast<size_t>(n + (N - 1) * n + m)], m};
        std::stable_sort(pairs.begin(), pairs.end(), [](const CoefficientIndex& a, const CoefficientIndex& b) {
          return CompareDoubles(&a, &b) < 0;
        });
        int quantumA = 0, quantumB = 0;
        BasisFunctionLabels(file.m_functions, block->firstFunction + pairs[0].index, quantumA, quantumB);
        level->m_nQuantumA = quantumA;
        level->m_nQuantumB = quantumB;
      }
      file.FreeEigenVectorBuffer();
    }
  }
  return 1;
}
