#include "fit/observed_census.h"

#include "fit/observed_line_check.h"
#include "levels/level.h"
#include "levels/observed_data.h"
#include "platform/messages.h"
#include "platform/text_lines.h"
#include "project/level_files.h"
#include "project/line_scan.h"
#include "project/observed_line_columns.h"

namespace {

// How the observations of one file fare in a fit.
struct Census {
  std::string unreadable;  // why the file cannot be read; empty when it can
  int total = 0;           // lines that are neither comments nor blank
  int unmarked = 0;        // lines no flag marks as an observation of the fit
  int notObserved = 0;     // levels of weight 0 or less
  int otherPolyads = 0;    // lines between other polyads than the transition's
  int abovePolyadJ = 0;    // a J above the J max of the polyad
  int aboveFitJ = 0;       // a J above the fit's J max
  int inReach = 0;         // none of these: passed over by the fit, or used
};

bool IsCommentOrBlank(const std::string& line) {
  if (!line.empty() && (line[0] == '*' || line[0] == '#')) return true;
  return line.find_first_not_of(" \t") == std::string::npos;
}

// Calls `each` with every line of `path`, of at most `longest` characters,
// that is neither a comment nor blank, and with why it is no line of text
// (TextLines::Damage); false, with census.unreadable, when the file cannot
// be read (to its end).
template <typename Each>
bool ForEachLine(const std::string& path, std::size_t longest, Census& census, Each each) {
  TextFile in;
  if (!OpenTextFile(in, path, &census.unreadable)) return false;
  TextLines lines(in.Stream(), longest);
  for (std::string line; lines.Next(line);)
    if (!lines.Damage().empty() || !IsCommentOrBlank(line)) {
      ++census.total;
      each(line, lines.Damage());
    }
  return !ReadFailed(in, path, &census.unreadable);
}

Census CountLines(const ObservedFileUse& file, int fitJMax, int requiredFlags, const std::string& extraFlags) {
  Census census;
  CObservedData data;
  data.m_nJMax = kMaxLabelJ;
  data.m_strExtraFlags = extraFlags;
  ForEachLine(file.path, kLongestObservedLine, census, [&](const std::string& line, const std::string& damage) {
    if (!damage.empty()) {
      ++census.inReach;  // passed over by the fit too
      return;
    }
    CIdentification record;
    std::string rejection;
    const int read = data.ParseExpLine(line, record, requiredFlags, &rejection);
    if (!rejection.empty()) {
      ++census.inReach;  // passed over by the fit too
      return;
    }
    const LevelLabel &upper = record.m_upper, &lower = record.m_lower;
    if (read != 1)
      ++census.unmarked;
    else if (upper.P() != file.upper.number || lower.P() != file.lower.number)
      ++census.otherPolyads;
    else if (upper.J() > file.upper.jMax || lower.J() > file.lower.jMax)
      ++census.abovePolyadJ;
    else if (upper.J() > fitJMax || lower.J() > fitJMax)
      ++census.aboveFitJ;
    else
      ++census.inReach;
  });
  return census;
}

Census CountLevels(const ObservedFileUse& file, int fitJMax) {
  Census census;
  ForEachLine(file.path, kLongestLevelLine, census, [&](const std::string& line, const std::string& damage) {
    LEVEL level;
    if (!damage.empty() || !ParseLevelLine(level, line.c_str(), false))
      ++census.inReach;  // the fit read no level then
    else if (level.m_label.J() > file.upper.jMax)
      ++census.abovePolyadJ;
    else if (level.m_label.J() > fitJMax)
      ++census.aboveFitJ;
    else if (level.m_dObsWeight <= 0.0)
      ++census.notObserved;
    else
      ++census.inReach;
  });
  return census;
}

// What the file holds and why none of it enters the fit; empty when the
// reasons leave observations unaccounted for. `remedies` gets what to do.
std::string FileText(const ObservedFileUse& file, const Census& census, int fitJMax, int requiredFlags,
                     std::vector<std::string>& remedies) {
  const std::string head =
      "'" + file.path + "' (the observed " + (file.lines ? "lines of " : "levels of ") + file.owner + ")";
  if (!census.unreadable.empty()) return head + " cannot be read: " + census.unreadable + ".";
  const std::string item = file.lines ? "line" : "level";
  if (census.total == 0) return head + " holds no observed " + item + "s: only comments and blank lines, if anything.";
  if (census.inReach > file.passedOver) return std::string();
  std::vector<std::string> parts;
  // "each has ...", "1 has ...", "3 have ...", and what to do.
  const auto add = [&](int count, const char* one, const char* many, const std::string& what,
                       const std::string& remedy) {
    if (count == 0) return;
    if (count == census.total && count > 1)
      parts.push_back(std::string("each ") + one + what);
    else
      parts.push_back(FormatString("%d %s", count, count == 1 ? one : many) + what);
    if (!remedy.empty()) remedies.push_back(remedy);
  };
  add(file.passedOver, "was", "were", " passed over (see the messages above)", "correct the lines passed over");
  const char* flag = requiredFlags == 1   ? " marked position flag (column 19)"
                     : requiredFlags == 2 ? " marked intensity flag (column 32)"
                                          : " marked flag (column 19 or 32)";
  add(census.unmarked, "has no", "have no", flag,
      "mark the observations to fit with '+' or a letter in their flag column");
  add(census.notObserved, "has", "have", " a weight of 0 or less, which marks a level not observed", std::string());
  if (file.lines)
    add(census.otherPolyads, "belongs", "belong",
        FormatString(" to other polyads than the transition's (upper %d, lower %d)", file.upper.number,
                     file.lower.number),
        "give the transition between their polyads this file");
  const std::string polyadJ =
      file.lines ? FormatString(
                       " a J above the J max of %s polyads (%d for the upper polyad %s, %d for the lower "
                       "polyad %s)",
                       census.abovePolyadJ == 1 ? "its" : "their", file.upper.jMax, file.upper.name.c_str(),
                       file.lower.jMax, file.lower.name.c_str())
                 : FormatString(" a J above the J max of the polyad, %d", file.upper.jMax);
  add(census.abovePolyadJ, "has", "have", polyadJ,
      "raise the J Max of the polyads under Model > Polyad Properties and Build");
  add(census.aboveFitJ, "has", "have", FormatString(" a J above the fit's J Max of %d", fitJMax),
      "raise the fit's J Max");
  std::string text = head + FormatString(" holds %d %s%s: ", census.total, item.c_str(), census.total == 1 ? "" : "s");
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? "; " : "") + parts[i];
  return text + ".";
}

}  // namespace

std::string NothingToFitText(const std::vector<ObservedFileUse>& files, int fitJMax, int requiredFlags,
                             const std::string& extraFlags) {
  if (files.empty()) return std::string();
  std::string text;
  std::vector<std::string> remedies;
  int passedOver = 0;
  bool onlyPassedOver = true;
  for (const ObservedFileUse& file : files) {
    const Census census =
        file.lines ? CountLines(file, fitJMax, requiredFlags, extraFlags) : CountLevels(file, fitJMax);
    const std::string about = FileText(file, census, fitJMax, requiredFlags, remedies);
    if (about.empty()) return std::string();
    text += "\n" + about;
    passedOver += file.passedOver;
    onlyPassedOver = onlyPassedOver && file.lines && census.unreadable.empty() && census.total == file.passedOver;
  }
  if (onlyPassedOver && passedOver > 0) return AllLinesPassedOverText(passedOver);
  std::string todo;
  for (const std::string& remedy : remedies)
    if (todo.find(remedy) == std::string::npos) todo += (todo.empty() ? "" : ", ") + remedy;
  return "Nothing to fit: none of the observations of this fit can be used." + text +
         (todo.empty() ? std::string() : "\nTo fit them, " + todo + ", then run the fit again.");
}
