#include "project/level_files.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arith/group_table.h"
#include "levels/observed_data.h"
#include "platform/messages.h"
#include "platform/number_fields.h"
#include "platform/paths.h"
#include "platform/text_lines.h"
#include "project/line_scan.h"
#include "project/observation_fields.h"
#include "project/tab_layout.h"

namespace {

constexpr int kErrorCantAllocate = 3;
constexpr int kErrorNotEnoughAllocated = 4;
constexpr int kErrorCantReallocate = 5;
constexpr int kErrorLevelsFileFormat = 24;

constexpr int kFirstLevelsAllocation = 1000;
constexpr int kLevelsGrowth = 500;
constexpr int kCollectedLevelsAllocation = 500;

constexpr size_t kLabelColumn = 6;
constexpr size_t kEnergyColumn = 21;
constexpr size_t kDifferenceColumn = 33;  // O-C, not read
constexpr size_t kWeightColumn = 43;
constexpr size_t kComponentsColumn = 50;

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

namespace {

// Why the basis-function label at or after `from` in `line` does not read:
// "R", two or three characters of number, "(", then up to three digits with
// at most one blank among them, which give q. Empty when it reads.
std::string ReadBasisLabel(const std::string& line, size_t from, std::int32_t& quantum) {
  const size_t r = from < line.size() ? line.find('R', from) : std::string::npos;
  if (r == std::string::npos)
    return FormatString("it has no basis-function label 'R J(K' after column %zu", from > 0 ? from - 1 : 0);
  const std::string excerpt = numberfields::Excerpt(line.substr(r), 20);
  const std::string wrong = "its basis-function label '" + excerpt + "' does not read as R, J, '(' and K";
  size_t width = 0;
  if (r + 3 < line.size() && line[r + 3] == '(')
    width = 2;
  else if (r + 4 < line.size() && line[r + 4] == '(')
    width = 3;
  else
    return wrong;
  long rotational = 0;
  if (!WholeNonNegative(line.substr(r + 1, width), rotational)) return wrong;

  std::string digits;
  int blanks = 0;
  for (size_t i = r + width + 2; i < line.size() && digits.size() < 3; ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (++blanks > 1) break;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      break;
    }
    digits.push_back(c);
  }
  long value = 0;
  if (!digits.empty() && !WholeNonNegative(digits, value)) return wrong;
  quantum = static_cast<std::int32_t>(value);
  return std::string();
}

// Why P, J, the symmetry word and N do not make the label of a level;
// empty, with the label set, when they do.
std::string ReadLabel(int P, int J, const std::string& word, int N, LevelLabel& label) {
  if (IsQuotedCell(word)) return QuotedCellText("symmetry", word);
  const int C = MatchSymmetryWord(word.c_str());
  if (C == 0) return UnknownSymmetryText(word);
  if (!LevelLabelFits(P, J, C, N))
    return FormatString("its level P %d J %d N %d does not fit a level label (P 0 to %d, J 0 to %d, N 0 to %d)", P, J,
                        N, kMaxLabelPolyad, kMaxLabelJ, kMaxLabelNumber);
  label.Set(P, J, C, N);
  return std::string();
}

// P, J, a symmetry word and N from `cursor` on, each a whole field.
bool ScanLabel(const char*& cursor, int& P, int& J, std::string& word, int& N) {
  if (!numberfields::ReadInt(cursor, P) || !numberfields::ReadInt(cursor, J)) return false;
  cursor = numberfields::SkipBlanks(cursor);
  const char* start = cursor;
  while (!numberfields::EndsField(*cursor)) ++cursor;
  if (cursor == start) return false;
  word.assign(start, cursor);
  return numberfields::ReadInt(cursor, N);
}

bool IsWholeInteger(const std::string& field) {
  const char* cursor = field.c_str();
  int value = 0;
  return numberfields::ReadInt(cursor, value) && *cursor == '\0';
}

bool IsWholeNumber(const std::string& field) {
  const char* cursor = field.c_str();
  double value = 0.0;
  return numberfields::ReadReal(cursor, value) && *cursor == '\0';
}

// The listing writes asterisks in the O-C and count columns of a level
// that no observation reaches.
bool IsAsterisks(const std::string& field) {
  return !field.empty() && field.find_first_not_of('*') == std::string::npos;
}

// Why the cells of the energy and the weight of a level give no
// observation; empty, with `energy` and `weight` set, when they give one, or
// when the weight, 0 or less, marks a level not observed and the energy
// cell is empty (the energy is then -1).
std::string ReadEnergyAndWeightCells(const std::string& energyText, const std::string& weightText, double& energy,
                                     double& weight) {
  const auto number = [](const std::string& text, const char* what, double& value) {
    if (text.empty()) return EmptyCellText(what);
    const char* cursor = text.c_str();
    if (numberfields::ReadReal(cursor, value) && *cursor == '\0') return std::string();
    return NotANumberText(what, text);
  };
  if (std::string why = number(weightText, "weight", weight); !why.empty()) return why;
  if (energyText.empty() && weight <= 0.0) {
    energy = -1.0;
    return std::string();
  }
  return number(energyText, "energy", energy);
}

// What a cell of the label P, J, symmetry, N holds: whole numbers but the
// symmetry, which is none.
CellKind LabelCellKind(size_t cell, const std::string& text, bool) {
  return IsWholeInteger(text) == (cell != 2) ? CellKind::kFits : CellKind::kOther;
}

const char* const kLevelCellNames[] = {"P", "J", "symmetry", "N", "energy", "O-C", "count", "weight"};

// The label places the cells of a level line.
const TabLayout kLevelLayout = {kLevelCellNames, 4, 4, LabelCellKind,
                                "P J symmetry N, energy, O-C, count, weight and components"};

// Why the first quoted cell of a level whose label is field `f` does not
// read; empty when none is quoted. The components are the rest of the line
// after the weight.
std::string QuotedLevelCell(const std::string& line, const std::vector<LineField>& fields, size_t f) {
  for (size_t k = f; k < fields.size() && k < f + std::size(kLevelCellNames); ++k)
    if (IsQuotedCell(fields[k].text))
      return QuotedCellText(std::string(kLevelCellNames[k - f]) + " cell", fields[k].text);
  const size_t components = f + std::size(kLevelCellNames);
  if (components >= fields.size()) return std::string();
  std::string text = line.substr(fields[components].column);
  std::replace(text.begin(), text.end(), '\t', ' ');
  text = FieldText(text, 0, text.size());
  return IsQuotedCell(text) ? QuotedCellText("components cell", text) : std::string();
}

// A level line typed with tabs, read by its fields: an optional running
// number, P, J, the symmetry word, N, the energy, O-C, the count, the
// weight, then the components. An empty cell after a tab is an empty field,
// which holds its place; so is an empty first cell, before the first tab,
// when the fields read only with it (a line whose P is empty and that has
// no running number). Quoted cells are not read.
std::string ReadLevelFields(const std::string& line, LEVEL& level) {
  std::vector<LineField> fields = TabbedFields(line);
  TabPlace place = PlaceLineCells(line, fields, kLevelLayout);
  if (place.placing == TabPlacing::kNoReading) place = PlaceWithOneFault(fields, kLevelLayout);
  if (std::string why = TabPlaceText(place, kLevelLayout); !why.empty()) return why;
  const size_t f = place.first;
  const auto field = [&](size_t k) { return k < fields.size() ? fields[k].text : std::string(); };
  if (std::string why = QuotedLevelCell(line, fields, f); !why.empty()) return why;
  for (size_t k = 0; k < 4; ++k)
    if (field(f + k).empty()) return EmptyCellText(kLevelCellNames[k]);
  static const char* const kNames[] = {"energy", "O-C", "count", "weight", "components"};
  for (size_t k = 0; k < std::size(kNames); ++k)
    if (f + 4 + k >= fields.size()) return LineEndsBeforeText(kNames[k]);
  const auto integer = [&](size_t k) { return std::atoi(field(k).c_str()); };
  LevelLabel label;
  if (std::string why = ReadLabel(integer(f), integer(f + 1), field(f + 2), integer(f + 3), label); !why.empty())
    return why;
  // O-C and the count are not read, but a value of another kind there
  // tells a column missing or added before the weight.
  const std::string difference = field(f + 5), count = field(f + 6);
  if (!difference.empty() && !IsWholeNumber(difference) && !IsAsterisks(difference))
    return NotANumberText("O-C", difference);
  if (!count.empty() && !IsWholeInteger(count) && !IsAsterisks(count))
    return FormatString("the count '%s' is not a whole number", count.c_str());
  double energy = 0.0, weight = 0.0;
  if (std::string why = ReadEnergyAndWeightCells(field(f + 4), field(f + 7), energy, weight); !why.empty()) return why;
  std::string components = line.substr(fields[f + 8].column);
  std::replace(components.begin(), components.end(), '\t', ' ');
  if (components.find_first_not_of(' ') == std::string::npos) return EmptyCellText("components");
  if (components.find('R') == std::string::npos) return "the components cell has no basis-function label 'R J(K'";
  std::int32_t quantum = 0;
  if (std::string why = ReadBasisLabel(components, 0, quantum); !why.empty()) return why;
  level.m_label = label;
  level.m_dObsEnergy = energy;
  level.m_dObsWeight = weight;
  level.m_nQuantumA = quantum;
  return std::string();
}

// Why the energy, from column kEnergyColumn, runs past its columns into
// the next field's (an energy wider than its columns, which moves the
// fields after it); empty when it does not.
std::string EnergyWiderThanItsColumns(const std::string& line) {
  const size_t last = kDifferenceColumn - 1;
  if (line.size() <= kDifferenceColumn || line[last] == ' ' || line[kDifferenceColumn] == ' ') return std::string();
  size_t start = last;
  while (start > kEnergyColumn && line[start - 1] != ' ') --start;
  size_t end = kDifferenceColumn;
  while (end < line.size() && line[end] != ' ') ++end;
  return FormatString("the energy '%s' is wider than its columns (%zu to %zu)", line.substr(start, end - start).c_str(),
                      kEnergyColumn, last);
}

}  // namespace

std::string ReadLevelLine(const std::string& text, LEVEL& level) {
  const std::string line = WithoutLineEnd(text);
  if (line.find('\t') != std::string::npos) return ReadLevelFields(line, level);

  // P, J, symmetry word, N: whole fields, within their columns.
  const std::string labelText =
      line.size() > kLabelColumn ? line.substr(kLabelColumn, kEnergyColumn - kLabelColumn) : std::string();
  int P = 0, J = 0, N = 0;
  std::string word;
  const char* cursor = labelText.c_str();
  if (!ScanLabel(cursor, P, J, word, N) || *numberfields::SkipBlanks(cursor) != '\0')
    return FormatString("its label (columns %zu to %zu) '%s' does not read as P J symmetry N", kLabelColumn,
                        kEnergyColumn - 1, FieldText(line, kLabelColumn, kEnergyColumn).c_str());
  LevelLabel label;
  if (std::string why = ReadLabel(P, J, word, N, label); !why.empty()) return why;
  if (std::string why = EnergyWiderThanItsColumns(line); !why.empty()) return why;

  double weight = 0.0, energy = 0.0;
  FieldNumber read = FieldNumber::kNone;
  if (std::string why = ReadFieldNumber("weight", line, kWeightColumn, kComponentsColumn, weight, read, false);
      !why.empty())
    return why;
  if (FieldText(line, kEnergyColumn, kDifferenceColumn).empty() && weight <= 0.0) {
    energy = -1.0;  // a level not observed
  } else if (std::string why = ReadFieldNumber("energy", line, kEnergyColumn, kDifferenceColumn, energy, read, false);
             !why.empty()) {
    return why;
  }
  std::int32_t quantum = 0;
  if (std::string why = ReadBasisLabel(line, kEnergyColumn, quantum); !why.empty()) return why;

  level.m_label = label;
  level.m_dObsEnergy = energy;
  level.m_dObsWeight = weight;
  level.m_nQuantumA = quantum;
  return std::string();
}

int ParseLevelLine(LEVEL& level, const char* line, bool withMessage) {
  if (ReadLevelLine(line, level).empty()) return 1;
  return withMessage ? ReportError(kErrorLevelsFileFormat, WithoutLineEnd(line)) : 0;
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
  // The field as it stands in the line's columns; a line typed with tabs
  // shows the value read.
  const auto shown = [&line](size_t column, size_t end, double value) {
    if (line.find('\t') != std::string::npos) return FormatString("%g", value);
    return "'" + FieldText(line, column, end) + "'";
  };
  const double energy = level.m_dObsEnergy, weight = level.m_dObsWeight;
  if (!std::isfinite(weight))
    return "the weight " + shown(kWeightColumn, kComponentsColumn, weight) + " is not a finite number";
  if (!std::isfinite(energy))
    return "the energy " + shown(kEnergyColumn, kDifferenceColumn, energy) + " is not a finite number";
  if (weight > 0.0 && !std::isfinite((energy / weight) * (energy / weight)))
    return FormatString("the energy %g is too large for its weight %g: divided by it and squared, it overflows", energy,
                        weight);
  return std::string();
}

// The calculated levels of a list by label, and the number of levels of
// each block (P, J, C), for the observed levels attached to them.
class ListedLevels {
 public:
  explicit ListedLevels(LevelList& list) {
    for (auto& level : list) {
      if (!level) continue;
      byLabel_.emplace(level->m_label.word, level.get());
      int& count = blockLevels_[BlockOf(level->m_label)];
      count = std::max(count, static_cast<int>(level->m_label.N()));
    }
  }
  LEVEL* Find(const LevelLabel& label) const {
    const auto it = byLabel_.find(label.word);
    return it == byLabel_.end() ? nullptr : it->second;
  }
  int BlockLevels(const LevelLabel& label) const {
    const auto it = blockLevels_.find(BlockOf(label));
    return it == blockLevels_.end() ? 0 : it->second;
  }

 private:
  static std::uint32_t BlockOf(const LevelLabel& label) {
    return LevelLabel::Make(label.P(), label.J(), label.C(), 0).word;
  }
  std::unordered_map<std::uint32_t, LEVEL*> byLabel_;
  std::unordered_map<std::uint32_t, int> blockLevels_;
};

}  // namespace

int LoadLevelsFile(const std::string& path, int jMax, LevelArray& array, LevelList* list, PassedOverLines* passedOver,
                   const std::function<std::string(const LevelLabel&)>& missing, ObservationCensus* census) {
  TextFile file;
  if (!OpenTextFile(file, path)) return 0;
  PassedOverLines passed(path, true);
  ObservationCensus none;
  ObservationCensus& count = census != nullptr ? *census : none;
  int observations = 0, missingLevels = 0;
  // The lines passed over are told when the load ends, also when it fails.
  struct Tell {
    PassedOverLines& passed;
    PassedOverLines* to;
    const int& missing;
    const int& observations;
    ~Tell() {
      NoteMissingLevels(passed, missing, observations);
      if (to != nullptr)
        *to = std::move(passed);
      else
        TellPassedOver(std::move(passed));
    }
  } tell{passed, passedOver, missingLevels, observations};

  std::unique_ptr<ListedLevels> listed;
  if (list != nullptr) listed = std::make_unique<ListedLevels>(*list);
  TextLines lines(file.Stream(), kLongestLevelLine);
  std::string line;
  while (lines.Next(line)) {
    if (!lines.Damage().empty()) {
      passed.PassOver(lines.Number(), lines.Damage());
      ++count.passedOver;
      continue;
    }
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
    // Lines passed over, and those that name a level the calculation lacks.
    const auto passOver = [&](std::string why, bool missingLevel) {
      passed.PassOver(lines.Number(), std::move(why));
      ++count.passedOver;
      if (missingLevel) {
        ++missingLevels;
        ++count.missingLevels;
      }
    };
    if (std::string why = ReadLevelLine(line, scratch); !why.empty()) {
      passOver(std::move(why), false);
      continue;
    }
    // Not an observation of the command.
    if (scratch.m_label.J() > jMax) {
      count.AboveJ(scratch.m_label.J(), -1);
      continue;
    }
    if (scratch.m_dObsWeight <= 0.0) {
      ++count.unmarked;
      continue;
    }
    ++observations;
    if (std::string why = UnusableLevel(scratch, line); !why.empty()) {
      passOver(std::move(why), false);
      continue;
    }

    if (list != nullptr) {
      LEVEL* found = listed->Find(scratch.m_label);
      if (found == nullptr) {
        passOver(MissingLevelText(scratch.m_label, nullptr, listed->BlockLevels(scratch.m_label)), true);
        continue;
      }
      found->m_dObsEnergy = scratch.m_dObsEnergy;
      found->m_dObsWeight = scratch.m_dObsWeight;
      ++count.used;
      continue;
    }
    if (missing) {
      if (std::string why = missing(scratch.m_label); !why.empty()) {
        passOver(std::move(why), true);
        continue;
      }
    }
    ++count.used;

    LEVEL& record = array.records[static_cast<size_t>(array.count)];
    record = LEVEL();
    record.m_label = scratch.m_label;
    record.m_dObsEnergy = scratch.m_dObsEnergy;
    record.m_dObsWeight = scratch.m_dObsWeight;
    record.m_nQuantumA = scratch.m_nQuantumA;
    record.m_nIndex = array.count + 1;
    ++array.count;
  }
  // A part of the file is no list of its levels: its lines are not told.
  if (ReadFailed(file, path)) {
    passed = PassedOverLines(path, true);
    missingLevels = observations = 0;
    return 0;
  }
  if (lines.NoTextAtAll()) passed.note = NotATextFileText(path);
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
