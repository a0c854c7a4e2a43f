// What a user is told of a failed write, from writes that really fail: a
// missing folder, a folder where the file should be, a full disk (a
// file-size limit, in a child process that ignores SIGXFSZ), a read-only
// file (mode 444: refused to everyone, root included) and a file of another
// user (a child that gives up root first), also one writable by all in a
// folder with the sticky bit. Each text names what was being
// written, the folder, the cause and the way out; the target stays as it
// was and no temporary file is left. A FIFO or a device (one the test makes,
// as root) in the file's place, also at the end of a link, is never
// replaced: it is named as its readers name it. The way out is what the
// user does where the messages go: at the desktop File > Save As, in a
// console run, which has no menu, a copy of the project.
#include "platform/write_failure.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/recording_sink.h"

namespace {

namespace fs = std::filesystem;

const std::string kElsewhere = "Save the project in a folder you can write to (File > Save As) and work there.";
const std::string kRoom =
    "Make room on the disk, or save the project in another folder (File > Save As), and try again.";
const std::string kFolderWritable =
    "Make the folder writable for you, or save the project in a folder you can write to (File > Save As) and work "
    "there.";
const std::string kWritable =
    "Make the file writable if it may be replaced, or save the project in a folder you can write to (File > Save As) "
    "and work there.";

class WriteFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pelk_write_failure_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::all);
    // A child that gives up root passes through the folders above.
    above_ = fs::status(dir_.parent_path()).permissions();
    fs::permissions(dir_.parent_path(), fs::perms::others_exec, fs::perm_options::add);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    fs::permissions(dir_.parent_path(), above_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Expected(const std::string& path, const std::string& folder, const std::string& cause,
                              const std::string& wayOut) {
    return "Not able to write the project '" + path + "' in the folder '" + folder + "': " + cause + ".\n" + wayOut;
  }
  // The entries of the test's folder: no temporary file may stay.
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  ScopedRecordingSink desktop_;  // the messages go to the desktop, unless a test says otherwise
  fs::path dir_;
  fs::perms above_{};
};

// Writes `text` to `path` as the program writes its files; the failure text
// when the write fails, "written" when it does not.
std::string WriteOrTell(const std::string& path, const std::string& text) {
  errno = 0;
  if (WriteFileAtomically(path, text)) return "written";
  return WriteFailureText("the project", path, errno);
}

// Runs `work` in a child process and returns the text it gave.
std::string InChild(const std::function<std::string()>& work) {
  int pipe_[2];
  if (pipe(pipe_) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no child";
  if (child == 0) {
    close(pipe_[0]);
    const std::string text = work();
    const bool sent = write(pipe_[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(sent ? 0 : 1);
  }
  close(pipe_[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(pipe_[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

// A process that runs as root becomes another user first (as a user without
// rights to the file would run the program).
bool GiveUpRoot() { return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0); }

TEST_F(WriteFailure, AMissingFolder) {
  const std::string path = Path("no-such-folder/ch3d.plk");
  EXPECT_EQ(WriteOrTell(path, "project"),
            Expected(path, Path("no-such-folder"), "the folder does not exist", kElsewhere));
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(WriteFailure, AFolderWhereTheFileShouldBe) {
  const std::string path = Path("ch3d.plk");
  fs::create_directory(path);
  EXPECT_EQ(WriteOrTell(path, "project"),
            Expected(path, dir_.string(), "a folder of that name stands where the file should be", kElsewhere));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(Entries(), 1u);
  // A name without a folder is in the working folder, '.'.
  const std::string text = InChild([this] {
    if (chdir(dir_.c_str()) != 0) return std::string("no chdir");
    return WriteOrTell("ch3d.plk", "project");
  });
  EXPECT_EQ(text, Expected("ch3d.plk", ".", "a folder of that name stands where the file should be", kElsewhere));
}

TEST_F(WriteFailure, AFifoOrADeviceWhereTheFileShouldBe) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  fs::create_symlink("fifo", Path("to-fifo"));
  struct Case {
    std::string name, cause;
  };
  std::vector<Case> cases = {
      {"fifo", "it is a FIFO, not a regular file"},
      {"to-fifo", "it is a symbolic link to the FIFO '" + Path("fifo") + "', not a regular file"}};
  // A device of the null device's numbers, made here.
  const bool device = mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (device) {
    fs::create_symlink(Path("null"), Path("to-null"));
    cases.push_back({"to-null", "it is a symbolic link to the device '" + Path("null") + "', not a regular file"});
  }
  for (const Case& c : cases) {
    const std::string path = Path(c.name);
    EXPECT_EQ(WriteOrTell(path, "new"),
              Expected(path, dir_.string(), c.cause,
                       "It is left as it is. Remove '" + path +
                           "' to have the file made there, or save the project in another folder (File > Save As) "
                           "and work there."));
  }
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  if (device) EXPECT_TRUE(fs::is_character_file(Path("null")));
  EXPECT_EQ(Entries(), device ? 4u : 2u);
  if (!device) GTEST_SKIP() << "a device was not tried: this user may not make device nodes (root may)";
}

TEST_F(WriteFailure, AFullDisk) {
  const std::string path = Path("ch3d.plk");
  ASSERT_EQ(WriteOrTell(path, "old"), "written");
  // The disk is full after 1000 bytes: a file-size limit, which the child
  // process meets with EFBIG since it ignores SIGXFSZ.
  const std::string text = InChild([path] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    return WriteOrTell(path, std::string(100000, 'x'));
  });
  EXPECT_EQ(text, Expected(path, dir_.string(), "the disk is full, or the file would be larger than this system allows",
                           kRoom));
  std::vector<uint8_t> kept;
  ASSERT_TRUE(ReadWholeFile(path, kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(WriteFailure, AReadOnlyFileIsReplacedByNoOne) {
  const std::string path = Path("ch3d.plk");
  ASSERT_EQ(WriteOrTell(path, "old"), "written");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const std::string expected = Expected(path, dir_.string(), "the file is read-only", kWritable);
  // This process (root on many machines, which the system lets write it).
  EXPECT_EQ(WriteOrTell(path, "new"), expected);
  // A user without rights to it.
  EXPECT_EQ(InChild([path] { return GiveUpRoot() ? WriteOrTell(path, "new") : "still root"; }), expected);
  std::vector<uint8_t> kept;
  ASSERT_TRUE(ReadWholeFile(path, kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(WriteFailure, AReadOnlyFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a user without rights to the folder";
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  const std::string path = Path("ch3d.plk");
  EXPECT_EQ(InChild([path] { return GiveUpRoot() ? WriteOrTell(path, "new") : "still root"; }),
            Expected(path, dir_.string(), "the folder is read-only for you", kFolderWritable));
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(WriteFailure, AReadOnlyFolderAndFile) {
  // Both stand in the way: the way out names both, so that following it
  // meets no second refusal.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a user without rights to the folder";
  const std::string path = Path("ch3d.plk");
  ASSERT_EQ(WriteOrTell(path, "old"), "written");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  EXPECT_EQ(InChild([path] { return GiveUpRoot() ? WriteOrTell(path, "new") : "still root"; }),
            Expected(path, dir_.string(), "the folder and the file are read-only for you",
                     "Make the folder and the file writable for you if the file may be replaced, or save the project "
                     "in a folder you can write to (File > Save As) and work there."));
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  std::vector<uint8_t> kept;
  ASSERT_TRUE(ReadWholeFile(path, kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
}

TEST_F(WriteFailure, AFileOfAnotherUser) {
  // Writable by its owner alone: another user may not replace it, although
  // the folder lets everyone rename over it.
  const std::string path = Path("ch3d.plk");
  ASSERT_EQ(WriteOrTell(path, "old"), "written");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a user without rights to the file";
  EXPECT_EQ(InChild([path] { return GiveUpRoot() ? WriteOrTell(path, "new") : "still root"; }),
            Expected(path, dir_.string(), "the file is read-only", kWritable));
  std::vector<uint8_t> kept;
  ASSERT_TRUE(ReadWholeFile(path, kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
}

TEST_F(WriteFailure, AFileOfAnotherUserInAStickyFolder) {
  // Writable by all, in a folder where all may make files: the sticky bit
  // lets only its owner (or the folder's) replace it, which the text says,
  // naming the owner.
  const std::string path = Path("ch3d.plk");
  ASSERT_EQ(WriteOrTell(path, "old"), "written");
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a user who does not own the file";
  EXPECT_EQ(InChild([path] { return GiveUpRoot() ? WriteOrTell(path, "new") : "still root"; }),
            Expected(path, dir_.string(),
                     "the folder '" + dir_.string() +
                         "' has the sticky bit, which lets only a file's owner (or the folder's) replace it, and the "
                         "file belongs to the user 'root'",
                     "Ask the user 'root' (or the folder's owner) to remove the file, so that your run makes it "
                     "anew, or save the project in a folder you can write to (File > Save As) and work there."));
  std::vector<uint8_t> kept;
  ASSERT_TRUE(ReadWholeFile(path, kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
  EXPECT_EQ(Entries(), 1u);
}

// A console run has no File menu: its user copies the project with its
// files into another folder, and the way out says so, whatever stands in
// the way.
TEST_F(WriteFailure, AConsoleRunIsToldWhatItsUserDoes) {
  const std::shared_ptr<MessageSink> desktop = SetMessageSink(std::make_shared<ConsoleMessageSink>());
  const std::string missing = Path("no-such-folder/ch3d.plk");
  EXPECT_EQ(WriteOrTell(missing, "project"),
            Expected(missing, Path("no-such-folder"), "the folder does not exist",
                     "Copy the project with its files into a folder you can write to and work there."));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  EXPECT_EQ(WriteOrTell(Path("fifo"), "new"),
            Expected(Path("fifo"), dir_.string(), "it is a FIFO, not a regular file",
                     "It is left as it is. Remove '" + Path("fifo") +
                         "' to have the file made there, or copy the project with its files into another folder and "
                         "work there."));
  const std::string path = Path("ch3d.plk");
  ASSERT_EQ(WriteOrTell(path, "old"), "written");
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
  const bool root = geteuid() == 0;
  if (root) {
    EXPECT_EQ(InChild([path] { return GiveUpRoot() ? WriteOrTell(path, "new") : "still root"; }),
              Expected(path, dir_.string(),
                       "the folder '" + dir_.string() +
                           "' has the sticky bit, which lets only a file's owner (or the folder's) replace it, and "
                           "the file belongs to the user 'root'",
                       "Ask the user 'root' (or the folder's owner) to remove the file, so that your run makes it "
                       "anew, or copy the project with its files into a folder you can write to and work there."));
  }
  SetMessageSink(desktop);
  if (!root) GTEST_SKIP() << "the sticky folder was not tried: it needs root to run a user who does not own the file";
}

}  // namespace
