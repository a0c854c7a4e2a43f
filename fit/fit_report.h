// The tables of poorly reproduced lines in the fit reports, the text of one
// line in them, and the rejection of intensity outliers. The lines carry the
// indices of their levels in the fit's level array.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "levels/identification.h"
#include "levels/level.h"
#include "levels/observed_data.h"

// Lines that the intensity fit's outlier rejection took out of the line
// array, in the order rejected.
extern std::vector<CIdentification> g_RejectedIntensityLines;

// The intensity table: its header, then every line of the set whose
// intensity flag is marked (with `extraFlags`) and whose relative deviation
// |(Iobs - Icalc) / (Iobs wI)| is at least thresholdPercent / 100.
void WriteIntensityReportHeader(std::FILE* report, const CObservedData& data, double thresholdPercent,
                                const std::string& extraFlags, const LevelArray& levels);
// The position table: its header, then every line of upper polyad
// `upperPolyad` whose position flag is marked and whose |Obs - Calc|
// exceeds `threshold` (cm-1).
void WritePositionReportHeader(std::FILE* report, const CObservedData& data, int upperPolyad, double threshold,
                               const std::string& extraFlags, const LevelArray& levels);

// One line of the intensity table, or of the position table, into `out`;
// `out` is left as it was when the line's intensity (position) flag is not
// marked. Both end with the K of the lower and of the upper level and the
// vibrational number of the upper level.
void FormatIntensityLine(const CIdentification& line, std::string& out, const std::string& extraFlags,
                         const LevelArray& levels);
void FormatPositionLine(const CIdentification& line, std::string& out, const std::string& extraFlags,
                        const LevelArray& levels);
// "%5d %c %12.6lf " and the labels of the line's lower and upper levels
// "%2d %2d %3s %3d > %2d %2d %3s %3d ", without a line end, when the
// position flag is marked.
void PrintPositionLine(std::FILE* report, const CIdentification& line, int index, const LevelArray& levels,
                       const std::string& extraFlags);
// "%2d %2d %3s %3d > %2d %2d %3s %3d " of the line's own lower and upper
// labels.
void FormatAssignment(const CIdentification& line, std::string& out);

// Keeps in the line array the lines whose relative deviation in units of
// the intensity weight is below `limit` (5/6 of it for an upper level of
// symmetry 1 or 2) and appends the others to g_RejectedIntensityLines; a
// line without observed intensity or weight is dropped. `rms` is the root
// mean square deviation of the kept lines (0 when none). Returns 1.
int RejectIntensityOutliers(CObservedData& data, double& rms, double limit);

// What the intensity fit says of the `halved` of its `lines` observed lines
// whose intensity it halved as one of an unresolved pair of levels of
// symmetries 1 and 2 (one line, without a line end).
std::string HalvedIntensitiesText(int halved, int lines);
