// Text that another user wrote, made fit to print in a message.
#pragma once

#include <cstddef>
#include <string>

// `text` with '?' in place of what a terminal would take for a command
// (control characters, the 8-bit ones too, and DEL) and of bytes that are
// not UTF-8 (which a terminal could read as such characters).
std::string PrintableText(const std::string& text);

// `text` with every byte that PrintableText would replace written as
// "\xHH" (its code in hexadecimal) and a backslash as "\\": what a file
// holds shown byte for byte where it is not printable. A text of more than
// `longest` bytes is shown by its first ones, followed by "... (N bytes)".
std::string EscapedText(const std::string& text, std::size_t longest = std::string::npos);

// The most bytes of a name (of a polyad, a transition, a file another user
// wrote) that a message or a list shows of it: a damaged file may hold a
// name of any length.
inline constexpr std::size_t kShownNameBytes = 100;

// A name as the messages and the lists show it: escaped (EscapedText), and
// cut after kShownNameBytes bytes with its length said.
std::string ShownName(const std::string& name);

// The length in bytes of the printable UTF-8 character that starts at
// `text[at]`; 0 when none does (a control character, DEL, or a byte that
// starts no valid sequence there).
std::size_t PrintableCharacterLength(const std::string& text, std::size_t at);
