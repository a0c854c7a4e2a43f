// A text file that appears whole or not at all: it is written under a
// temporary name beside its target and renamed over the target by Commit,
// so that a failed or interrupted step leaves the previous file in place.
// Lines end in LF.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>

#include "calc/block_file.h"
#include "platform/file_identity.h"

class TextOutputFile {
 public:
  TextOutputFile() = default;
  ~TextOutputFile() { Discard(); }
  TextOutputFile(const TextOutputFile&) = delete;
  TextOutputFile& operator=(const TextOutputFile&) = delete;

  // Starts the temporary file beside `path`; false when it cannot be made.
  bool Open(const std::string& path) {
    Discard();
    path_ = path;
    stream_ = blockfile::CreateTemporaryBeside(path, temporary_);
    return stream_ != nullptr;
  }
  // Starts a file whose path the user chose (a report): a symbolic link is
  // followed to its target, which is replaced as by Open; a device or a
  // FIFO is written into, never renamed over.
  bool OpenChosen(const std::string& path) {
    Discard();
    const std::string target = FinalLinkTarget(path);
    struct stat status {};
    if (stat(target.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return Open(target);
    path_ = target;
    stream_ = std::fopen(target.c_str(), "w");
    return stream_ != nullptr;
  }
  void Write(const std::string& text) {
    if (stream_ && !text.empty()) std::fwrite(text.data(), 1, text.size(), stream_);
  }
  // Renames the whole file over the target; false (temporary removed) when
  // writing or renaming failed.
  bool Commit() {
    if (stream_ == nullptr) return false;
    const bool written = std::ferror(stream_) == 0;
    if (!written) {
      Discard();
      return false;
    }
    if (temporary_.empty()) {  // written in place
      const bool closed = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
      return (std::fclose(std::exchange(stream_, nullptr)) == 0) && closed;
    }
    return blockfile::CommitTemporary(stream_, temporary_, path_);
  }
  // Drops the temporary file; the target stays as it was (a device or FIFO
  // keeps what was written into it).
  void Discard() { blockfile::DiscardTemporary(stream_, temporary_); }

  const std::string& Path() const { return path_; }
  // The temporary file's stream, for writers that take one (null when not
  // open).
  std::FILE* Stream() const { return stream_; }

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
};
