#include "levels/passed_over_lines.h"

#include <algorithm>

#include "platform/messages.h"

namespace {

// The lines a message names itself; the others are in its details.
constexpr std::size_t kLinesInMessage = 10;

thread_local PassedOverNotices* t_notices = nullptr;

const char* What(const PassedOverLines& file) { return file.levels ? "level" : "line"; }

// "Observed line passed over, line 50 of '<path>': <reason>."
std::string OneLineText(const PassedOverLines& file, const char* outcome, const PassedOverLine& line) {
  return FormatString("Observed %s %s, line %d of '%s': %s.", What(file), outcome, line.number, file.path.c_str(),
                      line.reason.c_str());
}

void SortByNumber(std::vector<PassedOverLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const PassedOverLine& a, const PassedOverLine& b) { return a.number < b.number; });
}

// "  line 6: <reason>\n" for the lines, at most `most` of them.
std::string Listed(const std::vector<PassedOverLine>& lines, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < most; ++i)
    text += FormatString("  line %d: %s\n", lines[i].number, lines[i].reason.c_str());
  return text;
}

// One part of the message: what happened to how many lines of the file,
// and the first of them.
std::string Section(const PassedOverLines& file, const char* outcome, const std::vector<PassedOverLine>& lines) {
  const int count = static_cast<int>(lines.size());
  static_assert(kLinesInMessage == 10, "the message says \"the first ten\"");
  const std::string first = lines.size() > kLinesInMessage ? ", the first ten:" : ":";
  return FormatString("Observed %ss %s in '%s': %d line%s%s\n", What(file), outcome, file.path.c_str(), count,
                      count == 1 ? "" : "s", first.c_str()) +
         Listed(lines, kLinesInMessage);
}

void Show(PassedOverLines file, const std::string& reportPath) {
  SortByNumber(file.lines);
  SortByNumber(file.remarks);
  if (file.lines.size() == 1 && file.remarks.empty()) {
    ShowText(OneLineText(file, "passed over", file.lines.front()), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  std::string text;
  if (!file.lines.empty()) text += Section(file, "passed over", file.lines);
  if (!file.remarks.empty()) text += Section(file, "kept with a remark", file.remarks);
  if (file.lines.size() <= kLinesInMessage && file.remarks.size() <= kLinesInMessage) {
    if (!reportPath.empty()) text += "The report '" + reportPath + "' lists them too.";
    ShowText(text, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  text += "The full list: " + MessageDetailsPlace() +
          (reportPath.empty() ? std::string() : ", and in the report '" + reportPath + "'") + ".";
  std::string details;
  if (!file.lines.empty()) details += "Passed over:\n" + Listed(file.lines, file.lines.size());
  if (!file.remarks.empty()) details += "Kept with a remark:\n" + Listed(file.remarks, file.remarks.size());
  ShowTextWithDetails(text, details, MB_OK | MB_ICONEXCLAMATION);
}

// Adds to `into` the lines of `from` whose numbers `numbers` lacks.
void Merge(std::vector<PassedOverLine>& into, std::set<int>& numbers, const std::vector<PassedOverLine>& from) {
  for (const PassedOverLine& line : from)
    if (numbers.insert(line.number).second) into.push_back(line);
}

}  // namespace

void TellPassedOver(const PassedOverLines& file, std::FILE* report, const std::string& reportPath) {
  if (file.Empty()) return;
  const std::string place = report != nullptr ? reportPath : std::string();
  if (report != nullptr) {
    std::vector<PassedOverLine> lines = file.lines, remarks = file.remarks;
    SortByNumber(lines);
    SortByNumber(remarks);
    for (const PassedOverLine& line : lines)
      std::fputs((OneLineText(file, "passed over", line) + "\n").c_str(), report);
    for (const PassedOverLine& line : remarks) std::fputs((OneLineText(file, "kept", line) + "\n").c_str(), report);
  }
  if (t_notices != nullptr)
    t_notices->Hold(file, place);
  else
    Show(file, place);
}

PassedOverNotices::PassedOverNotices() : outermost_(t_notices == nullptr) {
  if (outermost_) t_notices = this;
}

PassedOverNotices::~PassedOverNotices() {
  if (!outermost_) return;
  t_notices = nullptr;
  for (const Held& held : held_) Show(held.file, held.reportPath);
}

void PassedOverNotices::Hold(const PassedOverLines& file, const std::string& reportPath) {
  auto held = std::find_if(held_.begin(), held_.end(),
                           [&](const Held& h) { return h.file.path == file.path && h.file.levels == file.levels; });
  if (held == held_.end()) {
    held = held_.insert(held_.end(), Held{});
    held->file.path = file.path;
    held->file.levels = file.levels;
  }
  Merge(held->file.lines, held->lineNumbers, file.lines);
  Merge(held->file.remarks, held->remarkNumbers, file.remarks);
  if (held->reportPath.empty()) held->reportPath = reportPath;
}
