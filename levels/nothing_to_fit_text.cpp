/*
 * Builds the message for a fit that could use none of its observations. Each file's census becomes
 * one sentence giving its count of lines or levels and every nonzero reason, and each reason adds
 * its remedy to a shared list; the sentences follow a fixed heading, and the remedies are joined
 * once each into a closing instruction. When any file used a line or lost one to a near level, the
 * whole message is empty. When every file is of lines that were all passed over, the shorter
 * AllLinesPassedOverText replaces it.
 */
#include "levels/nothing_to_fit_text.h"

#include "platform/messages.h"

namespace {

// What to do about the lines or levels left out for `reason`; empty when
// there is nothing to do.
std::string Remedy(const ObservationCensus& census, CensusReason reason) {
  switch (reason) {
    case CensusReason::kPassedOver:
      return "correct the lines passed over";
    case CensusReason::kUnmarked:
      // A file of levels gets no remedy for its levels of weight 0 or less.
      return census.levels ? std::string() : "mark the observations to fit with '+' or a letter as their flag";
    case CensusReason::kOtherPolyads:
      return "give the transition between their polyads this file";
    case CensusReason::kAbovePolyadJ:
      return "raise the J Max of the polyads under Model > Polyad Properties and Build";
    case CensusReason::kAboveFitJ:
    case CensusReason::kLowerAboveFitJ:
      return "raise the fit's J Max";
    default:
      return std::string();
  }
}

// What the file holds and why none of it enters the fit; empty when the
// reasons leave observations unaccounted for. `remedies` gets what to do.
std::string FileText(const ObservationCensus& census, std::vector<std::string>& remedies) {
  const std::string item = census.levels ? "level" : "line";
  const std::string head = "'" + census.path + "' (the observed " + item + "s of " + census.owner + ")";
  const int total = census.DataLines();
  if (total == 0) return head + " holds no observed " + item + "s: only comments and blank lines, if anything.";
  // A used line means the fit had something, and near-level losses are not among the reasons
  // listed below, so either one empties the whole text.
  if (census.used > 0 || census.nearLevel > 0) return std::string();
  std::string text = head + FormatString(" holds %d %s%s: ", total, item.c_str(), total == 1 ? "" : "s");
  const char* separator = "";
  for (const CensusReason reason :
       {CensusReason::kPassedOver, CensusReason::kUnmarked, CensusReason::kOtherPolyads, CensusReason::kAbovePolyadJ,
        CensusReason::kAboveFitJ, CensusReason::kLowerAboveFitJ}) {
    const int count = census.Count(reason);
    if (count == 0) continue;
    // "all without a marked position flag (column 19)", "3 by ..."
    text += separator + (count == total && total > 1 ? "all " + census.Phrase(reason, count) : census.Counted(reason));
    if (reason == CensusReason::kOtherPolyads) text += " " + census.TransitionPolyadsText();
    separator = "; ";
    if (std::string remedy = Remedy(census, reason); !remedy.empty()) remedies.push_back(std::move(remedy));
  }
  return text + ".";
}

}  // namespace

std::string NothingToFitText(const std::vector<ObservationCensus>& files) {
  if (files.empty()) return std::string();
  std::string text;
  std::vector<std::string> remedies;
  int passedOver = 0;
  bool onlyPassedOver = true;
  for (const ObservationCensus& census : files) {
    const std::string about = FileText(census, remedies);
    if (about.empty()) return std::string();
    text += "\n" + about;
    passedOver += census.passedOver;
    // Stays true only while every file so far is of lines and each one's data lines were all
    // passed over.
    onlyPassedOver = onlyPassedOver && !census.levels && census.DataLines() == census.passedOver;
  }
  if (onlyPassedOver && passedOver > 0) return AllLinesPassedOverText(passedOver);
  std::string todo;
  for (const std::string& remedy : remedies)
    if (todo.find(remedy) == std::string::npos) todo += (todo.empty() ? "" : ", ") + remedy;
  return "Nothing to fit: none of the observations of this fit can be used." + text +
         (todo.empty() ? std::string() : "\nTo fit them, " + todo + ", then run the fit again.");
}

std::string AllLinesPassedOverText(int count) {
  const bool one = count == 1;
  return FormatString(
      "Nothing to fit: the %d observed line%s of this fit %s passed over, as %s no usable observation (see the "
      "messages above). Correct %s and run the fit again.",
      count, one ? "" : "s", one ? "was" : "were", one ? "it holds" : "each holds", one ? "it" : "them");
}
