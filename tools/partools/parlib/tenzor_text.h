// Parameter files as text: the reader, the writer and the printers of lines,
// trees, leaves and words, with the short forms used by the listings.
//
// The reader takes the tools' own dialect ("R%1d(%1d,%1d%s)", tree numbers
// "%3d", tree digits, " %3d  %17.10lE") and the main program's
// ("R%2d(%2d,%2d%s)", tree numbers 4 to 9 wide, power characters,
// " %1d %18.10lE"); the writer writes the tools' dialect.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/partools/parlib/tenzor.h"

namespace parlib {

// Header texts and destination of WriteTenzorText in place of the set's own.
struct TenzorHeaderRecord {
  std::string path;  // standard output when the path occurs within "NULL"
  std::string type;
  std::string group;
  std::array<std::string, 4> pattern;  // joined as "%s_%s_%s_%s"
  std::string modes;
  std::string text;
};

// Reads `path` into the empty `set`. Returns 1 when the whole file was read,
// 0 after a reading error, which has been reported on standard output; the
// set then holds what was read before the offending line. A file that cannot
// be opened or names another group than the loaded one ends the tool
// (numbered errors 7 and 14).
int ReadTenzorText(TENZOR& set, const std::string& path);

// Writes the set to its own path (or, with a header record, to the record's
// path with its texts). The file is replaced as a whole: it is written beside
// its final name and renamed at the end. A file that cannot be replaced
// throws ToolFailure after the reason is printed.
void WriteTenzorText(const TENZOR& set, const TenzorHeaderRecord* header = nullptr);

// Whether the parameter file `path` can be rewritten in place: false, after
// saying why, when the path names an open stream (/dev/stdin, /dev/fd/N),
// which is no file to replace, or a file that WriteTenzorText would refuse
// (read-only, not a regular file, no new file can be made beside it).
bool CanBeRewritten(const std::string& path);

// Reads the vibrational phase file directory + name; error 8 when the file
// holds no "FUNCTION" or "FUNCTION_PHASE" set. Returns the reader's result.
int LoadFunctionFile(TENZOR& set, const std::string& directory, const std::string& name);

// ---- Parsers: each advances the cursor over what it accepted and returns 1,
// or returns 0. ----
int ParseDigit(const char*& cursor, int32_t& value);
// At most min(width, 9) characters: an optional leading blank and digits.
int ParseFixedInt(const char*& cursor, int width, int32_t& value);
// " +" gives 0, " -" gives 1.
int ParseVSign(const char*& cursor, int32_t& sign);
// A word: its quanta (as many as the mode's dimension asks, then the l digit
// for dimension 3) and the name of its symmetry.
int ParseLeafQuanta(const char*& cursor, int32_t mode_repr, uint32_t& word);
// "(" quanta ")" symmetry: the leaf of a "FUNCTION" set.
int ParseFunctionLeafQuanta(const char*& cursor, int32_t mode_repr, uint32_t& word);
// "(" creation word " " annihilation word ")" leaf symmetry.
int ParseLeaf(const char*& cursor, int32_t mode_repr, uint32_t leaf[3]);

// ---- Printers: to `file`, or to standard output when it is null. `mode` 2
// is the full form; mode 1 prints leaves and words without quanta as "N " and
// "n ". ----
void PrintHeaderLine(std::FILE* file, const std::string& text);
void PrintTenzorLines(std::FILE* file, const TENZOR& set);
void PrintTenzorLine(std::FILE* file, const TENZOR& set, int32_t index);
void PrintTenzorRotationalPart(std::FILE* file, const TENZOR& set, const OperatorRecord& op);
void PrintTenzorTreeDigits(std::FILE* file, const TENZOR& set, const OperatorRecord& op);
void PrintTenzorTreeLines(std::FILE* file, const TENZOR& set);
// The tree text of the subtree at `reference` of the tree rooted at `root`
// (a leaf text when the reference is negative).
void PrintTree(std::FILE* file, const TENZOR& set, const TreeNode* root, int32_t reference, int mode);
void PrintTenzorLeaf(std::FILE* file, const TENZOR& set, int32_t leaf_index, int mode);
void PrintTenzorWord(std::FILE* file, uint32_t word, int mode);
// "(" quanta ")" symmetry, the leaf form of a "FUNCTION" set.
void PrintFunctionWord(std::FILE* file, uint32_t word);
void PrintLeaf(std::FILE* file, uint32_t creation, uint32_t annihilation, int32_t sym, int mode);
void PrintTenzorLineShort(std::FILE* file, const TENZOR& set, int32_t index);
void PrintTenzorListing(std::FILE* file, const TENZOR& set, int mode);
void PrintTenzorListingLine(std::FILE* file, const TENZOR& set, int32_t index, int mode);

// The tree number that an operator line shows for the operator's reference.
int32_t TreeNumberOf(const TENZOR& set, const OperatorRecord& op);

// One character per quantum: "0".."9", then "A".."F" for 10..15.
char QuantumChar(uint32_t value);

}  // namespace parlib
