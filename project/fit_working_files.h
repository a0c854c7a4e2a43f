// The working files the fits write in the project's folder, beside the
// files of the polyads and transitions they name after them (".fit" and
// ".fit.jump" eigenvectors, ".fit" transition moments, ".cur" copies of
// the observed lines, "XXXX<n>.cur.par" parameter sets).
#pragma once

#include <string>
#include <vector>

// The fitted parameter set.
inline constexpr const char* kFittedParametersFileName = "current.par";
// The parameter set a fit started from.
inline constexpr const char* kFitStartParametersFileName = "parametr.bak";
// The statistics of the last fit, which Fit > Statistics reads.
inline constexpr const char* kFitStatisticsFileName = "statist.fit";

// A working file of the fits: what it is ("the fitted parameter set") and
// its name as the project stores file names (a bare name lies in the
// project's folder).
struct FitWorkingFile {
  std::string what;
  std::string name;
};

// The working files of fixed names: the fitted parameter set, the copy of
// the starting parameters and the statistics.
std::vector<FitWorkingFile> FixedFitWorkingFiles();

// The working files a position fit makes of the eigenvectors `egnFile` of
// the polyad `name` ("Dyad.fit.egn", "Dyad.fit.jump.egn").
std::vector<FitWorkingFile> PolyadFitWorkingFiles(const std::string& name, const std::string& egnFile);

// The working files the fits make of the transition moments `tirFile` and
// the observed lines `expFile` of the transition `name` ("Ground_Dyad.fit.tir",
// "Ground_Dyad.cur.exp").
std::vector<FitWorkingFile> TransitionFitWorkingFiles(const std::string& name, const std::string& tirFile,
                                                      const std::string& expFile);

// What a file of the project's folder named `name` is among the files the
// fits number ("XXXX<n>.cur.par": "a parameter set file of the fits");
// empty for another name.
std::string NumberedFitFileWhat(const std::string& name);
