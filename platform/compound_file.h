// Compound files (structured storage): a root storage with a class
// identifier and named streams, as the project file keeps them.
//
// The writer produces version 3 files (512-byte sectors; streams below 4096
// bytes go to the mini stream; the DIFAT is used once the FAT needs more than
// 109 sectors). The reader accepts versions 3 and 4 and checks every sector
// index, chain and size against the file: a malformed file is refused with an
// error text, never read out of bounds. Stream names compare without regard
// to case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using CompoundClassId = std::array<uint8_t, 16>;
// Streams of the root storage, by name (UTF-8, at most 31 UTF-16 units, none
// of '/', '\\', ':', '!'), in the order given.
using CompoundStreams = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// True when the bytes begin with the compound-file signature.
bool IsCompoundFile(const std::vector<uint8_t>& bytes);

// Lays out a compound file in memory. False with `error` set when a name is
// invalid or repeated, or a stream is too large.
bool BuildCompoundFile(const CompoundClassId& clsid, const CompoundStreams& streams, std::vector<uint8_t>& file,
                       std::string* error);

// Builds the file and writes it to `path` through a temporary file that is
// renamed over the target, so a failure leaves any previous file intact.
bool WriteCompoundFile(const std::string& path, const CompoundClassId& clsid, const CompoundStreams& streams,
                       std::string* error);

// Reads the root-level stream `streamName` of a compound file held in memory.
// When it cannot, `endsEarly` (if given) tells whether the file ends before
// the data it declares: it was cut short.
bool ReadCompoundStream(const std::vector<uint8_t>& file, const std::string& streamName, std::vector<uint8_t>& out,
                        std::string* error, bool* endsEarly = nullptr);

// A parsed compound file. The bytes given to Open must outlive the reader.
class CompoundFileReader {
 public:
  // Checks the header, loads the FAT and the directory. False with `error`
  // set when the file is not a compound file or is corrupted.
  bool Open(const uint8_t* data, size_t size, std::string* error);
  bool Open(const std::vector<uint8_t>& file, std::string* error) { return Open(file.data(), file.size(), error); }

  const CompoundClassId& RootClassId() const { return rootClassId_; }
  // Names of the streams of the root storage (UTF-8).
  std::vector<std::string> StreamNames() const;
  // Reads a root-level stream whole. False when there is no such stream or
  // its data is corrupted.
  bool ReadStream(const std::string& name, std::vector<uint8_t>& out, std::string* error) const;
  // After a failed Open or ReadStream: the file ends before the data it
  // declares (it was cut short), rather than holding wrong data.
  bool EndsEarly() const { return endsEarly_; }

 private:
  struct Entry {
    std::u16string name;
    uint8_t type = 0;
    uint32_t left = 0, right = 0, child = 0;
    uint32_t start = 0;
    uint64_t size = 0;
  };

  bool FollowChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit, uint64_t needed,
                   std::vector<uint32_t>& chain, std::string* error) const;
  bool ReadRegularStream(uint32_t start, uint64_t size, std::vector<uint8_t>& out, std::string* error) const;
  bool ReadMiniStream(uint32_t start, uint64_t size, std::vector<uint8_t>& out, std::string* error) const;
  bool SectorPresent(uint32_t sector) const;
  // Corrupt's failure, noting that the file ends early (for Missing: when
  // `sector` is one that the FAT's size declares).
  bool CutShort(std::string* error, const char* what) const;
  bool Missing(uint32_t sector, std::string* error, const char* what) const;
  const uint8_t* SectorData(uint32_t sector) const { return data_ + (static_cast<uint64_t>(sector) + 1) * sectorSize_; }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint32_t sectorSize_ = 512;
  mutable bool endsEarly_ = false;
  uint64_t declaredSectors_ = 0;  // the sectors the FAT describes
  uint32_t sectorCount_ = 0;  // sectors after the header, the last one possibly cut short
  uint32_t firstMiniFatSector_ = 0;
  std::vector<uint32_t> fat_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> rootChildren_;
  CompoundClassId rootClassId_{};
};
