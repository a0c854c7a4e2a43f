#include "platform/file_identity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The canonical form of a path whose last parts may not exist.
std::string CanonicalPlace(const std::string& path) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(FinalLinkTarget(path), error);
  return error ? fs::path(path).lexically_normal().string() : canonical.string();
}

}  // namespace

std::string FinalLinkTarget(const std::string& path) {
  std::error_code error;
  fs::path current = fs::absolute(path, error);
  if (error) return path;
  // The kernel's own limit of links in a chain.
  for (int links = 0; links < 40; ++links) {
    if (!fs::is_symlink(fs::symlink_status(current, error)) || error) break;
    const fs::path target = fs::read_symlink(current, error);
    if (error) break;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current.lexically_normal().string();
}

bool SameFileOrPlace(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  const bool firstExists = stat(a.c_str(), &first) == 0;
  const bool secondExists = stat(b.c_str(), &second) == 0;
  if (firstExists && secondExists) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  if (firstExists != secondExists) return false;
  return CanonicalPlace(a) == CanonicalPlace(b);
}
