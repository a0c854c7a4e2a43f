// The one way the readers of a user's files and of the tables open them:
// only a regular file is read. A FIFO would block its reader until some
// other program wrote into it, and a device such as /dev/zero would be read
// until memory ran out; so what is not a regular file (also through a
// symbolic link) is refused at once, before anything is read. A FIFO is
// opened without waiting for a writer, and a device is not opened at all
// when it is seen before.
#pragma once

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

// The errno value of a refusal of a file that is not a regular file.
// OpenFailureCause tells such a failure as "it is a FIFO, not a regular
// file" and the like.
inline constexpr int kNotRegularFile = EOPNOTSUPP;

// Opens the regular file `path` for reading. The descriptor (close-on-exec,
// in blocking mode), or -1 with errno set: EISDIR for a folder,
// kNotRegularFile for any other file that is not a regular file, else the
// failure of the open.
int OpenRegularFile(const std::string& path);

// The same as a stdio stream opened "rb"; null with errno set.
std::FILE* OpenRegularFileStream(const std::string& path);

// The same into `stream` (binary); false with errno set, `stream` closed.
bool OpenRegularFile(std::ifstream& stream, const std::string& path);

// What the file at `path` is when it is neither a regular file nor a
// folder: "it is a FIFO, not a regular file", "it is a symbolic link to the
// device '/dev/zero', not a regular file"; empty otherwise.
std::string NotRegularFileCause(const std::string& path);
