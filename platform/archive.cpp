/*
 * Reads and writes the archive format in one of three modes, chosen by the constructor: appending
 * to a vector, reading a byte range in memory, or going through a 4096-byte buffer over a stdio
 * file. Every typed operator and every string, count, time and tag codec ends in Write or Read,
 * which pick the mode by out_ or file_. The tag codecs also share mapCount_, which must advance
 * the same way on storing and loading so that class numbers match. A storing file archive holds
 * bytes in buffer_ until FlushBuffer or Close. Remaining, ReadAt and Skip work from the logical
 * position, which lags the stdio position by the buffered bytes not yet read.
 */
#include "archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/regular_file.h"
#include "platform/removed_on_signal.h"
#include "platform/replaced_target.h"
#include "platform/trusted_links.h"
#include "platform/write_permission.h"

namespace {
// The size of the file buffer, and also the chunk by which ReadString grows a string while the
// bytes left are unknown.
constexpr size_t kFileBufferSize = 4096;

[[noreturn]] void ThrowEnd() {
  throw ArchiveException(ArchiveException::Cause::EndOfFile, "unexpected end of archive");
}
}  // namespace

Archive::Archive(std::vector<uint8_t>& out) : mode_(Mode::Store), out_(&out) {}

Archive::Archive(const uint8_t* data, size_t size) : mode_(Mode::Load), data_(data), size_(size) {}

// Only the file mode sizes buffer_; in the memory modes file_ stays null, which is how Read,
// Remaining and ReadAt tell the memory form from the file form.
Archive::Archive(std::FILE* file, Mode mode) : mode_(mode), file_(file), buffer_(kFileBufferSize) {}

// A destructor must not throw, so an error in the last flush is swallowed here; a caller that
// needs to know calls Close first. failed_ stops a second attempt after a write has already
// failed.
Archive::~Archive() {
  if (file_ && IsStoring() && !failed_) {
    try {
      FlushBuffer();
    } catch (...) {
    }
  }
}

void Archive::Close() {
  if (file_ && IsStoring()) {
    FlushBuffer();
    // FlushBuffer only hands the bytes to stdio; fflush pushes stdio's own buffer to the file,
    // where a write error may first show.
    if (std::fflush(file_) != 0) {
      failed_ = true;
      throw ArchiveException(ArchiveException::Cause::WriteFailed, "write failed");
    }
  }
}

void Archive::FlushBuffer() {
  if (bufferEnd_ == 0) return;
  size_t n = std::fwrite(buffer_.data(), 1, bufferEnd_, file_);
  bool ok = n == bufferEnd_;
  // The buffer is emptied even after a short write, so no later call resends the same bytes;
  // failed_ also keeps the destructor from flushing again.
  bufferEnd_ = 0;
  if (!ok) {
    failed_ = true;
    throw ArchiveException(ArchiveException::Cause::WriteFailed, "write failed");
  }
}

void Archive::FillBuffer() {
  bufferPosition_ = 0;
  // At end of file or on a read error fread returns 0, which leaves bufferEnd_ at 0; Read turns
  // that into EndOfFile.
  bufferEnd_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
}

void Archive::Write(const void* data, size_t size) {
  if (!IsStoring()) throw ArchiveException(ArchiveException::Cause::Generic, "write to a loading archive");
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (out_) {
    out_->insert(out_->end(), bytes, bytes + size);
    return;
  }
  while (size > 0) {
    // The buffer is flushed only when it is full, so stdio gets whole blocks: writing 5000 bytes
    // into an empty buffer copies 4096, flushes them, then copies the last 904.
    if (bufferEnd_ == buffer_.size()) FlushBuffer();
    size_t chunk = std::min(size, buffer_.size() - bufferEnd_);
    std::memcpy(buffer_.data() + bufferEnd_, bytes, chunk);
    bufferEnd_ += chunk;
    bytes += chunk;
    size -= chunk;
  }
}

void Archive::Read(void* data, size_t size) {
  if (!IsLoading()) throw ArchiveException(ArchiveException::Cause::Generic, "read from a storing archive");
  auto* bytes = static_cast<uint8_t*>(data);
  if (!file_) {
    // The size is compared with the bytes left, rather than position_ plus size with size_, so a
    // huge size cannot wrap around and pass the check.
    if (size > size_ - position_) ThrowEnd();
    std::memcpy(bytes, data_ + position_, size);
    position_ += size;
    return;
  }
  while (size > 0) {
    // The buffer is bypassed only when it is empty, so bytes already buffered are never skipped or
    // put out of order.
    if (bufferPosition_ == bufferEnd_ && size >= buffer_.size()) {
      // A large read goes straight into the destination.
      if (std::fread(bytes, 1, size, file_) != size) ThrowEnd();
      return;
    }
    if (bufferPosition_ == bufferEnd_) {
      FillBuffer();
      if (bufferEnd_ == 0) ThrowEnd();
    }
    size_t chunk = std::min(size, bufferEnd_ - bufferPosition_);
    std::memcpy(bytes, buffer_.data() + bufferPosition_, chunk);
    bufferPosition_ += chunk;
    bytes += chunk;
    size -= chunk;
  }
}

std::optional<uint64_t> Archive::Remaining() const {
  if (!IsLoading()) return std::nullopt;
  if (!file_) return size_ - position_;
  struct stat st;
  // A pipe or other non-regular file has no size to compare with, so the count is unknown.
  if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  long at = std::ftell(file_);
  if (at < 0) return std::nullopt;
  // ftell lies past the bytes still unread in buffer_, so they are added back: for a 10000-byte
  // file with ftell at 4096 and 96 bytes unread, 5904 plus 96 gives 6000 left.
  uint64_t buffered = bufferEnd_ - bufferPosition_;
  uint64_t rest = static_cast<uint64_t>(st.st_size) > static_cast<uint64_t>(at) ? st.st_size - at : 0;
  return rest + buffered;
}

bool ReadStreamAt(std::FILE* stream, uint64_t offset, void* data, size_t size) noexcept {
  if (stream == nullptr) return false;
  auto* bytes = static_cast<uint8_t*>(data);
  const int descriptor = fileno(stream);
  while (size > 0) {
    // pread neither uses nor moves the stream's offset or its stdio buffer, so the offset must be
    // a file offset; a short count is continued from where it stopped, and 0 before all bytes
    // arrive gives false.
    const ssize_t got = pread(descriptor, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

bool Archive::ReadAt(uint64_t offset, void* data, size_t size) const noexcept {
  if (!IsLoading()) return false;
  if (!file_) {
    const uint64_t rest = size_ - position_;
    // The offset and then the size are checked against what is left, so their sum cannot overflow.
    if (offset > rest || size > rest - offset) return false;
    std::memcpy(data, data_ + position_ + offset, size);
    return true;
  }
  const long at = std::ftell(file_);
  if (at < 0) return false;
  // The logical position is ftell less the bytes still unread in buffer_, as in Remaining; the
  // file is then read positionally from there.
  return ReadStreamAt(file_, static_cast<uint64_t>(at) - (bufferEnd_ - bufferPosition_) + offset, data, size);
}

void Archive::Skip(uint64_t size) {
  if (!IsLoading()) throw ArchiveException(ArchiveException::Cause::Generic, "skip in a storing archive");
  const auto rest = Remaining();
  // With an unknown remainder nothing is checked here; on a pipe the fseek below fails, and that
  // too throws EndOfFile.
  if (rest && size > *rest) ThrowEnd();
  if (!file_) {
    position_ += size;
    return;
  }
  const uint64_t buffered = bufferEnd_ - bufferPosition_;
  if (size <= buffered) {
    bufferPosition_ += size;
    return;
  }
  size -= buffered;
  // The buffered bytes are used up first, then the buffer is dropped and the rest is skipped from
  // the stdio position, which already lies at the buffer's end: with 96 bytes buffered, skipping
  // 200 seeks 104 on.
  bufferPosition_ = bufferEnd_ = 0;
  if (std::fseek(file_, static_cast<long>(size), SEEK_CUR) != 0) ThrowEnd();
}

void Archive::WriteString(std::string_view text) {
  uint64_t n = text.size();
  // Each stage stops one below its own escape value, so no length is ever read as an escape: 300
  // is written as FF then 2C 01, and 0xFFFE, the reader's marker for 16-bit characters, goes to
  // the 32-bit form.
  if (n < 0xFF) {
    *this << static_cast<uint8_t>(n);
  } else if (n < 0xFFFE) {
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(n);
  } else if (n < 0xFFFFFFFFull) {
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF) << static_cast<uint32_t>(n);
  } else {
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF) << static_cast<uint32_t>(0xFFFFFFFF) << n;
  }
  Write(text.data(), text.size());
}

std::string Archive::ReadString() {
  // Decodes one prefix as WriteString writes it; FF followed by FFFE instead marks 16-bit
  // characters, reported through `wide`, with the real length in a second prefix.
  auto readLength = [this](bool& wide) -> uint64_t {
    wide = false;
    uint8_t b;
    *this >> b;
    if (b < 0xFF) return b;
    uint16_t w;
    *this >> w;
    if (w == 0xFFFE) {
      wide = true;
      return 0;
    }
    if (w < 0xFFFF) return w;
    uint32_t d;
    *this >> d;
    if (d < 0xFFFFFFFF) return d;
    uint64_t q;
    *this >> q;
    return q;
  };
  bool wide;
  uint64_t n = readLength(wide);
  if (wide) {
    bool again;
    n = readLength(again);
    // A second 16-bit marker is refused rather than followed.
    if (again) throw ArchiveException(ArchiveException::Cause::Generic, "bad string prefix");
  }
  // The length is checked against the bytes left before anything is sized
  // by it; where they are unknown (a pipe), the string grows as its
  // characters arrive.
  const uint64_t characterBytes = wide ? 2 : 1;
  const auto rest = Remaining();
  if (rest && n > *rest / characterBytes) ThrowEnd();
  std::string out;
  if (rest) out.reserve(static_cast<size_t>(n));
  if (wide) {
    for (uint64_t i = 0; i < n; ++i) {
      uint16_t c;
      *this >> c;
      // UTF-16 to 8-bit: Latin-1 characters pass, others become '?'.
      out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    }
    return out;
  }
  while (out.size() < n) {
    const size_t at = out.size();
    // Growing by at most 4096 bytes at a time means a stream that claims a false length ends in
    // EndOfFile after at most one chunk past its real data, rather than after one allocation of
    // the whole claimed length.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n - at, kFileBufferSize));
    out.resize(at + chunk);
    Read(out.data() + at, chunk);
  }
  return out;
}

void Archive::WriteCount(uint64_t count) {
  // The same escape scheme as string lengths, without the one-byte stage: 70000 is written as FFFF
  // and then 70 11 01 00.
  if (count < 0xFFFF) {
    *this << static_cast<uint16_t>(count);
  } else if (count < 0xFFFFFFFFull) {
    *this << static_cast<uint16_t>(0xFFFF) << static_cast<uint32_t>(count);
  } else {
    *this << static_cast<uint16_t>(0xFFFF) << static_cast<uint32_t>(0xFFFFFFFF) << count;
  }
}

uint64_t Archive::ReadCount() {
  uint16_t w;
  *this >> w;
  if (w != 0xFFFF) return w;
  uint32_t d;
  *this >> d;
  if (d != 0xFFFFFFFF) return d;
  uint64_t q;
  *this >> q;
  return q;
}

void Archive::WriteTime(int64_t seconds) { *this << static_cast<uint32_t>(0x8000000A) << seconds; }

int64_t Archive::ReadTime() {
  uint32_t first;
  *this >> first;
  // Any first word other than the marker is the time itself, sign-extended from 32 bits, so
  // FFFFFFFF reads as -1.
  if (first != 0x8000000Au) return static_cast<int32_t>(first);
  int64_t seconds;
  *this >> seconds;
  return seconds;
}

void Archive::WriteObjectTag(const std::string& className, uint16_t schema) {
  // A new class takes the number mapCount_ and its object the next one, so a first tag numbers
  // class 1 and object 2; a later object of class 1 is written as 0x8001 and takes 3. Indices from
  // 0x7FFF on need the long form: 0x7FFF, then the index with its top bit set.
  auto it = storedClasses_.find(className);
  if (it == storedClasses_.end()) {
    *this << static_cast<uint16_t>(0xFFFF) << schema << static_cast<uint16_t>(className.size());
    Write(className.data(), className.size());
    storedClasses_[className] = mapCount_++;
  } else if (it->second < 0x7FFF) {
    *this << static_cast<uint16_t>(0x8000 | it->second);
  } else {
    *this << static_cast<uint16_t>(0x7FFF) << static_cast<uint32_t>(0x80000000u | it->second);
  }
  ++mapCount_;  // the object itself takes the next number
}

void Archive::WriteNullObject() { *this << static_cast<uint16_t>(0); }

Archive::ObjectTag Archive::ReadObjectTag(const std::map<std::string, uint16_t>& knownClasses) {
  ObjectTag tag;
  uint16_t word;
  *this >> word;
  uint32_t classIndex = 0;
  if (word == 0) {
    tag.isNull = true;
    return tag;
  }
  if (word == 0xFFFF) {
    uint16_t schema, length;
    *this >> schema >> length;
    std::string name(length, '\0');
    if (length) Read(name.data(), length);
    auto known = knownClasses.find(name);
    if (known == knownClasses.end())
      throw ArchiveException(ArchiveException::Cause::BadClass, "unknown class '" + name + "'");
    if (known->second != schema) throw ArchiveException(ArchiveException::Cause::BadSchema, "wrong schema of " + name);
    // The class takes its number before the object does, as in WriteObjectTag; the increment that
    // follows counts the object.
    loadedClasses_[mapCount_++] = {name, schema};
    tag.className = name;
    tag.schema = schema;
    ++mapCount_;
    return tag;
  }
  if (word == 0x7FFF) {
    uint32_t big;
    *this >> big;
    if (!(big & 0x80000000u))
      throw ArchiveException(ArchiveException::Cause::BadIndex, "reference to an earlier object");
    classIndex = big & 0x7FFFFFFFu;
  } else if (word & 0x8000) {
    classIndex = word & 0x7FFF;
  } else {
    throw ArchiveException(ArchiveException::Cause::BadIndex, "reference to an earlier object");
  }
  auto it = loadedClasses_.find(classIndex);
  if (it == loadedClasses_.end()) throw ArchiveException(ArchiveException::Cause::BadIndex, "unknown class index");
  tag.className = it->second.first;
  tag.schema = it->second.second;
  // Each object, also one of a class already seen, uses up one number, so the indices stay in step
  // with the writer.
  ++mapCount_;
  return tag;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::FILE* f = OpenRegularFileStream(path);
  if (!f) return false;
  // Read at once into a buffer of the file's size; a file that grows
  // meanwhile is read on to its end.
  struct stat status {};
  size_t expected = 0;
  // When fstat fails or reports a size of 0, the read starts from a one-byte buffer and grows as
  // data arrives.
  if (fstat(fileno(f), &status) == 0 && status.st_size > 0) expected = static_cast<size_t>(status.st_size);
  bool ok = true;
  try {
    // One byte past the expected size lets the loop meet end of file without growing: a 10-byte
    // file fills 10 of 11 bytes, the next fread returns 0, and the vector is cut to 10. Only a
    // file that grew since fstat fills the buffer, which then grows by half its size or by 64 KiB,
    // whichever is more.
    bytes.resize(expected + 1);
    size_t used = 0;
    for (;;) {
      if (used == bytes.size()) bytes.resize(bytes.size() + std::max<size_t>(bytes.size() / 2, 65536));
      const size_t n = std::fread(bytes.data() + used, 1, bytes.size() - used, f);
      used += n;
      if (n == 0) break;
    }
    bytes.resize(used);
    ok = !std::ferror(f);
  } catch (...) {
    // Growing the vector can throw; the stream is closed before the exception goes on.
    std::fclose(f);
    throw;
  }
  std::fclose(f);
  return ok;
}

bool WriteFileAtomically(const std::string& path, std::string_view text) {
  // A read-only file is refused before anything is written, and a link of
  // another user's on the way before it is told read-only.
  if (!LinksTrusted(path)) return false;
  if (ReadOnlyFile(path)) {
    errno = EACCES;
    return false;
  }
  std::string temp;
  std::FILE* f = CreateReplacementBeside(path, temp);
  if (!f) return false;
  // An empty text skips fwrite. `error` keeps the errno of the first step that failed, because
  // later steps such as fflush or fclose may overwrite errno.
  bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int error = ok ? 0 : errno;
  ok = (std::fflush(f) == 0) && ok;
  if (!ok && error == 0) error = errno;
  if (ok && !ReadyReplacement(fileno(f), path)) ok = false, error = errno;
  // fclose runs even after a failure, so the stream is closed on every path.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok && error == 0) error = errno;
  if (ok && PutReplacementInPlace(temp)) return true;
  if (error == 0) error = errno;
  std::remove(temp.c_str());
  ForgetOnSignal(temp);
  errno = error;  // the cause, for the caller's message
  return false;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
