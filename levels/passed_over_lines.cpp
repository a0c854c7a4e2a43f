/*
 * Collects the numbered lines of an observed-data file that were passed over or kept with a
 * remark, and turns them into one message per file. Each Kind keeps the ten smallest line numbers
 * in memory. Once more than ten have come, it writes every line to ascending runs in unnamed
 * temporary files, which Walk merges by number, dropping repeats. Absorb joins several readings of
 * a file, and Settle recounts them through that merge. TellPassedOver shows a message at once, or
 * hands it to the thread's outermost PassedOverNotices, which writes the full lists and shows
 * every held message when it ends.
 */
#include "levels/passed_over_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/messages.h"

namespace {

// Temporary files one kind of line holds at most; more are merged into one.
constexpr std::size_t kMostRuns = 8;

// The outermost PassedOverNotices alive on this thread, or null; each thread holds and shows its
// own lines.
thread_local PassedOverNotices* t_notices = nullptr;

const char* What(const PassedOverLines& file) { return file.levels ? "level" : "line"; }

// "Observed line passed over, line 50 of '<path>': <reason>."
std::string OneLineText(const PassedOverLines& file, const char* outcome, int number, const std::string& reason) {
  return FormatString("Observed %s %s, line %d of '%s': %s.", What(file), outcome, number, file.path.c_str(),
                      reason.c_str());
}

// A reason on one line of its own.
std::string OnOneLine(std::string reason) {
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  std::replace(reason.begin(), reason.end(), '\r', ' ');
  return reason;
}

std::string ErrorText(int error) { return error != 0 ? std::strerror(error) : "the file could not be written"; }

// One line of a temporary file: "<number> <reason>". False at its end or
// on a line that does not read.
bool ReadRecord(std::FILE* file, int& number, std::string& reason) {
  reason.clear();
  int c = 0;
  std::string text;
  while ((c = std::fgetc(file)) != EOF && c != '\n') text.push_back(static_cast<char>(c));
  if (text.empty() && c == EOF) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != ' ') return false;
  number = static_cast<int>(value);
  reason.assign(end + 1);
  return true;
}

}  // namespace

void PassedOverLines::Kind::Keep(int number, const std::string& reason) {
  // With ten lines kept, a number not below the largest kept cannot enter. E.g. with 3..12 kept,
  // 15 is dropped, 5 is a repeat and also dropped, and 1 goes in while 12 falls out.
  if (first.size() >= kPassedOverLinesShown && number >= first.back().number) return;
  const auto at = std::lower_bound(first.begin(), first.end(), number,
                                   [](const PassedOverLine& line, int n) { return line.number < n; });
  if (at != first.end() && at->number == number) return;
  first.insert(at, PassedOverLine{number, reason});
  if (first.size() > kPassedOverLinesShown) first.pop_back();
}

void PassedOverLines::Kind::Spill(int number, const std::string& reason) {
  // Once a write has failed, the full list is already short, so nothing more is written and `lost`
  // keeps the first reason.
  if (!lost.empty()) return;
  // Each run must stay strictly ascending for Walk's merge, so a number not above the run's last
  // starts a new temporary file.
  if (runs.empty() || number <= runs.back().last) {
    if (runs.size() >= kMostRuns) Compact();
    if (!lost.empty()) return;
    errno = 0;
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
      lost = "no temporary file could be made for it: " + ErrorText(errno);
      return;
    }
    runs.push_back(Run{std::unique_ptr<std::FILE, FileCloser>(file), number});
  }
  Run& run = runs.back();
  errno = 0;
  if (std::fprintf(run.file.get(), "%d %s\n", number, reason.c_str()) < 0) {
    lost = "its temporary file could not be written: " + ErrorText(errno);
    return;
  }
  run.last = number;
}

void PassedOverLines::Kind::SpillFirst() {
  // The kept lines are sorted and distinct, so they go into a single run.
  for (const PassedOverLine& line : first) Spill(line.number, line.reason);
}

void PassedOverLines::Kind::Add(int number, std::string reason) {
  reason = OnOneLine(std::move(reason));
  ++count;
  // Past the lines a message shows, every line goes to the full list.
  if (static_cast<std::size_t>(count) > kPassedOverLinesShown) {
    if (runs.empty()) SpillFirst();  // the lines so far, all of them shown
    Spill(number, reason);
  }
  Keep(number, reason);
}

// Merges the runs into one, each line once.
void PassedOverLines::Kind::Compact() {
  // The runs move into a scratch Kind whose walk feeds them back through Spill. The merge yields
  // distinct numbers in ascending order, so they land in one new run, and the old files close when
  // `all` is destroyed.
  Kind all;
  all.runs = std::move(runs);
  runs.clear();
  all.Walk(false, [this](bool, int number, const std::string& reason) { Spill(number, reason); });
  if (lost.empty()) lost = all.lost;
}

void PassedOverLines::Kind::Absorb(Kind&& other) {
  if (other.count == 0) return;
  if (count == 0) {
    *this = std::move(other);
    return;
  }
  const int mine = merged ? largestReading : count;
  const int theirs = other.merged ? other.largestReading : other.count;
  // Above ten lines in all, both sides need every line in runs; otherwise lines held only in
  // `first` would be missing from the merged list.
  if (static_cast<std::size_t>(count + other.count) > kPassedOverLinesShown) {
    // Lines not yet in a full list are all among those shown.
    if (runs.empty()) SpillFirst();
    if (other.runs.empty()) other.SpillFirst();
  }
  for (Run& run : other.runs) {
    if (runs.size() >= kMostRuns) Compact();
    runs.push_back(std::move(run));
  }
  if (lost.empty()) lost = other.lost;
  for (const PassedOverLine& line : other.first) Keep(line.number, line.reason);
  // The sum may count a line named by both readings twice; `merged` marks it for Settle to
  // recount.
  count += other.count;
  largestReading = std::max(mine, theirs);
  merged = true;
}

int PassedOverLines::Kind::Walk(bool remark, const EachLine& each) {
  int distinct = 0;
  // Without runs, the walk covers only `first`, which is sorted and distinct.
  if (runs.empty()) {
    for (const PassedOverLine& line : first) {
      if (each) each(remark, line.number, line.reason);
      ++distinct;
    }
    return distinct;
  }
  struct Head {
    std::FILE* file;
    int number;
    std::string reason;
    bool more;
  };
  std::vector<Head> heads;
  for (Run& run : runs) {
    std::FILE* file = run.file.get();
    // Flushing before the rewind makes buffered writes readable and surfaces a write error that
    // fprintf did not report.
    if ((std::fflush(file) != 0 || std::ferror(file) != 0) && lost.empty())
      lost = "its temporary file could not be written: " + ErrorText(errno);
    std::rewind(file);
    Head head{file, 0, std::string(), false};
    head.more = ReadRecord(file, head.number, head.reason);
    heads.push_back(std::move(head));
  }
  bool any = false;
  int last = 0;
  for (;;) {
    // Each pass takes the smallest head, and on equal numbers the earlier run wins. A number equal
    // to the last one emitted is skipped, so a line found in several runs reaches `each` once.
    Head* next = nullptr;
    for (Head& head : heads)
      if (head.more && (next == nullptr || head.number < next->number)) next = &head;
    if (next == nullptr) break;
    if (!any || next->number != last) {
      if (each) each(remark, next->number, next->reason);
      ++distinct;
      any = true;
      last = next->number;
    }
    next->more = ReadRecord(next->file, next->number, next->reason);
  }
  for (const Head& head : heads)
    if (std::ferror(head.file) != 0 && lost.empty()) lost = "its temporary file could not be read";
  return distinct;
}

void PassedOverLines::Kind::Settle() {
  if (!merged) return;
  const int distinct = Walk(false, nullptr);
  if (lost.empty()) {
    count = distinct;
  } else {
    // When the runs are short, the recount is only a lower bound. E.g. readings of 30 and 25 lines
    // whose temporary file failed give 30 or more, and atLeast makes the message say so.
    count = std::max({largestReading, distinct, static_cast<int>(first.size())});
    atLeast = true;
  }
  merged = false;
}

bool PassedOverLines::Kind::Finish(bool remark, const EachLine& each) {
  Settle();
  if (each) Walk(remark, each);
  // Clearing the runs closes the temporary files; after Finish only `first` and the counts remain.
  runs.clear();
  return lost.empty();
}

void PassedOverLines::Absorb(PassedOverLines&& other) {
  lines_.Absorb(std::move(other.lines_));
  remarks_.Absorb(std::move(other.remarks_));
  if (note.empty()) note = std::move(other.note);
}

void PassedOverLines::Settle() {
  lines_.Settle();
  remarks_.Settle();
}

bool PassedOverLines::Finish(const EachLine& each, std::string& why) {
  const bool lines = lines_.Finish(false, each);
  const bool remarks = remarks_.Finish(true, each);
  why = !lines_.lost.empty() ? lines_.lost : remarks_.lost;
  return lines && remarks;
}

namespace {

// Where the full list of a file's lines is.
struct FullListPlace {
  enum Kind { kNowhere, kReport, kListing } kind = kNowhere;
  std::string path;
  std::string lost;  // why it lacks lines; empty when it holds them all
};

// "Observed lines passed over in '<path>': 12 lines, the first ten:" and
// those lines.
std::string Section(const PassedOverLines& file, const char* outcome, int count,
                    const std::vector<PassedOverLine>& first, bool atLeast) {
  static_assert(kPassedOverLinesShown == 10, "the message says \"the first ten\"");
  // E.g. count 12 with ten kept gives "12 lines, the first ten:", count 3 gives "3 lines:", and an
  // uncertain 30 gives "at least 30 lines, the first ten:".
  const bool more = static_cast<std::size_t>(count) > first.size() || atLeast;
  std::string text =
      FormatString("Observed %ss %s in '%s': %s%d line%s%s\n", What(file), outcome, file.path.c_str(),
                   atLeast ? "at least " : "", count, count == 1 ? "" : "s",
                   more ? FormatString(", the first %s:", first.size() == 10 ? "ten" : "few").c_str() : ":");
  for (const PassedOverLine& line : first) text += FormatString("  line %d: %s\n", line.number, line.reason.c_str());
  return text;
}

std::string MessageText(const PassedOverLines& file, const FullListPlace& place) {
  const int lines = file.Count(), remarks = file.RemarkCount();
  // True when the message itself names every line, so no full list need be pointed to.
  const bool every = static_cast<std::size_t>(lines) == file.FirstLines().size() &&
                     static_cast<std::size_t>(remarks) == file.FirstRemarks().size() && !file.AtLeast();
  std::string text;
  if (lines == 1 && remarks == 0 && every) {
    const PassedOverLine& line = file.FirstLines().front();
    text = OneLineText(file, "passed over", line.number, line.reason);
    if (!file.note.empty()) text += "\n" + file.note;
    return text;
  }
  if (lines > 0) text += Section(file, "passed over", lines, file.FirstLines(), file.AtLeast());
  if (remarks > 0) text += Section(file, "kept with a remark", remarks, file.FirstRemarks(), file.AtLeast());
  if (!file.note.empty()) text += file.note + "\n";
  if (every) {
    if (place.kind == FullListPlace::kReport) text += "The report '" + place.path + "' lists them too.\n";
  } else if (place.kind == FullListPlace::kNowhere) {
    text += "The other lines are not listed.\n";
  } else {
    const std::string where =
        place.kind == FullListPlace::kReport ? "the report '" + place.path + "'" : "'" + place.path + "'";
    text += place.lost.empty() ? "The full list: " + where + ".\n"
                               : "The full list could not be written to " + where + ": " + place.lost + ".\n";
  }
  // Each part ends with a newline and the last one is dropped; this relies on the file holding at
  // least one line, which TellPassedOver checks.
  text.pop_back();
  return text;
}

void ShowPassedOver(const PassedOverLines& file, const FullListPlace& place) {
  ShowText(MessageText(file, place), MB_OK | MB_ICONEXCLAMATION);
}

// Writes every line of `file` to `stream` as the reports list them; false,
// with `why`, when the list is not whole.
bool WriteFullList(PassedOverLines& file, std::FILE* stream, std::string& why) {
  bool written = true;
  int error = 0;
  const bool kept = file.Finish(
      [&](bool remark, int number, const std::string& reason) {
        const std::string line = OneLineText(file, remark ? "kept" : "passed over", number, reason) + "\n";
        // After the first failed write nothing more is written, but the walk runs on so that
        // Finish still clears the runs.
        if (written && std::fputs(line.c_str(), stream) < 0) {
          written = false;
          error = errno;
        }
      },
      why);
  if (!written) why = ErrorText(error);
  return kept && written;
}

}  // namespace

void TellPassedOver(PassedOverLines file, std::FILE* report, const std::string& reportPath) {
  if (file.Empty()) return;
  std::string lost;
  // With a report, the full list is written now, and the Finish inside closes the temporary files
  // before the lines are held or shown.
  if (report != nullptr) WriteFullList(file, report, lost);
  if (t_notices != nullptr) {
    t_notices->Hold(std::move(file), report != nullptr ? reportPath : std::string(), lost);
    return;
  }
  FullListPlace place;
  if (report != nullptr) {
    place = {FullListPlace::kReport, reportPath, lost};
  } else {
    std::string why;
    // With no report and no notices object, the full list has nowhere to go; Finish only settles
    // the counts and frees the temporary files.
    file.Finish(nullptr, why);
  }
  ShowPassedOver(file, place);
}

PassedOverNotices::PassedOverNotices(std::unique_ptr<FullListFile> listing)
    : outermost_(t_notices == nullptr), listing_(std::move(listing)) {
  // Only the outermost object registers; an inner one leaves t_notices alone and shows nothing
  // when it ends.
  if (outermost_) t_notices = this;
}

PassedOverNotices::~PassedOverNotices() {
  if (!outermost_) return;
  // Unregistered before showing, so a TellPassedOver from here on shows its message at once
  // instead of being held by an object that is ending.
  t_notices = nullptr;
  // A message that cannot be made for want of memory is not worth ending
  // the program for.
  try {
    ShowAll();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

void PassedOverNotices::Hold(PassedOverLines file, const std::string& reportPath, const std::string& lost) {
  // Readings of the same file and kind with no report merge into one entry, so a file read several
  // times gets one message.
  if (reportPath.empty())
    for (Held& held : held_)
      if (held.reportPath.empty() && held.file.path == file.path && held.file.levels == file.levels) {
        held.file.Absorb(std::move(file));
        return;
      }
  held_.push_back(Held{std::move(file), reportPath, lost});
}

void PassedOverNotices::ShowAll() {
  std::vector<FullListPlace> places(held_.size());
  std::FILE* stream = nullptr;
  bool opened = false;
  std::string refused;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    Held& held = held_[i];
    FullListPlace& place = places[i];
    if (!held.reportPath.empty()) {
      place = {FullListPlace::kReport, held.reportPath, held.lost};
      continue;
    }
    PassedOverLines& file = held.file;
    file.Settle();  // each line of several readings counted once
    // True when the message cannot name every line. E.g. a file read twice that passed over the
    // same six lines counts 12 after Absorb and six after Settle, so it is not listed.
    const bool listed = static_cast<std::size_t>(file.Count()) > kPassedOverLinesShown ||
                        static_cast<std::size_t>(file.RemarkCount()) > kPassedOverLinesShown || file.AtLeast();
    std::string why;
    if (!listed || listing_ == nullptr) {
      file.Finish(nullptr, why);
      continue;
    }
    // The listing is opened once, and only when a file first needs it; a refusal is kept and
    // reported on every such file.
    if (!opened) {
      opened = true;
      stream = listing_->Open(refused);
    }
    place = {FullListPlace::kListing, listing_->Path(), refused};
    if (stream == nullptr) {
      file.Finish(nullptr, why);
      continue;
    }
    if (!WriteFullList(file, stream, why)) place.lost = why;
  }
  if (stream != nullptr) {
    std::string why;
    // Commit runs only when a stream was opened; its failure goes to every listed file that had no
    // reason of its own.
    if (!listing_->Commit(why))
      for (FullListPlace& place : places)
        if (place.kind == FullListPlace::kListing && place.lost.empty()) place.lost = why;
  }
  for (std::size_t i = 0; i < held_.size(); ++i) ShowPassedOver(held_[i].file, places[i]);
  held_.clear();
}
