// Text files as people write them, read line by line: a UTF-8 byte-order
// mark before the first line (which Windows editors write) is skipped, and
// a line ends at LF, at CR LF or at a lone CR (old Mac files). The lines come
// without their ends.
//
// What a crash or another program can leave in a text file is told, not
// read as text: a line that holds a NUL byte or another control character
// (tab and form feed aside), and a line longer than any its format has,
// of which only the first characters are kept, so that memory does not grow
// with the file. Every reader of a user's text file reads it through here.
#pragma once

#include <cstddef>
#include <cstdio>
#include <istream>
#include <limits>
#include <string>

class TextLines {
 public:
  static constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();

  // `longest`: the most characters a line of the file's format holds.
  explicit TextLines(std::istream& in, std::size_t longest = kAnyLength) : in_(in), longest_(longest) {}
  // The next line into `line`; false at the end of the input. A line longer
  // than `longest` is given cut to it.
  bool Next(std::string& line);
  // The number of the line Next gave last, counted from 1.
  int Number() const { return number_; }
  // The end of the line Next gave last as the file has it: "\n", "\r\n",
  // "\r", or "" for a last line without one.
  const char* LineEnd() const { return end_; }
  // Whether the input began with a byte-order mark, which Next skipped.
  bool ByteOrderMark() const { return byteOrderMark_; }

  // Why the line Next gave last is no line of text of its format; empty
  // when it is one: "the line holds a NUL byte (column 12), which is not
  // text", "the line is 5000 characters long, longer than any line of its
  // format (at most 4096 characters)".
  const std::string& Damage() const { return damage_; }
  // Whether the line Next gave last holds a control character.
  bool NotText() const { return controlColumn_ != kNone; }
  // Whether every line read so far that holds anything but blanks is not
  // text, and there is one: what a crash leaves in place of a file.
  bool NoTextAtAll() const { return notTextLines_ > 0 && textLines_ == 0; }

  // Writes the line Next gave last (`line`, as Next gave it) to `out` as it
  // stands in the file, whole however long, without its line end; false
  // when it cannot be read again or written.
  bool CopyLine(const std::string& line, std::FILE* out);

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  void Judge(const std::string& line);

  std::istream& in_;
  std::size_t longest_;
  int number_ = 0;
  bool started_ = false;
  bool byteOrderMark_ = false;
  const char* end_ = "";
  std::string damage_;
  std::size_t length_ = 0;             // characters of the last line, kept or not
  std::size_t controlColumn_ = kNone;  // of its first control character
  unsigned char control_ = 0;
  std::streampos base_ = -1;  // where the input started; -1 unknown
  std::streamoff read_ = 0;   // bytes read since
  std::streamoff start_ = 0;  // where the last line starts, from base_
  int textLines_ = 0, notTextLines_ = 0;
};

// "'<path>' is not a text file: ...", for a file of which TextLines read
// nothing but lines that are not text.
std::string NotATextFileText(const std::string& path);

// A user's text file opened for TextLines (a regular file only:
// OpenRegularFileStream), which tells a read that failed (an input/output
// error of a failing disk or network file system, after the open): the
// input ends there, and ReadError says why. A reader that does not look at
// ReadError takes a part of the file for the whole.
class TextFile {
 public:
  TextFile() : stream_(&buffer_) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // False, with errno set, when the file cannot be opened.
  bool Open(const std::string& path);
  std::istream& Stream() { return stream_; }
  // The errno value of a read that failed; 0 while none did.
  int ReadError() const { return buffer_.error; }
  // "The file '<path>' cannot be read to its end: <why>.", for the file
  // opened from `path` whose read failed with ReadError.
  std::string ReadErrorText(const std::string& path) const;

 private:
  struct Buffer : std::streambuf {
    std::FILE* file = nullptr;
    int error = 0;
    char chunk[65536];
    void Start(std::FILE* opened) {
      file = opened;
      error = 0;
      setg(chunk, chunk, chunk);
    }
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode) override;
  };
  Buffer buffer_;
  std::istream stream_;
};
