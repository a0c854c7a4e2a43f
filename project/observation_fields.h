// The fields of the text files of observations (observed lines, observed
// levels) as every reader of them reads them: a number is read whole, in
// the "C" number format, or the line is passed over with why; a symmetry
// label the point group lacks, and a level the calculation lacks, are named
// in the same words by every reader.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "levels/level_label.h"
#include "levels/passed_over_lines.h"
#include "project/line_scan.h"

// A field of a line whose fields are separated by tabs, and the column it
// starts at.
struct LineField {
  std::size_t column = 0;
  std::string text;
};
// The fields of a line typed with tabs, as a spreadsheet exports its cells:
// blanks and tabs separate fields, and a cell after a tab that holds
// nothing but blanks (between two tabs, or the last cell of the line) is an
// empty field, which holds its place. Blanks and tabs before the first tab
// make no field.
std::vector<LineField> TabbedFields(const std::string& line);

// Whether a cell of a line typed with tabs is in double quotes, as a
// spreadsheet writes text cells when told to quote them. Quoted cells are
// not read.
bool IsQuotedCell(const std::string& cell);
// `cell` without the double quotes at its ends.
std::string WithoutQuotes(const std::string& cell);
// "the upper symmetry cell '"A2"' is quoted: save the file without quotes
// (quoted cells are not read)".
std::string QuotedCellText(const std::string& what, const std::string& cell);

// The text of the field [column, end) of `line`, without the blanks around
// it.
std::string FieldText(const std::string& line, std::size_t column, std::size_t end);

// Reads the field [column, end) named `what` ("position", "energy") into
// `value`: blanks, one number, blanks. Why it gives no number ("the energy
// '1168,63811' is not a number: numbers take a decimal point"), or empty;
// `read` tells how the field read. Values that are not finite read
// (`finite` false leaves them to the caller).
std::string ReadFieldNumber(const char* what, const std::string& line, std::size_t column, std::size_t end,
                            double& value, FieldNumber& read, bool finite = true);
std::string ReadFieldNumber(const char* what, const std::string& line, std::size_t column, std::size_t end,
                            float& value, FieldNumber& read, bool finite = true);
// Why the text `text` of the field `what` is no number, as ReadFieldNumber
// says it: "the energy '12a4.5' is not a number".
std::string NotANumberText(const char* what, const std::string& text);

// "a symmetry label the point group does not have: 'E' (C2v has A1, A2, B1,
// B2)".
std::string UnknownSymmetryText(const std::string& token);

// The 1-based irrep of the current group whose name agrees with `token`
// over the first min(token length, name width) characters, the first in
// table order; 0 when none does.
int SymmetryOfToken(const std::string& token);

// The assignment "%d%d%s%d%d%d%s%d" from `column` on, each item a whole
// field: lower P, J, symmetry, N, then upper P, J, symmetry, N. Empty when
// it reads; else why not: an item that does not read, a symmetry token
// longer than 7 characters or naming no irrep (SymmetryOfToken), a number
// that does not fit its field of the level label.
std::string ReadAssignment(const std::string& line, std::size_t column, LevelLabel& lower, LevelLabel& upper);

// Why the calculation lacks the level `label`, whose block (P, J, C) holds
// `blockLevels` levels (0: the polyad has no such block): "polyad 1 has no
// level J 3 A2 N 5 (its upper level): the levels of that block are N 1 to
// 2". `which` ("lower", "upper") names the level of a line; null for an
// observed level. Empty when the level exists.
std::string MissingLevelText(const LevelLabel& label, const char* which, int blockLevels);

// Adds to the message of `file` that it may belong to another project when
// most of its `observations` (lines that hold one) name levels the
// calculation lacks (`missing` of them).
void NoteMissingLevels(PassedOverLines& file, int missing, int observations);
