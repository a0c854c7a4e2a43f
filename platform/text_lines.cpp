/*
 * Splits a byte stream into lines and tells which lines are not text. TextLines::Next takes bytes
 * one at a time from the stream's buffer. It keeps at most `longest_` of them per line while
 * counting the full length, notes the first control character, and passes the finished line to
 * Judge, which sets Damage and the text and not-text counters. CopyLine uses the offsets Next
 * keeps (`base_`, `start_`, `read_`) to seek back, re-read a cut line whole and return to where
 * Next stopped. TextFile supplies a seekable stream for this, reading a regular file in 64 KiB
 * chunks and stopping at the first failed read.
 */
#include "platform/text_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <streambuf>

#include "platform/open_failure.h"
#include "platform/regular_file.h"

namespace {

constexpr int kLineFeed = '\n';
constexpr int kCarriageReturn = '\r';
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// A character that text does not hold: the C0 controls and DEL, but for the
// tab and the form feed (line ends never reach here).
bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\f') || c == 0x7F; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

std::string ControlText(unsigned char c, std::size_t column) {
  char text[96];
  if (c == 0)
    std::snprintf(text, sizeof text, "the line holds a NUL byte (column %zu), which is not text", column);
  else
    std::snprintf(text, sizeof text, "the line holds the control character 0x%02X (column %zu), which is not text", c,
                  column);
  return text;
}

}  // namespace

// Every per-line state is reset first, so Damage, NotText and LineEnd describe only this line,
// even when the call returns false.
bool TextLines::Next(std::string& line) {
  line.clear();
  damage_.clear();
  length_ = 0;
  controlColumn_ = kNone;
  end_ = "";
  std::streambuf* buffer = in_.rdbuf();
  if (buffer == nullptr) return false;
  constexpr int kEnd = std::streambuf::traits_type::eof();
  // The control column is `length_` before it grows, so it counts from 0. Bytes past `longest_`
  // still raise `length_` but are not stored, so memory stays bounded however long the line is.
  const auto keep = [&](unsigned char c) {
    if (IsControl(c) && controlColumn_ == kNone) {
      controlColumn_ = length_;
      control_ = c;
    }
    if (length_ < longest_) line.push_back(static_cast<char>(c));
    ++length_;
  };
  if (!started_) {
    started_ = true;
    // `base_` is taken once, as the origin of the offsets CopyLine seeks to. A buffer that cannot
    // seek returns -1 here, which CopyLine then refuses.
    base_ = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    // The mark counts only whole: the bytes of a partial one belong to the
    // line.
    std::size_t matched = 0;
    // With input EF BB 41, two bytes match and the loop stops at 0x41. The mark is not whole,
    // `read_` stays 0, and the loop below keeps EF BB as the line's first two characters.
    while (matched < std::size(kByteOrderMark) && buffer->sgetc() == kByteOrderMark[matched]) {
      buffer->sbumpc();
      ++matched;
    }
    byteOrderMark_ = matched == std::size(kByteOrderMark);
    if (byteOrderMark_) read_ = static_cast<std::streamoff>(matched);
    for (std::size_t i = 0; i < matched && read_ == 0; ++i) keep(kByteOrderMark[i]);
  }
  // `start_` is the line's offset from `base_`. Adding `length_` counts the bytes of a partial
  // mark that were consumed and kept but not yet counted. For every later line `length_` is 0
  // here.
  start_ = read_;
  read_ += static_cast<std::streamoff>(length_);
  // Input that ends right after a line end gives no extra empty line, since no byte follows it.
  bool any = length_ > 0;
  for (int c = buffer->sbumpc(); c != kEnd; c = buffer->sbumpc()) {
    ++read_;
    if (c == kLineFeed) {
      end_ = "\n";
      ++number_;
      Judge(line);
      return true;
    }
    if (c == kCarriageReturn) {
      end_ = "\r";
      // A CR followed by LF is one line end. When the CR is the last byte of a chunk, `sgetc`
      // reads the next chunk to look ahead.
      if (buffer->sgetc() == kLineFeed) {
        buffer->sbumpc();
        ++read_;
        end_ = "\r\n";
      }
      ++number_;
      Judge(line);
      return true;
    }
    keep(static_cast<unsigned char>(c));
    any = true;
  }
  // Bytes after the last line end still make a line, with `end_` "".
  if (!any) return false;
  ++number_;
  Judge(line);
  return true;
}

// A line with a control character counts as not text and skips the length check, so Damage names
// only the character. A blank line, including an empty one, counts neither way. A long line gets
// its length damage whether or not it is blank.
void TextLines::Judge(const std::string& line) {
  if (controlColumn_ != kNone) {
    damage_ = ControlText(control_, controlColumn_);
    ++notTextLines_;
    return;
  }
  bool blank = true;
  for (const char c : line)
    if (!IsBlank(c)) {
      blank = false;
      break;
    }
  if (!blank) ++textLines_;
  // `length_` is the full length. With `longest_` 4096, a 5000-byte line is cut to 4096 characters
  // and the message gives both numbers.
  if (length_ > longest_) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the line is %zu characters long, longer than any line of its format (at most %zu characters)",
                  length_, longest_);
    damage_ = text;
  }
}

// A line kept whole is written from `line`. A cut line is read again from the input, in 64 KiB
// chunks, and the read position is then restored to `after`, even when the copy failed. Otherwise
// the next Next call would start in the wrong place.
bool TextLines::CopyLine(const std::string& line, std::FILE* out) {
  if (length_ <= line.size()) return std::fwrite(line.data(), 1, line.size(), out) == line.size();
  std::streambuf* buffer = in_.rdbuf();
  if (buffer == nullptr || base_ < 0) return false;
  const std::streampos after = base_ + read_;
  if (buffer->pubseekpos(base_ + start_, std::ios_base::in) != base_ + start_) return false;
  bool copied = true;
  char chunk[65536];
  for (std::size_t left = length_; left > 0 && copied;) {
    const std::streamsize want = static_cast<std::streamsize>(std::min(left, sizeof chunk));
    const std::streamsize got = buffer->sgetn(chunk, want);
    copied = got == want && std::fwrite(chunk, 1, static_cast<std::size_t>(got), out) == static_cast<std::size_t>(got);
    left -= static_cast<std::size_t>(want);
  }
  return buffer->pubseekpos(after, std::ios_base::in) == after && copied;
}

std::string NotATextFileText(const std::string& path) {
  return "'" + path +
         "' is not a text file: it holds nothing but lines of NUL bytes or other control characters, as a crash or a "
         "program that writes no text leaves a file.";
}

TextFile::~TextFile() {
  if (buffer_.file != nullptr) std::fclose(buffer_.file);
}

// A file opened before is closed, so one TextFile can be opened again. Start also clears the kept
// error and empties the get area.
bool TextFile::Open(const std::string& path) {
  if (buffer_.file != nullptr) std::fclose(buffer_.file);
  buffer_.Start(OpenRegularFileStream(path));
  return buffer_.file != nullptr;
}

std::string TextFile::ReadErrorText(const std::string& path) const {
  return "The file '" + path + "' cannot be read to its end: " + SystemCause(buffer_.error != 0 ? buffer_.error : EIO) +
         ".";
}

// Once a read has failed, every later call reports the end. Next then ends the input there, and
// ReadError tells why.
TextFile::Buffer::int_type TextFile::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // The input ends at a read that failed, also after a part of a chunk:
  // what follows it is not known.
  if (file == nullptr || error != 0) return traits_type::eof();
  // errno is cleared so that a value left over from earlier is not taken as the read's cause.
  errno = 0;
  const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
  if (std::ferror(file) != 0) {
    error = errno != 0 ? errno : EIO;
    return traits_type::eof();
  }
  if (got == 0) return traits_type::eof();
  setg(chunk, chunk, chunk + got);
  return traits_type::to_int_type(*gptr());
}

TextFile::Buffer::pos_type TextFile::Buffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                     std::ios_base::openmode) {
  if (file == nullptr) return pos_type(off_type(-1));
  // The position as the reader sees it is the file position after the last chunk, less the bytes
  // still unread. For example, 65536 less 100 unread bytes gives 65436.
  const off_type here = static_cast<off_type>(ftello(file)) - (egptr() - gptr());
  // Asking for the position leaves the buffered bytes in place.
  if (direction == std::ios_base::cur && offset == 0) return pos_type(here);
  off_type target = offset;
  if (direction == std::ios_base::cur) target += here;
  if (direction == std::ios_base::end) return pos_type(off_type(-1));
  return seekpos(pos_type(target), std::ios_base::in);
}

TextFile::Buffer::pos_type TextFile::Buffer::seekpos(pos_type position, std::ios_base::openmode) {
  if (file == nullptr || fseeko(file, static_cast<off_t>(off_type(position)), SEEK_SET) != 0)
    return pos_type(off_type(-1));
  // Emptying the get area makes the next read come from the new position.
  setg(chunk, chunk, chunk);
  return position;
}
