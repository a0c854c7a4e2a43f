// Which running programs have a project open. A program that opens or
// saves a project marks it: it holds a read lock on the project's mark, the
// empty file ".<name>.pelk-open" beside the project file "<name>" (the file
// a link to it leads to). The mark is a file of its own, so it outlives the
// saves, which rename a new project file over the old one; every user who
// may read the folder can take and test it; and the kernel frees the lock
// when its holder ends, also by a crash, so a mark left behind blocks no
// one. The mark holds nothing: only its locks count. The last holder
// removes it (while it holds it alone, locked for writing); so a program
// that takes it checks, once it holds it, that it is still the file at its
// path, and otherwise starts again.
//
// The lock belongs to the open file (an open file description lock,
// F_OFD_SETLK), not to the process: no other descriptor of the mark that
// the process opens and closes (a file dialog over the folder does) can
// give it back (taken as platform/open_file_lock.h takes it, as the lock
// files of folders take theirs). It is a lock of one byte, far beyond the
// end of the file, whose place names the holder's process (and the process
// namespace it is numbered in, which tells the holders of another container
// apart but not those of another machine, whose first namespace has the
// number of this one's), since such a lock reports no process. Programs of earlier
// versions, which held a record lock of the whole file (F_SETLK) and
// tested it with F_GETLK, see it as a lock of another process, and their
// holders are seen and named by the process the system reports.
//
// A program sees only the marks of other processes: its own documents are
// its own business. Within one process a mark is taken once and counted.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The mark of the project file at `projectPath`: ".<name>.pelk-open" in the
// folder of the file the path finally names.
std::string ProjectOpenMarkPath(const std::string& projectPath);

// Whether `name` (a file name, without folder) is the name of a project's
// mark.
bool IsProjectOpenMarkName(const std::string& name);

// The mark this process holds on one project, given back at the end.
class ProjectOpenMark {
 public:
  ProjectOpenMark() = default;
  ~ProjectOpenMark() { Release(); }
  ProjectOpenMark(const ProjectOpenMark&) = delete;
  ProjectOpenMark& operator=(const ProjectOpenMark&) = delete;

  // Marks the project file at `projectPath` as open here, giving back the
  // mark held before. Quiet: where no mark can be taken (a folder this
  // user may not write in and no mark there yet, a link or anything but a
  // regular file at the mark's path, a file system without locks) the
  // project stays unmarked, since the mark only tells the others.
  void Mark(const std::string& projectPath);
  // Gives the mark back; the last holder removes it.
  void Release();
  // The mark's path; empty when none is held.
  const std::string& Path() const { return markPath_; }

 private:
  std::string markPath_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Another running process that has the project at `projectPath` open.
struct OpenElsewhere {
  pid_t process = 0;  // 0 when its number cannot be told (another pid namespace, so another container)
  std::string text;   // "process 4242 (pelk-window) of the user bob", "another machine's process"
};
// The process, other than this one, that holds the mark of the project at
// `projectPath` now; nothing when none does. Only looks: no mark is made,
// taken or removed.
std::optional<OpenElsewhere> ProjectOpenElsewhere(const std::string& projectPath);
