#include "tools/partools/parlib/replaced_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace parlib {

ReplacedFile::~ReplacedFile() { Discard(); }

std::FILE* ReplacedFile::Open(const std::string& path) {
  Discard();
  path_ = path;
  temporary_ = path + ".XXXXXX";
  const int descriptor = mkstemp(temporary_.data());
  if (descriptor < 0) {
    temporary_.clear();
    return nullptr;
  }
  stream_ = fdopen(descriptor, "w");
  if (stream_ == nullptr) {
    close(descriptor);
    Discard();
    return nullptr;
  }
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0) {
    fchmod(descriptor, existing.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
  }
  return stream_;
}

bool ReplacedFile::Commit() {
  if (stream_ == nullptr) return false;
  bool ok = std::ferror(stream_) == 0;
  ok = std::fclose(stream_) == 0 && ok;
  stream_ = nullptr;
  if (!ok || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void ReplacedFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

}  // namespace parlib
