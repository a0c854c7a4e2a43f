// Parameter files (".par"): the text form of an operator set, also used for
// phase tables (type FUNCTION_PHASE). Irreps are written by their names as
// the current point-group table holds them and read back with the group's
// name width. Numbers are written and read in the "C" format whatever the
// process locale; lines may end in LF or CR LF.
//
// Layout: five header lines ">keyword", ">group", ">min_max_criterion_
// wavenumbers", ">mode irreps joined by '|'", ">free text"; the size line
// ">nTensors nTrees nodesPerTree nLeaves"; one line per operator; one line
// per tree (per leaf with one mode). Lines starting with "#" are comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "operators/operator_set.h"

// A third number found after the freedom flag and value of an operator line.
struct ThirdValue {
  double value = 0.0;
  std::int32_t operatorIndex = 0;  // 0-based
};

// The operator-number width used when none is configured.
inline constexpr int kDefaultOperatorFieldLength = 6;

// The longest line of a parameter file: far more than the widest line the
// writer makes (a tree of 20 leaves).
inline constexpr std::size_t kLongestParameterLine = 4096;

// Reads the file at `path` into `set`, which must be empty (zeroed or
// freed); withValues is left as the caller set it. When `collector` is given,
// every operator line of types 1, 2, 4, 5 and 7 with three numbers after its
// irrep appends the third number and the operator's index.
//
// Returns 1 on success (an empty file gives an empty set). Returns 0 after a
// message: "Can't open file %s\n"; for any format error one message that
// names the file, the line number and the line ("Wrong format in the
// parameter file '%s', line %d: '%s'"), followed where the reader can tell by
// what is wrong (a flag or value field that is not one whole number, a value
// or third number (the scan end value) that is not finite or beyond what the
// file holds, the tree text where a vibrational tree goes wrong, a file cut
// short); the
// group loader's message when the file names a group that cannot be loaded;
// "Can't allocate memory for %s\n". The tables read so far then stay in the
// set. A file of another group than the loaded one shows "Can't load group
// %s other than project group\n" and is read against the loaded group.
int ReadParameterFile(COperatorSet& set, const std::string& path, std::vector<ThirdValue>* collector = nullptr);
// The same from the text of a parameter file; `name` names it in messages.
int ReadParameterText(COperatorSet& set, const std::string& text, const std::string& name);

// Writes the set to its own `path` (complete or not at all). `width` is the
// operator-number width, 4 to 9 (another value gives 6). Returns 1, or 0
// after a message that names the file, its folder, the cause and the way
// out; the text then goes to standard output.
int WriteParameterFile(const COperatorSet& set, int width);

// The whole file text, and the same written to `stream` (standard output
// when null).
std::string FormatParameterFile(const COperatorSet& set, int width);
void PrintParameterFile(const COperatorSet& set, std::FILE* stream, int width);

// All operator lines, then all tree lines.
std::string FormatOperators(const COperatorSet& set, int width);
void PrintOperators(const COperatorSet& set, std::FILE* stream, int width);
// One operator line of types 1 to 6, with its "\n".
std::string FormatOperatorLine(const COperatorSet& set, int index, int width);
void PrintOperatorLine(const COperatorSet& set, std::FILE* stream, int index, int width);
// One operator line of type 7, with its "\n".
std::string FormatHyperfineOperatorLine(const COperatorSet& set, int index);
void PrintHyperfineOperatorLine(const COperatorSet& set, std::FILE* stream, int index);
// All tree lines (leaf lines with one mode).
std::string FormatVibrationalOperators(const COperatorSet& set, int width);
void PrintVibrationalOperators(const COperatorSet& set, std::FILE* stream, int width);
// The text of the subtree at `reference` of `run` (a leaf reference with one
// mode): nodes "(" left right ")" irrep, leaves by `leafSize`: 12 the leaf
// text, 4 the parenthesised word, 8 the word, " " and "+" or "-".
std::string FormatVibrationalTree(int style, VibTreeRun run, int reference, int leafSize, VibLeafTable leaves);
void PrintVibrationalTree(std::FILE* stream, int style, VibTreeRun run, int reference, int leafSize,
                          VibLeafTable leaves);
// The power characters of an operator's leaves: word leaves one character
// each; otherwise those of the first words, " ", those of the second words.
std::string FormatTreeLeaves(const COperatorSet& set, const TensorOperator& op);
void PrintTreeLeaves(const COperatorSet& set, std::FILE* stream, const TensorOperator& op);
// "R%2d(%2d%s)" (form 3: J, N, GR) or "R%2d(%2d,%2d%s)" (form 4: J, K, N, GR).
std::string FormatRotationalPart(const TensorOperator& op, int form);
void PrintRotationalPart(const TensorOperator& op, std::FILE* stream, int form);
// The short label of an operator used by other listings.
std::string FormatOperatorLabel(const COperatorSet& set, int index, int width);
void AppendOperatorLabel(std::string& out, const COperatorSet& set, int index, int width);
void PrintOperatorLabel(const COperatorSet& set, std::FILE* stream, int index, int width);
