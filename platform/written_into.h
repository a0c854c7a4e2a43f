// A file written into where it stands, not replaced: a FIFO or a device
// that a user named for a report. Its writes never end the process: when
// the reader of a FIFO has closed its end, they fail with EPIPE (a broken
// pipe), held in WrittenInto::error and in the stream's error state, where
// the signal SIGPIPE would end the process at once without a word. The
// standard output keeps the usual way of ending quietly.
#pragma once

#include <cstdio>
#include <string>

struct WrittenInto {
  int descriptor = -1;
  // The errno value of the first write that failed; 0 while none has.
  int error = 0;
};

// Opens `path` for writing into it (opening a FIFO waits for its reader,
// as every writer of a FIFO does) as a stdio stream over `file`, which must
// outlive the stream; closing the stream closes the file. Null, with errno
// set, when it cannot be opened.
std::FILE* OpenWrittenInto(const std::string& path, WrittenInto& file);
