// The one way the readers open a user's file: a regular file, also through
// a symbolic link, is opened in blocking mode and read whole; a FIFO (with
// no writer: a blocking open would wait for ever), a device, a socket, a
// link to one of them and a folder are refused at once, and the message of
// the reader that refused says what the file is. The readers' own messages
// for a missing file are unchanged.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/open_failure.h"
#include "platform/recording_sink.h"

namespace {

namespace fs = std::filesystem;

class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pelk_regular_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = fs::canonical(pattern).string() + "/";
    std::ofstream(dir_ + "plain") << "first\nsecond\n";
    fs::create_symlink(dir_ + "plain", dir_ + "to-plain");
    ASSERT_EQ(mkfifo((dir_ + "fifo").c_str(), 0644), 0);
    fs::create_symlink(dir_ + "fifo", dir_ + "to-fifo");
    fs::create_symlink("/dev/null", dir_ + "to-null");
    fs::create_directory(dir_ + "folder");
    // A socket, bound while the test runs.
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir_ + "socket";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override {
    close(socket_);
    fs::remove_all(dir_);
  }

  std::string dir_;
  int socket_ = -1;
};

// Each kind of file: whether it is opened, the errno of a refusal and the
// cause its readers tell.
struct Case {
  const char* name;
  int error;          // 0: opened
  std::string cause;  // of OpenFailureCause after the refusal
};

TEST_F(RegularFile, OnlyRegularFilesAreOpenedAndTheOthersRefusedAtOnce) {
  const std::vector<Case> cases = {
      {"plain", 0, ""},
      {"to-plain", 0, ""},
      {"fifo", kNotRegularFile, "it is a FIFO, not a regular file"},
      {"to-fifo", kNotRegularFile, "it is a symbolic link to the FIFO '" + dir_ + "fifo', not a regular file"},
      {"to-null", kNotRegularFile, "it is a symbolic link to the device '/dev/null', not a regular file"},
      {"socket", kNotRegularFile, "it is a socket, not a regular file"},
      {"folder", EISDIR, "it is a folder, not a file"},
      {"missing", ENOENT, "the file does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + c.name;
    errno = 0;
    const int descriptor = OpenRegularFile(path);
    if (c.error == 0) {
      ASSERT_GE(descriptor, 0);
      // Blocking again, and the file's contents.
      EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
      EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
      char text[32] = {};
      EXPECT_EQ(read(descriptor, text, sizeof text), 13);
      EXPECT_STREQ(text, "first\nsecond\n");
      close(descriptor);
    } else {
      EXPECT_EQ(descriptor, -1);
      EXPECT_EQ(errno, c.error);
      EXPECT_EQ(OpenFailureCause(path, errno), c.cause);
    }

    // The stdio stream, the C++ stream and the whole-file reader alike.
    errno = 0;
    std::FILE* stream = OpenRegularFileStream(path);
    EXPECT_EQ(stream != nullptr, c.error == 0);
    if (stream != nullptr) {
      char line[16] = {};
      EXPECT_NE(std::fgets(line, sizeof line, stream), nullptr);
      EXPECT_STREQ(line, "first\n");
      std::fclose(stream);
    } else {
      EXPECT_EQ(errno, c.error);
    }
    std::ifstream in;
    errno = 0;
    EXPECT_EQ(OpenRegularFile(in, path), c.error == 0);
    if (c.error == 0) {
      std::string first, second, none;
      EXPECT_TRUE(std::getline(in, first) && std::getline(in, second));
      EXPECT_EQ(first + "|" + second, "first|second");
      EXPECT_FALSE(std::getline(in, none));
    } else {
      EXPECT_EQ(errno, c.error);
      EXPECT_FALSE(in.is_open());
      EXPECT_TRUE(in.fail());
    }
    std::vector<uint8_t> bytes;
    errno = 0;
    EXPECT_EQ(ReadWholeFile(path, bytes), c.error == 0);
    if (c.error == 0) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first\nsecond\n");
    } else {
      EXPECT_EQ(errno, c.error);
    }
  }
}

// A C++ stream opened here closes its file with itself, as one it opened.
TEST_F(RegularFile, AStreamClosesItsFile) {
  const auto openFiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openFiles();
  for (int i = 0; i < 100; ++i) {
    std::ifstream in;
    ASSERT_TRUE(OpenRegularFile(in, dir_ + "plain"));
    // Opened again, the first file is closed.
    ASSERT_TRUE(OpenRegularFile(in, dir_ + "to-plain"));
  }
  EXPECT_EQ(openFiles(), before);
}

// The readers' message "Can't open file" says why a file is refused; for
// other failures it stays as it was.
TEST_F(RegularFile, TheRefusalIsToldInTheReadersMessages) {
  ScopedRecordingSink sink;
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"fifo", "it is a FIFO, not a regular file"},
      {"to-null", "it is a symbolic link to the device '/dev/null', not a regular file"},
  };
  for (const auto& [name, cause] : refused) {
    const std::string path = dir_ + name;
    std::vector<uint8_t> bytes;
    ASSERT_FALSE(ReadWholeFile(path, bytes));
    ReportError(7, path);
    EXPECT_EQ(sink->Last(), "Can't open file " + path + ": " + cause + ".\n");
    ASSERT_FALSE(ReadWholeFile(path, bytes));
    ShowMessage(nullptr, MB_OK, IDS_CANT_OPEN_FILE, path.c_str());
    EXPECT_EQ(sink->Last(), "Not able to open the file '" + path + "': " + cause + ".");
  }
  std::vector<uint8_t> bytes;
  ASSERT_FALSE(ReadWholeFile(dir_ + "missing", bytes));
  ReportError(7, dir_ + "missing");
  EXPECT_EQ(sink->Last(), "Can't open file " + dir_ + "missing\n");
  EXPECT_EQ(NotRegularFileCause(dir_ + "plain"), "");
  EXPECT_EQ(NotRegularFileCause(dir_ + "folder"), "");
  EXPECT_EQ(NotRegularFileCause(dir_ + "missing"), "");
}

}  // namespace
