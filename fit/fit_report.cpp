/*
 * Builds the report tables of poorly reproduced lines for the position and intensity fits, and
 * rejects intensity outliers. Each line holds indices into the fit's level array. LevelAt guards
 * those indices, so for a level it cannot find, a line falls back to its own label, prints -1 for
 * K and the vibrational number, and uses 0 as the calculated energy. The table writers pick lines
 * by flag and deviation and pass each row to the Format functions. RejectIntensityOutliers
 * compacts the line array in place and appends what it drops to g_RejectedIntensityLines.
 */
#include "fit/fit_report.h"

#include <cmath>

#include "fit/line_flags.h"
#include "platform/messages.h"
#include "levels/level_label.h"

// Only grows: each RejectIntensityOutliers call appends to it.
std::vector<CIdentification> g_RejectedIntensityLines;

namespace {

// Ratio of a deviation to the uncertainty of one relative intensity, as
// the tables and the rejection compute it (single precision).
constexpr float kRelativeIntensityLimit = 1e-32f;
// The rejection's floor for |wI * Iobs|: a line at or below it, or with a NaN product, leaves the
// array without counting in the rms.
constexpr float kRejectIntensityLimit = 1e-33f;
// Upper levels of symmetry 1 or 2 are rejected at 5/6 of the limit.
constexpr double kOneDimensionalRejectFactor = 0.8333333333333334;

// Null for a negative index or one at or past the count.
const LEVEL* LevelAt(const LevelArray& levels, int index) {
  return index >= 0 && index < levels.count ? &levels.records[static_cast<size_t>(index)] : nullptr;
}

// The label of a line's level in the array, or the line's own when its
// index does not name one.
LevelLabel LabelOf(const LEVEL* level, const LevelLabel& own) { return level ? level->m_label : own; }

// Returns FormatLevelLabel's result; `text` serves only as its buffer.
std::string LabelText(const LevelLabel& label) {
  std::string text;
  return FormatLevelLabel(label, text);
}

// The two labels and " %3d %3d %3d\n" with the K of both levels and the
// vibrational number of the upper.
std::string LevelsTail(const CIdentification& line, const LevelArray& levels) {
  const LEVEL* lower = LevelAt(levels, line.m_nLowerIndex);
  const LEVEL* upper = LevelAt(levels, line.m_nUpperIndex);
  return LabelText(LabelOf(lower, line.m_lower)) + " " + LabelText(LabelOf(upper, line.m_upper)) +
         FormatString(" %3d %3d %3d\n", lower ? lower->m_nQuantumA : -1, upper ? upper->m_nQuantumA : -1,
                      upper ? upper->m_nQuantumB : -1);
}

// A missing level counts as energy 0, so a line whose upper level is missing gets a calculated
// position of minus the lower energy.
double CalculatedEnergy(const LevelArray& levels, int index) {
  const LEVEL* level = LevelAt(levels, index);
  return level ? level->m_dEnergy : 0.0;
}

}  // namespace

void FormatIntensityLine(const CIdentification& line, std::string& out, const std::string& extraFlags,
                         const LevelArray& levels) {
  if (!IsMarkedFlag(line.m_cIntensityFlag, extraFlags)) return;
  const float scale = line.m_fIntensity * line.m_fIntensityWeight;
  // Signed deviation in units of the weight, printed as a percentage. Example: Iobs 2e-21, Icalc
  // 1.9e-21, wI 0.05 gives scale 1e-22, r = 1e-22 / 1e-22 = 1, printed as 100.00.
  const float r =
      std::fabs(scale) > kRelativeIntensityLimit ? (line.m_fIntensity - line.m_fCalcIntensity) / scale : 0.0f;
  out = FormatString("%11.5lf %7.2lf %6.3lf %c %10.3le %10.3le ", line.m_dPosition, static_cast<double>(100.0f * r),
                     static_cast<double>(line.m_fIntensityWeight), line.m_cIntensityFlag,
                     static_cast<double>(line.m_fIntensity), static_cast<double>(line.m_fCalcIntensity)) +
        LevelsTail(line, levels);
}

void FormatPositionLine(const CIdentification& line, std::string& out, const std::string& extraFlags,
                        const LevelArray& levels) {
  if (!IsMarkedFlag(line.m_cPositionFlag, extraFlags)) return;
  const double upper = CalculatedEnergy(levels, line.m_nUpperIndex);
  const double calc = upper - CalculatedEnergy(levels, line.m_nLowerIndex);
  // O-C is multiplied by 1000 for the mK column: an observed 1000.0012 against a calculated
  // 1000.0000 prints 1.2000.
  out = FormatString("%13.7lf %11.4lf %c %13.7lf %11.5lf ", line.m_dPosition, (line.m_dPosition - calc) * 1000.0,
                     line.m_cPositionFlag, calc, upper) +
        LevelsTail(line, levels);
}

void WriteIntensityReportHeader(std::FILE* report, const CObservedData& data, double thresholdPercent,
                                const std::string& extraFlags, const LevelArray& levels) {
  WriteReport(report, "__PosObs___ _O-C/O_ _Weight_ ___IObs___ __ICalc___ PolyadJGNLow_ _PolyadJGNUp_ KLw KUp Vib\n");
  for (const CIdentification& line : data.m_lines) {
    if (!IsMarkedFlag(line.m_cIntensityFlag, extraFlags)) continue;
    float r = 0.0f;
    // Only |Iobs| is tested against the floor here, and the deviation is taken as an absolute
    // value, so lines above and below the calculation both qualify.
    if (std::fabs(line.m_fIntensity) > kRelativeIntensityLimit)
      r = std::fabs((line.m_fIntensity - line.m_fCalcIntensity) / (line.m_fIntensity * line.m_fIntensityWeight));
    // The threshold is in percent: 5 selects lines with r of at least 0.05.
    if (r >= thresholdPercent / 100.0) {
      std::string text;
      FormatIntensityLine(line, text, extraFlags, levels);
      WriteReport(report, text);
    }
  }
}

void WritePositionReportHeader(std::FILE* report, const CObservedData& data, int upperPolyad, double threshold,
                               const std::string& extraFlags, const LevelArray& levels) {
  WriteReport(report,
              "___PosObs____ __O-C(MK)__ _ ___PosCalc___ _UppEnergy_ PolyadJGNLow_ _PolyadJGNUp_ KLw KUp Vib\n");
  for (const CIdentification& line : data.m_lines) {
    // Only lines of the requested upper polyad; a deviation equal to the threshold is not listed
    // (strict >).
    if (line.m_upper.P() != upperPolyad || !IsMarkedFlag(line.m_cPositionFlag, extraFlags)) continue;
    const double calc = CalculatedEnergy(levels, line.m_nUpperIndex) - CalculatedEnergy(levels, line.m_nLowerIndex);
    if (std::fabs(line.m_dPosition - calc) > threshold) {
      std::string text;
      FormatPositionLine(line, text, extraFlags, levels);
      WriteReport(report, text);
    }
  }
}

void PrintPositionLine(std::FILE* report, const CIdentification& line, int index, const LevelArray& levels,
                       const std::string& extraFlags) {
  if (!IsMarkedFlag(line.m_cPositionFlag, extraFlags)) return;
  const LevelLabel lower = LabelOf(LevelAt(levels, line.m_nLowerIndex), line.m_lower);
  const LevelLabel upper = LabelOf(LevelAt(levels, line.m_nUpperIndex), line.m_upper);
  // The printed number is the 0-based index plus 1.
  WriteReport(report, FormatString("%5d %c %12.6lf ", index + 1, line.m_cPositionFlag, line.m_dPosition) +
                          LabelText(lower) + " > " + LabelText(upper) + " ");
}

void FormatAssignment(const CIdentification& line, std::string& out) {
  // Uses the line's own labels, never the level array.
  out = LabelText(line.m_lower) + " > " + LabelText(line.m_upper) + " ";
}

int RejectIntensityOutliers(CObservedData& data, double& rms, double limit) {
  double sum = 0.0;
  size_t kept = 0;
  // Compacts in place: `kept` counts the lines kept so far, and each kept line moves down to that
  // slot, so kept lines stay in their order.
  for (size_t i = 0; i < data.m_lines.size(); ++i) {
    CIdentification& line = data.m_lines[i];
    const float scale = line.m_fIntensityWeight * line.m_fIntensity;
    if (!(std::fabs(scale) > kRejectIntensityLimit)) continue;
    const float r = (line.m_fIntensity - line.m_fCalcIntensity) / (line.m_fIntensity * line.m_fIntensityWeight);
    const unsigned symmetry = line.m_upper.C();
    // Symmetries 1 and 2 use 5/6 of the limit: a limit of 3 becomes 2.5 for them.
    const double bound = (symmetry == 1 || symmetry == 2) ? limit * kOneDimensionalRejectFactor : limit;
    if (std::fabs(r) < bound) {
      if (kept != i) data.m_lines[kept] = std::move(line);
      ++kept;
      sum += r * r;
    } else {
      g_RejectedIntensityLines.push_back(line);
    }
  }
  // Cuts off the tail left behind by the moves.
  data.m_lines.resize(kept);
  // Root mean square over the kept lines only; 0 when none is kept, which avoids a division by
  // zero.
  rms = kept > 0 ? std::sqrt(sum / static_cast<double>(kept)) : 0.0;
  return 1;
}

std::string HalvedIntensitiesText(int halved, int lines) {
  // Both symmetry names come from TrimmedSymmetryName, so the text follows the naming used
  // elsewhere.
  const std::string a = TrimmedSymmetryName(1), b = TrimmedSymmetryName(2);
  return FormatString(
      "Observed intensities halved: %d of the %d lines, those to an upper level of symmetry %s or %s with a level of "
      "the other of the two within 0.001 cm-1 (an unresolved %s+%s pair, whose line carries the intensity of both; a "
      "line with two such partners is quartered)",
      halved, lines, a.c_str(), b.c_str(), a.c_str(), b.c_str());
}
