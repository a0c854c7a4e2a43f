/*
 * Checks the byte layout and failure behaviour of Archive, which stores to and loads from a byte
 * vector or a stdio stream: fixed-width little-endian numbers, length-prefixed narrow and wide
 * strings, counts, times, and object tags that number classes and objects in the order they are
 * written. Loading throws ArchiveException on truncated data, oversized lengths or tags it does
 * not know, and tests the cause where it matters. File-backed archives are checked across their
 * buffer, together with ReadAt and Skip, which work relative to the current position. The last
 * tests cover WriteFileAtomically, which replaces a file whole and keeps its mode bits, and
 * ReadWholeFile.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

// Keeps only the low 8 bits of each value, so the tests can write byte lists as plain ints.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

TEST(Archive, NumbersAreLittleEndianFixedWidth) {
  std::vector<uint8_t> out;
  Archive ar = Archive::ForStoring(out);
  ar << int32_t(-1) << int16_t(0x1234) << uint8_t(7) << 1.0 << int64_t(0x0102030405060708);
  // 4 + 2 + 1 + 8 + 8 = 23 bytes with no padding; the double 1.0 ends in F0 3F, its exponent
  // bytes, in little-endian order.
  EXPECT_EQ(out, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 7, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 8, 7, 6, 5, 4, 3, 2, 1}));
  Archive in = Archive::ForLoading(out);
  int32_t a;
  int16_t b;
  uint8_t c;
  double d;
  int64_t e;
  in >> a >> b >> c >> d >> e;
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, 0x1234);
  EXPECT_EQ(c, 7);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(e, 0x0102030405060708);
  EXPECT_EQ(*in.Remaining(), 0u);
}

// One byte holds lengths up to 254; 0xFF escapes to a 16-bit length; 16-bit 0xFFFF escapes to 32
// bits. So 255 is FF FF 00, 0xFFFD fits 16 bits, and 0xFFFE is pushed to 32 bits because FF FE is
// the wide-string marker. 70000 = 0x11170 is 70 11 01 00.
TEST(Archive, StringPrefixes) {
  struct Case {
    size_t length;
    std::vector<uint8_t> prefix;
  };
  const std::vector<Case> cases = {
      {0, Bytes({0})},
      {2, Bytes({2})},
      {254, Bytes({254})},
      {255, Bytes({0xFF, 0xFF, 0x00})},
      {0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
      {0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
      {70000, Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
  };
  for (const auto& c : cases) {
    std::string text(c.length, 'x');
    std::vector<uint8_t> out;
    Archive ar = Archive::ForStoring(out);
    ar.WriteString(text);
    ASSERT_EQ(out.size(), c.prefix.size() + c.length) << c.length;
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), out.begin())) << c.length;
    Archive in = Archive::ForLoading(out);
    EXPECT_EQ(in.ReadString(), text);
  }
  // "Td" as the bytes 2, 'T', 'd'.
  std::vector<uint8_t> out;
  Archive ar = Archive::ForStoring(out);
  ar.WriteString("Td");
  EXPECT_EQ(out, Bytes({2, 'T', 'd'}));
}

TEST(Archive, ReadsWideStrings) {
  // FF FE FF marks a wide string; the count 3 is in characters of two bytes each, and the
  // character 0xE9 comes back as the single byte 0xE9.
  auto bytes = Bytes({0xFF, 0xFE, 0xFF, 3, 'a', 0, 'b', 0, 0xE9, 0});
  Archive in = Archive::ForLoading(bytes);
  EXPECT_EQ(in.ReadString(), "ab\xE9");
}

TEST(Archive, CountsAndTimes) {
  std::vector<uint8_t> out;
  Archive ar = Archive::ForStoring(out);
  ar.WriteCount(3);
  ar.WriteCount(0xFFFF);
  ar.WriteTime(1700000000);
  // A count below 0xFFFF takes 2 bytes, while 0xFFFF takes 2 escape bytes plus 4; a time takes 12
  // bytes, so the total is 2 + 6 + 12.
  EXPECT_EQ(out.size(), 2u + 6u + 12u);
  Archive in = Archive::ForLoading(out);
  EXPECT_EQ(in.ReadCount(), 3u);
  EXPECT_EQ(in.ReadCount(), 0xFFFFu);
  EXPECT_EQ(in.ReadTime(), 1700000000);
  // The four bytes FE FF FF FF, which are -2 as a little-endian int32, read back as the time -2.
  auto old = Bytes({0xFE, 0xFF, 0xFF, 0xFF});
  Archive in2 = Archive::ForLoading(old);
  EXPECT_EQ(in2.ReadTime(), -2);
}

TEST(Archive, ObjectTagsNumberClassesAndObjects) {
  std::vector<uint8_t> out;
  Archive ar = Archive::ForStoring(out);
  ar.WriteCount(3);
  for (int i = 0; i < 3; ++i) ar.WriteObjectTag("CPolyad", 2);
  ar.WriteCount(1);
  ar.WriteObjectTag("CTransition", 2);
  ar.WriteObjectTag("CTransition", 2);
  // The first tag of a class is FF FF, the schema, the name length and the name. The class takes
  // index 1 and its three objects 2 to 4, so CTransition's class gets 5; later tags of a class are
  // its index with the top bit set (01 80, 05 80). The counts take no index.
  std::vector<uint8_t> expected = Bytes({3, 0, 0xFF, 0xFF, 2, 0, 7, 0});
  for (char c : std::string("CPolyad")) expected.push_back(c);
  for (int v : {0x01, 0x80, 0x01, 0x80, 1, 0, 0xFF, 0xFF, 2, 0, 11, 0}) expected.push_back(v);
  for (char c : std::string("CTransition")) expected.push_back(c);
  for (int v : {0x05, 0x80}) expected.push_back(v);
  EXPECT_EQ(out, expected);

  const std::map<std::string, uint16_t> known = {{"CPolyad", 2}, {"CTransition", 2}};
  Archive in = Archive::ForLoading(out);
  EXPECT_EQ(in.ReadCount(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in.ReadObjectTag(known).className, "CPolyad");
  EXPECT_EQ(in.ReadCount(), 1u);
  EXPECT_EQ(in.ReadObjectTag(known).className, "CTransition");
  EXPECT_EQ(in.ReadObjectTag(known).className, "CTransition");
}

TEST(Archive, BadTagsThrow) {
  std::vector<uint8_t> out;
  Archive ar = Archive::ForStoring(out);
  // Each load below must refuse: the schema 3 differs from the known 2, the class name is not in
  // the map, and 05 80 refers to a class never seen; 00 00 alone is a null tag.
  ar.WriteObjectTag("CPolyad", 3);
  Archive in = Archive::ForLoading(out);
  EXPECT_THROW(in.ReadObjectTag({{"CPolyad", 2}}), ArchiveException);
  Archive in2 = Archive::ForLoading(out);
  EXPECT_THROW(in2.ReadObjectTag({{"CTransition", 2}}), ArchiveException);
  auto ref = Bytes({0x05, 0x80});
  Archive in3 = Archive::ForLoading(ref);
  EXPECT_THROW(in3.ReadObjectTag({{"CPolyad", 2}}), ArchiveException);
  auto null = Bytes({0, 0});
  Archive in4 = Archive::ForLoading(null);
  EXPECT_TRUE(in4.ReadObjectTag({}).isNull);
}

TEST(Archive, TruncatedDataThrowsEndOfFile) {
  auto bytes = Bytes({1, 2, 3});
  Archive in = Archive::ForLoading(bytes);
  int32_t v;
  try {
    in >> v;
    FAIL() << "no exception";
  } catch (const ArchiveException& e) {
    EXPECT_EQ(e.cause(), ArchiveException::Cause::EndOfFile);
  }
  // A string whose length runs past the end is refused before allocating.
  auto longString = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'});
  Archive in2 = Archive::ForLoading(longString);
  EXPECT_THROW(in2.ReadString(), ArchiveException);
}

// Lengths of 64 bits, narrow and wide (whose byte count 2 n wraps), refused
// with an end of archive, never sized: from memory and from a stream whose
// size is unknown.
TEST(Archive, HugeStringLengthsThrowEndOfFile) {
  const std::vector<uint8_t> narrow = {0xFF, 0xFF, 0xFF};
  const std::vector<uint8_t> wide = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
  // A 32-bit FF FF FF FF escapes to a 64-bit length. For wide strings the byte count 2n wraps:
  // 2·2^63 is 0 and 2·(2^63+1) is 2, and both fit the four trailing bytes, so only a check of the
  // length itself refuses them.
  for (const auto& prefix : {narrow, wide})
    for (uint64_t length : {uint64_t{1} << 63, (uint64_t{1} << 63) + 1, ~uint64_t{0}}) {
      std::vector<uint8_t> bytes = prefix;
      for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF}) bytes.push_back(b);
      for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
      bytes.insert(bytes.end(), {'a', 0, 'b', 0});
      const std::string name = (prefix == wide ? "wide " : "narrow ") + std::to_string(length);
      Archive fromMemory = Archive::ForLoading(bytes);
      try {
        fromMemory.ReadString();
        ADD_FAILURE() << name << ": no exception";
      } catch (const ArchiveException& e) {
        EXPECT_EQ(e.cause(), ArchiveException::Cause::EndOfFile) << name;
      }
      std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
      ASSERT_NE(stream, nullptr);
      Archive fromStream(stream, Archive::Mode::Load);
      // A stream opened with fmemopen reports no remaining size, so this path cannot compare the
      // length with a known size.
      EXPECT_FALSE(fromStream.Remaining().has_value());
      try {
        fromStream.ReadString();
        ADD_FAILURE() << name << " from a stream: no exception";
      } catch (const ArchiveException& e) {
        EXPECT_EQ(e.cause(), ArchiveException::Cause::EndOfFile) << name;
      }
      std::fclose(stream);
    }
}

TEST(Archive, FileRoundTripAcrossBufferBoundaries) {
  auto path = std::filesystem::temp_directory_path() / "pelk_archive_test.bin";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    Archive ar(f, Archive::Mode::Store);
    for (int i = 0; i < 5000; ++i) ar << int32_t(i) << double(i) / 3;
    ar.WriteString(std::string(300, 'z'));
    ar.Close();
    std::fclose(f);
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  Archive in(f, Archive::Mode::Load);
  // 5000 records of int32 plus double are 12 bytes each, and the 300-byte string has a 3-byte
  // prefix (FF, then 300 in 16 bits), which makes 60303.
  EXPECT_EQ(*in.Remaining(), 5000u * 12u + 303u);
  for (int i = 0; i < 5000; ++i) {
    int32_t k;
    double d;
    in >> k >> d;
    ASSERT_EQ(k, i);
    ASSERT_EQ(d, double(i) / 3);
  }
  EXPECT_EQ(in.ReadString(), std::string(300, 'z'));
  int8_t extra;
  EXPECT_THROW(in >> extra, ArchiveException);
  std::fclose(f);
  std::filesystem::remove(path);
}

// Reads at an offset from the current position, in memory and in a file
// (whose position lies inside the archive's read buffer), leave the
// position alone; Skip moves it, and neither goes past the end.
TEST(Archive, ReadsAtAnOffsetAndSkips) {
  std::vector<uint8_t> bytes(20000);
  // i * 7 + i / 256 makes the bytes vary with position, so a read from a wrong offset shows up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  auto path = std::filesystem::temp_directory_path() / "pelk_archive_read_at.bin";
  ASSERT_TRUE(WriteFileAtomically(path.string(), bytes));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  Archive file(f, Archive::Mode::Load);
  Archive memory = Archive::ForLoading(bytes);
  for (Archive* in : {&memory, &file}) {
    uint8_t first[3];
    in->Read(first, sizeof first);
    std::vector<uint8_t> part(9000);
    // ReadAt counts from the current position, which is 3 after the first read, so offset 5000
    // reads from byte 5003.
    ASSERT_TRUE(in->ReadAt(5000, part.data(), part.size()));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), bytes.begin() + 5003));
    part.resize(bytes.size());
    // From position 3, size - 3 bytes end exactly at the end of the data; offset 1 would run one
    // byte past it and returns false without throwing.
    EXPECT_TRUE(in->ReadAt(0, part.data(), bytes.size() - 3));
    EXPECT_FALSE(in->ReadAt(1, part.data(), bytes.size() - 3));
    // Neither ReadAt call moved the position.
    EXPECT_EQ(*in->Remaining(), bytes.size() - 3);
    in->Skip(14000);
    uint8_t next = 0;
    *in >> next;
    EXPECT_EQ(next, bytes[14003]);
    EXPECT_THROW(in->Skip(bytes.size()), ArchiveException);
  }
  std::fclose(f);
  std::filesystem::remove(path);
}

TEST(Archive, AtomicWriteReplacesWholeOrNothing) {
  auto dir = std::filesystem::temp_directory_path() / "pelk_atomic_test";
  std::filesystem::create_directories(dir);
  auto target = (dir / "file.bin").string();
  ASSERT_TRUE(WriteFileAtomically(target, Bytes({1, 2, 3})));
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadWholeFile(target, back));
  EXPECT_EQ(back, Bytes({1, 2, 3}));
  // A write into a folder that does not exist fails, and the directory still holds only file.bin,
  // with no temporary left behind.
  EXPECT_FALSE(WriteFileAtomically((dir / "missing" / "x.bin").string(), Bytes({1})));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

// A replaced file keeps its permission bits, and a file its writer may not
// write (read-only) stays as it is, although its folder lets the writer
// rename over it. Run as root, the writer is a child that becomes another
// user first.
TEST(Archive, AtomicWriteKeepsModeAndLeavesReadOnlyFiles) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pelk_mode_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The test folder must let the other user create and rename files; the parent gets others_exec
  // only until the end, where its old bits are restored.
  fs::permissions(dir, fs::perms::all);
  // The other user passes through the folders above.
  const fs::perms above = fs::status(dir.parent_path()).permissions();
  fs::permissions(dir.parent_path(), fs::perms::others_exec, fs::perm_options::add);
  const std::string owned = (dir / "owned.bin").string();
  ASSERT_TRUE(WriteFileAtomically(owned, Bytes({1})));
  ASSERT_EQ(chmod(owned.c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileAtomically(owned, Bytes({2, 3})));
  struct stat status {};
  ASSERT_EQ(stat(owned.c_str(), &status), 0);
  // The replaced file keeps the 0600 it had, not the mode of a fresh file.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  const std::string readOnly = (dir / "read-only.bin").string();
  ASSERT_TRUE(WriteFileAtomically(readOnly, Bytes({4, 5})));
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // When run as root, the child takes another user and group id, or exits with 3 if it cannot.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    errno = 0;
    const bool written = WriteFileAtomically(readOnly, Bytes({6}));
    // The exit code tells the parent the outcome: 0 for refused with EACCES, 1 for replaced, 2 for
    // refused for another reason.
    _exit(written ? 1 : errno == EACCES ? 0 : 2);
  }
  int code = -1;
  ASSERT_EQ(waitpid(child, &code, 0), child);
  ASSERT_TRUE(WIFEXITED(code));
  EXPECT_EQ(WEXITSTATUS(code), 0) << "1: replaced, 2: refused without EACCES, 3: no other user";
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadWholeFile(readOnly, back));
  EXPECT_EQ(back, Bytes({4, 5}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);  // no temporary left
  fs::remove_all(dir);
  fs::permissions(dir.parent_path(), above);
}

TEST(Archive, ReadsWholeFilesOfAnySize) {
  auto dir = std::filesystem::temp_directory_path() / ("pelk_whole_file_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The sizes include an empty file and sizes around and past 65536.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{200001}}) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const auto path = (dir / ("f" + std::to_string(size))).string();
    ASSERT_TRUE(WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), size)));
    // back starts non-empty, so the equality shows that ReadWholeFile replaces the contents rather
    // than appending to them.
    std::vector<uint8_t> back{9, 9};
    ASSERT_TRUE(ReadWholeFile(path, back)) << size;
    EXPECT_EQ(back, bytes) << size;
  }
  std::vector<uint8_t> none{1};
  // A missing file returns false and empties the vector.
  EXPECT_FALSE(ReadWholeFile((dir / "missing").string(), none));
  EXPECT_TRUE(none.empty());
  // A stream without a size is read to its end.
  std::vector<uint8_t> zeros;
  ASSERT_TRUE(ReadWholeFile("/proc/self/stat", zeros));
  EXPECT_FALSE(zeros.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
