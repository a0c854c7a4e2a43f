/*
 * Builds the listing of passed-over lines as a FullListFile. Its Open refuses, with a reason, a
 * path that is a project file, a symbolic link, something other than a file, or another user's
 * file; otherwise it opens a TextOutputFile. Commit finishes that file and turns its error into a
 * cause.
 */
#include "project/passed_over_listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "calc/text_output_file.h"
#include "platform/write_failure.h"
#include "project/output_guard.h"

namespace {

class ProjectListing : public FullListFile {
 public:
  ProjectListing(std::string path, std::string refusal) : path_(std::move(path)), refusal_(std::move(refusal)) {}

  std::string Path() const override { return path_; }

  // The refusal fixed at construction comes before every other check; a path where nothing stands
  // passes the lstat checks and is made.
  std::FILE* Open(std::string& why) override {
    if (!refusal_.empty()) {
      why = refusal_;
      return nullptr;
    }
    // Only a file of this user's that is a file is replaced.
    struct stat status {};
    // lstat looks at the entry itself, so a link is refused instead of being followed to its
    // target.
    if (lstat(path_.c_str(), &status) == 0) {
      if (S_ISLNK(status.st_mode)) {
        why = "a symbolic link stands in its place";
        return nullptr;
      }
      if (!S_ISREG(status.st_mode)) {
        why = "something that is not a file stands in its place";
        return nullptr;
      }
      if (status.st_uid != geteuid()) {
        why = "a file of another user stands in its place";
        return nullptr;
      }
    }
    if (!out_.Open(path_)) {
      why = WriteFailureCause(out_.Error());
      return nullptr;
    }
    return out_.Stream();
  }

  bool Commit(std::string& why) override {
    if (out_.Commit()) return true;
    // A failed commit with no recorded error is reported as EIO, so the cause given is never
    // empty.
    why = WriteFailureCause(out_.Error() != 0 ? out_.Error() : EIO);
    return false;
  }

 private:
  std::string path_;
  std::string refusal_;
  TextOutputFile out_;
};

}  // namespace

std::string PassedOverListingPath(const std::string& projectPath) {
  if (projectPath.empty()) return std::string();
  const std::filesystem::path project(projectPath);
  // The project's folder and stem with ".passed": "/w/ex/Dyad.plk" gives "/w/ex/Dyad.passed".
  return (project.parent_path() / (project.stem().string() + ".passed")).string();
}

std::unique_ptr<FullListFile> PassedOverListing(const CPELKDoc& document, const std::string& projectPath) {
  const std::string path = PassedOverListingPath(projectPath);
  if (path.empty()) return nullptr;
  // A file the project reads or writes is never replaced by the listing.
  const std::string what = ProjectFileAt(document, path);
  // The project-file check is made once, here; an empty answer means no refusal, otherwise Open
  // gives "it is " followed by what the file is.
  return std::make_unique<ProjectListing>(path, what.empty() ? std::string() : "it is " + what);
}
