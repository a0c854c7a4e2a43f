// A text file that appears whole or not at all: it is written under a
// temporary name beside its target and renamed over the target by Commit,
// so that a failed or interrupted step leaves the previous file in place. A
// read-only target is refused by Open, before anything is written, and is
// never replaced. Lines end in LF.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "calc/block_file.h"
#include "platform/file_identity.h"
#include "platform/trusted_links.h"
#include "platform/written_into.h"

class TextOutputFile {
 public:
  TextOutputFile() = default;
  ~TextOutputFile() { Discard(); }
  TextOutputFile(const TextOutputFile&) = delete;
  TextOutputFile& operator=(const TextOutputFile&) = delete;

  // Starts the temporary file beside `path`; false when it cannot be made
  // or the target is read-only (Error() then gives the cause).
  bool Open(const std::string& path) {
    Discard();
    path_ = path;
    error_ = 0;
    stream_ = blockfile::CreateTemporaryBeside(path, temporary_);
    if (stream_ == nullptr) error_ = errno;
    return stream_ != nullptr;
  }
  // Starts a file whose path the user chose (a report): a symbolic link is
  // followed to its target, which is replaced as by Open; a device or a
  // FIFO is written into, never renamed over (platform/written_into.h: a
  // FIFO whose reader closed it fails the writes with EPIPE). A path through
  // a link that another user made in a shared folder is refused (errno and
  // Error() kUntrustedLink).
  bool OpenChosen(const std::string& path) {
    Discard();
    // Not through a link that another user made in a shared folder.
    if (!LinksTrusted(path)) {
      path_ = path;
      error_ = errno;
      return false;
    }
    const std::string target = FinalLinkTarget(path);
    struct stat status {};
    if (stat(target.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return Open(target);
    path_ = target;
    error_ = 0;
    stream_ = OpenWrittenInto(target, writtenInto_);
    if (stream_ == nullptr) error_ = errno;
    return stream_ != nullptr;
  }
  void Write(const std::string& text) {
    if (stream_ && !text.empty() && std::fwrite(text.data(), 1, text.size(), stream_) != text.size() && error_ == 0)
      error_ = errno;
  }
  // Renames the whole file over the target; false (temporary removed) when
  // writing or renaming failed (Error() then gives the cause).
  bool Commit() {
    if (stream_ == nullptr) return false;
    if (temporary_.empty()) {  // written in place
      const bool flushed = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
      if (!flushed && error_ == 0) error_ = writtenInto_.error != 0 ? writtenInto_.error : errno != 0 ? errno : EIO;
      const bool closed = std::fclose(std::exchange(stream_, nullptr)) == 0;
      if (!closed && error_ == 0) error_ = errno;
      return closed && flushed;
    }
    if (std::ferror(stream_) != 0) {
      if (error_ == 0) error_ = EIO;
      Discard();
      return false;
    }
    if (blockfile::CommitTemporary(stream_, temporary_, path_)) return true;
    error_ = errno;
    return false;
  }
  // Drops the temporary file; the target stays as it was (a device or FIFO
  // keeps what was written into it).
  void Discard() { blockfile::DiscardTemporary(stream_, temporary_); }
  // Shows why the file could not be opened or committed: its path, the
  // folder and the cause (blockfile::ShowWriteFailure).
  void ShowFailure() const { blockfile::ShowWriteFailure(path_, error_); }

  const std::string& Path() const { return path_; }
  // The errno value of the last failure, 0 when none.
  int Error() const { return error_; }
  // The temporary file's stream, for writers that take one (null when not
  // open).
  std::FILE* Stream() const { return stream_; }

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  WrittenInto writtenInto_;  // a FIFO or a device written into
  int error_ = 0;
};
