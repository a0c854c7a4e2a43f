// A folder's lock taken by several processes at once, and what a user or
// another user may have put at its lock file's path.
//  - Processes that take and give back one lock in a loop never hold it
//    both at once: through the lock file alone (as on a file system that
//    locks no folder), where a process that locked the file its last
//    holder removed must find that out and start again, and through
//    FolderLocks.
//  - The lock file is made anew, never written through what is there: a
//    hard link to a user's file, a file left by an ended run naming a
//    process that no longer holds it; a link, FIFO or folder there is
//    refused at once and left as it is; a file held by another process
//    refuses the lock, naming that process.
#include "platform/lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/printable_text.h"
#include "platform/project_lock.h"
#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The line a run of process `process` writes into its lock file.
std::string HolderLine(pid_t process, const std::string& activity) {
  return "pelk (process " + std::to_string(process) + ") running " + activity;
}

// What the processes of a loop count, in memory they share.
struct Counts {
  std::atomic<int> inside{0};      // processes that hold the lock now
  std::atomic<int> overlaps{0};    // times a process took it while another held it
  std::atomic<int> unexpected{0};  // outcomes other than held or in use
  std::atomic<int> taken[2] = {};  // times each process held it
};

// What the loop came to.
struct Tally {
  int overlaps = 0, unexpected = 0;
  int taken[2] = {};
};

// Runs `hold` in two processes for about a second and a half; each calls
// it again and again with its number and the shared counts, and reports
// into them.
template <class Hold>
Tally RunTwoProcesses(Hold hold) {
  void* memory = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(memory, MAP_FAILED);
  if (memory == MAP_FAILED) return Tally{-1, -1, {}};
  Counts* counts = new (memory) Counts;
  pid_t children[2];
  for (int number = 0; number < 2; ++number) {
    children[number] = fork();
    if (children[number] == 0) {
      std::mt19937 random(static_cast<unsigned>(getpid()));
      const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
      while (std::chrono::steady_clock::now() < stop) hold(number, *counts, random);
      _exit(0);
    }
  }
  for (const pid_t child : children) {
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Tally result;
  result.overlaps = counts->overlaps.load();
  result.unexpected = counts->unexpected.load();
  for (int number = 0; number < 2; ++number) result.taken[number] = counts->taken[number].load();
  munmap(memory, sizeof(Counts));
  return result;
}

// A time while the lock is held, or between two takings.
void Wait(std::mt19937& random) { std::this_thread::sleep_for(std::chrono::microseconds(random() % 300)); }

// Inside the lock: counts an overlap when another process holds it too.
void Inside(int number, Counts& counts, std::mt19937& random) {
  if (counts.inside.fetch_add(1) != 0) ++counts.overlaps;
  ++counts.taken[number];
  Wait(random);
  counts.inside.fetch_sub(1);
}

void ExpectExclusive(const Tally& tally) {
  EXPECT_EQ(tally.overlaps, 0) << "both processes held the lock at once (held " << tally.taken[0] << " and "
                               << tally.taken[1] << " times)";
  EXPECT_EQ(tally.unexpected, 0);
  // Both took it, often: the loop shows a contest.
  EXPECT_TRUE(tally.taken[0] > 0 && tally.taken[1] > 0 && tally.taken[0] + tally.taken[1] > 20)
      << "held " << tally.taken[0] << " and " << tally.taken[1] << " times";
}

}  // namespace

TEST(LockFile, TwoProcessesTakingItInALoopNeverHoldItBothAtOnce) {
  const fs::path dir = ScratchFolder("pelk_lock_file_loop");
  const std::string path = (dir / "pelk.lock").string();
  const Tally tally = RunTwoProcesses([&](int number, Counts& shared, std::mt19937& random) {
    const LockFileTaking taking = TakeLockFile(path, "process " + std::to_string(number));
    if (taking.outcome == LockFileTaking::kHeld) {
      Inside(number, shared, random);
      GiveBackLockFile(taking.descriptor, path);
    } else if (taking.outcome != LockFileTaking::kInUse) {
      ++shared.unexpected;
    }
    Wait(random);
  });
  ExpectExclusive(tally);
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  fs::remove_all(dir);
}

TEST(LockFile, TwoProcessesTakingAFolderLockInALoopNeverHoldItBothAtOnce) {
  const fs::path dir = ScratchFolder("pelk_folder_lock_loop");
  const Tally tally = RunTwoProcesses([&](int number, Counts& shared, std::mt19937& random) {
    FolderLocks lock;
    std::string refusal;
    if (lock.Acquire(dir.string(), "loop " + std::to_string(number), "The folder", "One at a time", refusal)) {
      Inside(number, shared, random);
      lock.Release();
    } else if (refusal.find("is in use by another process") == std::string::npos) {
      ++shared.unexpected;
    }
    Wait(random);
  });
  ExpectExclusive(tally);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "pelk.lock")));
  fs::remove_all(dir);
}

TEST(LockFile, WhatIsFoundAtItsPathIsNeverWrittenThrough) {
  const fs::path dir = ScratchFolder("pelk_lock_file_found");
  const fs::path lock = dir / "pelk.lock";
  const fs::path user = dir / "Dyad.par";
  const std::string text = "the user's parameters\n";

  // A hard link to a user's file, and a file left by an ended run: taken
  // as a new file, the user's file as it was.
  Write(user, text);
  fs::create_hard_link(user, lock);
  LockFileTaking taking = TakeLockFile(lock.string(), HolderLine(getpid(), "--build ch3d.plk"));
  ASSERT_EQ(taking.outcome, LockFileTaking::kHeld);
  EXPECT_EQ(Read(user), text);
  EXPECT_EQ(fs::hard_link_count(user), 1u);
  EXPECT_EQ(Read(lock), HolderLine(getpid(), "--build ch3d.plk") + "\n");
  EXPECT_EQ(fs::status(lock).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  GiveBackLockFile(taking.descriptor, lock.string());
  EXPECT_FALSE(fs::exists(lock));

  Write(lock, "pelk (process 99999) running --build b.plk, with more text than a holder line has\n");
  taking = TakeLockFile(lock.string(), HolderLine(getpid(), "--fit ch3d.plk"));
  ASSERT_EQ(taking.outcome, LockFileTaking::kHeld);
  EXPECT_EQ(Read(lock), HolderLine(getpid(), "--fit ch3d.plk") + "\n");
  const LockFileLook look = LookAtLockFile(lock.string());
  EXPECT_TRUE(look.held);
  EXPECT_EQ(look.holder, HolderLine(getpid(), "--fit ch3d.plk"));
  GiveBackLockFile(taking.descriptor, lock.string());

  // A link (to the user's file, or to nothing), a FIFO, a folder: refused
  // at once, left as they are.
  const struct {
    const char* name;
    void (*make)(const fs::path& lock, const fs::path& user);
    bool (*is)(fs::file_status);
  } found[] = {
      {"link", [](const fs::path& l, const fs::path& u) { fs::create_symlink(u, l); }, fs::is_symlink},
      {"dangling link", [](const fs::path& l, const fs::path&) { fs::create_symlink("nowhere", l); }, fs::is_symlink},
      {"FIFO", [](const fs::path& l, const fs::path&) { ASSERT_EQ(mkfifo(l.c_str(), 0644), 0); }, fs::is_fifo},
      {"folder", [](const fs::path& l, const fs::path&) { fs::create_directory(l); }, fs::is_directory},
  };
  for (const auto& kind : found) {
    SCOPED_TRACE(kind.name);
    kind.make(lock, user);
    taking = TakeLockFile(lock.string(), HolderLine(getpid(), "--build ch3d.plk"));
    EXPECT_EQ(taking.outcome, LockFileTaking::kNotAFile);
    EXPECT_TRUE(kind.is(fs::symlink_status(lock)));
    EXPECT_EQ(Read(user), text);
    fs::remove(lock);
  }
  fs::remove_all(dir);
}

// A file at the lock's path, left by a run of process `ended`, open for
// reading as any user who may read the folder can open it.
int LeftOver(const std::string& path, pid_t ended) {
  Write(path, HolderLine(ended, "--build ch3d.plk") + "\n");
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

TEST(LockFile, OnlyARunHoldsItAndOnlyATrueLineNamesTheHolder) {
  const fs::path dir = ScratchFolder("pelk_lock_file_holders");
  const std::string lock = (dir / "pelk.lock").string();
  // What another process does at the lock's path, given its own number
  // and that of a process that has ended; true when done. It then holds
  // what it took until it is killed.
  using Holding = bool (*)(const std::string& lock, pid_t self, pid_t ended);
  const struct {
    const char* what;
    Holding hold;
    bool held;
    const char* holder;  // the holder named ("%d": the process that made the file); "" for none
  } cases[] = {
      {"a run",
       [](const std::string& path, pid_t self, pid_t) {
         return TakeLockFile(path, HolderLine(self, "--build ch3d.plk")).outcome == LockFileTaking::kHeld;
       },
       true, "pelk (process %d) running --build ch3d.plk"},
      // The kernel's locks alone tell whether a file is held; its text is
      // taken only in its first line, in the holder's form, naming a
      // process that runs.
      {"a run whose line names a process that ended",
       [](const std::string& path, pid_t, pid_t ended) {
         return TakeLockFile(path, HolderLine(ended, "--build ch3d.plk")).outcome == LockFileTaking::kHeld;
       },
       true, ""},
      {"a run whose line is not in the holder's form",
       [](const std::string& path, pid_t self, pid_t) {
         return TakeLockFile(path, "held by process " + std::to_string(self)).outcome == LockFileTaking::kHeld;
       },
       true, ""},
      {"a run whose line holds control characters and more lines",
       [](const std::string& path, pid_t self, pid_t) {
         return TakeLockFile(path, HolderLine(self, "\x1b]0;x\x07\x1b[2J--build \xc2\x9b\xff ch3d.plk\nprocess 1"))
                    .outcome == LockFileTaking::kHeld;
       },
       true, "pelk (process %d) running ?]0;x??[2J--build ??? ch3d.plk"},
      // The lock of a run that started a process and ended is that
      // process's, which the line does not name.
      {"a process that a run started before it ended",
       [](const std::string& path, pid_t self, pid_t) {
         if (TakeLockFile(path, HolderLine(self, "--build ch3d.plk")).outcome != LockFileTaking::kHeld) return false;
         if (fork() != 0) _exit(0);
         return true;
       },
       true, ""},
      // A run of an earlier version, which held its file by an flock.
      {"a run of an earlier version",
       [](const std::string& path, pid_t self, pid_t) {
         const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
         const std::string line = HolderLine(self, "--build ch3d.plk") + "\n";
         return descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
                write(descriptor, line.data(), line.size()) == static_cast<ssize_t>(line.size());
       },
       true, "pelk (process %d) running --build ch3d.plk"},
      // What any user who may read the folder can do to a file a run left:
      // it holds off no one.
      {"an flock on a file left by a run that ended",
       [](const std::string& path, pid_t, pid_t ended) { return flock(LeftOver(path, ended), LOCK_EX | LOCK_NB) == 0; },
       false, ""},
      {"a read lock on a file left by a run that ended",
       [](const std::string& path, pid_t, pid_t ended) {
         struct flock shared {};
         shared.l_type = F_RDLCK;
         shared.l_whence = SEEK_SET;
         return fcntl(LeftOver(path, ended), F_OFD_SETLK, &shared) == 0;
       },
       false, ""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t starter = fork();
    if (starter == 0) {
      const bool done = each.hold(lock, getpid(), ended);
      const pid_t holding = getpid();  // another process when the starter ends
      if (write(ready[1], &holding, sizeof holding) != sizeof holding || !done) _exit(1);
      for (;;) pause();
    }
    pid_t holding = 0;
    ASSERT_EQ(read(ready[0], &holding, sizeof holding), static_cast<ssize_t>(sizeof holding));
    close(ready[0]);
    close(ready[1]);
    if (holding != starter) waitpid(starter, nullptr, 0);  // ended, as its process
    char holder[256] = "";
    std::snprintf(holder, sizeof holder, each.holder, static_cast<int>(starter));
    const LockFileLook look = LookAtLockFile(lock);
    EXPECT_EQ(look.held, each.held);
    EXPECT_EQ(look.holder, holder);
    const LockFileTaking taking = TakeLockFile(lock, HolderLine(getpid(), "--fit ch3d.plk"));
    EXPECT_EQ(taking.outcome, each.held ? LockFileTaking::kInUse : LockFileTaking::kHeld);
    EXPECT_EQ(taking.holder, each.held ? holder : "");
    if (taking.outcome == LockFileTaking::kHeld) {
      EXPECT_EQ(Read(lock), HolderLine(getpid(), "--fit ch3d.plk") + "\n");
      GiveBackLockFile(taking.descriptor, lock);
    }
    kill(holding, SIGKILL);
    if (holding == starter) waitpid(starter, nullptr, 0);
    // A file left by the killed holder is the next one's to replace.
    LockFileTaking next;
    for (int attempt = 0; attempt < 500; ++attempt) {
      next = TakeLockFile(lock, HolderLine(getpid(), "--build ch3d.plk"));
      if (next.outcome != LockFileTaking::kInUse) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the kernel frees the lock of a killed process
    }
    EXPECT_EQ(next.outcome, LockFileTaking::kHeld);
    GiveBackLockFile(next.descriptor, lock);
  }
  fs::remove_all(dir);
}

// What another user or a damaged file wrote, printed without what a
// terminal takes for a command: each such byte as '?' (PrintableText), or
// as its code (EscapedText, which also doubles a backslash and cuts a long
// text).
TEST(LockFile, TextOfAnotherUserIsPrintedWithoutCommands) {
  const struct {
    const char* text;
    const char* printable;
    const char* escaped;
  } cases[] = {
      {"pelk (process 12) running --build ch3d.plk", "pelk (process 12) running --build ch3d.plk",
       "pelk (process 12) running --build ch3d.plk"},
      {"\x1b[2J\x1b]0;title\x07 bell\ttab\r", "?[2J?]0;title? bell?tab?",
       "\\x1B[2J\\x1B]0;title\\x07 bell\\x09tab\\x0D"},
      {"del \x7f, 8-bit CSI \x9b and its UTF-8 form \xc2\x9b", "del ?, 8-bit CSI ? and its UTF-8 form ??",
       "del \\x7F, 8-bit CSI \\x9B and its UTF-8 form \\xC2\\x9B"},
      {"Qu\xc3\xa9"
       "bec \xe2\x86\x92 \xf0\x9f\x94\x92",
       "Qu\xc3\xa9"
       "bec \xe2\x86\x92 \xf0\x9f\x94\x92",
       "Qu\xc3\xa9"
       "bec \xe2\x86\x92 \xf0\x9f\x94\x92"},
      {"overlong ESC \xc0\x9b, surrogate \xed\xa0\x80, cut \xe2\x86", "overlong ESC ??, surrogate ???, cut ??",
       "overlong ESC \\xC0\\x9B, surrogate \\xED\\xA0\\x80, cut \\xE2\\x86"},
      {"a\\b", "a\\b", "a\\\\b"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(PrintableText(each.text), each.printable) << each.text;
    EXPECT_EQ(EscapedText(each.text), each.escaped) << each.text;
  }
  // A NUL byte is a byte of the text; a long text is cut, and its length
  // said.
  EXPECT_EQ(EscapedText(std::string("\x99\0?", 3)), "\\x99\\x00?");
  EXPECT_EQ(EscapedText(std::string(5000, '\0'), 3), "\\x00\\x00\\x00... (5000 bytes)");
  EXPECT_EQ(EscapedText("abc", 3), "abc");
}
