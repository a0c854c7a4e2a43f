// The replacements that ended runs left beside a file are removed when the
// file is written again, and nothing else is: not a file of another form
// or of another file's replacement, not one of a process that runs or that
// a process holds locked, not a link, folder, FIFO, a file of another name
// too, or another user's. A replacement left beside the file at the end of
// a symbolic link goes when the link is written through. What is not a
// regular file (a FIFO, a device, a folder, also at the end of a link) is
// never replaced: refused before the replacement is made, and when it
// takes the file's place while the replacement is written.
#include "platform/replaced_target.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/regular_file.h"
#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The number of a process that has ended.
std::string EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return std::to_string(child);
}

}  // namespace

TEST(ReplacedTarget, OnlyTheFilesLeftReplacementsGoWhenItIsWrittenAgain) {
  const fs::path dir = ScratchFolder("pelk_replaced_target");
  fs::create_directories(dir / "other");
  const std::string ended = EndedProcess(), live = std::to_string(getpid());
  Write(dir / "Dyad.par", "parameters\n");
  Write(dir / "notes.txt", "notes\n");

  const std::vector<std::string> removed = {".Dyad.par.pelk-tmp-" + ended + "-0", ".Dyad.par.pelk-tmp-" + ended + "-17",
                                            ".Dyad.par.pelk-tmp-" + ended + "-4294967295"};
  std::vector<std::string> kept = {
      // Other forms, the names a user may give files.
      "notes.tmp99999.1", "my notes.tmp99991.2", "results.tmp2024.1", "a.tmp0.1", "Dyad.par.tmp" + ended + ".1",
      "Dyad.par.pelk-tmp-" + ended + "-0", ".xDyad.par.pelk-tmp-" + ended + "-0", "..Dyad.par.pelk-tmp-" + ended + "-0",
      ".Dyad.par.pelk-tmp-" + ended, ".Dyad.par.pelk-tmp-x-1", ".Dyad.par.pelk-tmp-" + ended + "-1x",
      ".Dyad.par.pelk-tmp--1", ".Dyad.par.pelk-tmp-0-1",
      // Numbers the program never writes so: a leading zero or sign, a
      // serial beyond its range.
      ".Dyad.par.pelk-tmp-0" + ended + "-1", ".Dyad.par.pelk-tmp-+" + ended + "-1",
      ".Dyad.par.pelk-tmp-" + ended + "-01", ".Dyad.par.pelk-tmp-" + ended + "-4294967296",
      ".Dyad.par.pelk-tmp-" + ended + "-12345678901234567890",
      // Another file's replacement, and one in another folder.
      ".Ground.par.pelk-tmp-" + ended + "-0", "other/.Dyad.par.pelk-tmp-" + ended + "-0",
      // A process that runs, and one that holds the file locked.
      ".Dyad.par.pelk-tmp-" + live + "-0", ".Dyad.par.pelk-tmp-" + ended + "-1"};
  for (const std::string& name : removed) Write(dir / name, "left\n");
  for (const std::string& name : kept) Write(dir / name, "the user's\n");
  const int holder = open((dir / kept.back()).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  // A hard link to a user's file, links, a folder, a FIFO.
  const std::string stem = ".Dyad.par.pelk-tmp-" + ended + "-";
  fs::create_hard_link(dir / "notes.txt", dir / (stem + "2"));
  fs::create_symlink("notes.txt", dir / (stem + "3"));
  fs::create_symlink("nowhere", dir / (stem + "4"));
  fs::create_directory(dir / (stem + "5"));
  ASSERT_EQ(mkfifo((dir / (stem + "6")).c_str(), 0644), 0);
  for (const char* serial : {"2", "3", "4", "5", "6"}) kept.push_back(stem + serial);
  // Another user's, where the test may give a file away.
  if (geteuid() == 0) {
    Write(dir / (stem + "7"), "theirs\n");
    ASSERT_EQ(chown((dir / (stem + "7")).c_str(), 65534, 65534), 0);
    kept.push_back(stem + "7");
  }

  std::string temporary;
  std::FILE* stream = CreateReplacementBeside((dir / "Dyad.par").string(), temporary);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(fs::path(temporary).parent_path(), dir);
  EXPECT_EQ(fs::path(temporary).filename().string().rfind(".Dyad.par.pelk-tmp-" + live + "-", 0), 0u) << temporary;
  std::fputs("new parameters\n", stream);
  std::fclose(stream);
  ASSERT_TRUE(PutReplacementInPlace(temporary));
  EXPECT_FALSE(fs::exists(temporary));

  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(dir / name))) << name;
  EXPECT_EQ(fs::file_size(dir / "notes.txt"), 6u);
  close(holder);
  fs::remove_all(dir);
  if (geteuid() != 0) GTEST_SKIP() << "another user's temporary was not tried: only root may give a file away";
}

TEST(ReplacedTarget, TheReplacementLeftBesideALinksTargetGoesWhenTheLinkIsWritten) {
  const fs::path dir = ScratchFolder("pelk_replaced_link_target");
  fs::create_directories(dir / "kept");
  const std::string ended = EndedProcess();
  Write(dir / "kept/Ground.mte", "old\n");
  fs::create_symlink("kept/Ground.mte", dir / "Ground.mte");
  const fs::path left = dir / "kept" / (".Ground.mte.pelk-tmp-" + ended + "-0");
  const fs::path besideLink = dir / (".Ground.mte.pelk-tmp-" + ended + "-0");
  Write(left, "left\n");
  Write(besideLink, "left\n");

  std::string temporary;
  std::FILE* stream = CreateReplacementBeside((dir / "Ground.mte").string(), temporary);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(fs::path(temporary).parent_path(), dir / "kept");
  std::fputs("new\n", stream);
  std::fclose(stream);
  ASSERT_TRUE(PutReplacementInPlace(temporary));
  EXPECT_TRUE(fs::is_symlink(dir / "Ground.mte"));
  EXPECT_EQ(fs::file_size(dir / "kept/Ground.mte"), 4u);
  EXPECT_FALSE(fs::exists(left));
  // Where no file is written, nothing goes.
  EXPECT_TRUE(fs::exists(besideLink));
  fs::remove_all(dir);
}

TEST(ReplacedTarget, WhatIsNotARegularFileIsNeverReplaced) {
  const fs::path dir = ScratchFolder("pelk_replaced_not_regular");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("fifo", dir / "to-fifo");
  fs::create_directory(dir / "folder");
  fs::create_symlink("folder", dir / "to-folder");
  std::vector<std::pair<std::string, int>> refused = {
      {"fifo", kNotRegularFile}, {"to-fifo", kNotRegularFile}, {"folder", EISDIR}, {"to-folder", EISDIR}};
  // A device of the null device's numbers, made here where the test may.
  const bool device = mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (device) {
    fs::create_symlink(dir / "null", dir / "to-null");
    refused.insert(refused.end(), {{"null", kNotRegularFile}, {"to-null", kNotRegularFile}});
  }
  for (const auto& [name, error] : refused) {
    std::string temporary = "stale";
    errno = 0;
    EXPECT_EQ(CreateReplacementBeside((dir / name).string(), temporary), nullptr) << name;
    EXPECT_EQ(errno, error) << name;
    EXPECT_TRUE(temporary.empty()) << name;
  }
  // A regular file, a link to one and a link to nothing are replaced.
  Write(dir / "file", "old\n");
  fs::create_symlink("file", dir / "to-file");
  fs::create_symlink("nothing", dir / "to-nothing");
  for (const char* name : {"file", "to-file", "to-nothing"}) {
    std::string temporary;
    std::FILE* stream = CreateReplacementBeside((dir / name).string(), temporary);
    ASSERT_NE(stream, nullptr) << name;
    std::fclose(stream);
    EXPECT_TRUE(PutReplacementInPlace(temporary)) << name;
  }
  EXPECT_TRUE(fs::is_regular_file(dir / "nothing"));

  // A FIFO put in the file's place while its replacement is written stays.
  Write(dir / "Dyad.egn", "old\n");
  std::string temporary;
  std::FILE* stream = CreateReplacementBeside((dir / "Dyad.egn").string(), temporary);
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  fs::remove(dir / "Dyad.egn");
  ASSERT_EQ(mkfifo((dir / "Dyad.egn").c_str(), 0644), 0);
  errno = 0;
  EXPECT_FALSE(PutReplacementInPlace(temporary));
  EXPECT_EQ(errno, kNotRegularFile);
  EXPECT_TRUE(fs::is_fifo(dir / "Dyad.egn"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  if (device) EXPECT_TRUE(fs::is_character_file(dir / "null"));
  fs::remove_all(dir);
  if (!device) GTEST_SKIP() << "a device was not tried: this user may not make device nodes (root may)";
}
