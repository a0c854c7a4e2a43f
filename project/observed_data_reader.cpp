// Reading observed-line files (*.exp) and predictions listings into the
// observed-data set. Columns count from 0; values are read with the
// conversions of scanf ("%lf", "%f", "%d", "%s"), in the "C" number format
// whatever the process locale. The numbers of an observed line in use are
// read field by field: a field holds one number between blanks, up to the
// column of the next field. Lines may end in LF or CR LF; the stored line
// text has no line end.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "arith/group_table.h"
#include "levels/observed_data.h"
#include "platform/messages.h"
#include "project/line_scan.h"

namespace {

constexpr int kErrorCantOpen = 7;      // "Can't open file %s\n"
constexpr int kErrorNumberRange = 17;  // "Number (%s) is too big or too little\n"
constexpr int kErrorExpFormat = 34;    // "Wrong format of *.exp file. Line: '%s'"
constexpr size_t kMinimumLength = 52;  // observed-line layout
constexpr size_t kPositionColumn = 7;
constexpr size_t kPositionFlagColumn = 19;
constexpr size_t kIntensityColumn = 21;
constexpr size_t kIntensityFlagColumn = 32;
constexpr size_t kPositionWeightColumn = 35;
constexpr size_t kIntensityWeightColumn = 44;
constexpr size_t kMinimumPredictionLength = 62;
constexpr size_t kSublevelColumn = 61;
constexpr size_t kMaxSymmetryToken = 7;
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

// "%s" at the cursor: white space, then a run of other characters.
bool ScanToken(const char*& cursor, std::string& token) {
  while (*cursor != '\0' && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
  const char* start = cursor;
  while (*cursor != '\0' && !std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
  if (cursor == start) return false;
  token.assign(start, cursor);
  return true;
}

// The 1-based irrep of the current group whose name agrees with the token
// over the first min(token length, name width) characters, the first in
// table order; 0 when none does.
int SymmetryOfToken(const std::string& token) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || group->Loaded <= 0) return 0;
  const size_t width = std::min(token.size(), static_cast<size_t>(std::max(group->LengthReprName, 0)));
  for (int G = 1; G <= group->NumberRepr && static_cast<size_t>(G) <= group->r.size(); ++G)
    if (std::strncmp(token.c_str(), group->Irrep(G).Name, width) == 0) return G;
  return 0;
}

// The assignment "%d%d%s%d%d%d%s%d" from `column` on: lower P, J, symmetry,
// N, then upper P, J, symmetry, N. False when an item does not read, a
// symmetry token is longer than the format allows or names no irrep, or a
// number does not fit its field of the level label.
bool ScanAssignment(const std::string& line, size_t column, LevelLabel& lower, LevelLabel& upper) {
  if (column >= line.size()) return false;
  const char* cursor = line.c_str() + column;
  int values[2][4] = {};
  for (auto& level : values) {
    std::string token;
    if (!ScanInt(cursor, level[0]) || !ScanInt(cursor, level[1]) || !ScanToken(cursor, token) ||
        !ScanInt(cursor, level[3]))
      return false;
    if (token.size() > kMaxSymmetryToken) return false;
    level[2] = SymmetryOfToken(token);
    if (level[2] == 0) return false;
    if (!LevelLabelFits(level[0], level[1], level[2], level[3])) return false;
  }
  lower.Set(values[0][0], values[0][1], values[0][2], values[0][3]);
  upper.Set(values[1][0], values[1][1], values[1][2], values[1][3]);
  return true;
}

// "Wrong format of *.exp file. Line: '%s'", then the layout.
int FormatError(const std::string& line) {
  ShowText(FormatString(ErrorMessageText(kErrorExpFormat), line.c_str()) + "\n" + ObservedLineLayoutText(), MB_OK);
  return 0;
}

}  // namespace

std::string ObservedLineLayoutText() {
  return FormatString(
      "Columns of an observed line (counted from 0): the position from column 7, its flag in column 19, the "
      "intensity from column 21, its flag in column 32, the position weight from column 35, the intensity weight "
      "from column 44 and the assignment (lower P J symmetry N, then upper P J symmetry N) from column %zu.",
      kObservedAssignmentColumn);
}

bool CObservedData::IsMarkedFlag(char flag) const {
  if (flag == '+') return true;
  if ((flag >= 'A' && flag <= 'Z') || (flag >= 'a' && flag <= 'z')) return true;
  return flag != '\0' && m_strExtraFlags.find(flag) != std::string::npos;
}

int CObservedData::ParseExpLine(const std::string& text, CIdentification& record, int requiredFlags) {
  const std::string line = WithoutLineEnd(text);
  if (!line.empty() && (line[0] == '*' || line[0] == '#')) return 0;

  if (m_nLayout == 2) {
    if (line.size() < kMinimumPredictionLength) return 0;
    double position = 0.0;
    float intensity = 0.0f;
    if (!ScanDoubleAt(line, 0, position) || !ScanFloatAt(line, 11, intensity)) return FormatError(line);
    if (!ScanAssignment(line, 23, record.m_lower, record.m_upper)) return FormatError(line);
    record.m_dPosition = position;
    record.m_fIntensity = intensity;
    record.m_cPositionFlag = '+';
    record.m_cIntensityFlag = '+';
    record.m_dPositionWeight = 1.0;
    record.m_fIntensityWeight = 1.0f;
  } else {
    if (line.size() < kMinimumLength) return 0;
    const char positionFlag = line[kPositionFlagColumn];
    const char intensityFlag = line[kIntensityFlagColumn];
    const bool positionMarked = IsMarkedFlag(positionFlag);
    const bool intensityMarked = IsMarkedFlag(intensityFlag);
    if ((requiredFlags == 1 && !positionMarked) || (requiredFlags == 2 && !intensityMarked) ||
        (!positionMarked && !intensityMarked))
      return 0;
    record.m_cPositionFlag = positionFlag;
    record.m_cIntensityFlag = intensityFlag;
    record.m_dPosition = 0.0;
    record.m_dPositionWeight = 0.0;
    if (positionMarked) {
      if (ScanDoubleField(line, kPositionColumn, kPositionFlagColumn, record.m_dPosition) != FieldNumber::kNumber)
        return FormatError(line);
      double weight = 0.0;
      if (ScanDoubleField(line, kPositionWeightColumn, kIntensityWeightColumn, weight) != FieldNumber::kNumber ||
          !(weight > 1e-34)) {
        ReportError(kErrorNumberRange, "Weight WvNm");
        return FormatError(line);
      }
      record.m_dPositionWeight = weight;
    } else {
      // Not fitted, only shown in reports: kept when a number starts there.
      double position = 0.0;
      if (ScanDoubleAt(line, kPositionColumn, position)) record.m_dPosition = position;
    }

    record.m_fIntensity = 0.0f;
    record.m_fIntensityWeight = 0.0f;
    if (intensityMarked) {
      // A field without a number gives the intensity -1 and the weight 1; a
      // number with other characters after it is an error.
      float intensity = -1.0f;
      if (ScanFloatField(line, kIntensityColumn, kIntensityFlagColumn, intensity) == FieldNumber::kTrailing)
        return FormatError(line);
      if (m_nIntensityUnits == 1) intensity /= kAtmToMolecule;
      record.m_fIntensity = intensity;
      float weight = 1.0f;
      const FieldNumber weightRead = ScanFloatField(line, kIntensityWeightColumn, kObservedAssignmentColumn, weight);
      if (weightRead == FieldNumber::kTrailing) return FormatError(line);
      if (weightRead == FieldNumber::kNumber && !(static_cast<double>(weight) > 1e-10))
        ReportError(kErrorNumberRange, "Weight Intensity");
      record.m_fIntensityWeight = weight;
    }
    if (!ScanAssignment(line, kObservedAssignmentColumn, record.m_lower, record.m_upper)) return FormatError(line);
  }

  const long long jMax = m_nJMax;
  if (record.m_upper.J() > jMax || record.m_lower.J() > jMax + 1) return 0;
  return 1;
}

int CObservedData::ReadExpFile(const std::string& path, int upperPolyad, int lowerPolyad, int upperJLimit,
                               int lowerJLimit, int requiredFlags) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return ReportError(kErrorCantOpen, path);
  std::string text;
  int number = 0;
  while (std::getline(file, text)) {
    ++number;
    const std::string line = WithoutLineEnd(text);
    auto record = std::make_unique<CIdentification>();
    if (ParseExpLine(line, *record, requiredFlags) != 1) continue;
    const LevelLabel& upper = record->m_upper;
    const LevelLabel& lower = record->m_lower;
    if ((upperPolyad >= 0 && upper.P() != upperPolyad) || (lowerPolyad >= 0 && lower.P() != lowerPolyad) ||
        (upperJLimit >= 0 && upper.J() > upperJLimit) || (lowerJLimit >= 0 && lower.J() > lowerJLimit))
      continue;
    if (line.size() > kSublevelColumn) {
      const char* cursor = line.c_str() + kSublevelColumn;
      int sublevel = 0;
      if (ScanInt(cursor, sublevel)) record->m_nSublevel = sublevel;
    }
    record->m_strLine = line;
    record->m_nFileLine = number;
    record->m_fCalcIntensity = -1.0f;
    m_readingList.push_back(std::move(record));
  }
  return 1;
}
