// Reading observed-line files (*.exp) and predictions listings into the
// observed-data set. Columns count from 0; values are read with the
// conversions of scanf ("%lf", "%f", "%d", "%s"), in the "C" number format
// whatever the process locale. The numbers of an observed line in use are
// read field by field: a field holds one number between blanks, up to the
// column of the next field. Lines end in LF, CR LF or CR, and a byte-order
// mark before the first is skipped; the stored line text has no line end.
// A line that holds no usable observation is passed over with its reason.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "arith/group_table.h"
#include "levels/observed_data.h"
#include "levels/passed_over_lines.h"
#include "levels/selection_key.h"
#include "platform/messages.h"
#include "platform/number_fields.h"
#include "platform/text_lines.h"
#include "project/line_scan.h"
#include "project/observation_fields.h"
#include "project/observed_line_columns.h"

namespace {

constexpr size_t kMinimumLength = 52;  // observed-line layout
constexpr size_t kMinimumPredictionLength = 62;
constexpr size_t kPredictionIntensityColumn = 11;
constexpr size_t kPredictionAssignmentColumn = 23;
constexpr size_t kSublevelColumn = 61;
constexpr double kSmallestPositionWeight = 1e-34;
constexpr double kSmallestIntensityWeight = 1e-10;
constexpr float kAtmToMolecule = 2.4793475e19f;  // cm-2/atm per cm-1/(molecule cm-2)

// "%d" at the cursor: white space, then a signed decimal integer that fits
// an int32.
bool ScanInt(const char*& cursor, int& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(cursor, &end, 10);
  if (end == cursor || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  cursor = end;
  return true;
}

// Why a marked intensity `intensity` (as the fit takes it, after the
// cm-2/atm division when `perAtmosphere`) with the weight `weight` adds
// nothing to the intensity fit, which passes its line over: a negative
// intensity, an intensity or weight of 0, or a product of the two not above
// kSmallestWeightedIntensity. `columns` is the line with its fields at
// their columns. Empty when it counts.
std::string IntensityAddsNothing(float intensity, float weight, const std::string& columns, bool perAtmosphere) {
  const std::string typed = FieldText(columns, kObservedIntensityColumn, kObservedIntensityFlagColumn);
  if (intensity < 0.0f) return "the intensity '" + typed + "' is negative";
  if (std::strtod(typed.c_str(), nullptr) == 0.0) return "the intensity is 0";
  if (weight == 0.0f) return "the intensity weight is 0";
  const float product = intensity * weight;
  if (std::fabs(product) > kSmallestWeightedIntensity) return std::string();
  const std::string value = perAtmosphere ? FormatString("%s cm-2/atm (%.3g cm-1/(molecule cm-2))", typed.c_str(),
                                                         static_cast<double>(intensity))
                                          : FormatString("%.3g", static_cast<double>(intensity));
  return FormatString("the intensity %s times its weight %g is %.3g, not above %g", value.c_str(),
                      static_cast<double>(weight), static_cast<double>(product), kSmallestWeightedIntensity);
}

}  // namespace

std::string ObservedLineLayoutText() {
  return FormatString(
      "Columns of an observed line (counted from 0): the position from column 7, its flag in column 19, the "
      "intensity from column 21, its flag in column 32, the position weight from column 35, the intensity weight "
      "from column 44 and the assignment (lower P J symmetry N, then upper P J symmetry N) from column %zu.",
      kObservedAssignmentColumn);
}

bool IsObservedDataLine(const std::string& line) {
  const std::string text = WithoutLineEnd(line);
  if (!text.empty() && (text[0] == '*' || text[0] == '#')) return false;
  return text.find_first_not_of(" \t") != std::string::npos;
}

bool CObservedData::IsMarkedFlag(char flag) const {
  if (flag == '+') return true;
  if ((flag >= 'A' && flag <= 'Z') || (flag >= 'a' && flag <= 'z')) return true;
  return IsSelectionMark(flag) && m_strExtraFlags.find(flag) != std::string::npos;
}

int CObservedData::ParseExpLine(const std::string& text, CIdentification& record, int requiredFlags,
                                std::string* rejection, std::string* remark) {
  std::string unused;
  std::string& why = rejection != nullptr ? *rejection : unused;
  why.clear();
  if (remark != nullptr) remark->clear();
  const std::string asRead = WithoutLineEnd(text);
  if (!asRead.empty() && (asRead[0] == '*' || asRead[0] == '#')) return 0;

  std::string line;
  if (m_nLayout == 2) {
    line = asRead;
    if (line.size() < kMinimumPredictionLength) return 0;
    double position = 0.0;
    float intensity = 0.0f;
    if (!ScanDoubleAt(line, 0, position) || !std::isfinite(position))
      why = "the wavenumber (from column 0) does not read as a finite number";
    else if (!ScanFloatAt(line, kPredictionIntensityColumn, intensity) || !std::isfinite(intensity))
      why =
          FormatString("the intensity (from column %zu) does not read as a finite number", kPredictionIntensityColumn);
    if (why.empty()) why = ReadAssignment(line, kPredictionAssignmentColumn, record.m_lower, record.m_upper);
    if (!why.empty()) return 0;
    record.m_dPosition = position;
    record.m_fIntensity = intensity;
    record.m_cPositionFlag = '+';
    record.m_cIntensityFlag = '+';
    record.m_dPositionWeight = 1.0;
    record.m_fIntensityWeight = 1.0f;
  } else {
    if (asRead.find_first_not_of(" \t") == std::string::npos) return 0;  // blank
    ObservedLineFields fields;
    if (!ObservedLineInColumns(asRead, fields, why)) return 0;
    line = fields.columns;
    const auto flagAt = [&line](size_t column) { return column < line.size() ? line[column] : ' '; };
    const char positionFlag = flagAt(kObservedPositionFlagColumn);
    const char intensityFlag = flagAt(kObservedIntensityFlagColumn);
    const bool positionMarked = IsMarkedFlag(positionFlag);
    const bool intensityMarked = IsMarkedFlag(intensityFlag);
    if (!positionMarked && !intensityMarked && line.size() <= kObservedIntensityFlagColumn) {
      // Cut short before a flag could tell whether it is an observation.
      const bool beforePosition = line.size() <= kObservedPositionFlagColumn;
      why = FormatString("the line ends at column %zu, before its %s flag (column %zu)", line.size() - 1,
                         beforePosition ? "position" : "intensity",
                         beforePosition ? kObservedPositionFlagColumn : kObservedIntensityFlagColumn);
      return 0;
    }
    if ((requiredFlags == 1 && !positionMarked) || (requiredFlags == 2 && !intensityMarked) ||
        (!positionMarked && !intensityMarked))
      return 0;
    if (line.size() < kMinimumLength) {
      // A line cut short that its flags mark as an observation.
      why = FormatString("the line ends at column %zu, before its assignment (from column %zu)", line.size() - 1,
                         kObservedAssignmentColumn);
      return 0;
    }
    record.m_cPositionFlag = positionFlag;
    record.m_cIntensityFlag = intensityFlag;
    record.m_dPosition = 0.0;
    record.m_dPositionWeight = 0.0;
    if (positionMarked) {
      double position = 0.0, weight = 0.0;
      FieldNumber positionRead = FieldNumber::kNone, weightRead = FieldNumber::kNone;
      why = ReadObservedNumber("position", fields, kObservedPositionColumn, kObservedPositionFlagColumn, position,
                               positionRead);
      if (!why.empty()) return 0;
      why = ReadObservedNumber("position weight", fields, kObservedPositionWeightColumn, kObservedIntensityWeightColumn,
                               weight, weightRead);
      if (why.empty() && !(weight > kSmallestPositionWeight))
        why = FormatString("the position weight '%s' is not above %g",
                           FieldText(line, kObservedPositionWeightColumn, kObservedIntensityWeightColumn).c_str(),
                           kSmallestPositionWeight);
      // The fit divides the difference from the calculated position by the
      // weight and squares it.
      if (why.empty() && !std::isfinite((position / weight) * (position / weight)))
        why = FormatString("the position %g is too large for its weight %g: divided by it and squared, it overflows",
                           position, weight);
      if (!why.empty()) return 0;
      record.m_dPosition = position;
      record.m_dPositionWeight = weight;
    } else {
      // Not fitted, only shown in reports: kept when its field holds a
      // finite number (a blank field is none, not the field after it).
      double position = 0.0;
      if (ScanDoubleField(line, kObservedPositionColumn, kObservedPositionFlagColumn, position) != FieldNumber::kNone &&
          std::isfinite(position))
        record.m_dPosition = position;
    }

    record.m_fIntensity = 0.0f;
    record.m_fIntensityWeight = 0.0f;
    if (intensityMarked) {
      float intensity = 0.0f, weight = 1.0f;
      FieldNumber intensityRead = FieldNumber::kNone, weightRead = FieldNumber::kNone;
      why = ReadObservedNumber("intensity", fields, kObservedIntensityColumn, kObservedIntensityFlagColumn, intensity,
                               intensityRead);
      // A marked intensity without its number (deleted, or not yet typed)
      // is no observation: the intensity fit, and a command for which it is
      // the line's only observation, pass the line over; the others keep
      // the line for its position, its intensity not observed.
      if (intensityRead == FieldNumber::kNone && positionMarked && requiredFlags != 2) {
        why.clear();
        record.m_cIntensityFlag = ' ';
      } else {
        if (!why.empty()) return 0;
        if (m_nIntensityUnits == 1) intensity /= kAtmToMolecule;
        // An intensity weight field without a number gives the weight 1.
        why = ReadObservedNumber("intensity weight", fields, kObservedIntensityWeightColumn, kObservedAssignmentColumn,
                                 weight, weightRead);
        if (weightRead == FieldNumber::kNone) {
          why.clear();
          weight = 1.0f;
        }
        // The intensity fit divides by their product.
        if (why.empty() && !std::isfinite(intensity * weight))
          why = FormatString("the intensity %g times its weight %g overflows", static_cast<double>(intensity),
                             static_cast<double>(weight));
        if (!why.empty()) return 0;
        // Said with what the intensity fit makes of the line.
        if (weightRead == FieldNumber::kNumber && !(static_cast<double>(weight) > kSmallestIntensityWeight) &&
            remark != nullptr)
          *remark = FormatString("its intensity weight %g is not above %g: the intensity fit %s",
                                 static_cast<double>(weight), kSmallestIntensityWeight,
                                 IntensityAddsNothing(intensity, weight, line, m_nIntensityUnits == 1).empty()
                                     ? "uses the line with that weight"
                                     : "passes the line over");
        record.m_fIntensity = intensity;
        record.m_fIntensityWeight = weight;
      }
    }
    why = ReadObservedAssignment(fields, kObservedAssignmentColumn, record.m_lower, record.m_upper);
    if (!why.empty()) return 0;
  }
  record.m_strLine = line;

  const long long jMax = m_nJMax;
  if (record.m_upper.J() > jMax || record.m_lower.J() > jMax + 1) return 0;
  return 1;
}

int CObservedData::ReadExpFile(const std::string& path, int upperPolyad, int lowerPolyad, int upperJLimit,
                               int lowerJLimit, int requiredFlags, PassedOverLines* passedOver,
                               ObservationCensus* census) {
  TextFile file;
  if (!OpenTextFile(file, path)) return 0;
  PassedOverLines passed(path, false);
  // The parser's J limit is applied here, after the polyads, so that a line
  // is counted by the first reason that leaves it out.
  const long long parserJMax = m_nJMax;
  struct RestoreJMax {
    std::int32_t& field;
    std::int32_t value;
    ~RestoreJMax() { field = value; }
  } restore{m_nJMax, m_nJMax};
  m_nJMax = std::numeric_limits<std::int32_t>::max() - 1;
  ObservationCensus none;
  ObservationCensus& count = census != nullptr ? *census : none;
  TextLines lines(file.Stream(), kLongestObservedLine);
  std::string line, rejection, remark;
  while (lines.Next(line)) {
    if (!lines.Damage().empty()) {
      passed.PassOver(lines.Number(), lines.Damage());
      ++count.passedOver;
      continue;
    }
    if (m_nLayout != 2 && line.find('\t') != std::string::npos && IsObservedDataLine(line)) ++count.tabbedLines;
    auto record = std::make_unique<CIdentification>();
    if (ParseExpLine(line, *record, requiredFlags, &rejection, &remark) != 1) {
      if (!rejection.empty()) {
        passed.PassOver(lines.Number(), rejection);
        ++count.passedOver;
      } else if (m_nLayout != 2 && IsObservedDataLine(line)) {
        ++count.unmarked;
      }
      continue;
    }
    const LevelLabel& upper = record->m_upper;
    const LevelLabel& lower = record->m_lower;
    if ((upperPolyad >= 0 && upper.P() != upperPolyad) || (lowerPolyad >= 0 && lower.P() != lowerPolyad)) {
      count.OtherPolyads(upper.P(), lower.P());
      continue;
    }
    if (upper.J() > parserJMax || lower.J() > parserJMax + 1 || (upperJLimit >= 0 && upper.J() > upperJLimit) ||
        (lowerJLimit >= 0 && lower.J() > lowerJLimit)) {
      count.AboveJ(upper.J(), lower.J());
      continue;
    }
    // An intensity that adds nothing to the intensity fit is no observation
    // of it; the commands that read the line for its position keep it.
    if (requiredFlags == 2) {
      std::string why = IntensityAddsNothing(record->m_fIntensity, record->m_fIntensityWeight, record->m_strLine,
                                             m_nIntensityUnits == 1);
      if (!why.empty()) {
        passed.PassOver(lines.Number(), std::move(why));
        ++count.passedOver;
        if (!IsWeightedIntensity(*record)) ++count.unweightedIntensities;
        continue;
      }
    }
    ++count.used;
    if (!remark.empty()) passed.Remark(lines.Number(), remark);
    const std::string& columns = record->m_strLine;
    if (columns.size() > kSublevelColumn) {
      const char* cursor = columns.c_str() + kSublevelColumn;
      int sublevel = 0;
      if (ScanInt(cursor, sublevel)) record->m_nSublevel = sublevel;
    }
    record->m_nFileLine = lines.Number();
    record->m_fCalcIntensity = -1.0f;
    m_readingList.push_back(std::move(record));
  }
  // A part of the file is no list of its observations.
  if (ReadFailed(file, path)) return 0;
  if (lines.NoTextAtAll()) passed.note = NotATextFileText(path);
  if (passedOver != nullptr)
    *passedOver = std::move(passed);
  else
    TellPassedOver(std::move(passed));
  return 1;
}
