/*
 * Tests a compound file writer and reader. Streams of `Pattern` bytes are built into a file with a
 * class id, read back and compared. The tests also check which stream names are refused, that
 * saving is atomic, and that the code reads fixtures from an independent writer and writes files
 * olefile accepts. Other tests damage the header, FAT, mini FAT or directory at offsets found from
 * the header, then expect a refusal naming the fault. Truncated or randomly damaged files must
 * never yield wrong bytes or crash. `Get32`/`Put32` are little-endian, and the offset helpers
 * assume version 3's 512-byte sectors.
 */
#include "platform/compound_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "platform/archive.h"
#include "platform/messages.h"

namespace {

namespace fs = std::filesystem;

// The generator the fixture writer uses for stream contents.
std::vector<uint8_t> Pattern(size_t length, uint32_t seed) {
  // A linear congruential step, keeping the top byte of each state. It is deterministic per length
  // and seed, so expectations can be regenerated anywhere. With seed 0 the first state is 12345,
  // and 12345 >> 24 gives a first byte of 0.
  std::vector<uint8_t> out(length);
  uint32_t x = seed;
  for (auto& byte : out) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

// Consecutive byte values starting at `first`, so every byte of the id differs and a misplaced
// byte shows.
CompoundClassId ClassId(uint8_t first) {
  CompoundClassId id;
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(first + i);
  return id;
}

// Uses EXPECT because it returns a value; on failure the test goes on with an empty file.
std::vector<uint8_t> Build(const CompoundStreams& streams, const CompoundClassId& clsid = ClassId(0x40)) {
  std::vector<uint8_t> file;
  std::string error;
  EXPECT_TRUE(BuildCompoundFile(clsid, streams, file, &error)) << error;
  return file;
}

// The top byte is widened to `uint32_t` before the shift by 24, because a promoted byte of 0x80 or
// more would overflow `int`. The lower three shift by at most 16 and stay in range.
uint32_t Get32(const std::vector<uint8_t>& file, size_t at) {
  return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24;
}
void Put32(std::vector<uint8_t>& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Offsets in a version 3 file, found from its header as the format lays out.
size_t SectorAt(uint32_t sector) { return (size_t(sector) + 1) * 512; }
// The header field at 48 is the first directory sector, and entries are 128 bytes each. Only ids 0
// to 3 fall in that first sector.
size_t EntryAt(const std::vector<uint8_t>& file, uint32_t id) { return SectorAt(Get32(file, 48)) + 128 * id; }
// A FAT sector holds 128 four-byte entries, and the header lists FAT sector numbers from offset
// 76. Sector 130 is entry 2 of the second listed FAT sector, at 76 + 4.
size_t FatEntryAt(const std::vector<uint8_t>& file, uint32_t sector) {
  return SectorAt(Get32(file, 76 + 4 * (sector / 128))) + 4 * (sector % 128);
}
// A directory entry holds its start sector at 116 and its size at 120, with the size's upper half
// at 124.
uint32_t StartOf(const std::vector<uint8_t>& file, uint32_t id) { return Get32(file, EntryAt(file, id) + 116); }

// Without `PELK_TEST_DATA`, the data is looked for under `tests` relative to the working
// directory.
std::string TestData() {
  const char* root = std::getenv("PELK_TEST_DATA");
  return root ? root : "tests";
}

// A unique directory per process and instance, removed with everything in it on destruction;
// errors of the removal are ignored.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("pelk_cfb_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// `out` starts non-empty so that a read which appends, or leaves stale bytes, fails the
// comparison. The names are compared sorted, so no listing order is assumed.
void ExpectReadsBack(const std::vector<uint8_t>& file, const CompoundClassId& clsid, const CompoundStreams& streams) {
  CompoundFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(file, &error)) << error;
  EXPECT_EQ(reader.RootClassId(), clsid);
  std::vector<std::string> expectedNames;
  for (const auto& [name, data] : streams) {
    expectedNames.push_back(name);
    std::vector<uint8_t> out{1, 2, 3};
    ASSERT_TRUE(reader.ReadStream(name, out, &error)) << name << ": " << error;
    EXPECT_EQ(out, data) << name;
  }
  std::vector<std::string> names = reader.StreamNames();
  std::sort(names.begin(), names.end());
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(names, expectedNames);
}

TEST(CompoundFile, RoundTripsStreamsOfEverySize) {
  // Sizes around the mini-sector, sector and mini-stream boundaries.
  for (size_t size : {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 100000}) {
    SCOPED_TRACE(size);
    const CompoundStreams streams = {{"Contents", Pattern(size, static_cast<uint32_t>(size))}};
    const std::vector<uint8_t> file = Build(streams, ClassId(0x10));
    EXPECT_TRUE(IsCompoundFile(file));
    // The file consists of whole 512-byte sectors, header included.
    EXPECT_EQ(file.size() % 512, 0u);
    ExpectReadsBack(file, ClassId(0x10), streams);
    std::vector<uint8_t> contents;
    ASSERT_TRUE(ReadCompoundStream(file, "Contents", contents, nullptr));
    EXPECT_EQ(contents, streams[0].second);
  }
}

// Names are "S" plus one to seven copies of a letter, with 20 sizes in steps of 450 bytes. 31
// characters is the longest accepted name. Reading "DONNÉES" and "sA" shows that lookup ignores
// case, beyond ASCII too.
TEST(CompoundFile, ManyStreamsAndNamesWithoutRegardToCase) {
  CompoundStreams streams;
  for (int i = 0; i < 20; ++i)
    streams.push_back({"S" + std::string(i % 7 + 1, static_cast<char>('a' + i)), Pattern(i * 450, 100 + i)});
  streams.push_back({"Données", Pattern(10, 7)});
  streams.push_back({std::string(31, 'x'), {}});
  const std::vector<uint8_t> file = Build(streams);
  ExpectReadsBack(file, ClassId(0x40), streams);

  CompoundFileReader reader;
  ASSERT_TRUE(reader.Open(file, nullptr));
  std::vector<uint8_t> out;
  ASSERT_TRUE(reader.ReadStream("DONNÉES", out, nullptr));
  EXPECT_EQ(out, Pattern(10, 7));
  ASSERT_TRUE(reader.ReadStream("sA", out, nullptr));
  EXPECT_EQ(out, streams[0].second);
  std::string error;
  // An unknown name fails, and the error names it.
  EXPECT_FALSE(reader.ReadStream("Contents", out, &error));
  EXPECT_NE(error.find("Contents"), std::string::npos);
  EXPECT_EQ(out, streams[0].second);  // untouched on failure
}

TEST(CompoundFile, LargeStreamUsesTheDifat) {
  // 7.5 MB need more FAT sectors than the header's 109 entries list.
  const CompoundStreams streams = {{"Contents", Pattern(7864320, 3)}, {"Small", Pattern(300, 4)}};
  // 7864320 bytes are 15360 sectors. At 128 per FAT sector that needs 120 FAT sectors, more than
  // 109.
  const std::vector<uint8_t> file = Build(streams);
  EXPECT_GT(Get32(file, 44), 109u);  // FAT sectors
  EXPECT_GE(Get32(file, 72), 1u);    // DIFAT sectors
  ExpectReadsBack(file, ClassId(0x40), streams);
}

TEST(CompoundFile, WriterRefusesBadNames) {
  // Refused: an empty name, 32 characters, a slash, a backslash, a colon, an exclamation mark, a
  // byte 0xFF, and two names equal without regard to case.
  const std::vector<std::vector<std::string>> cases = {
      {""}, {std::string(32, 'x')}, {"a/b"}, {"a\\b"}, {"a:b"}, {"a!b"}, {"bad\xff"}, {"Contents", "CONTENTS"},
  };
  for (const auto& names : cases) {
    CompoundStreams streams;
    for (const auto& name : names) streams.push_back({name, {1, 2}});
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_FALSE(BuildCompoundFile(ClassId(0), streams, file, &error)) << names.back();
    EXPECT_FALSE(error.empty());
  }
}

TEST(CompoundFile, WriteIsAtomic) {
  TempDir dir;
  const std::string path = dir / "project.plk";
  std::string error;
  const CompoundStreams streams = {{"Contents", Pattern(700, 1)}};
  ASSERT_TRUE(WriteCompoundFile(path, ClassId(1), streams, &error)) << error;
  std::vector<uint8_t> before;
  ASSERT_TRUE(ReadWholeFile(path, before));
  // The saved file holds exactly the bytes `Build` gives for the same input.
  EXPECT_EQ(before, Build(streams, ClassId(1)));

  // A failed save keeps the previous file and leaves nothing beside it.
  EXPECT_FALSE(WriteCompoundFile(path, ClassId(1), {{"a/b", {}}}, &error));
  std::vector<uint8_t> after;
  ASSERT_TRUE(ReadWholeFile(path, after));
  EXPECT_EQ(after, before);
  // A missing directory fails, and the error names the path.
  EXPECT_FALSE(WriteCompoundFile(dir / "missing/project.plk", ClassId(1), streams, &error));
  EXPECT_NE(error.find("missing/project.plk"), std::string::npos);
  // Only project.plk remains, so no temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Files from the independent writer (tests/reference/cfb_write.py): scattered
// chains, interleaved mini sectors, a nested storage, version 4, a DIFAT.
TEST(CompoundFile, ReadsFilesOfAnIndependentWriter) {
  struct Stream {
    std::string name;
    size_t size;
    uint32_t seed;
  };
  struct Case {
    std::string file;
    uint8_t clsid;
    std::vector<Stream> streams;
  };
  // Each stream is given by name, size and seed, and `Pattern` must match the fixture writer's
  // generator. `ExpectReadsBack` also requires the root to list exactly these names.
  const std::vector<Case> cases = {
      {"cfb_v3_scattered.cfb",
       0x10,
       {{"Contents", 3000, 1}, {"Données", 200, 2}, {"Large", 10000, 3}, {"Empty", 0, 0}, {"Exact", 4096, 4}}},
      {"cfb_v4.cfb", 0xA0, {{"Contents", 100, 6}, {"Big", 9000, 7}}},
      {"cfb_v3_difat.cfb", 0x30, {{"Contents", 5000, 8}, {"Small", 70, 9}}},
  };
  const std::string fixtures = TestData() + "/reference/fixtures/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadWholeFile(fixtures + c.file, file));
    CompoundStreams expected;
    for (const auto& s : c.streams) expected.push_back({s.name, Pattern(s.size, s.seed)});
    ExpectReadsBack(file, ClassId(c.clsid), expected);
  }
  // A stream inside a storage is not a stream of the root.
  std::vector<uint8_t> file, out;
  ASSERT_TRUE(ReadWholeFile(fixtures + "cfb_v3_scattered.cfb", file));
  EXPECT_FALSE(ReadCompoundStream(file, "Inner", out, nullptr));
  EXPECT_FALSE(ReadCompoundStream(file, "Sub", out, nullptr));
}

// Our files, read by olefile (tests/reference/olefile_check.py), which also
// checks the directory's red-black tree.
TEST(CompoundFile, IndependentReaderAcceptsOurFiles) {
  TempDir dir;
  std::vector<std::pair<CompoundClassId, CompoundStreams>> files = {
      {ClassId(0), {}},
      {ClassId(1), {{"Contents", {}}}},
      {ClassId(2), {{"Contents", Pattern(100, 2)}}},
      {ClassId(3), {{"Contents", Pattern(4095, 3)}}},
      {ClassId(4), {{"Contents", Pattern(4096, 4)}}},
      {ClassId(5), {{"Contents", Pattern(7864320, 5)}, {"Small", Pattern(300, 6)}}},
  };
  // Different stream counts give directory trees of different shapes. The names are "N", zero to
  // three "q"s and i*37 % 100, so i = 4 gives "N48". The names are distinct for i below 100.
  for (int count : {2, 3, 5, 6, 7, 12, 20}) {
    CompoundStreams streams;
    for (int i = 0; i < count; ++i)
      streams.push_back({"N" + std::string(i % 4, 'q') + std::to_string(i * 37 % 100), Pattern(i * 700, i)});
    files.push_back({ClassId(static_cast<uint8_t>(count)), streams});
  }
  // The manifest has a tab-separated line per file, with its path and the class id in hex. A line
  // per stream follows, with its name and a side file holding its expected bytes.
  std::ofstream manifest(dir / "manifest.txt");
  for (size_t f = 0; f < files.size(); ++f) {
    const std::string path = dir / ("f" + std::to_string(f) + ".cfb");
    std::string error;
    ASSERT_TRUE(WriteCompoundFile(path, files[f].first, files[f].second, &error)) << error;
    std::string hex;
    for (uint8_t b : files[f].first) hex += FormatString("%02x", b);
    manifest << "file\t" << path << "\t" << hex << "\n";
    for (size_t s = 0; s < files[f].second.size(); ++s) {
      const std::string dataPath = path + "." + std::to_string(s);
      ASSERT_TRUE(WriteFileAtomically(dataPath, files[f].second[s].second));
      manifest << "stream\t" << files[f].second[s].first << "\t" << dataPath << "\n";
    }
  }
  // Closed so that everything is flushed before the script reads it.
  manifest.close();
  // `PELK_OLEFILE_PYTHON` is the interpreter the build supplies. The script must exit with 0.
  const std::string command = std::string("\"") + PELK_OLEFILE_PYTHON + "\" \"" + TestData() +
                              "/reference/olefile_check.py\" \"" + (dir / "manifest.txt") + "\"";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// A small file with streams in the mini stream and in sectors of their own:
// Contents (mini), Large (sectors), Tiny (mini), as entries 1 to 3.
std::vector<uint8_t> SmallFile() {
  return Build({{"Contents", Pattern(300, 1)}, {"Large", Pattern(5000, 2)}, {"Tiny", Pattern(70, 3)}});
}

// The reads are chained with && and stop at the first failure, so `error` holds that failure's
// message, whether from `Open` or a read.
void ExpectRefused(const std::vector<uint8_t>& file, const std::string& fragment) {
  std::string error;
  CompoundFileReader reader;
  std::vector<uint8_t> out;
  bool ok = reader.Open(file, &error);
  for (const char* name : {"Contents", "Large", "Tiny"}) ok = ok && reader.ReadStream(name, out, &error);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find(fragment), std::string::npos) << error;
}

TEST(CompoundFile, RefusesCorruptedFiles) {
  const std::vector<uint8_t> good = SmallFile();
  ExpectReadsBack(good, ClassId(0x40),
                  {{"Contents", Pattern(300, 1)}, {"Large", Pattern(5000, 2)}, {"Tiny", Pattern(70, 3)}});
  // `large` is the first sector of Large (entry 2), and `mini` is the first mini sector of
  // Contents (entry 1). The mini FAT begins at the sector in header field 60.
  const uint32_t large = StartOf(good, 2), mini = StartOf(good, 1);
  const size_t miniFat = SectorAt(Get32(good, 60));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* error;
  };
  // Large takes 10 sectors (5000 / 512, rounded up) and Contents takes 5 mini sectors of 64. The
  // cases at large + 1, large + 2 and mini + 3 rely on those chains running through consecutive
  // sectors. A mini size of 4000 stays below 4096 but runs past Contents' chain. The tree cases
  // set entry 2's fields at 68 and 72, and the type byte at 66.
  const std::vector<Case> cases = {
      {"bare archive", [](auto& f) { std::fill(f.begin(), f.begin() + 8, 0xFF); }, "not a compound file"},
      {"byte order", [](auto& f) { f[28] = 0; }, "byte order"},
      {"version 4 with small sectors", [](auto& f) { f[26] = 4; }, "version"},
      {"FAT sector count", [](auto& f) { Put32(f, 44, 1000); }, "FAT sectors"},
      {"FAT sector index", [](auto& f) { Put32(f, 76, 999); }, "out of range"},
      {"directory start", [](auto& f) { Put32(f, 48, 0xFFFFFFFE); }, "no directory"},
      {"bad sector index", [&](auto& f) { Put32(f, FatEntryAt(f, large), 0xFFFFFF00); }, "out of range"},
      {"FAT chain loops", [&](auto& f) { Put32(f, FatEntryAt(f, large + 1), large); }, "loops"},
      {"free sector in chain", [&](auto& f) { Put32(f, FatEntryAt(f, large), 0xFFFFFFFF); }, "out of range"},
      {"chain ends early", [&](auto& f) { Put32(f, FatEntryAt(f, large + 2), 0xFFFFFFFE); }, "longer than"},
      {"size past end", [&](auto& f) { Put32(f, EntryAt(f, 2) + 120, 0x7FFFFFFF); }, "past the end"},
      {"mini size past end", [&](auto& f) { Put32(f, EntryAt(f, 1) + 120, 4000); }, "past the end"},
      {"mini chain loops", [&](auto& f) { Put32(f, miniFat + 4 * (mini + 3), mini); }, "loops"},
      {"mini index", [&](auto& f) { Put32(f, miniFat + 4 * mini, 5000); }, "out of range"},
      {"root entry", [&](auto& f) { f[EntryAt(f, 0) + 66] = 1; }, "root"},
      {"tree loops", [&](auto& f) { Put32(f, EntryAt(f, 2) + 68, 2); }, "loops"},
      {"tree index", [&](auto& f) { Put32(f, EntryAt(f, 2) + 72, 77); }, "out of range"},
      {"unused entry in tree", [&](auto& f) { f[EntryAt(f, 3) + 66] = 0; }, "bad entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = good;
    c.damage(file);
    ExpectRefused(file, c.error);
  }
}

TEST(CompoundFile, TruncatedFileNeverYieldsWrongBytes) {
  const std::vector<uint8_t> good = SmallFile();
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> expected = {
      {"Contents", Pattern(300, 1)}, {"Large", Pattern(5000, 2)}, {"Tiny", Pattern(70, 3)}};
  // Every 37th length is tried. The reader may refuse at any point, but any stream it does return
  // must be exact.
  for (size_t length = 0; length < good.size(); length += 37) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> cut(good.begin(), good.begin() + length);
    CompoundFileReader reader;
    if (!reader.Open(cut, nullptr)) continue;
    for (const auto& [name, data] : expected) {
      std::vector<uint8_t> out;
      if (reader.ReadStream(name, out, nullptr)) {
        EXPECT_EQ(out, data) << name;
      }
    }
  }
  // The last stream's data is cut: it is refused.
  const std::vector<uint8_t> cut(good.begin(), good.end() - 200);
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(ReadCompoundStream(cut, "Large", out, &error));
  EXPECT_NE(error.find("past the end"), std::string::npos) << error;
}

TEST(CompoundFile, DifatLoopIsRefused) {
  std::vector<uint8_t> file = Build({{"Contents", Pattern(7864320, 3)}});
  // Header field 68 is the first DIFAT sector. One DIFAT sector lists 127 FAT sectors, and slot
  // 127 links to the next. A count of 237 makes the reader follow that link, which here leads back
  // to the same sector.
  const uint32_t difat = Get32(file, 68);
  Put32(file, 44, 109 + 127 + 1);                 // more FAT sectors than one DIFAT sector lists
  Put32(file, SectorAt(difat) + 4 * 127, difat);  // and the DIFAT chain points to itself
  std::string error;
  CompoundFileReader reader;
  EXPECT_FALSE(reader.Open(file, &error));
  EXPECT_NE(error.find("DIFAT chain loops"), std::string::npos) << error;
}

TEST(CompoundFile, IgnoresUpperSizeBitsOfVersion3) {
  // Older writers left garbage in the upper half of a version 3 stream size.
  std::vector<uint8_t> file = SmallFile();
  // The upper half of Large's size is set. The read still yields exactly 5000 bytes.
  Put32(file, EntryAt(file, 2) + 124, 0xDEADBEEF);
  std::vector<uint8_t> out;
  ASSERT_TRUE(ReadCompoundStream(file, "Large", out, nullptr));
  EXPECT_EQ(out, Pattern(5000, 2));
}

TEST(CompoundFile, RandomDamageNeverCrashes) {
  const std::vector<uint8_t> good = SmallFile();
  // Ends at the sector after the first mini FAT sector.
  const size_t metadata = SectorAt(Get32(good, 60) + 1);  // header, FAT, directory, mini FAT
  std::mt19937 random(12345);
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<uint8_t> file = good;
    const int changes = 1 + trial % 3;
    for (int k = 0; k < changes; ++k) {
      // Positions are aligned to 4 and kept 4 bytes short of `metadata`, so each write stays
      // inside it.
      const size_t at = random() % (metadata - 4) & ~size_t(3);
      // Odd trials write any 32-bit value; even trials write 0 to 63, small enough to pass as
      // indexes and reach deeper checks. The fixed seed makes every run damage the same bytes.
      const uint32_t value = trial % 2 ? random() : random() % 64;
      Put32(file, at, value);
    }
    CompoundFileReader reader;
    if (!reader.Open(file, nullptr)) continue;
    std::vector<uint8_t> out;
    // The results are ignored: a trial only has to end without crashing.
    for (const std::string& name : reader.StreamNames()) reader.ReadStream(name, out, nullptr);
  }
}

}  // namespace
