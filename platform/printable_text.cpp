/*
 * Decodes UTF-8 one character at a time to decide which parts of a text may be printed as they
 * are, and builds the shown forms from that single test. PrintableCharacterLength accepts or
 * rejects the character at a position. PrintableText puts '?' in place of each byte it rejects.
 * EscapedText writes such a byte as "\xHH", doubles backslashes, and stops after a byte budget.
 * ShownName is EscapedText with the name limit.
 */
#include "platform/printable_text.h"

#include <algorithm>

#include "platform/messages.h"

namespace {

// The length of the UTF-8 sequence that starts with `lead`; 0 for a byte
// that starts none.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

bool Control(char32_t character) {
  return character < 0x20 || character == 0x7F || (character >= 0x80 && character < 0xA0);
}

}  // namespace

std::size_t PrintableCharacterLength(const std::string& text, std::size_t at) {
  // Indexed by sequence length, this gives the smallest code point that needs that many bytes; C0
  // 80 decodes to 0, which is below 0x80, so that overlong form is rejected.
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // below: a longer form than needed
  if (at >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = SequenceLength(lead);
  bool valid = length > 0 && at + length <= text.size();
  // The mask keeps the lead byte's payload bits: for length 3 it is 0x7F >> 3 = 0x0F, so E2
  // contributes 2.
  char32_t character = length == 1 ? lead : lead & (0x7F >> length);
  // A byte that is not a continuation ends the loop and rejects the whole sequence, and the
  // callers then step over only its first byte.
  for (size_t k = 1; valid && k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    valid = (next & 0xC0) == 0x80;
    character = (character << 6) | (next & 0x3F);
  }
  valid = valid && character >= kLeast[length] && character <= 0x10FFFF &&
          !(character >= 0xD800 && character <= 0xDFFF) && !Control(character);
  return valid ? length : 0;
}

std::string PrintableText(const std::string& text) {
  std::string printable;
  printable.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (const size_t length = PrintableCharacterLength(text, i); length > 0) {
      printable.append(text, i, length);
      i += length;
    } else {
      printable += '?';
      ++i;
    }
  }
  return printable;
}

std::string EscapedText(const std::string& text, std::size_t longest) {
  std::string escaped;
  const size_t shown = std::min(text.size(), longest);
  escaped.reserve(shown);
  // A character that starts before `shown` is copied whole, even when it ends past that point.
  for (size_t i = 0; i < shown;) {
    if (text[i] == '\\') {
      escaped += "\\\\";
      ++i;
    } else if (const size_t length = PrintableCharacterLength(text, i); length > 0) {
      escaped.append(text, i, length);
      i += length;
    } else {
      escaped += FormatString("\\x%02X", static_cast<unsigned char>(text[i]));
      ++i;
    }
  }
  // The count is the full size of the text, not of what was shown: a 250-byte name with a limit of
  // 100 ends in "... (250 bytes)".
  if (shown < text.size()) escaped += FormatString("... (%zu bytes)", text.size());
  return escaped;
}

std::string ShownName(const std::string& name) { return EscapedText(name, kShownNameBytes); }
