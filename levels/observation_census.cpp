/*
 * Counts what a command made of each observed file and words those counts for the user. A reader
 * fills one ObservationCensus per reading, through the counting methods or its fields, so that the
 * used lines plus every count equal the file's data lines; Phrase words each reason once, and
 * Counted, LeftOutByJText and TextOf build on it. TellCensus either shows a census at once or
 * hands it to the thread's outermost ObservationCensusNotices. That object replaces repeated
 * readings, and when it ends, CensusText pairs a position-flag reading with an either-flag reading
 * of the same file into one block.
 */
#include "levels/observation_census.h"

#include <algorithm>
#include <new>

#include "platform/messages.h"

namespace {

// Pairs of other polyads a text names; the rest are counted together.
constexpr std::size_t kPairsNamed = 5;

// The outermost live ObservationCensusNotices of this thread, set by its constructor and cleared
// by its destructor; while it is null, TellCensus shows each census at once.
thread_local ObservationCensusNotices* t_census = nullptr;

const char* Item(const ObservationCensus& census) { return census.levels ? "level" : "line"; }

// Where the flags of `census`'s lines stand, for flag `code` (1 position,
// 2 intensity, 3 either): their columns, or right after their numbers in
// the cells of lines typed with tabs.
std::string FlagPlace(const ObservationCensus& census, int code) {
  const char* column = code == 1 ? "column 19" : code == 2 ? "column 32" : "column 19 or 32";
  const char* cell = code == 1   ? "right after the position in its cell"
                     : code == 2 ? "right after the intensity in its cell"
                                 : "right after the position or the intensity in its cell";
  // With 3 of 10 data lines typed with tabs and code 1, this gives "column 19 or right after the
  // position in its cell on lines typed with tabs"; with none, only the column; with all, only the
  // cell.
  if (census.tabbedLines <= 0) return column;
  if (census.tabbedLines >= census.DataLines()) return cell;
  return std::string(column) + " or " + cell + " on lines typed with tabs";
}

// "upper polyad 1 Dyad and lower polyad 2, which the project lacks"
std::string PairText(const std::pair<int, int>& pair, const std::map<int, std::string>& names) {
  const auto polyad = [&names](int number) {
    const auto it = names.find(number);
    return it == names.end() ? FormatString("%d", number) : FormatString("%d %s", number, it->second.c_str());
  };
  std::string text = "upper polyad " + polyad(pair.first) + " and lower polyad " + polyad(pair.second);
  // A polyad is called lacking only when names were given, so an empty map never produces the
  // "project lacks" wording.
  const bool upperLacking = !names.empty() && names.count(pair.first) == 0;
  const bool lowerLacking = !names.empty() && names.count(pair.second) == 0;
  if (upperLacking && lowerLacking)
    text += ", polyads the project lacks";
  else if (upperLacking || lowerLacking)
    text += FormatString(", polyad %d the project lacks", upperLacking ? pair.first : pair.second);
  return text;
}

// "1 Dyad"
std::string Named(const CensusPolyad& polyad) {
  return polyad.name.empty() ? FormatString("%d", polyad.number)
                             : FormatString("%d %s", polyad.number, polyad.name.c_str());
}

// The text of `census` (ObservationCensus::Text), with what the step that
// read the file as `levelsReading` left out of the lines it used.
std::string TextOf(const ObservationCensus& census, const ObservationCensus* levelsReading,
                   const std::map<int, std::string>& polyadNames,
                   const std::map<std::pair<int, int>, std::string>& pairOwners) {
  const int data = census.DataLines();
  std::string text = FormatString("Observed %ss of '%s' (%s): %d of its %d data line%s used", Item(census),
                                  census.path.c_str(), census.owner.c_str(), census.used, data, data == 1 ? "" : "s");
  const char* separator = "; left out: ";
  // The three J reasons appear here as one total under kLeftOutByJ; their split goes on the
  // separate line that LeftOutByJText writes.
  for (const CensusReason reason : {CensusReason::kPassedOver, CensusReason::kLeftOutByJ, CensusReason::kOtherPolyads,
                                    CensusReason::kNearLevel, CensusReason::kUnmarked}) {
    if (census.Count(reason) == 0) continue;
    text += separator + census.Counted(reason);
    separator = ", ";
  }
  if (levelsReading != nullptr) {
    // With 651 lines used here and 649 in the levels reading, this adds "of these 651, 2 ..."
    // worded by the levels reading's unmarked phrase, since its lines need the position flag.
    if (const int notInLevels = census.used - levelsReading->used; notInLevels > 0)
      text += FormatString("; of these %d, %d %s %s not in the observed energy levels", census.used, notInLevels,
                           levelsReading->Phrase(CensusReason::kUnmarked, notInLevels).c_str(),
                           notInLevels == 1 ? "is" : "are");
  }
  text += ".";
  if (const std::string j = census.LeftOutByJText(); !j.empty()) text += "\n" + j;
  if (census.otherPolyads > 0) {
    std::vector<std::pair<int, std::pair<int, int>>> byCount;
    for (const auto& [pair, count] : census.OtherPairs()) byCount.push_back({count, pair});
    // The busiest pairs come first; ties keep the map's order, ascending by upper and then lower
    // polyad.
    std::stable_sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    text += FormatString(
        "\nObserved lines %s %s: %d of '%s': ", census.Phrase(CensusReason::kOtherPolyads, census.otherPolyads).c_str(),
        census.TransitionPolyadsText().c_str(), census.otherPolyads, census.path.c_str());
    int rest = 0;
    for (std::size_t i = 0; i < byCount.size(); ++i) {
      const auto& [count, pair] = byCount[i];
      // Only the first kPairsNamed pairs are named; for 7 pairs, the last 2 are summed into rest
      // and told as "; N of 2 more pairs of polyads".
      if (i >= kPairsNamed) {
        rest += count;
        continue;
      }
      std::string of = PairText(pair, polyadNames);
      if (const auto owner = pairOwners.find(pair); owner != pairOwners.end())
        of += ", those of transition " + owner->second;
      text += FormatString("%s%d of %s", i > 0 ? "; " : "", count, of.c_str());
    }
    if (rest > 0) text += FormatString("; %d of %zu more pairs of polyads", rest, byCount.size() - kPairsNamed);
    text += ".";
  }
  return text;
}

// Whether two readings are of the same file for the same owner.
bool SameFile(const ObservationCensus& a, const ObservationCensus& b) {
  return a.path == b.path && a.levels == b.levels && a.owner == b.owner;
}

// Whether `census` is of a reading of observed lines whose lines need a
// marked position flag, as the observed energy levels take them.
bool IsLevelsReading(const ObservationCensus& census) { return !census.levels && census.requiredFlags == 1; }

// Whether `census` is of a reading of observed lines that takes lines
// marked either way, as the predictions do.
bool TakesEitherFlag(const ObservationCensus& census) { return !census.levels && census.requiredFlags == 3; }

}  // namespace

// Keeps the total and the count of this pair together, so the pairs named in the text add up to
// what this method has counted.
void ObservationCensus::OtherPolyads(int upperP, int lowerP) {
  ++otherPolyads;
  ++pairs_[{upperP, lowerP}];
}

// The J max of the polyads is tested first, and for a level lowerJ is ignored. With a fit J Max of
// 20 and polyad J maxes of 30, a line with upper J 20 and lower J 21 falls to the third case,
// which takes any line of a fit without testing lowerJ. A level within both limits, or any line of
// a command without a fit J Max, ends in abovePolyadJ.
void ObservationCensus::AboveJ(int upperJ, int lowerJ) {
  if (upperJ > upper.jMax || (!levels && lowerJ > lower.jMax))
    ++abovePolyadJ;
  else if (fitJMax && upperJ > *fitJMax)
    ++aboveFitJ;
  else if (fitJMax && !levels)
    ++lowerAboveFitJ;
  else
    ++abovePolyadJ;
}

// Moves one line from used to the count the member pointer names, for example
// &ObservationCensus::nearLevel, so DataLines keeps the same total.
void ObservationCensus::Unuse(int ObservationCensus::*reason) {
  --used;
  ++(this->*reason);
}

int ObservationCensus::DataLines() const {
  // missingLevels and unweightedIntensities are not added, since they are parts of passedOver and
  // would be counted twice.
  return used + unmarked + otherPolyads + LeftOutByJ() + nearLevel + passedOver;
}

int ObservationCensus::Count(CensusReason reason) const {
  switch (reason) {
    case CensusReason::kPassedOver:
      return passedOver;
    case CensusReason::kLeftOutByJ:
      return LeftOutByJ();
    case CensusReason::kAbovePolyadJ:
      return abovePolyadJ;
    case CensusReason::kAboveFitJ:
      return aboveFitJ;
    case CensusReason::kLowerAboveFitJ:
      return lowerAboveFitJ;
    case CensusReason::kOtherPolyads:
      return otherPolyads;
    case CensusReason::kNearLevel:
      return nearLevel;
    case CensusReason::kUnmarked:
      return unmarked;
  }
  return 0;
}

std::string ObservationCensus::Phrase(CensusReason reason, int count) const {
  const bool one = count == 1;
  // Without a fit J Max, the J phrases show 0.
  const int fitJ = fitJMax.value_or(0);
  switch (reason) {
    case CensusReason::kPassedOver:
      return std::string(one ? "that holds" : "that hold") + " no usable observation (each named)";
    case CensusReason::kLeftOutByJ:
      return "by J";
    case CensusReason::kAbovePolyadJ:
      return levels ? FormatString("with a J above the J max of the polyad (%d)", upper.jMax)
                    : FormatString(
                          "with a J above the J max of %s polyads (%d for the upper polyad %s, %d for the "
                          "lower polyad %s)",
                          one ? "its" : "their", upper.jMax, upper.name.c_str(), lower.jMax, lower.name.c_str());
    case CensusReason::kAboveFitJ:
      return FormatString("with %s J above the fit's J Max of %d", levels ? "a" : "an upper", fitJ);
    case CensusReason::kLowerAboveFitJ:
      // With a fit J Max of 20 this reads "P-branch lines from J 21 to J 20", the lower level
      // being the one above the limit.
      return FormatString(
          "with only the lower J above the fit's J Max of %d (P-branch line%s from J %d to J %d, whose upper J is "
          "within it)",
          fitJ, one ? "" : "s", fitJ + 1, fitJ);
    case CensusReason::kOtherPolyads:
      return "of other polyads than the transition's";
    case CensusReason::kNearLevel:
      return FormatString("%s within the EigenValue Separation Tolerance (%g cm-1) of another level of its block",
                          levels ? "each" : "whose upper or lower level lies", tolerance);
    case CensusReason::kUnmarked:
      if (levels) return "of weight 0 or less (levels not observed)";
      return FormatString("without a marked %s flag (%s)",
                          requiredFlags == 1   ? "position"
                          : requiredFlags == 2 ? "intensity"
                                               : "position or intensity",
                          FlagPlace(*this, requiredFlags == 1 || requiredFlags == 2 ? requiredFlags : 3).c_str());
  }
  return std::string();
}

std::string ObservationCensus::Counted(CensusReason reason) const {
  const int count = Count(reason);
  // For a count of 3 unmarked lines requiring the position flag: "3 without a marked position flag
  // (column 19)".
  return FormatString("%d ", count) + Phrase(reason, count);
}

std::string ObservationCensus::TransitionPolyadsText() const {
  return "(upper polyad " + Named(upper) + ", lower polyad " + Named(lower) + ")";
}

std::string ObservationCensus::LeftOutByJText() const {
  const int leftOut = LeftOutByJ();
  if (leftOut == 0) return std::string();
  // The observations the command would take but for J: marked, of the
  // file's polyads, and naming levels the calculation may have.
  const int candidates = leftOut + used + nearLevel + missingLevels;
  std::string text = FormatString(
      "Observed %ss left out by J: %d of the %d %s %ss of '%s' (the observed %ss of %s): ", Item(*this), leftOut,
      candidates, levels ? "observed" : "marked", Item(*this), path.c_str(), Item(*this), owner.c_str());
  const char* separator = "";
  for (const CensusReason reason :
       {CensusReason::kAboveFitJ, CensusReason::kLowerAboveFitJ, CensusReason::kAbovePolyadJ}) {
    if (Count(reason) == 0) continue;
    text += separator + Counted(reason);
    separator = "; ";
  }
  return text + ".";
}

std::string ObservationCensus::Text(const std::map<int, std::string>& polyadNames,
                                    const std::map<std::pair<int, int>, std::string>& pairOwners) const {
  // Gives an empty string when every data line was used.
  return LeftOut() ? TextOf(*this, nullptr, polyadNames, pairOwners) : std::string();
}

bool ObservationCensus::TextWithLevelsReading(const ObservationCensus& levelsReading,
                                              const std::map<int, std::string>& polyadNames,
                                              const std::map<std::pair<int, int>, std::string>& pairOwners,
                                              std::string& text) const {
  // Both readings count every data line of the file; the levels' step
  // uses no line that this one does not.
  if (levelsReading.DataLines() != DataLines() || levelsReading.used > used) return false;
  text =
      LeftOut() || levelsReading.used < used ? TextOf(*this, &levelsReading, polyadNames, pairOwners) : std::string();
  return true;
}

std::string CensusText(const std::vector<ObservationCensus>& files, const std::map<int, std::string>& polyadNames,
                       const std::map<std::pair<int, int>, std::string>& pairOwners) {
  std::string text;
  const auto add = [&text](const std::string& block) {
    if (!block.empty()) text += (text.empty() ? "" : "\n") + block;
  };
  // Marks readings already told inside a combined block, so each census appears at most once.
  std::vector<bool> told(files.size(), false);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (told[i]) continue;
    const ObservationCensus& file = files[i];
    // The file read again for the same owner by a step that takes the
    // other kind of lines: the two in one text when they agree.
    std::size_t other = files.size();
    // Takes the first untold later reading of the same file and owner whose kind of flag is the
    // opposite one: one requiring the position flag, the other taking either.
    for (std::size_t k = i + 1; k < files.size() && other == files.size(); ++k)
      if (!told[k] && SameFile(files[k], file) &&
          ((IsLevelsReading(files[k]) && TakesEitherFlag(file)) ||
           (IsLevelsReading(file) && TakesEitherFlag(files[k]))))
        other = k;
    if (other < files.size()) {
      const ObservationCensus& levelsReading = IsLevelsReading(file) ? file : files[other];
      const ObservationCensus& wider = IsLevelsReading(file) ? files[other] : file;
      // When the two readings disagree, the partner stays untold and gets its own block later in
      // the loop, and this file falls through to its own text.
      if (std::string both; wider.TextWithLevelsReading(levelsReading, polyadNames, pairOwners, both)) {
        told[other] = true;
        add(both);
        continue;
      }
    }
    add(file.Text(polyadNames, pairOwners));
  }
  return text;
}

void TellCensus(ObservationCensus census) {
  // Without a live collector the census is shown at once, only if it left a line out, and without
  // polyad or transition names.
  if (t_census == nullptr) {
    if (census.LeftOut()) ShowText(census.Text(), MB_OK | MB_ICONINFORMATION);
    return;
  }
  // A later reading that used every line still takes the place of an
  // earlier one that did not.
  for (ObservationCensus& held : t_census->files_)
    if (SameFile(held, census) && held.requiredFlags == census.requiredFlags) {
      held = std::move(census);
      return;
    }
  t_census->files_.push_back(std::move(census));
}

ObservationCensusNotices::ObservationCensusNotices(std::map<int, std::string> polyadNames,
                                                   std::map<std::pair<int, int>, std::string> pairOwners)
    : outermost_(t_census == nullptr), polyadNames_(std::move(polyadNames)), pairOwners_(std::move(pairOwners)) {
  // Only the first object on the thread registers; nested ones leave the files to it and show
  // nothing.
  if (outermost_) t_census = this;
}

ObservationCensusNotices::~ObservationCensusNotices() {
  if (!outermost_) return;
  // Cleared before the text is built, so any census told from here on is shown at once instead of
  // added to files_.
  t_census = nullptr;
  try {
    const std::string text = CensusText(files_, polyadNames_, pairOwners_);
    if (!text.empty()) ShowText(text, MB_OK | MB_ICONINFORMATION);
  } catch (const std::bad_alloc&) {
  }
}
