// The mark that tells the running programs which of them have a project
// open, taken by several processes and users.
//  - Processes that mark a project and give the mark back in a loop always
//    hold the file at the mark's path: a process that locked a mark its
//    last holder removed must find that out and start again.
//  - Another process sees a holder, under its process and user, and no
//    longer once it is killed; the mark it left is taken again and removed
//    by the last holder. What another user put at the mark's path (a link,
//    a FIFO) is left as it is, and the project stays unmarked.
//  - A holder that opens and closes its mark again keeps it, and is named;
//    a program of an earlier version (a record lock of the whole file)
//    sees it, and is seen, named, and never has its mark removed.
//  - Another user (as root only) sees the mark, marks the project too
//    (reading a mark it may not write), and is seen.
#include "platform/project_open_mark.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// The inodes of the files this process holds locks on, through any of its
// descriptors (the "lock:" lines of /proc/self/fdinfo).
std::set<ino_t> LockedInodes() {
  std::set<ino_t> inodes;
  for (const auto& entry : fs::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream info(entry.path());
    for (std::string line; std::getline(info, line);) {
      std::istringstream fields(line);
      std::string label, number, kind, advisory, mode, pid, device;
      if (!(fields >> label >> number >> kind >> advisory >> mode >> pid >> device) || label != "lock:") continue;
      inodes.insert(static_cast<ino_t>(std::stoull(device.substr(device.rfind(':') + 1))));
    }
  }
  return inodes;
}

// A child process that runs `body` and ends; killed at the end of the test
// whatever happens. `ready` tells the parent it has done its part.
class Child {
 public:
  template <class Body>
  explicit Child(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      body(fds[1]);
      _exit(0);
    }
    close(fds[1]);
    ready_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (ready_ >= 0) close(ready_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The byte the child sent once it was ready, or 0 when it ended first.
  char Ready() {
    char byte = 0;
    return read(ready_, &byte, 1) == 1 ? byte : 0;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
};

// Tells the parent `byte`, then waits to be killed.
void SayAndWait(int fd, char byte) {
  if (write(fd, &byte, 1) != 1) _exit(1);
  pause();
}

// What the processes of the loop count, in memory they share.
struct Counts {
  std::atomic<int> marks{0};      // marks taken
  std::atomic<int> notAtPath{0};  // times a holder's locked file was not the one at the path
  std::atomic<int> notHeld{0};    // times Mark left the project unmarked
};

TEST(ProjectOpenMark, ProcessesMarkingInALoopHoldTheFileAtItsPath) {
  const fs::path dir = ScratchFolder("open_mark_loop");
  const std::string project = (dir / "p.plk").string();
  std::ofstream(project) << "project\n";
  void* memory = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  Counts* counts = new (memory) Counts;
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    if (child == 0) {
      std::mt19937 random(static_cast<unsigned>(getpid()));
      const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
      while (std::chrono::steady_clock::now() < stop) {
        ProjectOpenMark mark;
        mark.Mark(project);
        if (mark.Path().empty()) {
          ++counts->notHeld;
          continue;
        }
        ++counts->marks;
        if (random() % 2 == 0) std::this_thread::yield();
        struct stat there {};
        if (lstat(mark.Path().c_str(), &there) != 0 || LockedInodes().count(there.st_ino) == 0) ++counts->notAtPath;
      }
      _exit(0);
    }
  }
  for (const pid_t child : children) waitpid(child, nullptr, 0);
  EXPECT_GT(counts->marks.load(), 100);
  EXPECT_EQ(counts->notAtPath.load(), 0);
  EXPECT_EQ(counts->notHeld.load(), 0);
  EXPECT_FALSE(fs::exists(dir / ".p.plk.pelk-open")) << "the last holder left its mark";
  munmap(memory, sizeof(Counts));
  fs::remove_all(dir);
}

TEST(ProjectOpenMark, AnotherProcessSeesAHolderUntilItIsKilled) {
  const fs::path dir = ScratchFolder("open_mark_holder");
  const std::string project = (dir / "p.plk").string();
  const fs::path mark = dir / ".p.plk.pelk-open";
  std::ofstream(project) << "project\n";
  EXPECT_EQ(ProjectOpenMarkPath(project), mark.string());
  EXPECT_TRUE(IsProjectOpenMarkName(".p.plk.pelk-open"));
  EXPECT_FALSE(IsProjectOpenMarkName(".pelk-open"));
  EXPECT_FALSE(IsProjectOpenMarkName("p.plk.pelk-open"));
  {
    Child holder([&](int ready) {
      ProjectOpenMark held;
      held.Mark(project);
      SayAndWait(ready, held.Path().empty() ? 'n' : 'y');
    });
    ASSERT_EQ(holder.Ready(), 'y');
    const auto seen = ProjectOpenElsewhere(project);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->process, holder.Pid());
    EXPECT_EQ(seen->text.rfind("process " + std::to_string(holder.Pid()) + " (", 0), 0u) << seen->text;
    // Also through a link to the project, and this process's own mark
    // beside it changes nothing.
    fs::create_symlink(project, dir / "link.plk");
    EXPECT_TRUE(ProjectOpenElsewhere((dir / "link.plk").string()).has_value());
    {
      ProjectOpenMark own;
      own.Mark(project);
      EXPECT_EQ(own.Path(), mark.string());
      EXPECT_EQ(ProjectOpenElsewhere(project)->process, holder.Pid());
    }
    EXPECT_TRUE(fs::exists(mark)) << "removed while another process held it";
    holder.Kill();
  }
  // Killed: nothing holds it; its mark is taken again and removed with the
  // last holder.
  EXPECT_TRUE(fs::exists(mark));
  EXPECT_FALSE(ProjectOpenElsewhere(project).has_value());
  {
    ProjectOpenMark again;
    again.Mark(project);
    EXPECT_EQ(again.Path(), mark.string());
  }
  EXPECT_FALSE(fs::exists(mark));

  // What someone put at the mark's path is left as it is.
  fs::create_symlink(dir / "elsewhere", mark);
  ASSERT_EQ(mkfifo((dir / ".fifo.plk.pelk-open").c_str(), 0666), 0);
  for (const std::string name : {"p.plk", "fifo.plk"}) {
    SCOPED_TRACE(name);
    ProjectOpenMark refused;
    refused.Mark((dir / name).string());
    EXPECT_TRUE(refused.Path().empty());
    EXPECT_FALSE(ProjectOpenElsewhere((dir / name).string()).has_value());
  }
  EXPECT_TRUE(fs::is_symlink(mark));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  EXPECT_TRUE(fs::is_fifo(dir / ".fifo.plk.pelk-open"));
  fs::remove_all(dir);
}

// A holder that opens and closes its mark again, as a file dialog over the
// folder does, still holds it, and is named. A program of an earlier
// version, whose mark is a record lock of the whole file tested with
// F_GETLK, sees it and could not remove it; its own mark is seen and named
// here, and is not removed from under it.
TEST(ProjectOpenMark, HeldThroughItsOtherDescriptorsAndSeenByEarlierVersions) {
  const fs::path dir = ScratchFolder("open_mark_descriptors");
  const std::string project = (dir / "p.plk").string();
  const fs::path mark = dir / ".p.plk.pelk-open";
  std::ofstream(project) << "project\n";
  {
    Child holder([&](int ready) {
      ProjectOpenMark held;
      held.Mark(project);
      const int again = open(mark.c_str(), O_RDONLY | O_CLOEXEC);
      const bool opened = again >= 0 && close(again) == 0;
      std::ifstream(mark).get();
      SayAndWait(ready, held.Path().empty() || !opened ? 'n' : 'y');
    });
    ASSERT_EQ(holder.Ready(), 'y');
    const auto seen = ProjectOpenElsewhere(project);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->process, holder.Pid());
    EXPECT_EQ(seen->text.rfind("process " + std::to_string(holder.Pid()) + " (", 0), 0u) << seen->text;
    // As the earlier version tests it, and as its last holder would remove
    // it.
    const int earlier = open(mark.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(earlier, 0);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(earlier, F_GETLK, &range), 0);
    EXPECT_NE(range.l_type, F_UNLCK) << "not seen by an earlier version";
    range.l_type = F_WRLCK;
    EXPECT_NE(fcntl(earlier, F_SETLK, &range), 0) << "an earlier version could remove it";
    close(earlier);
  }
  // The earlier version's mark: a record lock of this process.
  const int earlier = open(mark.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(earlier, 0);
  struct flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(earlier, F_SETLK, &shared), 0);
  {
    Child viewer([&](int ready) {
      const auto seen = ProjectOpenElsewhere(project);
      const char saw = seen && seen->process == getppid() ? 's' : 'u';
      if (write(ready, &saw, 1) != 1) _exit(1);
      {
        ProjectOpenMark own;
        own.Mark(project);
        if (own.Path().empty()) SayAndWait(ready, 'n');
      }
      SayAndWait(ready, fs::exists(mark) ? 'y' : 'r');
    });
    EXPECT_EQ(viewer.Ready(), 's');
    EXPECT_EQ(viewer.Ready(), 'y') << "removed while an earlier version held it";
  }
  close(earlier);
  fs::remove_all(dir);
}

// As root: another user ("nobody") in a shared folder with the sticky bit,
// as a colleague's program. It sees this process's mark (made readable to
// all, whatever the umask) and marks the project too though it may only
// read the mark; this process sees it under its user, and the mark stays
// while it holds it. The other way round too: a mark another user made.
TEST(ProjectOpenMark, AnotherUserSeesItAndMarksItToo) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only: it switches to the user nobody";
  constexpr uid_t kNobody = 65534;
  // Right under /tmp: the test's own temporary folder may be closed to
  // other users.
  char folder[] = "/tmp/pelk-open-mark-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const fs::path dir = folder;
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  const std::string project = (dir / "p.plk").string();
  const fs::path mark = dir / ".p.plk.pelk-open";
  std::ofstream(project) << "project\n";
  chmod(project.c_str(), 0644);
  // The other user's part: what it saw of this process ('s' seen, else
  // 'u'), then whether it holds its own mark.
  const auto asNobody = [&](int ready) {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      SayAndWait(ready, 'x');
    const auto seen = ProjectOpenElsewhere(project);
    const char saw = seen && seen->process == getppid() ? 's' : 'u';
    if (write(ready, &saw, 1) != 1) _exit(1);
    ProjectOpenMark held;
    held.Mark(project);
    SayAndWait(ready, held.Path().empty() ? 'n' : 'y');
  };
  for (const bool thisFirst : {true, false}) {
    SCOPED_TRACE(thisFirst ? "this process's mark" : "the other user's mark");
    ProjectOpenMark own;
    const mode_t umaskBefore = umask(077);
    if (thisFirst) own.Mark(project);
    umask(umaskBefore);
    if (thisFirst) {
      ASSERT_EQ(own.Path(), mark.string());
    }
    Child other(asNobody);
    const char saw = other.Ready();
    ASSERT_NE(saw, 'x') << "cannot become the user nobody";
    EXPECT_EQ(saw, thisFirst ? 's' : 'u');
    EXPECT_EQ(other.Ready(), 'y');
    const auto seen = ProjectOpenElsewhere(project);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->process, other.Pid());
    EXPECT_NE(seen->text.find("of the user nobody"), std::string::npos) << seen->text;
    struct stat file {};
    ASSERT_EQ(stat(mark.c_str(), &file), 0);
    EXPECT_EQ(file.st_uid, thisFirst ? 0u : kNobody);
    EXPECT_EQ(file.st_mode & 0777, 0644u);
    if (!thisFirst) own.Mark(project);
    own.Release();
    EXPECT_TRUE(fs::exists(mark)) << "removed while the other user held it";
    other.Kill();
    EXPECT_FALSE(ProjectOpenElsewhere(project).has_value());
    own.Mark(project);
    own.Release();
    EXPECT_FALSE(fs::exists(mark));
  }
  fs::remove_all(dir);
}

}  // namespace
