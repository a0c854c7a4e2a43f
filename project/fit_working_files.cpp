/*
 * Lists the files the fits write, each with a description, so that callers can check the items'
 * file names against them. There are three fixed names, names derived from an item's stored file
 * names through ChangeFileName, and a pattern for the numbered parameter sets.
 */
#include "project/fit_working_files.h"

#include <regex>

#include "platform/paths.h"

namespace {

// `stored` with `insert` before its extension, as the fits name the file
// they make of it; nothing for an empty name.
void AddChanged(std::vector<FitWorkingFile>& files, const std::string& what, const std::string& stored,
                const char* insert) {
  std::string name;
  // When ChangeFileName reports failure, as for an empty stored name, the file is not listed at
  // all.
  if (ChangeFileName(stored, insert, name)) files.push_back({what, name});
}

}  // namespace

std::vector<FitWorkingFile> FixedFitWorkingFiles() {
  return {{"the fitted parameter set", kFittedParametersFileName},
          {"the fit's copy of the starting parameters", kFitStartParametersFileName},
          {"the fit statistics file", kFitStatisticsFileName}};
}

std::vector<FitWorkingFile> PolyadFitWorkingFiles(const std::string& name, const std::string& egnFile) {
  std::vector<FitWorkingFile> files;
  AddChanged(files, "the fit's working eigenvectors of polyad " + name, egnFile, ".fit");
  // Both derived eigenvector files share one description; only the inserted text differs.
  AddChanged(files, "the fit's working eigenvectors of polyad " + name, egnFile, ".fit.jump");
  return files;
}

std::vector<FitWorkingFile> TransitionFitWorkingFiles(const std::string& name, const std::string& tirFile,
                                                      const std::string& expFile) {
  std::vector<FitWorkingFile> files;
  AddChanged(files, "the fit's working transition moments of transition " + name, tirFile, ".fit");
  AddChanged(files, "the fit's copy of the observed lines of transition " + name, expFile, ".cur");
  return files;
}

std::string NumberedFitFileWhat(const std::string& name) {
  // regex_match needs the whole name to fit the pattern. XXXX12.cur.par matches, while
  // XXXX.cur.par, or the name with a folder before it, does not.
  static const std::regex setFile(R"(XXXX[0-9]+\.cur\.par)");
  return std::regex_match(name, setFile) ? "a parameter set file of the fits" : std::string();
}
