/*
 * Decides whether a calculated file is the version this document knows. It compares the file's
 * current modification time, device and inode with the document's record of it. For a file with no
 * record, the project file's time from the last Reset is the upper bound instead. Reset should
 * come before Record and Known, so that the base and the records describe the same reading of the
 * project.
 */
#include "project/file_versions.h"

#include <sys/stat.h>

namespace {

bool VersionOf(const std::string& path, std::int64_t& seconds, long& nanoseconds, dev_t& device, ino_t& inode) {
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0) return false;
  seconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  nanoseconds = status.st_mtim.tv_nsec;
  device = status.st_dev;
  inode = status.st_ino;
  return true;
}

}  // namespace

void KnownFileVersions::Reset(const std::string& projectPath) {
  versions_.clear();
  hasBase_ = VersionOf(projectPath, base_.seconds, base_.nanoseconds, base_.device, base_.inode);
}

bool KnownFileVersions::Record(const std::string& path, std::int64_t& seconds) {
  Version version;
  if (!VersionOf(path, version.seconds, version.nanoseconds, version.device, version.inode)) return false;
  versions_[path] = version;
  seconds = version.seconds;
  return true;
}

bool KnownFileVersions::Known(const std::string& path, std::int64_t seconds) const {
  Version now;
  // A missing file or a stamp mismatch fails before any record is looked at. A recorded file must
  // then match in all four fields, so a file replaced within the same second fails because its
  // inode is new.
  if (!VersionOf(path, now.seconds, now.nanoseconds, now.device, now.inode) || now.seconds != seconds) return false;
  if (const auto known = versions_.find(path); known != versions_.end())
    return known->second.seconds == now.seconds && known->second.nanoseconds == now.nanoseconds &&
           known->second.device == now.device && known->second.inode == now.inode;
  if (!hasBase_) return true;
  return now.seconds < base_.seconds || (now.seconds == base_.seconds && now.nanoseconds <= base_.nanoseconds);
}
