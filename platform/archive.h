// The binary archive of the program's data files: little-endian fixed-width
// integers and IEEE doubles, length-prefixed strings, counts, time stamps and
// the class tags of object lists. Reading past the end, an unknown class or a
// wrong schema throws ArchiveException; the code that reads a file catches it
// and reports the file as corrupted.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the archive layout assumes a little-endian host");

// Reads exactly `size` bytes at byte `offset` of the file behind `stream`
// without moving the stream (a positioned read: several threads may read one
// file at once); false when fewer arrive.
bool ReadStreamAt(std::FILE* stream, uint64_t offset, void* data, size_t size) noexcept;

class ArchiveException : public std::runtime_error {
 public:
  enum class Cause { EndOfFile, BadClass, BadSchema, BadIndex, WriteFailed, Generic };
  ArchiveException(Cause cause, const std::string& what) : std::runtime_error(what), cause_(cause) {}
  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

class Archive {
 public:
  enum class Mode { Store, Load };

  // Stores into `out` (appending).
  static Archive ForStoring(std::vector<uint8_t>& out) { return Archive(out); }
  // Loads from bytes in memory; the bytes must outlive the archive.
  static Archive ForLoading(const uint8_t* data, size_t size) { return Archive(data, size); }
  static Archive ForLoading(const std::vector<uint8_t>& in) { return Archive(in.data(), in.size()); }
  // Stores into or loads from an open stdio file at its current position.
  // The file is not owned. A storing archive must be flushed (Close) before
  // the file is closed.
  Archive(std::FILE* file, Mode mode);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool IsStoring() const { return mode_ == Mode::Store; }
  bool IsLoading() const { return mode_ == Mode::Load; }

  // Raw bytes.
  void Write(const void* data, size_t size);
  void Read(void* data, size_t size);  // throws EndOfFile when short
  // Bytes that remain to be read, when known (memory, or a regular file).
  std::optional<uint64_t> Remaining() const;
  // For a loading archive whose remaining bytes are known (Remaining): reads
  // `size` bytes from `offset` bytes past the current position without
  // moving it, so that several threads may read parts of the archive at
  // once (a file with positional reads). False when the bytes are not all
  // there or cannot be read; never throws.
  bool ReadAt(uint64_t offset, void* data, size_t size) const noexcept;
  // Moves the position of a loading archive `size` bytes on; throws
  // EndOfFile when fewer remain.
  void Skip(uint64_t size);
  // Flushes a storing archive to its file; throws WriteFailed on error.
  void Close();

  // Fixed-width numbers.
  template <class T>
  requires std::is_arithmetic_v<T> Archive& operator<<(T value) {
    Write(&value, sizeof value);
    return *this;
  }
  template <class T>
  requires std::is_arithmetic_v<T> Archive& operator>>(T& value) {
    Read(&value, sizeof value);
    return *this;
  }
  // Stores or loads `value` according to the archive's direction.
  template <class T>
  requires std::is_arithmetic_v<T>
  void Transfer(T& value) {
    if (IsStoring())
      *this << value;
    else
      *this >> value;
  }
  void Transfer(std::string& value) {
    if (IsStoring())
      WriteString(value);
    else
      value = ReadString();
  }

  // Strings: a length prefix (one byte below 255; else 0xFF and an int16
  // below 0xFFFE; else 0xFF, 0xFFFF and an int32; else also an int64), then
  // the 8-bit characters. Reading also accepts the 16-bit character form
  // (0xFF, 0xFFFE, then a second prefix and UTF-16 characters).
  void WriteString(std::string_view text);
  std::string ReadString();

  // Counts of object lists: int16 below 0xFFFF, else 0xFFFF and int32 (and
  // int64 beyond that).
  void WriteCount(uint64_t count);
  uint64_t ReadCount();

  // Time stamps: int32 0x8000000A then int64 seconds; reading also accepts a
  // bare int32 time.
  void WriteTime(int64_t seconds);
  int64_t ReadTime();

  // Object tags. Classes and objects share one numbering from 1; 0 is the
  // null object.
  void WriteObjectTag(const std::string& className, uint16_t schema);
  void WriteNullObject();
  struct ObjectTag {
    bool isNull = false;
    std::string className;
    uint16_t schema = 0;
  };
  // Reads the tag of the next object. `knownClasses` maps each class name
  // that may appear to its schema; any other class, a schema that differs,
  // or a reference to an earlier object throws.
  ObjectTag ReadObjectTag(const std::map<std::string, uint16_t>& knownClasses);

 private:
  explicit Archive(std::vector<uint8_t>& out);
  Archive(const uint8_t* data, size_t size);
  void FlushBuffer();
  void FillBuffer();

  Mode mode_;
  // memory store
  std::vector<uint8_t>* out_ = nullptr;
  // memory load
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  // file
  std::FILE* file_ = nullptr;
  std::vector<uint8_t> buffer_;
  size_t bufferPosition_ = 0;
  size_t bufferEnd_ = 0;
  bool failed_ = false;
  // object numbering
  uint32_t mapCount_ = 1;
  std::map<std::string, uint32_t> storedClasses_;
  std::map<uint32_t, std::pair<std::string, uint16_t>> loadedClasses_;
};

// Reads a whole regular file into memory; false, with errno set, when it
// cannot be opened (OpenRegularFile) or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// Writes bytes to `path` through a temporary file in the same directory that
// is renamed over the target once it is complete, so that a failed write
// never leaves a partial file under the target's name. A read-only target
// (ReadOnlyFile, platform/write_permission.h) is not replaced. False on
// failure, with errno giving the cause (EACCES for a read-only target).
// The text form writes the characters as they are (no copy is made).
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteFileAtomically(const std::string& path, std::string_view text);
