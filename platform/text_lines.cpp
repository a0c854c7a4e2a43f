#include "platform/text_lines.h"

#include <iterator>
#include <streambuf>

namespace {

constexpr int kLineFeed = '\n';
constexpr int kCarriageReturn = '\r';
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

}  // namespace

bool TextLines::Next(std::string& line) {
  line.clear();
  std::streambuf* buffer = in_.rdbuf();
  if (buffer == nullptr) return false;
  constexpr int kEnd = std::streambuf::traits_type::eof();
  if (!started_) {
    started_ = true;
    // The mark counts only whole: the bytes of a partial one belong to the
    // line.
    std::size_t matched = 0;
    while (matched < std::size(kByteOrderMark) && buffer->sgetc() == kByteOrderMark[matched]) {
      buffer->sbumpc();
      ++matched;
    }
    if (matched < std::size(kByteOrderMark)) line.assign(kByteOrderMark, kByteOrderMark + matched);
  }
  bool any = !line.empty();
  for (int c = buffer->sbumpc(); c != kEnd; c = buffer->sbumpc()) {
    if (c == kLineFeed) {
      ++number_;
      return true;
    }
    if (c == kCarriageReturn) {
      if (buffer->sgetc() == kLineFeed) buffer->sbumpc();
      ++number_;
      return true;
    }
    line.push_back(static_cast<char>(c));
    any = true;
  }
  if (!any) return false;
  ++number_;
  return true;
}
