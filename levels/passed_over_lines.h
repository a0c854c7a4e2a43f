// The lines of an observed-data file (observed lines or observed levels)
// that hold no usable observation. Each is passed over, named by its file,
// its line and the reason, and counted; the user hears of a file's lines in
// one message, however many there are: how many, the first ten and where
// the full list is. Memory holds only the lines a message shows and the
// counts; the full list waits in an unnamed temporary file until it is
// written where the message says.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct PassedOverLine {
  int number = 0;      // the line of the file, from 1
  std::string reason;  // "the position 'nan' is not a finite number"
};

// How many lines a message names itself.
inline constexpr std::size_t kPassedOverLinesShown = 10;

class PassedOverLines {
 public:
  PassedOverLines() = default;
  PassedOverLines(std::string filePath, bool levelsFile) : path(std::move(filePath)), levels(levelsFile) {}
  PassedOverLines(PassedOverLines&&) noexcept = default;
  PassedOverLines& operator=(PassedOverLines&&) noexcept = default;
  ~PassedOverLines() = default;

  std::string path;
  bool levels = false;  // a file of observed levels, else of observed lines
  // A sentence on the file as a whole, shown below its lines ("Most of its
  // lines name levels ...").
  std::string note;

  // A line passed over.
  void PassOver(int number, std::string reason) { lines_.Add(number, std::move(reason)); }
  // A line kept, with something the user should know.
  void Remark(int number, std::string reason) { remarks_.Add(number, std::move(reason)); }

  // How many lines were passed over, and kept with a remark.
  int Count() const { return lines_.count; }
  int RemarkCount() const { return remarks_.count; }
  bool Empty() const { return lines_.count == 0 && remarks_.count == 0; }
  // The lines of smallest numbers, at most kPassedOverLinesShown, by number.
  const std::vector<PassedOverLine>& FirstLines() const { return lines_.first; }
  const std::vector<PassedOverLine>& FirstRemarks() const { return remarks_.first; }

  // Adds the lines of another reading of the same file; a line named by
  // both counts once.
  void Absorb(PassedOverLines&& other);
  // Calls `each(remark, number, reason)` for every line, passed over
  // (remark false) and then kept with a remark, each by number and once;
  // the counts then count each line once. Without `each`, only counts.
  // False when the full list could not be kept (its temporary file could
  // not be written): `each` then saw only part of it, and `why` says why.
  using EachLine = std::function<void(bool remark, int number, const std::string& reason)>;
  bool Finish(const EachLine& each, std::string& why);
  // Counts each line of several readings once, keeping the full list.
  void Settle();
  // Whether a count may be short of the truth: lines of several readings
  // whose full list could not be kept, so that the lines both named could
  // not be told apart.
  bool AtLeast() const { return lines_.atLeast || remarks_.atLeast; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  // Lines in ascending order of number, in a temporary file.
  struct Run {
    std::unique_ptr<std::FILE, FileCloser> file;
    int last = 0;
  };
  struct Kind {
    int count = 0;
    std::vector<PassedOverLine> first;  // the smallest numbers, by number, each once
    std::vector<Run> runs;              // every line, once count is above the lines shown
    std::string lost;                   // why the runs lack lines; empty when they hold every one
    bool merged = false;                // the runs come from several readings
    int largestReading = 0;             // the largest count of one reading
    bool atLeast = false;

    void Add(int number, std::string reason);
    void Keep(int number, const std::string& reason);
    void Spill(int number, const std::string& reason);
    void SpillFirst();
    void Absorb(Kind&& other);
    void Compact();
    int Walk(bool remark, const EachLine& each);
    void Settle();
    bool Finish(bool remark, const EachLine& each);
  };
  Kind lines_, remarks_;
};

// Where the full lists of a command's passed-over lines are written when a
// message cannot name every line: a listing file in the project's folder.
class FullListFile {
 public:
  virtual ~FullListFile() = default;
  // The path the messages name.
  virtual std::string Path() const = 0;
  // A stream to write the lists into; null, with `why`, when the file may
  // not or cannot be written.
  virtual std::FILE* Open(std::string& why) = 0;
  // Puts the whole file in place; false, with `why`, when it could not.
  virtual bool Commit(std::string& why) = 0;
};

// Tells the user of the lines of `file` in one message (nothing when there
// are none): a single line as "Observed line passed over, line 50 of
// '<path>': <reason>.", more as how many, the first ten and where the full
// list is. With `report`, every line goes to the report now and the
// message names it. While a PassedOverNotices of this thread lives, the
// message waits for its end.
void TellPassedOver(PassedOverLines file, std::FILE* report = nullptr, const std::string& reportPath = std::string());

// One command's passed-over lines: what TellPassedOver is given on this
// thread while the object lives is held, merged by file, and shown when it
// ends, one message per file, so that a command that reads a file several
// times names its lines once and shows no message while it works. The full
// lists of the files whose lines a message cannot name go to `listing`
// (none: the message says that they are not kept). An object made while
// another lives on the thread leaves the lines to that one.
class PassedOverNotices {
 public:
  explicit PassedOverNotices(std::unique_ptr<FullListFile> listing = nullptr);
  ~PassedOverNotices();
  PassedOverNotices(const PassedOverNotices&) = delete;
  PassedOverNotices& operator=(const PassedOverNotices&) = delete;

 private:
  friend void TellPassedOver(PassedOverLines, std::FILE*, const std::string&);
  // A file's lines, waiting for the end of the command: merged with those
  // of its other readings, or already in a fit's report (`reportPath`).
  struct Held {
    PassedOverLines file;
    std::string reportPath;
    std::string lost;  // why the report lacks lines
  };
  void Hold(PassedOverLines file, const std::string& reportPath, const std::string& lost);
  void ShowAll();

  bool outermost_ = false;
  std::unique_ptr<FullListFile> listing_;
  std::vector<Held> held_;
};
