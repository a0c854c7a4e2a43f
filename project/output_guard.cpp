#include "project/output_guard.h"

#include <cerrno>
#include <filesystem>
#include <regex>

#include "arith/app_globals.h"
#include "platform/file_identity.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/project_lock.h"
#include "platform/project_open_mark.h"
#include "platform/trusted_links.h"
#include "platform/write_failure.h"
#include "platform/write_obstacle.h"
#include "project/fit_working_files.h"
#include "project/item_files.h"
#include "project/passed_over_listing.h"
#include "project/pelk_doc.h"

namespace fs = std::filesystem;

namespace {

struct ProjectFile {
  std::string what;  // "the parameter file of polyad Dyad"
  std::string path;
  bool written = true;  // false for the files a run only reads or locks
  // What writes it: every run that calculates the project, only a fit (its
  // working files), or only a command that makes parameter files.
  enum Writer { kRun, kFit, kParameterCommand } writer = kRun;
};

// The places where the calculation and the fits put a stored file name: a
// bare name in the project's folder; a path elsewhere as it stands, or
// moved into the project's folder when the user says so.
std::vector<std::string> PlacesOf(const std::string& projectDirectory, const std::string& stored) {
  if (stored.empty()) return {};
  const SplitPathParts parts = SplitPath(stored);
  if (parts.directory.empty()) return {projectDirectory + stored};
  return {stored, projectDirectory + parts.name + parts.extension};
}

void Add(std::vector<ProjectFile>& files, const std::string& projectDirectory, const std::string& what,
         const std::string& stored, bool written = true, ProjectFile::Writer writer = ProjectFile::kRun) {
  for (const std::string& place : PlacesOf(projectDirectory, stored)) files.push_back({what, place, written, writer});
}

// Every file of an item, what it reads and what the fits make of it. Its
// parameter file (the first) is the user's, which a run makes only where
// there is none.
void AddItemFiles(std::vector<ProjectFile>& files, const std::string& projectDirectory, const ProjectItem& item) {
  const std::string of = " of " + ItemText(item);
  for (size_t i = 0; i < item.files.size(); ++i)
    Add(files, projectDirectory, ItemFileRole(item, i) + of, item.files[i], true,
        i == 0 ? ProjectFile::kParameterCommand : ProjectFile::kRun);
  Add(files, projectDirectory, ObservedFileRole(item) + of, item.observed, false);
}

std::vector<ProjectFile> FilesOf(const CPELKDoc& doc, const std::string& projectDirectory) {
  std::vector<ProjectFile> files;
  if (!doc.m_strProjectPath.empty()) {
    files.push_back({"the project file", doc.m_strProjectPath});
    files.push_back({"the project's lock file", ProjectLockPath(doc.m_strProjectPath), false});
  }
  const auto addWorking = [&](const std::vector<FitWorkingFile>& working) {
    for (const FitWorkingFile& each : working)
      Add(files, projectDirectory, each.what, each.name, true, ProjectFile::kFit);
  };
  for (const auto& p : doc.m_polyads) {
    AddItemFiles(files, projectDirectory, ItemOf(*p));
    addWorking(PolyadFitWorkingFiles(p->m_strName, p->m_strEgnFile));
  }
  for (const auto& t : doc.m_transitions) {
    AddItemFiles(files, projectDirectory, ItemOf(*t));
    addWorking(TransitionFitWorkingFiles(t->m_strName, t->m_strTirFile, t->m_strExpFile));
  }
  for (const FitWorkingFile& each : FixedFitWorkingFiles())
    files.push_back({each.what, projectDirectory + each.name, true, ProjectFile::kFit});
  return files;
}

// Files named after a pattern in the project's folder: the fits' set
// files, the block matrices, and the copies kept of parameter files before
// they were replaced.
std::string PatternFileWhat(const CPELKDoc& doc, const std::string& name) {
  static const std::regex blockMatrix(R"(P[0-9]+J[0-9]+G[0-9]+\.bak)");
  if (std::string what = NumberedFitFileWhat(name); !what.empty()) return what;
  if (std::regex_match(name, blockMatrix)) return "a block matrix file of the calculation";
  std::vector<std::string> parameterFiles;
  for (const auto& p : doc.m_polyads) parameterFiles.push_back(p->m_strParFile);
  for (const auto& t : doc.m_transitions) parameterFiles.push_back(t->m_strParFile);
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

// What a file of a tables folder named `name` is, followed by `of` (" of
// the tables folder"); empty when the program does not read it. Everything
// of the K-symbol library's folder is read.
std::string TableWhat(const std::string& name, bool symbolLibraryData, const std::string& of) {
  const char* what = nullptr;
  const std::string extension = fs::path(name).extension().string();
  if (symbolLibraryData)
    what = "the K-symbol library's data file ";
  else if (extension == ".pha")
    what = "the phase file ";
  else if (extension == ".tbl")
    what = name.rfind("Group", 0) == 0 ? "the point-group table " : "the coefficient table ";
  return what == nullptr ? std::string() : what + name + of;
}

// The directory entry `path` names and the file its links finally name:
// what a writer replaces or writes through.
std::vector<fs::path> EntryAndTarget(const std::string& path) { return {fs::path(path), FinalLinkTarget(path)}; }

// What the file at `path` is of the folder `folder`, where `what` tells a
// file of it by its name (empty: none of interest): the file of that name
// in the folder, reached by the entry `path` names or by the file its links
// finally name, or an existing file that one of the folder's entries is (a
// hard link, a link to it). "<what> (<folder>/<name>)"; empty when none.
template <class What>
std::string FolderFileAt(const std::string& path, const std::string& folder, What what) {
  for (const fs::path& place : EntryAndTarget(path)) {
    if (!SameFileOrPlace(place.parent_path().string(), folder)) continue;
    const std::string name = place.filename().string();
    if (const std::string found = what(name); !found.empty())
      return found + " (" + (fs::path(folder) / name).string() + ")";
  }
  std::error_code error;
  if (!fs::exists(path, error)) return {};
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (const std::string found = what(name); !found.empty() && SameFileOrPlace(path, entry->path().string()))
      return found + " (" + entry->path().string() + ")";
  }
  return {};
}

// What the file at `path` is of the tables folder `tables` or of its
// K-symbol library's folder GTD, each told as "<table> <of>"; empty when it
// is none of their tables.
std::string TablesFolderFileAt(const std::string& path, const std::string& tables, const std::string& of) {
  const std::string found =
      FolderFileAt(path, tables, [&](const std::string& name) { return TableWhat(name, false, of); });
  if (!found.empty()) return found;
  return FolderFileAt(path, (fs::path(tables) / "GTD").string(),
                      [&](const std::string& name) { return TableWhat(name, true, of); });
}

// The lock file of a folder, any folder, that the directory entry `path`
// names or its links finally name: "the lock file of a folder
// (/w/tables/pelk.lock)"; empty when it is none.
std::string LockFileAt(const std::string& path) {
  static const std::string lockName = fs::path(FolderLockPath("/")).filename().string();
  for (const fs::path& place : EntryAndTarget(path))
    if (place.filename() == lockName) return "the lock file of a folder (" + place.string() + ")";
  return {};
}

// The mark of a project open in a program (platform/project_open_mark.h)
// that the directory entry `path` names or its links finally name; empty
// when it is none.
std::string OpenMarkAt(const std::string& path) {
  for (const fs::path& place : EntryAndTarget(path))
    if (IsProjectOpenMarkName(place.filename().string()))
      return "the mark that tells the running programs which of them have a project open (" + place.string() + ")";
  return {};
}

// `path` as the commands of the project of `document` take it: a bare name
// in the project's folder.
std::string InProjectFolder(const CPELKDoc& document, const std::string& path) {
  const std::string folder = DirectoryOf(document.m_strProjectPath);
  return DirectoryOf(path).empty() && !folder.empty() ? folder + path : path;
}

// The list of the lines a command passed over, "<project>.passed", when
// `path` is it: "the list of ... (/w/ch3d.passed)"; empty otherwise. Not a
// file of the project for ProjectFileAt, which keeps the list from
// replacing those.
std::string PassedOverListingAt(const CPELKDoc& document, const std::string& path) {
  const std::string listing = PassedOverListingPath(document.m_strProjectPath);
  if (listing.empty() || !SameFileOrPlace(InProjectFolder(document, path), listing)) return {};
  return "the list of the observed lines and levels passed over (" + listing + ")";
}

}  // namespace

std::string ProjectFileAt(const CPELKDoc& document, const std::string& path) {
  if (path.empty()) return {};
  const std::string projectDirectory = DirectoryOf(document.m_strProjectPath);
  const std::string file = InProjectFolder(document, path);
  for (const ProjectFile& each : FilesOf(document, projectDirectory))
    if (SameFileOrPlace(file, each.path)) return each.what + " (" + each.path + ")";
  if (projectDirectory.empty()) return {};
  return FolderFileAt(file, projectDirectory, [&](const std::string& name) { return PatternFileWhat(document, name); });
}

std::string TableFileAt(const std::string& path) {
  if (path.empty()) return {};
  return TablesFolderFileAt(path, g_TablesDir, " of the tables folder");
}

std::string ProjectTableFileAt(const CPELKDoc& document, const std::string& path) {
  const std::string folder = DirectoryOf(document.m_strProjectPath);
  if (path.empty() || folder.empty()) return {};
  return TablesFolderFileAt(InProjectFolder(document, path), folder + "tables",
                            " of the tables folder beside the project");
}

std::string OutputRefusal(const std::vector<const CPELKDoc*>& documents, const std::string& path) {
  if (path.empty()) return {};
  std::string what;
  for (const CPELKDoc* document : documents) {
    if (what.empty()) what = ProjectFileAt(*document, path);
    if (what.empty()) what = PassedOverListingAt(*document, path);
    if (what.empty()) what = TableFileAt(InProjectFolder(*document, path));
    if (what.empty()) what = ProjectTableFileAt(*document, path);
  }
  if (what.empty()) what = TableFileAt(path);
  if (what.empty()) what = LockFileAt(path);
  if (what.empty()) what = OpenMarkAt(path);
  if (what.empty()) {
    // A path through a link that another user made in a shared folder.
    const std::string cause = UntrustedLinkCause(path);
    if (cause.empty()) return {};
    return FormatString("The file '%s' is not written: %s.\n%s", path.c_str(), cause.c_str(),
                        UntrustedLinkWayOut(path, "choose another file.").c_str());
  }
  return FormatString(
      "The file '%s' is %s: a file named for output never replaces a file that a project reads or writes, nor a "
      "table the program reads. Choose another file.",
      path.c_str(), what.c_str());
}

std::string OutputRefusal(const CPELKDoc& document, const std::string& path) {
  return OutputRefusal(std::vector<const CPELKDoc*>{&document}, path);
}

std::string RunOutputsRefusal(const CPELKDoc& document, bool fit) {
  const std::string projectDirectory = DirectoryOf(document.m_strProjectPath);
  const std::vector<ProjectFile> files = FilesOf(document, projectDirectory);
  for (const ProjectFile& each : files) {
    if (!each.written) continue;
    const std::string cause = UntrustedLinkCause(each.path);
    if (cause.empty()) continue;
    return FormatString(
        "Not able to write %s '%s': %s.\n%s", each.what.c_str(), each.path.c_str(), cause.c_str(),
        UntrustedLinkWayOut(each.path, ProjectElsewhereText("a folder of your own") + " and work there.").c_str());
  }
  // The files this run replaces that another user's sticky folder keeps
  // from it, told as their write would fail.
  for (const ProjectFile& each : files)
    if (each.written && (each.writer == ProjectFile::kRun || (fit && each.writer == ProjectFile::kFit)) &&
        FindWriteObstacle(each.path).kind == WriteObstacle::kStickyFolder)
      return WriteFailureText(each.what, each.path, EPERM);
  return {};
}

bool OutputAllowed(const CPELKDoc& document, const std::string& path) {
  const std::string refusal = OutputRefusal(document, path);
  if (refusal.empty()) return true;
  ShowText(refusal, MB_OK | MB_ICONHAND);
  return false;
}
