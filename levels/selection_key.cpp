/*
 * Checks a typed selection key and extracts the marks of a stored one, both judging characters by
 * IsSelectionMark.
 */
#include "levels/selection_key.h"

#include "platform/messages.h"
#include "platform/printable_text.h"

std::string SelectionKeyRefusal(const std::string& key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (IsSelectionMark(c)) continue;
    // A character as typed when it prints (é), else by its code.
    const std::size_t length = PrintableCharacterLength(key, i);
    // Only the first character that is no mark is named; e.g. "* 1" is refused for a blank. The
    // byte is read unsigned, so a code above 127 shows as 128 to 255.
    const std::string what = c == ' '     ? std::string("a blank")
                             : c == '\t'  ? std::string("a tab")
                             : length > 0 ? "the character '" + key.substr(i, length) + "'"
                                          : FormatString("the character of code %d", static_cast<unsigned char>(c));
    return "it holds " + what +
           ", which is no mark: marks are printable ASCII characters other than the blank (such as * or 1), each of "
           "which "
           "marks a flag besides '+' and the letters";
  }
  return std::string();
}

std::string SelectionKeyMarks(const std::string& key) {
  std::string marks;
  // Non-marks are dropped here instead of refused.
  for (const char c : key)
    if (IsSelectionMark(c)) marks += c;
  return marks;
}
