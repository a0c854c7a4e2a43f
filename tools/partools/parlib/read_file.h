// The files the console tools read: one check that a path names a file to
// read (a regular file: OpenRegularFile), and one way to say why it cannot
// be read.
#pragma once

#include <cstdio>
#include <string>

namespace parlib {

// Opens `path` for reading in binary; null, with errno giving the cause
// (EISDIR for a folder, kNotRegularFile for a FIFO, a device and the like),
// when it cannot be opened or is no regular file.
std::FILE* OpenForReading(const std::string& path);

// The name as the numbered error 7 ("Error: Can't open file %s") shows it:
// `path`, followed by why it cannot be opened when that can be told, from
// `error` and what is there (OpenFailureCause): "adir: it is a folder, not
// a file".
std::string CantOpenName(const std::string& path, int error);

// The numbered error 7 with CantOpenName as one line, without its line
// end: "Error: Can't open file adir: it is a folder, not a file".
std::string CantOpenLine(const std::string& path, int error);

}  // namespace parlib
