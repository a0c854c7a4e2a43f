#include "platform/file_identity.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// `path` without its "." parts and repeated separators. ".." stays: what
// it leads to depends on the links and folders before it, which only the
// kernel resolves.
fs::path WithoutDots(const fs::path& path) {
  fs::path tidy = path.root_path();
  for (const fs::path& part : path.relative_path())
    if (!part.empty() && part != ".") tidy /= part;
  return tidy;
}

// The folder `folder` as the kernel resolves it, or false when it cannot
// (a part is missing, or no folder).
bool ResolvedFolder(const fs::path& folder, fs::path& resolved) {
  const std::unique_ptr<char, decltype(&free)> real(realpath(folder.c_str(), nullptr), &free);
  if (!real) return false;
  resolved = real.get();
  return true;
}

// The directory entry `path` names, its last part not followed: its folder
// resolved as the kernel does, or, when the folder cannot be resolved, the
// path as given (absolute, ".." kept).
std::string EntryPlace(const std::string& path) {
  std::error_code error;
  const fs::path absolute = WithoutDots(fs::absolute(path, error));
  if (error) return path;
  const fs::path name = absolute.filename();
  fs::path folder;
  if (name.empty() || name == "..") return ResolvedFolder(absolute, folder) ? folder.string() : absolute.string();
  return ResolvedFolder(absolute.parent_path(), folder) ? (folder / name).string() : absolute.string();
}

bool SameStatus(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::string FinalLinkTarget(const std::string& path) {
  std::error_code error;
  fs::path current = fs::absolute(path, error);
  if (error) return path;
  // The kernel's own limit of links in a chain. Each lstat resolves the
  // folders before the last part as the kernel does, links and ".." alike.
  for (int links = 0; links < 40; ++links) {
    if (!fs::is_symlink(fs::symlink_status(current, error)) || error) break;
    const fs::path target = fs::read_symlink(current, error);
    if (error) break;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return WithoutDots(current).string();
}

bool SameFileOrPlace(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  // The same directory entry: one file, whatever it is or links to.
  if (lstat(a.c_str(), &first) == 0 && lstat(b.c_str(), &second) == 0 && SameStatus(first, second)) return true;
  const bool firstExists = stat(a.c_str(), &first) == 0;
  const bool secondExists = stat(b.c_str(), &second) == 0;
  if (firstExists && secondExists) return SameStatus(first, second);
  if (firstExists != secondExists) return false;
  return EntryPlace(a) == EntryPlace(b) || EntryPlace(FinalLinkTarget(a)) == EntryPlace(FinalLinkTarget(b));
}

FileVersion FileVersionOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  return {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino),
          static_cast<long long>(status.st_size), static_cast<long long>(status.st_mtim.tv_sec),
          status.st_mtim.tv_nsec};
}
