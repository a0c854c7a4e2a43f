// An output file of the console tools that appears whole or not at all: it
// is written under a temporary name beside its target, which keeps the
// permissions of the file it replaces, and renamed over the target by
// Commit. A file never committed is removed.
#pragma once

#include <cstdio>
#include <string>

namespace parlib {

class ReplacedFile {
 public:
  ReplacedFile() = default;
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Starts the temporary file beside `path`; null when it cannot be made.
  std::FILE* Open(const std::string& path);
  std::FILE* get() const { return stream_; }
  // Closes the temporary file and renames it over the target; false (and the
  // temporary removed, the target as it was) when writing or renaming failed.
  bool Commit();

 private:
  void Discard();

  std::string path_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
};

}  // namespace parlib
