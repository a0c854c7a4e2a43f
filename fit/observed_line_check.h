// Observed lines that name what the calculation lacks: a level that does
// not exist (J below 0, a block the polyad's eigenvector file does not hold,
// N beyond its block) or, for the intensity fit, a pair of blocks the
// transition does not have (a change of J or a pair of symmetries it does
// not allow). The fits pass such a line over, naming it with the lines of
// its file that do not read, and go on.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "levels/identification.h"
#include "levels/observation_census.h"
#include "levels/passed_over_lines.h"
#include "project/polyad.h"

class CEigenVectorFile;

// What the calculation lacks for `line`, whose lower and upper levels lie in
// the polyads whose eigenvector files are `lowerLevels` and `upperLevels`;
// with `transitionMoments`, also the line's pair of blocks in that
// transition-moment file. Empty when the calculation has the line.
std::string MissingForLine(const CIdentification& line, const CEigenVectorFile& lowerLevels,
                           const CEigenVectorFile& upperLevels, const CEigenVectorFile* transitionMoments);

// What the calculation lacks for the observed level `label`: a polyad, or
// the level in the fit-mode eigenvector file of its polyad. Empty when it
// has it.
std::string MissingForLevel(const LevelLabel& label, const PolyadList& polyads);

// Removes from `lines`, from position `first` on, every line for which
// `missing` says what the calculation lacks, adding it with that reason to
// `passedOver` (the lines passed over in its file) and to `census`, the
// count of its file's lines, when given. Returns how many were removed.
int PassOverMissingLines(std::vector<std::unique_ptr<CIdentification>>& lines, std::size_t first,
                         PassedOverLines& passedOver, const std::function<std::string(const CIdentification&)>& missing,
                         ObservationCensus* census = nullptr);

// The lines a fit passed over, file by file, told once the fit knows
// whether it goes on: with its report then (which gets every line), without
// it when the fit stops before its report is written (the full lists then
// go to the listing, when one is given). What is left untold is told,
// without the report, when the object ends.
class FitPassedOver {
 public:
  FitPassedOver() = default;
  ~FitPassedOver() { Tell(nullptr, std::string()); }
  FitPassedOver(const FitPassedOver&) = delete;
  FitPassedOver& operator=(const FitPassedOver&) = delete;

  // Adds the lines of one file.
  void Add(PassedOverLines file);
  // Observed lines and observed levels passed over so far.
  int Lines() const { return lines_; }
  int Levels() const { return levels_; }
  // Tells the files added since the last call (TellPassedOver).
  void Tell(std::FILE* report, const std::string& reportPath);
  // Where the full lists go when there is no report.
  void SetListing(std::unique_ptr<FullListFile> listing) { listing_ = std::move(listing); }

 private:
  std::vector<PassedOverLines> untold_;
  std::unique_ptr<FullListFile> listing_;
  int lines_ = 0, levels_ = 0;
};
