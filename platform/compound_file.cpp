/*
 * Builds and parses compound files: a 512-byte header, then sectors chained through a FAT, a
 * directory of 128-byte entries, and a mini stream that holds streams under 4096 bytes in 64-byte
 * mini sectors chained through a mini FAT. BuildCompoundFile lays out the regions in a fixed
 * order, each in consecutive sectors, fills the whole image in memory, and WriteCompoundFile
 * writes it at once. CompoundFileReader::Open reads the FAT and the directory from a buffer it
 * points into without copying, so the bytes must outlive the reader; ReadStream then follows the
 * chains of one stream of the root storage. Failures are told apart as a file cut short
 * (endsEarly_) or other damage.
 */
#include "compound_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "archive.h"

namespace {

// The first bytes of every compound file; IsCompoundFile and Open test for them.
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Highest index of a real sector; the values above it are markers in the tables, not sectors, and
// the writer fails when it would need more.
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
// Same value as kFreeSector, used in directory links for "no entry".
constexpr uint32_t kNoStream = 0xFFFFFFFF;

constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kSectorSize = 512;  // what the writer uses (version 3)
constexpr uint32_t kMiniSectorSize = 64;
// Streams shorter than this go to the mini stream; the reader refuses a file that declares another
// cutoff.
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint32_t kEntrySize = 128;
// An entry's name field holds 64 bytes, 32 units, one of which is the terminator.
constexpr size_t kMaxNameUnits = 31;
constexpr uint64_t kMaxStreamSize = 0x80000000;  // version 3 limit
// As FollowChain's needed count: follow the chain to its end marker instead of a fixed length.
constexpr uint64_t kUntilEnd = UINT64_MAX;

constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;
// Colours of the directory's red-black tree.
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

// Header field offsets.
constexpr size_t kMinorVersionAt = 24;
constexpr size_t kMajorVersionAt = 26;
constexpr size_t kByteOrderAt = 28;
constexpr size_t kSectorShiftAt = 30;
constexpr size_t kMiniSectorShiftAt = 32;
constexpr size_t kFatSectorCountAt = 44;
constexpr size_t kFirstDirectorySectorAt = 48;
constexpr size_t kMiniStreamCutoffAt = 56;
constexpr size_t kFirstMiniFatSectorAt = 60;
constexpr size_t kMiniFatSectorCountAt = 64;
constexpr size_t kFirstDifatSectorAt = 68;
constexpr size_t kDifatSectorCountAt = 72;
constexpr size_t kHeaderDifatAt = 76;

// Directory entry field offsets.
constexpr size_t kNameLengthAt = 64;
constexpr size_t kTypeAt = 66;
constexpr size_t kColorAt = 67;
constexpr size_t kLeftAt = 68;
constexpr size_t kRightAt = 72;
constexpr size_t kChildAt = 76;
constexpr size_t kClassIdAt = 80;
constexpr size_t kStartSectorAt = 116;
constexpr size_t kStreamSizeAt = 120;

// All fields are little-endian; these read and write them byte by byte, whatever the host's byte
// order.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Rounds up: DivideUp(4097, 512) = 8 + 1 = 9.
uint64_t DivideUp(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Sets the message only when the caller asked for one and always returns false, so callers can
// write return Fail(...).
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}
bool Corrupt(std::string* error, const char* what) {
  return Fail(error, std::string("corrupted compound file: ") + what);
}

// Strict decoding: fails on a bad lead or continuation byte, a sequence cut short at the end, an
// overlong form (below kSmallest for its length), a value above 0x10FFFF and a surrogate. Example:
// E2 82 AC gives 0x2, then 0x82, then 0x20AC, one unit.
bool Utf8ToUtf16(const std::string& text, std::u16string& out) {
  static constexpr uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    uint32_t code;
    size_t extra;
    if (lead < 0x80) {
      code = lead;
      extra = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07;
      extra = 3;
    } else {
      return false;
    }
    // The lead needs `extra` more bytes; the test subtracts so it cannot overflow (i < size here).
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    // Above the basic plane a pair is written: 0x1F600 - 0x10000 = 0xF600 gives 0xD800 + 0x3D and
    // 0xDC00 + 0x200.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return true;
}

// Lenient, unlike Utf8ToUtf16: a lone surrogate becomes U+FFFD, so a name read from a file always
// converts, though not always back to the same units.
std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Upper case of one UTF-16 unit for name comparison: Latin, Latin-1, Greek
// and Cyrillic letters.
char16_t UpperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  // Latin-1 lower case sits 0x20 above upper case; 0xF7 has no case and is skipped.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // Greek: the final sigma 0x3C2 is left as it is.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // The Cyrillic letters 0x450 to 0x45F have their upper case 0x50 lower, at 0x400 to 0x40F.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// Directory order: shorter names first, then unit by unit in upper case.
int CompareNames(const std::u16string& a, const std::u16string& b) {
  // Length decides first, so "AB" sorts before "AAA"; names of equal length compare with
  // upper-cased units, so "abc" equals "ABC", both for the repeat check and for lookups.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperUnit(a[i]), y = UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Between 1 and 31 units, none of them NUL, '/', '\\', ':' or '!'.
bool ValidName(const std::u16string& name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char16_t c) { return c == 0 || c == u'/' || c == u'\\' || c == u':' || c == u'!'; });
}

// The name length is in bytes and counts the terminator: "Root Entry" (10 units) gives 22. The
// terminator, the unused name bytes and a missing class id rely on the entry having been zeroed
// beforehand.
void PutEntry(uint8_t* entry, const std::u16string& name, uint8_t type, uint8_t color, uint32_t left, uint32_t right,
              uint32_t child, const CompoundClassId* clsid, uint32_t start, uint64_t size) {
  for (size_t i = 0; i < name.size(); ++i) Put16(entry + 2 * i, name[i]);
  Put16(entry + kNameLengthAt, static_cast<uint16_t>((name.size() + 1) * 2));
  entry[kTypeAt] = type;
  entry[kColorAt] = color;
  Put32(entry + kLeftAt, left);
  Put32(entry + kRightAt, right);
  Put32(entry + kChildAt, child);
  if (clsid) std::memcpy(entry + kClassIdAt, clsid->data(), clsid->size());
  Put32(entry + kStartSectorAt, start);
  Put64(entry + kStreamSizeAt, size);
}

// Links the sorted entries ids[lo, hi) into a balanced tree; returns its root.
// Every entry of the deepest level is red, all others black: each path from
// the root to a leaf then has the same number of black entries, since a
// tree split at the middle has all its leaves on its two lowest levels.
struct TreeBuilder {
  // Directory ids in directory order; the tree is built over them.
  const std::vector<uint32_t>& ids;
  std::vector<uint32_t>& left;
  std::vector<uint32_t>& right;
  // Level of each id, the root at 0; colours are chosen from it after Build.
  std::vector<uint32_t>& depth;
  uint32_t maxDepth = 0;

  // The middle id becomes the subtree root. Example with ids a b c d: c at level 0, b and d at 1,
  // a at 2; maxDepth 2 makes a red, and every path from c passes two black entries.
  uint32_t Build(size_t lo, size_t hi, uint32_t level) {
    if (lo >= hi) return kNoStream;
    const size_t mid = lo + (hi - lo) / 2;
    const uint32_t id = ids[mid];
    depth[id] = level;
    maxDepth = std::max(maxDepth, level);
    left[id] = Build(lo, mid, level + 1);
    right[id] = Build(mid + 1, hi, level + 1);
    return id;
  }
};

}  // namespace

// Tests only the signature; Open checks the rest.
bool IsCompoundFile(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

bool BuildCompoundFile(const CompoundClassId& clsid, const CompoundStreams& streams, std::vector<uint8_t>& file,
                       std::string* error) {
  const size_t count = streams.size();
  std::vector<std::u16string> names(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = streams[i].first;
    // Names must be valid UTF-8 and valid directory names; any stream over kMaxStreamSize fails
    // before anything is laid out.
    if (!Utf8ToUtf16(name, names[i]) || !ValidName(names[i])) return Fail(error, "invalid stream name '" + name + "'");
    if (streams[i].second.size() > kMaxStreamSize) return Fail(error, "stream '" + name + "' is too large");
  }
  // Stream i is directory entry i + 1; entry 0 is the root.
  std::vector<uint32_t> sorted(count);
  // Ids 1..count sorted in directory order, as the tree needs them.
  std::iota(sorted.begin(), sorted.end(), 1u);
  std::sort(sorted.begin(), sorted.end(),
            [&](uint32_t a, uint32_t b) { return CompareNames(names[a - 1], names[b - 1]) < 0; });
  // After sorting, names that compare equal are neighbours, so one pass finds every repeat,
  // case-insensitive ones included.
  for (size_t i = 1; i < count; ++i)
    if (CompareNames(names[sorted[i - 1] - 1], names[sorted[i] - 1]) == 0)
      return Fail(error, "repeated stream name '" + streams[sorted[i] - 1].first + "'");

  // Sizes, in sectors of the file and of the mini stream.
  const uint64_t idsPerSector = kSectorSize / 4;
  // Small streams are packed into the mini stream in stream order; this is each one's first mini
  // sector.
  std::vector<uint64_t> firstMiniSector(count, 0);
  uint64_t miniSectors = 0, largeSectors = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t size = streams[i].second.size();
    // An empty stream takes no sector; its entry gets start kEndOfChain and size 0.
    if (size == 0) continue;
    // A 100-byte stream takes 2 mini sectors; a 5000-byte one takes 10 regular sectors.
    if (size < kMiniStreamCutoff) {
      firstMiniSector[i] = miniSectors;
      miniSectors += DivideUp(size, kMiniSectorSize);
    } else {
      largeSectors += DivideUp(size, kSectorSize);
    }
  }
  // count + 1 entries with the root, 4 per sector: 5 streams give 6 entries, 2 sectors.
  const uint64_t directorySectors = DivideUp(count + 1, kSectorSize / kEntrySize);
  const uint64_t miniFatSectors = DivideUp(miniSectors, idsPerSector);
  // The mini stream is stored in regular sectors: 9 mini sectors (576 bytes) take 2.
  const uint64_t miniStreamSectors = DivideUp(miniSectors * kMiniSectorSize, kSectorSize);
  const uint64_t dataSectors = directorySectors + miniFatSectors + miniStreamSectors + largeSectors;
  // The FAT covers itself and the DIFAT sectors that list it.
  uint64_t fatSectors = 0, difatSectors = 0;
  // FAT and DIFAT sectors need FAT entries of their own, so their counts are recomputed until they
  // stop changing. A FAT sector holds 128 entries; the header lists 109 FAT sectors and each DIFAT
  // sector 127 more. Example: 300 data sectors give fat 3, then DivideUp(303, 128) = 3, stable.
  for (;;) {
    const uint64_t fat = DivideUp(dataSectors + fatSectors + difatSectors, idsPerSector);
    const uint64_t difat = fat > kHeaderDifatEntries ? DivideUp(fat - kHeaderDifatEntries, idsPerSector - 1) : 0;
    if (fat == fatSectors && difat == difatSectors) break;
    fatSectors = fat;
    difatSectors = difat;
  }
  const uint64_t totalSectors = fatSectors + difatSectors + dataSectors;
  // Every index must stay at or below the marker values.
  if (totalSectors > kMaxRegularSector) return Fail(error, "compound file too large");

  // Layout: FAT from sector 0, then DIFAT, directory, mini FAT, mini stream, then the large
  // streams in stream order.
  const uint32_t firstDifat = static_cast<uint32_t>(fatSectors);
  const uint32_t firstDirectory = static_cast<uint32_t>(firstDifat + difatSectors);
  const uint32_t firstMiniFat = static_cast<uint32_t>(firstDirectory + directorySectors);
  const uint32_t firstMiniStream = static_cast<uint32_t>(firstMiniFat + miniFatSectors);
  uint32_t nextLarge = static_cast<uint32_t>(firstMiniStream + miniStreamSectors);

  // Entries past the last used sector stay free.
  std::vector<uint32_t> fat(fatSectors * idsPerSector, kFreeSector);
  // Links `length` consecutive sectors from `first`, the last one ending the chain; length 0
  // writes nothing.
  auto chain = [&fat](uint32_t first, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i) fat[first + i] = i + 1 < length ? first + i + 1 : kEndOfChain;
  };
  // FAT and DIFAT sectors are marked in the FAT itself, so no chain runs through them.
  for (uint32_t i = 0; i < fatSectors; ++i) fat[i] = kFatSector;
  for (uint32_t i = 0; i < difatSectors; ++i) fat[firstDifat + i] = kDifatSector;
  chain(firstDirectory, directorySectors);
  chain(firstMiniFat, miniFatSectors);
  chain(firstMiniStream, miniStreamSectors);
  // A mini sector index for a small stream, a file sector for a large one, kEndOfChain for an
  // empty one.
  std::vector<uint32_t> startSector(count, kEndOfChain);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t size = streams[i].second.size();
    if (size == 0) continue;
    if (size < kMiniStreamCutoff) {
      startSector[i] = static_cast<uint32_t>(firstMiniSector[i]);
    } else {
      const uint64_t length = DivideUp(size, kSectorSize);
      startSector[i] = nextLarge;
      chain(nextLarge, length);
      nextLarge += static_cast<uint32_t>(length);
    }
  }

  // The zeros of the fresh image are the padding of every sector's tail, of names and of unused
  // entries.
  file.assign((1 + totalSectors) * kSectorSize, 0);
  // The header takes the first 512 bytes, so sector n starts at (n + 1) * 512.
  auto sector = [&file](uint64_t index) { return file.data() + (index + 1) * kSectorSize; };

  // Header.
  uint8_t* header = file.data();
  std::memcpy(header, kSignature, sizeof kSignature);
  Put16(header + kMinorVersionAt, 0x003E);
  Put16(header + kMajorVersionAt, 3);
  Put16(header + kByteOrderAt, 0xFFFE);
  Put16(header + kSectorShiftAt, 9);
  Put16(header + kMiniSectorShiftAt, 6);
  Put32(header + kFatSectorCountAt, static_cast<uint32_t>(fatSectors));
  Put32(header + kFirstDirectorySectorAt, firstDirectory);
  Put32(header + kMiniStreamCutoffAt, kMiniStreamCutoff);
  // Without small streams there is no mini FAT and its start is kEndOfChain; the DIFAT start below
  // follows the same rule.
  Put32(header + kFirstMiniFatSectorAt, miniFatSectors ? firstMiniFat : kEndOfChain);
  Put32(header + kMiniFatSectorCountAt, static_cast<uint32_t>(miniFatSectors));
  Put32(header + kFirstDifatSectorAt, difatSectors ? firstDifat : kEndOfChain);
  Put32(header + kDifatSectorCountAt, static_cast<uint32_t>(difatSectors));
  // Since the FAT comes first, the FAT sectors are 0, 1, ...; the header lists up to 109 of them
  // and marks the other slots free.
  for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
    Put32(header + kHeaderDifatAt + 4 * i, i < fatSectors ? i : kFreeSector);

  // DIFAT sectors: the FAT sectors beyond the header's 109, then the next
  // DIFAT sector.
  for (uint32_t d = 0; d < difatSectors; ++d) {
    uint8_t* p = sector(firstDifat + d);
    for (uint32_t k = 0; k + 1 < idsPerSector; ++k) {
      // DIFAT sector d lists the FAT sectors from 109 + d * 127: the second one (d = 1) starts at
      // 236.
      const uint64_t fatIndex = kHeaderDifatEntries + d * (idsPerSector - 1) + k;
      Put32(p + 4 * k, fatIndex < fatSectors ? static_cast<uint32_t>(fatIndex) : kFreeSector);
    }
    // The last slot links to the next DIFAT sector; the last one ends the chain.
    Put32(p + 4 * (idsPerSector - 1), d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
  }
  // FAT entry i goes to sector i / 128, slot i % 128.
  for (uint64_t i = 0; i < fat.size(); ++i) Put32(sector(i / idsPerSector) + 4 * (i % idsPerSector), fat[i]);

  // Directory.
  std::vector<uint32_t> left(count + 1, kNoStream), right(count + 1, kNoStream), depth(count + 1, 0);
  TreeBuilder tree{sorted, left, right, depth};
  // With no streams the root gets kNoStream as child.
  const uint32_t treeRoot = tree.Build(0, count, 0);
  const uint64_t entriesPerSector = kSectorSize / kEntrySize;
  // Entry id lies in directory sector id / 4 at offset (id % 4) * 128; the directory is
  // consecutive, so no chain is followed.
  auto entry = [&](uint64_t id) {
    return sector(firstDirectory + id / entriesPerSector) + (id % entriesPerSector) * kEntrySize;
  };
  // The root carries the class id and, as its own stream, the mini stream: its first sector and a
  // size of miniSectors * 64 bytes.
  PutEntry(entry(0), u"Root Entry", kTypeRoot, kBlack, kNoStream, kNoStream, treeRoot, &clsid,
           miniSectors ? firstMiniStream : kEndOfChain, miniSectors * kMiniSectorSize);
  for (uint32_t id = 1; id <= count; ++id) {
    // A lone entry (maxDepth 0) stays black; otherwise only the deepest level is red.
    const uint8_t color = tree.maxDepth > 0 && depth[id] == tree.maxDepth ? kRed : kBlack;
    PutEntry(entry(id), names[id - 1], kTypeStream, color, left[id], right[id], kNoStream, nullptr, startSector[id - 1],
             streams[id - 1].second.size());
  }
  // Unused entries of the last directory sector keep type 0 and get kNoStream links.
  for (uint64_t id = count + 1; id < directorySectors * entriesPerSector; ++id) {
    uint8_t* unused = entry(id);
    Put32(unused + kLeftAt, kNoStream);
    Put32(unused + kRightAt, kNoStream);
    Put32(unused + kChildAt, kNoStream);
  }

  // Mini FAT and mini stream.
  for (uint64_t i = 0; i < miniFatSectors * idsPerSector; ++i)
    Put32(sector(firstMiniFat + i / idsPerSector) + 4 * (i % idsPerSector), kFreeSector);
  uint8_t* miniStream = sector(firstMiniStream);  // consecutive sectors
  // Each small stream's mini FAT chain is written, in mini sector indices, and its bytes copied to
  // first * 64 in the mini stream; the tail of its last mini sector stays zero.
  for (size_t i = 0; i < count; ++i) {
    const std::vector<uint8_t>& data = streams[i].second;
    if (data.empty() || data.size() >= kMiniStreamCutoff) continue;
    const uint64_t first = firstMiniSector[i], length = DivideUp(data.size(), kMiniSectorSize);
    for (uint64_t k = 0; k < length; ++k) {
      const uint64_t m = first + k;
      Put32(sector(firstMiniFat + m / idsPerSector) + 4 * (m % idsPerSector),
            k + 1 < length ? static_cast<uint32_t>(m + 1) : kEndOfChain);
    }
    std::memcpy(miniStream + first * kMiniSectorSize, data.data(), data.size());
  }

  // Large streams, each in consecutive sectors.
  for (size_t i = 0; i < count; ++i) {
    const std::vector<uint8_t>& data = streams[i].second;
    // A large stream's sectors are consecutive from startSector, so one copy covers them all.
    if (data.size() >= kMiniStreamCutoff) std::memcpy(sector(startSector[i]), data.data(), data.size());
  }
  return true;
}

// errno is saved across Fail, so the caller still sees what WriteFileAtomically left in it.
bool WriteCompoundFile(const std::string& path, const CompoundClassId& clsid, const CompoundStreams& streams,
                       std::string* error) {
  std::vector<uint8_t> bytes;
  if (!BuildCompoundFile(clsid, streams, bytes, error)) return false;
  if (!WriteFileAtomically(path, bytes)) {
    const int cause = errno;
    Fail(error, "cannot write '" + path + "'");
    errno = cause;
    return false;
  }
  return true;
}

// endsEarly is true only when reading failed because the file was cut short, not for other damage
// or a missing stream.
bool ReadCompoundStream(const std::vector<uint8_t>& file, const std::string& streamName, std::vector<uint8_t>& out,
                        std::string* error, bool* endsEarly) {
  CompoundFileReader reader;
  const bool read = reader.Open(file, error) && reader.ReadStream(streamName, out, error);
  if (endsEarly != nullptr) *endsEarly = !read && reader.EndsEarly();
  return read;
}

// Marks the file as cut short rather than damaged and fails; endsEarly_ is set from const reads.
bool CompoundFileReader::CutShort(std::string* error, const char* what) const {
  endsEarly_ = true;
  return Corrupt(error, what);
}

bool CompoundFileReader::Missing(uint32_t sector, std::string* error, const char* what) const {
  // A sector that the FAT's size declares, beyond the bytes there are: the
  // file was cut short. Any other index is damage.
  if (sector < declaredSectors_) endsEarly_ = true;
  return Corrupt(error, what);
}

// Sector s spans bytes (s + 1) * size to (s + 2) * size and counts only when all of them are in
// the buffer: with 512-byte sectors and 2048 bytes, sectors 0 to 2.
bool CompoundFileReader::SectorPresent(uint32_t sector) const {
  return sector < sectorCount_ && (static_cast<uint64_t>(sector) + 2) * sectorSize_ <= size_;
}

// A fresh reader first, so a failed Open keeps nothing of an earlier file.
bool CompoundFileReader::Open(const uint8_t* data, size_t size, std::string* error) {
  *this = CompoundFileReader();
  // Without the signature the bytes are not a compound file at all, which is reported as such, not
  // as damage.
  if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
    return Fail(error, "not a compound file");
  if (size < kHeaderSize) return CutShort(error, "header cut short");
  const uint8_t* header = data;
  if (Get16(header + kByteOrderAt) != 0xFFFE) return Corrupt(error, "bad byte order mark");
  const uint16_t major = Get16(header + kMajorVersionAt), shift = Get16(header + kSectorShiftAt);
  // Only version 3 with 512-byte sectors or version 4 with 4096-byte ones.
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
    return Corrupt(error, "unsupported version or sector size");
  if (Get16(header + kMiniSectorShiftAt) != 6 || Get32(header + kMiniStreamCutoffAt) != kMiniStreamCutoff)
    return Corrupt(error, "unsupported mini stream layout");
  sectorSize_ = 1u << shift;
  // In version 4 the header fills a whole 4096-byte sector.
  if (size < sectorSize_) return CutShort(error, "header cut short");
  data_ = data;
  size_ = size;
  // Sectors that begin within the buffer, the last possibly partial, capped at the count of
  // regular indices; SectorPresent then checks that a sector is whole.
  sectorCount_ = static_cast<uint32_t>(
      std::min<uint64_t>(DivideUp(size - sectorSize_, sectorSize_), uint64_t(kMaxRegularSector) + 1));

  // The FAT sectors: listed in the header, then in the DIFAT chain.
  const uint32_t fatSectorCount = Get32(header + kFatSectorCountAt);
  // Sectors the FAT can describe; Missing uses it to tell a cut file from a wild index.
  declaredSectors_ = static_cast<uint64_t>(fatSectorCount) * (sectorSize_ / 4);
  if (fatSectorCount > sectorCount_) return CutShort(error, "more FAT sectors than the file holds");
  std::vector<uint32_t> fatSectors;
  fatSectors.reserve(fatSectorCount);
  // Up to 109 FAT sectors come from the header, the rest from the DIFAT chain.
  for (uint32_t i = 0; i < std::min(fatSectorCount, kHeaderDifatEntries); ++i)
    fatSectors.push_back(Get32(header + kHeaderDifatAt + 4 * i));
  const uint32_t idsPerSector = sectorSize_ / 4;
  // A DIFAT sector met twice means the chain loops.
  std::vector<bool> seenDifat(sectorCount_, false);
  uint32_t difat = Get32(header + kFirstDifatSectorAt);
  while (fatSectors.size() < fatSectorCount) {
    if (!SectorPresent(difat)) return Missing(difat, error, "DIFAT sector index out of range");
    if (seenDifat[difat]) return Corrupt(error, "DIFAT chain loops");
    seenDifat[difat] = true;
    const uint8_t* p = SectorData(difat);
    // Each DIFAT sector gives up to 127 FAT sectors; its last slot links to the next.
    for (uint32_t k = 0; k + 1 < idsPerSector && fatSectors.size() < fatSectorCount; ++k)
      fatSectors.push_back(Get32(p + 4 * k));
    difat = Get32(p + 4 * (idsPerSector - 1));
  }
  fat_.reserve(static_cast<size_t>(fatSectorCount) * idsPerSector);
  for (uint32_t s : fatSectors) {
    if (!SectorPresent(s)) return Missing(s, error, "FAT sector index out of range");
    const uint8_t* p = SectorData(s);
    // fat_ holds every entry of every FAT sector, in FAT order.
    for (uint32_t k = 0; k < idsPerSector; ++k) fat_.push_back(Get32(p + 4 * k));
  }

  // The directory.
  std::vector<uint32_t> directory;
  // The directory chain is followed to its end marker; an empty one fails just below.
  if (!FollowChain(fat_, Get32(header + kFirstDirectorySectorAt), sectorCount_, kUntilEnd, directory, error))
    return false;
  if (directory.empty()) return Corrupt(error, "no directory");
  for (uint32_t s : directory) {
    if (!SectorPresent(s)) return Missing(s, error, "directory cut short");
    for (uint32_t offset = 0; offset < sectorSize_; offset += kEntrySize) {
      const uint8_t* p = SectorData(s) + offset;
      Entry e;
      // The length is in bytes, capped at 64 and halved; the terminator and any earlier NUL end
      // the name. Length 22 gives 11 units, read up to 10.
      const size_t units = std::min<size_t>(Get16(p + kNameLengthAt), 64) / 2;
      for (size_t i = 0; i + 1 < units && Get16(p + 2 * i) != 0; ++i) e.name.push_back(Get16(p + 2 * i));
      e.type = p[kTypeAt];
      e.left = Get32(p + kLeftAt);
      e.right = Get32(p + kRightAt);
      e.child = Get32(p + kChildAt);
      e.start = Get32(p + kStartSectorAt);
      e.size = Get64(p + kStreamSizeAt);
      // Some version 3 writers leave garbage in the upper half of the size.
      if (major == 3) e.size &= 0xFFFFFFFF;
      // The first entry read is the root; its class id is kept.
      if (entries_.empty()) std::memcpy(rootClassId_.data(), p + kClassIdAt, rootClassId_.size());
      entries_.push_back(std::move(e));
    }
  }
  // entries_ is not empty here: the directory has a sector, and every sector holds several
  // entries.
  if (entries_[0].type != kTypeRoot) return Corrupt(error, "no root entry");

  // The root storage's children: the tree under its child entry.
  std::vector<bool> seen(entries_.size(), false);
  // Walks the tree under the root's child with a stack, collecting the root's storages and streams
  // but not their own children; seen stops loops and entries linked twice.
  std::vector<uint32_t> pending{entries_[0].child};
  while (!pending.empty()) {
    const uint32_t id = pending.back();
    pending.pop_back();
    if (id == kNoStream) continue;
    if (id >= entries_.size()) return Corrupt(error, "directory entry index out of range");
    if (seen[id]) return Corrupt(error, "directory tree loops");
    seen[id] = true;
    const Entry& e = entries_[id];
    if (e.type != kTypeStorage && e.type != kTypeStream) return Corrupt(error, "directory tree holds a bad entry");
    rootChildren_.push_back(id);
    pending.push_back(e.left);
    pending.push_back(e.right);
  }
  // Ascending ids, so StreamNames lists streams in directory-entry order.
  std::sort(rootChildren_.begin(), rootChildren_.end());
  // Kept for ReadMiniStream, which reads the mini FAT on each call.
  firstMiniFatSector_ = Get32(header + kFirstMiniFatSectorAt);
  return true;
}

// Only streams are listed, not storages.
std::vector<std::string> CompoundFileReader::StreamNames() const {
  std::vector<std::string> names;
  for (uint32_t id : rootChildren_)
    if (entries_[id].type == kTypeStream) names.push_back(Utf16ToUtf8(entries_[id].name));
  return names;
}

// The name is matched case-insensitively among the root's children. Before a successful Open
// (data_ null) or with invalid UTF-8 it reports no stream; `out` is replaced only on success, and
// an empty stream leaves it empty.
bool CompoundFileReader::ReadStream(const std::string& name, std::vector<uint8_t>& out, std::string* error) const {
  std::u16string key;
  if (data_ && Utf8ToUtf16(name, key)) {
    for (uint32_t id : rootChildren_) {
      const Entry& e = entries_[id];
      if (e.type != kTypeStream || CompareNames(e.name, key) != 0) continue;
      std::vector<uint8_t> bytes;
      // The size decides where the stream lives: below the cutoff in the mini stream, else in
      // regular sectors.
      const bool ok = e.size == 0 || (e.size < kMiniStreamCutoff ? ReadMiniStream(e.start, e.size, bytes, error)
                                                                 : ReadRegularStream(e.start, e.size, bytes, error));
      if (ok) out.swap(bytes);
      return ok;
    }
  }
  return Fail(error, "no stream '" + name + "' in the compound file");
}

// Collects indices from `start` until `needed` are found or, with kUntilEnd, to the end marker. An
// index at or beyond min(limit, table size) fails; only for the file's FAT, one the FAT covers but
// the file lacks counts as cut short. A chain longer than needed is accepted; ending before needed
// is not.
bool CompoundFileReader::FollowChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit,
                                     uint64_t needed, std::vector<uint32_t>& chain, std::string* error) const {
  chain.clear();
  const uint64_t bound = std::min<uint64_t>(limit, table.size());
  std::vector<bool> seen(bound, false);
  uint32_t s = start;
  while (needed == kUntilEnd || chain.size() < needed) {
    if (s == kEndOfChain) {
      if (needed != kUntilEnd) return Corrupt(error, "stream longer than its sector chain");
      break;
    }
    if (s >= bound) {
      // A sector of the file's FAT beyond the bytes there are: cut short.
      if (&table == &fat_ && s < table.size()) return Missing(s, error, "sector index out of range");
      return Corrupt(error, "sector index out of range");
    }
    if (seen[s]) return Corrupt(error, "sector chain loops");
    seen[s] = true;
    chain.push_back(s);
    s = table[s];
  }
  return true;
}

bool CompoundFileReader::ReadRegularStream(uint32_t start, uint64_t size, std::vector<uint8_t>& out,
                                           std::string* error) const {
  // A stream needing more sectors than the file has cannot fit: cut short.
  const uint64_t needed = DivideUp(size, sectorSize_);
  if (needed > sectorCount_) return CutShort(error, "stream size past the end of the file");
  std::vector<uint32_t> chain;
  if (!FollowChain(fat_, start, sectorCount_, needed, chain, error)) return false;
  out.resize(size);
  uint64_t done = 0;
  for (uint32_t s : chain) {
    // The last sector may be partial: 1000 bytes read 512, then 488.
    const uint64_t length = std::min<uint64_t>(sectorSize_, size - done);
    const uint64_t offset = (static_cast<uint64_t>(s) + 1) * sectorSize_;
    // A sector that starts within the buffer may still end past it.
    if (offset + length > size_) return CutShort(error, "stream data past the end of the file");
    std::memcpy(out.data() + done, data_ + offset, length);
    done += length;
  }
  return true;
}

// The mini stream is the root entry's regular stream, its mini sectors the whole 64-byte units of
// its size; each call reads all of it and the whole mini FAT again.
bool CompoundFileReader::ReadMiniStream(uint32_t start, uint64_t size, std::vector<uint8_t>& out,
                                        std::string* error) const {
  const Entry& root = entries_[0];
  const uint64_t miniSectors = root.size / kMiniSectorSize;
  const uint64_t needed = DivideUp(size, kMiniSectorSize);
  if (needed > miniSectors) return Corrupt(error, "stream size past the end of the mini stream");
  std::vector<uint8_t> miniStream;
  if (!ReadRegularStream(root.start, root.size, miniStream, error)) return false;
  std::vector<uint32_t> miniFatChain;
  // The mini FAT is chained in the regular FAT from firstMiniFatSector_.
  if (!FollowChain(fat_, firstMiniFatSector_, sectorCount_, kUntilEnd, miniFatChain, error)) return false;
  std::vector<uint32_t> miniFat;
  for (uint32_t s : miniFatChain) {
    if (!SectorPresent(s)) return Missing(s, error, "mini FAT cut short");
    const uint8_t* p = SectorData(s);
    for (uint32_t k = 0; k < sectorSize_ / 4; ++k) miniFat.push_back(Get32(p + 4 * k));
  }
  std::vector<uint32_t> chain;
  // Mini indices are bounded by the mini stream's mini sector count, so every copy below lies
  // inside miniStream.
  if (!FollowChain(miniFat, start, miniSectors, needed, chain, error)) return false;
  out.resize(size);
  uint64_t done = 0;
  for (uint32_t m : chain) {
    const uint64_t length = std::min<uint64_t>(kMiniSectorSize, size - done);
    std::memcpy(out.data() + done, miniStream.data() + static_cast<uint64_t>(m) * kMiniSectorSize, length);
    done += length;
  }
  return true;
}
