/*
 * Builds the "Nothing to fit" message from each file's census. FileText describes one file and
 * collects what the user could do. NothingToFitText joins the descriptions and returns empty as
 * soon as any file turns out to have usable observations.
 */
#include "fit/observed_census.h"

#include "fit/observed_line_check.h"
#include "platform/messages.h"

namespace {

// What the file holds and why none of it enters the fit; empty when the
// reasons leave observations unaccounted for. `remedies` gets what to do.
std::string FileText(const ObservationCensus& census, std::vector<std::string>& remedies) {
  const bool lines = !census.levels;
  const std::string head =
      "'" + census.path + "' (the observed " + (lines ? "lines of " : "levels of ") + census.owner + ")";
  const std::string item = lines ? "line" : "level";
  const int total = census.DataLines();
  // A file with no data lines is described whatever its other counts, before the used and
  // near-level counts are checked.
  if (total == 0) return head + " holds no observed " + item + "s: only comments and blank lines, if anything.";
  // A used observation, or one near a level, means the reasons do not cover this file; the empty
  // text then empties the whole message.
  if (census.used > 0 || census.nearLevel > 0) return std::string();
  std::vector<std::string> parts;
  // "each has ...", "1 has ...", "3 have ...", and what to do.
  const auto add = [&](int count, const char* one, const char* many, const std::string& what,
                       const std::string& remedy) {
    if (count == 0) return;
    // Wording: 4 of 4 passed over gives "each was passed over", 3 of 5 gives "3 were passed over",
    // and 1 of 1 gives "1 was passed over".
    if (count == total && count > 1)
      parts.push_back(std::string("each ") + one + what);
    else
      parts.push_back(FormatString("%d %s", count, count == 1 ? one : many) + what);
    if (!remedy.empty()) remedies.push_back(remedy);
  };
  add(census.passedOver, "was", "were", " passed over (see the messages above)", "correct the lines passed over");
  if (lines) {
    // requiredFlags 1 names the position column, 2 the intensity column, and any other value
    // either column.
    const char* flag = census.requiredFlags == 1   ? " marked position flag (column 19)"
                       : census.requiredFlags == 2 ? " marked intensity flag (column 32)"
                                                   : " marked flag (column 19 or 32)";
    add(census.unmarked, "has no", "have no", flag,
        "mark the observations to fit with '+' or a letter in their flag column");
    add(census.otherPolyads, "belongs", "belong",
        FormatString(" to other polyads than the transition's (upper %d, lower %d)", census.upper.number,
                     census.lower.number),
        "give the transition between their polyads this file");
  } else {
    add(census.unmarked, "has", "have", " a weight of 0 or less, which marks a level not observed", std::string());
  }
  const std::string polyadJ =
      lines
          ? FormatString(" a J above the J max of %s polyads (%d for the upper polyad %s, %d for the lower polyad %s)",
                         census.abovePolyadJ == 1 ? "its" : "their", census.upper.jMax, census.upper.name.c_str(),
                         census.lower.jMax, census.lower.name.c_str())
          : FormatString(" a J above the J max of the polyad, %d", census.upper.jMax);
  add(census.abovePolyadJ, "has", "have", polyadJ,
      "raise the J Max of the polyads under Model > Polyad Properties and Build");
  // Lines above the fit's J Max by their upper or by their lower level are counted as one reason.
  add(census.aboveFitJ + census.lowerAboveFitJ, "has", "have",
      FormatString(" a J above the fit's J Max of %d", census.fitJMax), "raise the fit's J Max");
  // Example: "... holds 5 lines: 3 were passed over (...); 2 have no marked position flag (column
  // 19)."
  std::string text = head + FormatString(" holds %d %s%s: ", total, item.c_str(), total == 1 ? "" : "s");
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? "; " : "") + parts[i];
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
    // Stays true only while every file is a lines file and all of its data lines were passed over.
    onlyPassedOver = onlyPassedOver && !census.levels && census.DataLines() == census.passedOver;
  }
  // In that case, a single text about passed-over lines replaces the descriptions of the files.
  if (onlyPassedOver && passedOver > 0) return AllLinesPassedOverText(passedOver);
  std::string todo;
  for (const std::string& remedy : remedies)
    if (todo.find(remedy) == std::string::npos) todo += (todo.empty() ? "" : ", ") + remedy;
  return "Nothing to fit: none of the observations of this fit can be used." + text +
         (todo.empty() ? std::string() : "\nTo fit them, " + todo + ", then run the fit again.");
}
