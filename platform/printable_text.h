// Text that another user wrote, made fit to print in a message.
#pragma once

#include <string>

// `text` with '?' in place of what a terminal would take for a command
// (control characters, the 8-bit ones too, and DEL) and of bytes that are
// not UTF-8 (which a terminal could read as such characters).
std::string PrintableText(const std::string& text);
