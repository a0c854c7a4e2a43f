// What a command made of the data lines of an observed file (its lines
// that are neither comments nor blank): how many it used, and how many it
// left out for each reason, so that the data lines are the lines used plus
// each count. A command says so in one message a command (one block a
// file), or in a fit's summary and report, whenever it left any out; the
// lines themselves are not listed (those that hold no usable observation
// are named by their own message, PassedOverLines).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A polyad of the reading, as the texts name it.
struct CensusPolyad {
  int number = -1;
  std::string name;
  int jMax = 0;  // its J max
};

// The reasons a census leaves lines or levels out for. Each is worded once,
// by ObservationCensus::Phrase, for every text that names it.
enum class CensusReason {
  kPassedOver,      // holds no usable observation (each named)
  kLeftOutByJ,      // the three below together
  kAbovePolyadJ,    // a J above the J max of its polyads
  kAboveFitJ,       // an upper J (a level's J) above the fit's J Max
  kLowerAboveFitJ,  // only the lower J above the fit's J Max
  kOtherPolyads,    // lines of another pair of polyads than the transition's
  kNearLevel,       // a level within the tolerance of another level of its block
  kUnmarked,        // no flag marks it as an observation; a level of weight 0 or less
};

class ObservationCensus {
 public:
  ObservationCensus() = default;
  ObservationCensus(std::string filePath, bool levelsFile, std::string fileOwner)
      : path(std::move(filePath)), levels(levelsFile), owner(std::move(fileOwner)) {}

  std::string path;
  bool levels = false;  // a file of observed levels, else of observed lines
  std::string owner;    // "transition Ground_Dyad", "polyad Dyad"
  // Observed lines: the transition's polyads; observed levels: the polyad
  // in `upper`.
  CensusPolyad upper, lower;
  std::optional<int> fitJMax;  // the J Max of a fit, whatever its value; none for another command
  // What marks an observed line as an observation of the command: 1 its
  // position flag, 2 its intensity flag, 3 either; with the characters
  // besides '+' and the letters that count as marks.
  int requiredFlags = 3;
  std::string extraFlags;
  double tolerance = 0.0;  // the EigenValue Separation Tolerance, when lines go by it
  // The data lines typed with tabs, whose flags stand in the cells of their
  // numbers: the texts name cells for them and columns for the others.
  int tabbedLines = 0;

  // The counts; their sum is the file's data lines.
  int used = 0;
  int unmarked = 0;        // lines no flag marks as an observation; levels of weight 0 or less
  int otherPolyads = 0;    // lines of another pair of polyads than the transition's
  int abovePolyadJ = 0;    // a J above the J max of its polyad (either polyad of a line)
  int aboveFitJ = 0;       // an upper J (a level's J) above the fit's J Max
  int lowerAboveFitJ = 0;  // only the lower J above the fit's J Max
  int nearLevel = 0;       // a level within the tolerance of another level of its block
  int passedOver = 0;      // holds no usable observation, or names a level the calculation lacks
  int missingLevels = 0;   // of those, the lines that name a level the calculation lacks
  // Of those, the lines of the intensity fit whose marked intensity times
  // its weight is not above kSmallestWeightedIntensity.
  int unweightedIntensities = 0;

  // A line left out as it belongs to the polyads `upperP`, `lowerP`.
  void OtherPolyads(int upperP, int lowerP);
  // A line (level: `upperJ` alone, `lowerJ` -1) left out by its J: above the
  // J max of its polyads, else above the fit's J Max.
  void AboveJ(int upperJ, int lowerJ);
  // A line used so far that is now left out, for `reason` (the count it
  // goes to).
  void Unuse(int ObservationCensus::*reason);

  int DataLines() const;
  int LeftOutByJ() const { return abovePolyadJ + aboveFitJ + lowerAboveFitJ; }
  bool LeftOut() const { return used < DataLines(); }
  // How many lines (levels) were left out for `reason`.
  int Count(CensusReason reason) const;
  // The words that follow the count of the lines (levels) left out for
  // `reason`, agreeing with `count`: "without a marked position flag
  // (column 19)", "that hold no usable observation (each named)".
  std::string Phrase(CensusReason reason, int count) const;
  // "3 without a marked position flag (column 19)": the count and its
  // phrase.
  std::string Counted(CensusReason reason) const;
  // "(upper polyad 1 Dyad, lower polyad 0 Ground)": the transition's
  // polyads, as the lines of other polyads are told apart from its own.
  std::string TransitionPolyadsText() const;

  // "Observed lines of '<path>' (transition Ground_Dyad): 647 of its 669
  // data lines used; left out: 11 that hold no usable observation (each
  // named), 5 by J, 6 of other polyads than the transition's.", then a line
  // for the lines left out by J and one for those of other polyads, when
  // there are any. Empty when every data line was used. `polyadNames`
  // names the project's polyads by number, `pairOwners` the transitions by
  // their pair of polyads (upper, lower).
  std::string Text(const std::map<int, std::string>& polyadNames = {},
                   const std::map<std::pair<int, int>, std::string>& pairOwners = {}) const;
  // The text of this reading, which took lines marked either way (Build's
  // predictions), told with `levelsReading`, the same file read by a step
  // whose lines need a marked position flag (Build's energy levels): it
  // also says how many of the lines used here that step left out ("; of
  // these 651, 2 without a marked position flag (column 19) are not in the
  // observed energy levels"), and is not empty when it left any out. False,
  // with `text` untouched, when the two readings do not agree (the file
  // changed between them).
  bool TextWithLevelsReading(const ObservationCensus& levelsReading, const std::map<int, std::string>& polyadNames,
                             const std::map<std::pair<int, int>, std::string>& pairOwners, std::string& text) const;
  // "Observed lines left out by J: 41 of the 630 marked lines of '<path>'
  // (the observed lines of transition T): ...": the line of the lines left
  // out by J; empty when there are none.
  std::string LeftOutByJText() const;

  // Lines of other polyads by their pair (upper, lower).
  const std::map<std::pair<int, int>, int>& OtherPairs() const { return pairs_; }

 private:
  std::map<std::pair<int, int>, int> pairs_;
};

// The texts of several files, one block each, and empty when no file lost
// a line.
std::string CensusText(const std::vector<ObservationCensus>& files, const std::map<int, std::string>& polyadNames = {},
                       const std::map<std::pair<int, int>, std::string>& pairOwners = {});

// Tells the user what a command made of an observed file (nothing when it
// used every data line). While an ObservationCensusNotices of this thread
// lives, the census waits for its end, and a later reading of the same
// file for the same owner and observations (the same required flags)
// takes the place of an earlier one (a command whose steps read a file
// again says what its last step made of it); a reading that takes lines
// marked either way is told with one whose lines need a marked position
// flag, in one text (Build's energy levels and predictions). Otherwise it
// is shown at once.
void TellCensus(ObservationCensus census);

// One command's census of the observed files it reads: shown in one
// message when the object ends, after whatever else the command shows
// then. An object made while another lives on the thread leaves the files
// to that one.
class ObservationCensusNotices {
 public:
  // The polyads' names by number and the transitions by their pairs of
  // polyads (upper, lower), which the texts name.
  ObservationCensusNotices(std::map<int, std::string> polyadNames = {},
                           std::map<std::pair<int, int>, std::string> pairOwners = {});
  ~ObservationCensusNotices();
  ObservationCensusNotices(const ObservationCensusNotices&) = delete;
  ObservationCensusNotices& operator=(const ObservationCensusNotices&) = delete;

 private:
  friend void TellCensus(ObservationCensus);
  bool outermost_ = false;
  std::map<int, std::string> polyadNames_;
  std::map<std::pair<int, int>, std::string> pairOwners_;
  std::vector<ObservationCensus> files_;
};
