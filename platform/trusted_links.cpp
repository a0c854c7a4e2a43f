#include "platform/trusted_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <vector>

#include "platform/user_names.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them

// The parts of `path` between its separators.
std::deque<std::string> Parts(const std::string& path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// `folder` (absolute, no links) followed by `name`.
std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder above `folder` (absolute, no links).
std::string Parent(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

bool ReadLink(const std::string& path, std::string& text) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t count = readlink(path.c_str(), buffer.data(), buffer.size());
    if (count <= 0) return false;
    if (static_cast<size_t>(count) < buffer.size()) {
      text.assign(buffer.data(), static_cast<size_t>(count));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Whether users other than the owner of the folder of status `folder` may
// write in it while its sticky bit keeps each from removing the others'
// entries: a folder where a user may put links among the others' files.
bool SharedStickyFolder(const struct stat& folder) {
  return S_ISDIR(folder.st_mode) && (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

bool FindUntrustedLink(const std::string& path, UntrustedLink& found) {
  if (path.empty()) return false;
  std::string folder = "/";
  if (path[0] != '/') {
    std::error_code error;
    folder = std::filesystem::current_path(error).string();
    if (error || folder.empty() || folder[0] != '/') return false;
  }
  std::deque<std::string> rest = Parts(path);
  const uid_t self = geteuid();
  for (int links = 0; !rest.empty();) {
    const std::string part = rest.front();
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      folder = Parent(folder);
      continue;
    }
    const std::string entry = Join(folder, part);
    struct stat status {};
    // Nothing there (yet), or nothing this user may look at: no link beyond.
    if (lstat(entry.c_str(), &status) != 0) return false;
    if (!S_ISLNK(status.st_mode)) {
      if (!rest.empty() && !S_ISDIR(status.st_mode)) return false;
      folder = entry;
      continue;
    }
    struct stat folderStatus {};
    if (status.st_uid != self && stat(folder.c_str(), &folderStatus) == 0 && SharedStickyFolder(folderStatus) &&
        status.st_uid != folderStatus.st_uid) {
      found = UntrustedLink{entry, folder, status.st_uid, folderStatus.st_uid};
      return true;
    }
    std::string text;
    if (++links > kMaxLinks || !ReadLink(entry, text)) return false;
    if (text[0] == '/') folder = "/";
    const std::deque<std::string> target = Parts(text);
    rest.insert(rest.begin(), target.begin(), target.end());
  }
  return false;
}

bool LinksTrusted(const std::string& path) {
  UntrustedLink found;
  if (!FindUntrustedLink(path, found)) return true;
  errno = kUntrustedLink;
  return false;
}

std::string UntrustedLinkCause(const std::string& path) {
  UntrustedLink found;
  if (!FindUntrustedLink(path, found)) return {};
  return "it leads through the symbolic link '" + found.link + "' of the user '" + UserName(found.owner) +
         "', in the folder '" + found.folder +
         "' that other users may write in (sticky): a link there is followed only when it is yours or belongs to the "
         "folder's owner '" +
         UserName(found.folderOwner) + "'";
}

std::string UntrustedLinkWayOut(const std::string& path, const std::string& elsewhere) {
  UntrustedLink found;
  if (!FindUntrustedLink(path, found)) return {};
  return "Nothing was written through it. The user '" + UserName(found.owner) + "' or the folder's owner '" +
         UserName(found.folderOwner) + "' can remove '" + found.link + "'; or " + elsewhere;
}
