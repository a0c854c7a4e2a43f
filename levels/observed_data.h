// The set of observed data: the lines read from observed-line files, the
// levels built from them for the fits, and the calculated levels with their
// observed energies. One process-wide instance, g_ObservedData, serves the
// program; the level matching uses local ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "levels/identification.h"
#include "levels/level.h"
#include "levels/observation_census.h"
#include "levels/passed_over_lines.h"

// The column (from 0) from which every reader of observed-line files reads
// the assignment (lower P J symmetry N, then upper P J symmetry N; leading
// blanks are skipped).
inline constexpr std::size_t kObservedAssignmentColumn = 52;

// The parser's J limit (m_nJMax) of a reader that keeps every J its
// polyads' J max allow: a J no line reaches.
inline constexpr int kExpJLimit = 1073741823;

// The columns of an observed-line file, as the messages about a line that
// does not read give them.
std::string ObservedLineLayoutText();

// Whether a line of an observed-lines file is a data line: neither a
// comment ('*' or '#' first) nor blank.
bool IsObservedDataLine(const std::string& line);

// One level of the position fit's list of fitted levels.
struct FitLevelRecord {
  LevelLabel label;
  std::int32_t observed = 0;
  std::int32_t extra = 0;
};

class CObservedData {
 public:
  CObservedData() = default;
  ~CObservedData();
  CObservedData(const CObservedData&) = delete;
  CObservedData& operator=(const CObservedData&) = delete;

  // Line layout the parser expects: 0 observed lines (*.exp), 2 predictions.
  std::int32_t m_nLayout = 0;
  // The line array, usually sorted; its size is the line count.
  std::vector<CIdentification> m_lines;
  // Levels built for the fits from the lines or from observed-levels files.
  LevelArray m_levels;
  // Levels of m_levels that come from observed-levels files.
  std::int32_t m_nObservedLevelCount = 0;
  std::vector<FitLevelRecord> m_fitLevels;
  std::int32_t m_nJMax = 0;            // J limit of the parser
  std::int32_t m_nIntensityUnits = 0;  // 1: intensities in cm-2/atm, converted on reading
  std::int32_t m_bKeepRejected = 0;
  std::string m_strExtraFlags;  // characters that count as marked flags besides '+' and letters
  // Lines appended by the reader, owned until moved to the array or removed.
  std::vector<std::unique_ptr<CIdentification>> m_readingList;
  // Calculated levels with their observed and derived energies.
  LevelList m_levelList;
  std::int32_t m_bLoaded = 0;
  std::int64_t m_tLoadTime = 0;  // latest calculation time when the level list was loaded

  // Parses one line of an observed-lines file (layout 0) or of a
  // predictions listing (layout 2) into `record`, the line with its fields
  // at their columns as its text (a line typed with tabs is read by its
  // fields while they can be told apart). requiredFlags 1: the position
  // flag must be marked, 2: the intensity flag, any other value: at least
  // one of them. 1 when the line is accepted; 0 for comments, short lines
  // without a marked flag, unmarked flags and J beyond the limits, and for
  // lines that hold no usable observation: a field that does not read, a
  // number that is not finite or overflows in a fit, a symmetry label the
  // point group lacks; `rejection` then says why (it is empty otherwise).
  // `remark` says what the user should know of a line that is accepted (an
  // intensity weight not above 1e-10). Shows no message. Reading functions:
  // observed_data_reader.cpp.
  int ParseExpLine(const std::string& line, CIdentification& record, int requiredFlags,
                   std::string* rejection = nullptr, std::string* remark = nullptr);
  // Appends the accepted lines of a file to the reading list. A negative
  // filter or limit passes every line; otherwise the line's upper (lower)
  // polyad must equal the filter and its upper (lower) J must not exceed the
  // limit. The lines that hold no usable observation, and the remarks on
  // accepted lines, go to `passedOver` when given, else to TellPassedOver.
  // With `census`, every data line (neither a comment nor blank) is counted
  // there: used (the lines appended), unmarked, of other polyads, above a
  // J limit (its J max or m_nJMax), or passed over. 1, or 0 after "Can't
  // open file %s" (with why) when the file cannot be opened or is a folder.
  int ReadExpFile(const std::string& path, int upperPolyad, int lowerPolyad, int upperJLimit, int lowerJLimit,
                  int requiredFlags, PassedOverLines* passedOver = nullptr, ObservationCensus* census = nullptr);
  // Whether a flag character marks its quantity as observed: '+', a letter,
  // or one of m_strExtraFlags.
  bool IsMarkedFlag(char flag) const;

  // Deletes every line of the reading list; returns 1.
  int RemoveAll();
  // Deletes every level of the level list and clears the loaded flag and the
  // load time; returns 1.
  int RemoveAllLevels();
};

extern CObservedData g_ObservedData;
