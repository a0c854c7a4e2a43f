// Which version of each calculated file a project document knows. The
// stamps a project stores count whole seconds, so a file that another run
// rewrote within the second of its stamp (another project of the folder
// with polyads of the same names, the same project by another name) would
// pass for the project's own. The document therefore also keeps, for every
// file it wrote or took in, its modification time to the nanosecond and its
// inode (a replaced file gets a new one); a file it has no record of is its
// own when it is no newer than the project file was when the document read
// it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

class KnownFileVersions {
 public:
  // Forgets every record. With a project file at `projectPath`, files
  // without a record are then taken for the document's when they are no
  // newer than that file is now; otherwise their stamp alone decides.
  void Reset(const std::string& projectPath);
  // Records the file at `path` as the document's; `seconds` receives its
  // stamp. False when there is no file.
  bool Record(const std::string& path, std::int64_t& seconds);
  // Whether the file at `path` is there with the stamp `seconds` and is
  // the version the document knows.
  bool Known(const std::string& path, std::int64_t seconds) const;

 private:
  struct Version {
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::map<std::string, Version> versions_;
  bool hasBase_ = false;
  Version base_;  // the project file when it was read
};
