// The Additional selection key of the fits: the characters that mark an
// observed line's flag as an observation besides '+' and the letters.
// Marks are the printable ASCII characters other than the blank: a blank,
// a control character or a byte of another character in a flag's column
// marks nothing.
#pragma once

#include <string>

constexpr bool IsSelectionMark(char c) { return c > ' ' && c < 0x7f; }

// Why `key` cannot be a selection key ("it holds a blank, which is no mark:
// ..."), naming its first character that is no mark as typed when it is a
// printable UTF-8 character ("the character 'é'"), else by the code of its
// first byte; empty when every character of it is a mark.
std::string SelectionKeyRefusal(const std::string& key);

// The marks of a key as stored (in a project or a profile written by hand):
// its other characters are passed over.
std::string SelectionKeyMarks(const std::string& key);
