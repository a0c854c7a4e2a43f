// The lines of an observed-data file (observed lines or observed levels)
// that hold no usable observation. Each is passed over, named by its file,
// its line and the reason, and counted; the user hears of a file's lines in
// one message, however many there are.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

struct PassedOverLine {
  int number = 0;      // the line of the file, from 1
  std::string reason;  // "the position 'nan' is not a finite number"
};

struct PassedOverLines {
  std::string path;
  bool levels = false;                  // a file of observed levels, else of observed lines
  std::vector<PassedOverLine> lines;    // passed over
  std::vector<PassedOverLine> remarks;  // kept, with something the user should know
  int Count() const { return static_cast<int>(lines.size()); }
  bool Empty() const { return lines.empty() && remarks.empty(); }
};

// Tells the user of the lines of `file` in one message (nothing when there
// are none): a single line as "Observed line passed over, line 50 of
// '<path>': <reason>.", more as how many, the first ten and where the full
// list is (the details of the message, and the report when `report` is
// given, which gets every line now). While a PassedOverNotices of this
// thread lives, the message waits for its end.
void TellPassedOver(const PassedOverLines& file, std::FILE* report = nullptr,
                    const std::string& reportPath = std::string());

// One command's passed-over lines: what TellPassedOver is given on this
// thread while the object lives is held, merged by file, and shown when it
// ends, one message per file, so that a command that reads a file several
// times names its lines once and shows no message while it works. An
// object made while another lives on the thread leaves the lines to that
// one.
class PassedOverNotices {
 public:
  PassedOverNotices();
  ~PassedOverNotices();
  PassedOverNotices(const PassedOverNotices&) = delete;
  PassedOverNotices& operator=(const PassedOverNotices&) = delete;

 private:
  friend void TellPassedOver(const PassedOverLines&, std::FILE*, const std::string&);
  struct Held {
    PassedOverLines file;
    std::set<int> lineNumbers, remarkNumbers;
    std::string reportPath;
  };
  void Hold(const PassedOverLines& file, const std::string& reportPath);

  bool outermost_ = false;
  std::vector<Held> held_;
};
