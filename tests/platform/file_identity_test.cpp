// The file a path names, against the kernel: what FinalLinkTarget gives is
// opened as the kernel opens the path itself (through links, with ".."
// after a link, or not at all when a folder before ".." is missing), and
// SameFileOrPlace agrees with which file the kernel reaches.
#include "platform/file_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class FileIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pelk_identity_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The folder as the kernel names it (/tmp may be a link itself).
    dir_ = fs::canonical(pattern).string() + "/";
    for (const char* folder : {"q", "away/inner", "other"}) fs::create_directories(dir_ + folder);
    std::ofstream(dir_ + "a") << "a";
    fs::create_directory_symlink(dir_ + "q", dir_ + "other/e");     // other/e/.. is dir_
    fs::create_directory_symlink(dir_ + "away/inner", dir_ + "d");  // d/.. is away
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The file the kernel opens (and creates) for writing at `path`: its
  // inode, or 0 when it cannot be opened.
  static ino_t KernelOpens(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) return 0;
    struct stat status {};
    fstat(fd, &status);
    close(fd);
    return status.st_ino;
  }

  std::string dir_;
};

TEST_F(FileIdentity, TheFinalTargetIsTheFileTheKernelOpens) {
  struct Case {
    const char* link;
    const char* target;
    const char* reached;  // what the kernel reaches, relative to the folder; null: nothing
  };
  const std::vector<Case> cases = {
      {"plain", "a", "a"},
      {"missing-folder", "nosuch/../a", nullptr},  // the text says "a"
      {"after-link", "d/../a", "away/a"},          // the text says "a"
      {"back-home", "other/e/../a", "a"},          // the text says "other/a"
      {"chain", "after-link", "away/a"},
      {"dotted", "./q/./b", "q/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    fs::create_symlink(c.target, dir_ + c.link);
    const std::string final = FinalLinkTarget(dir_ + c.link);
    EXPECT_EQ(final.find("/./"), std::string::npos) << final;
    const ino_t byTarget = KernelOpens(final);
    const ino_t byLink = KernelOpens(dir_ + c.link);
    EXPECT_EQ(byTarget, byLink) << final;
    if (c.reached == nullptr) {
      EXPECT_EQ(byLink, 0u);
      EXPECT_NE(final.find(".."), std::string::npos) << final;
      EXPECT_FALSE(SameFileOrPlace(dir_ + c.link, dir_ + "a"));
    } else {
      struct stat status {};
      ASSERT_EQ(stat((dir_ + c.reached).c_str(), &status), 0);
      EXPECT_EQ(byLink, status.st_ino);
      EXPECT_TRUE(SameFileOrPlace(dir_ + c.link, dir_ + c.reached));
    }
  }
  // A path that is no link comes back as given, without its "." parts.
  EXPECT_EQ(FinalLinkTarget(dir_ + "./q/../a"), dir_ + "q/../a");
}

TEST_F(FileIdentity, PlacesOfFilesNotYetWrittenAreThoseTheKernelWouldWrite) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"new", "new", true},
      {"q/../new", "new", true},
      {"other/e/../new", "new", true},  // the text says other/new
      {"d/../new", "away/new", true},   // the text says new
      {"d/../new", "new", false},
      {"nosuch/../new", "new", false},  // the kernel reaches nothing
      {"other/e/../new", "other/new", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameFileOrPlace(dir_ + c.a, dir_ + c.b), c.same) << c.a << " " << c.b;
  // A link to a file not yet written is the place of that file; a link with
  // a missing target is one entry under each of its paths.
  fs::create_symlink("d/../later", dir_ + "later.out");
  EXPECT_TRUE(SameFileOrPlace(dir_ + "later.out", dir_ + "away/later"));
  EXPECT_FALSE(SameFileOrPlace(dir_ + "later.out", dir_ + "later"));
  fs::create_symlink("nosuch/../x", dir_ + "dangling");
  EXPECT_TRUE(SameFileOrPlace(dir_ + "dangling", dir_ + "q/../dangling"));
  EXPECT_TRUE(SameFileOrPlace(dir_ + "dangling", dir_ + "other/e/../dangling"));
  EXPECT_FALSE(SameFileOrPlace(dir_ + "dangling", dir_ + "x"));
}

TEST_F(FileIdentity, ExistingFilesAreKnownByIdentity) {
  fs::create_hard_link(dir_ + "a", dir_ + "q/hard");
  EXPECT_TRUE(SameFileOrPlace(dir_ + "q/hard", dir_ + "a"));
  EXPECT_TRUE(SameFileOrPlace(dir_ + "other/e/../a", dir_ + "a"));
  EXPECT_FALSE(SameFileOrPlace(dir_ + "a", dir_ + "away/a"));  // one exists, the other does not
  std::ofstream(dir_ + "away/a") << "b";
  EXPECT_FALSE(SameFileOrPlace(dir_ + "a", dir_ + "away/a"));
  EXPECT_TRUE(SameFileOrPlace(dir_ + "d/../a", dir_ + "away/a"));
}

}  // namespace
