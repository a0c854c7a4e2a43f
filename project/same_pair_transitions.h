// Transitions of one pair of polyads. The desktop gives a pair of polyads
// one transition, but a project file made elsewhere can hold two; when
// both name one observed-lines file, a command that reads the observed
// lines of several transitions reads that file once for the pair, or it
// would take every line twice.
#pragma once

#include <string>
#include <vector>

class CPELKDoc;

// The observed-lines files a command has read, by pair of polyads.
class ObservedLinesRead {
 public:
  // True the first time the file `path` is taken for the pair (upper,
  // lower), and false after that: the same file under another name or
  // through a link too.
  bool First(int upper, int lower, const std::string& path);

 private:
  struct Taken {
    int upper = 0, lower = 0;
    std::string path;
  };
  std::vector<Taken> taken_;
};

// One line a pair of polyads of `document` that two or more transitions
// join (their observed-lines files resolved against `projectPath`):
// "Transitions 'A' and 'B' both go from polyad 0 Ground to polyad 1 Dyad
// ...", saying whether they name one observed-lines file, which the
// commands that read the lines of several transitions read once, and what
// to do. Empty when each pair has one transition.
std::string SamePairTransitionsText(const CPELKDoc& document, const std::string& projectPath);
