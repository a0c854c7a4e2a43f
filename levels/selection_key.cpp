#include "levels/selection_key.h"

#include "platform/messages.h"

std::string SelectionKeyRefusal(const std::string& key) {
  for (const char c : key) {
    if (IsSelectionMark(c)) continue;
    const std::string what = c == ' '    ? std::string("a blank")
                             : c == '\t' ? std::string("a tab")
                                         : FormatString("the character of code %d", static_cast<unsigned char>(c));
    return "it holds " + what +
           ", which is no mark: marks are printable characters other than the blank (such as * or 1), each of "
           "which marks a flag besides '+' and the letters";
  }
  return std::string();
}

std::string SelectionKeyMarks(const std::string& key) {
  std::string marks;
  for (const char c : key)
    if (IsSelectionMark(c)) marks += c;
  return marks;
}
