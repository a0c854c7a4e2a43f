// An output file of the console tools that appears whole or not at all: it
// is written under a temporary name beside the file it replaces and put in
// its place by Commit. A file never committed is removed. The temporary
// file is the main program's replacement (platform/replaced_target.h), so
// that the one a killed run left is removed by the next run, of any of the
// programs, that writes the same file.
//
// The file replaced keeps what it is: a symbolic link is followed and its
// target is replaced (the link stays a link); the replacement takes the
// permissions (and, where allowed, the owner) of the file it replaces; a
// file with several hard links is rewritten in place once the whole text is
// written, so that every name still shows it. A file the user may not write
// (read-only) is never replaced: Open refuses it, as it refuses a path
// through a link that another user made in a shared sticky folder
// (platform/trusted_links.h).
//
// A path that names a stream already open (a link in a process's descriptor
// folder: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) is no file
// to replace: Open refuses it, or, when the caller asks for it, the text is
// written through that stream where it stands (at the stream's position, or
// its end when it appends), without a temporary file.
#pragma once

#include <cstdio>
#include <string>

namespace parlib {

// What Open does with a path that names an open stream.
enum class OpenStreams { kRefused, kWrittenThrough };

// The descriptor that `path` (or a link on its way) names in a process's
// descriptor folder; false when it names none.
bool NamesOpenStream(const std::string& path, int& descriptor);

class ReplacedFile {
 public:
  ReplacedFile() = default;
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Starts the temporary file beside the file `path` names (or, with
  // kWrittenThrough, the stream it names); null, with Failure() saying why,
  // when it cannot be made or the file is read-only.
  std::FILE* Open(const std::string& path, OpenStreams streams = OpenStreams::kRefused);
  std::FILE* get() const { return stream_; }
  // Puts the written text in place of the file; false, with Failure()
  // saying why, when writing or replacing failed (the temporary file is
  // then removed and the file is as it was, except for a file with several
  // hard links whose rewriting failed half way: Failure() then names the
  // kept temporary file that holds the whole text). A stream written through
  // holds what was written before the failure.
  bool Commit();
  // Why Open or Commit failed, as a line for the console; empty otherwise.
  const std::string& Failure() const { return failure_; }

 private:
  void Discard();
  bool Fail(const std::string& why);
  std::FILE* OpenStream(const std::string& path, bool own, int descriptor);

  std::string target_;  // the file replaced: `path` with its links followed
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  bool inPlace_ = false;   // several hard links: rewritten in place
  bool streamed_ = false;  // an open stream written through
  std::string failure_;
};

}  // namespace parlib
