/*
 * Finds which file of the project, if any, a report path would overwrite, and refuses the report
 * in that case. FilesOf lists every file the project document names, each at every place the fits
 * and the calculation may put it, and ProjectFileAt compares the report against them with
 * SameFileOrPlace. When none matches, it checks files named after a pattern in the project's
 * folder, first through the report's final link target and then by scanning the folder.
 * ReportClashText words the refusal and ReportPathAllowed shows it.
 */
#include "fit/report_clash.h"

#include <filesystem>
#include <regex>
#include <vector>

#include "fit/parameter_errors.h"
#include "platform/file_identity.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/project_lock.h"
#include "project/pelk_doc.h"

namespace fs = std::filesystem;

namespace {

// A file the report must not replace: its description for the message and one place where it may
// lie.
struct ProjectFile {
  std::string what;  // "the parameters of polyad Dyad"
  std::string path;
};

// The places where the fits and the calculation put a stored file name: a
// bare name in the project's folder; a path elsewhere as it stands, or
// moved into the project's folder when the user says so.
std::vector<std::string> PlacesOf(const std::string& projectDirectory, const std::string& stored) {
  // An empty stored name means no file, so it gives no place. A bare name lies only in the
  // project's folder, while a path also counts at its name moved into that folder. With folder
  // "/w/", "Dyad.par" gives "/w/Dyad.par", and "/o/Dyad.par" gives both "/o/Dyad.par" and
  // "/w/Dyad.par".
  if (stored.empty()) return {};
  const SplitPathParts parts = SplitPath(stored);
  if (parts.directory.empty()) return {projectDirectory + stored};
  return {stored, projectDirectory + parts.name + parts.extension};
}

void Add(std::vector<ProjectFile>& files, const std::string& projectDirectory, const std::string& what,
         const std::string& stored, const char* insert = nullptr) {
  std::string name = stored;
  // With `insert`, ChangeFileName derives the working file's name from the stored one; when that
  // fails, the file is not listed.
  if (insert != nullptr && !ChangeFileName(stored, insert, name)) return;
  for (const std::string& place : PlacesOf(projectDirectory, name)) files.push_back({what, place});
}

std::vector<ProjectFile> FilesOf(const CPELKDoc& doc, const std::string& projectDirectory) {
  std::vector<ProjectFile> files;
  // The project file and its lock file are known only once the project has a path.
  if (!doc.m_strProjectPath.empty()) {
    files.push_back({"the project file", doc.m_strProjectPath});
    files.push_back({"the project's lock file", ProjectLockPath(doc.m_strProjectPath)});
  }
  for (const auto& p : doc.m_polyads) {
    const std::string of = " of polyad " + p->m_strName;
    Add(files, projectDirectory, "the parameter file" + of, p->m_strParFile);
    Add(files, projectDirectory, "the basis functions" + of, p->m_strFunFile);
    Add(files, projectDirectory, "the matrix elements" + of, p->m_strMteFile);
    Add(files, projectDirectory, "the eigenvectors" + of, p->m_strEgnFile);
    Add(files, projectDirectory, "the fit's working eigenvectors" + of, p->m_strEgnFile, ".fit");
    Add(files, projectDirectory, "the fit's working eigenvectors" + of, p->m_strEgnFile, ".fit.jump");
    Add(files, projectDirectory, "the energy levels" + of, p->m_strElvFile);
    Add(files, projectDirectory, "the observed energy levels" + of, p->m_strObsLevelsFile);
  }
  for (const auto& t : doc.m_transitions) {
    const std::string of = " of transition " + t->m_strName;
    Add(files, projectDirectory, "the dipole-moment parameter file" + of, t->m_strParFile);
    Add(files, projectDirectory, "the matrix elements" + of, t->m_strMteFile);
    Add(files, projectDirectory, "the transition moments" + of, t->m_strTirFile);
    Add(files, projectDirectory, "the fit's working transition moments" + of, t->m_strTirFile, ".fit");
    Add(files, projectDirectory, "the line predictions" + of, t->m_strPrdFile);
    Add(files, projectDirectory, "the observed lines" + of, t->m_strExpFile);
    Add(files, projectDirectory, "the fit's copy of the observed lines" + of, t->m_strExpFile, ".cur");
  }
  // These files lie in the project's folder whatever polyads and transitions the project has.
  files.push_back({"the fitted parameter set", projectDirectory + "current.par"});
  files.push_back({"the fit's copy of the starting parameters", projectDirectory + "parametr.bak"});
  files.push_back({"the fit statistics file", projectDirectory + kFitStatisticsFileName});
  return files;
}

// Files named after a pattern in the project's folder: the fits' set
// files, the block matrices, and the copies kept of parameter files before
// they were replaced.
std::string PatternFileWhat(const CPELKDoc& doc, const std::string& name) {
  static const std::regex setFile(R"(XXXX[0-9]+\.cur\.par)");
  static const std::regex blockMatrix(R"(P[0-9]+J[0-9]+G[0-9]+\.bak)");
  if (std::regex_match(name, setFile)) return "a parameter set file of the fits";
  if (std::regex_match(name, blockMatrix)) return "a block matrix file of the calculation";
  std::vector<std::string> parameterFiles;
  for (const auto& p : doc.m_polyads) parameterFiles.push_back(p->m_strParFile);
  for (const auto& t : doc.m_transitions) parameterFiles.push_back(t->m_strParFile);
  // A kept copy is the parameter file's name and extension plus ".bak" and any digits, or none:
  // for "Dyad.par", "Dyad.par.bak" and "Dyad.par.bak3" match and "Dyad.par.bakx" does not.
  for (const std::string& stored : parameterFiles) {
    if (stored.empty()) continue;
    const SplitPathParts parts = SplitPath(stored);
    const std::string kept = parts.name + parts.extension + ".bak";
    if (name.compare(0, kept.size(), kept) == 0 &&
        name.find_first_not_of("0123456789", kept.size()) == std::string::npos)
      return "a copy kept of the parameter file " + parts.name + parts.extension;
  }
  return {};
}

}  // namespace

std::string ProjectFileAt(const CPELKDoc& document, const std::string& reportPath) {
  if (reportPath.empty()) return {};
  const std::string projectDirectory = DirectoryOf(document.m_strProjectPath);
  // A bare report name resolves against the project's folder, the same place PlacesOf gives bare
  // stored names.
  const std::string report =
      DirectoryOf(reportPath).empty() && !projectDirectory.empty() ? projectDirectory + reportPath : reportPath;
  for (const ProjectFile& file : FilesOf(document, projectDirectory))
    if (SameFileOrPlace(report, file.path)) return file.what + " (" + file.path + ")";
  // Without a project folder no pattern file can be located, so only the listed files count.
  if (projectDirectory.empty()) return {};
  // A pattern name in the project's folder, under that name or another
  // (a link, a hard link) of the same file.
  const fs::path target(FinalLinkTarget(report));
  if (SameFileOrPlace(target.parent_path().string() + "/", projectDirectory)) {
    const std::string what = PatternFileWhat(document, target.filename().string());
    if (!what.empty()) return what + " (" + target.string() + ")";
  }
  std::error_code error;
  // The folder scan compares file identities, so it needs the report to exist. It finds a pattern
  // file that the report reaches under another name, such as a hard link. A listing error ends the
  // scan with no match.
  if (!fs::exists(report, error)) return {};
  for (fs::directory_iterator entry(projectDirectory, error), end; !error && entry != end; entry.increment(error)) {
    const std::string what = PatternFileWhat(document, entry->path().filename().string());
    if (!what.empty() && SameFileOrPlace(report, entry->path().string()))
      return what + " (" + entry->path().string() + ")";
  }
  return {};
}

std::string ReportClashText(const CPELKDoc& document, const std::string& reportPath) {
  const std::string what = ProjectFileAt(document, reportPath);
  if (what.empty()) return {};
  return FormatString(
      "The report '%s' is %s: a report never replaces a file of its project. Choose another report "
      "file.",
      reportPath.c_str(), what.c_str());
}

bool ReportPathAllowed(const CPELKDoc& document, const std::string& reportPath) {
  const std::string refusal = ReportClashText(document, reportPath);
  if (refusal.empty()) return true;
  // The refusal shows with the error icon; when this returns false, the caller must not write the
  // report.
  ShowText(refusal, MB_OK | MB_ICONHAND);
  return false;
}
