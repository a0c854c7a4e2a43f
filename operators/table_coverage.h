// What a K, Y or X table covers (its limits, powers and selected mode
// irreps, read from the header of its file without its records), how two
// coverings compare, and their texts: the limits as a user reads them and
// the parameter text of Tools > Tables > Build Particular that builds them.
#pragma once

#include <string>

#include "operators/table_commands.h"

// Reads the limits (or the powers and the irrep selection) of the table file
// at `path`. False, without a message, when the file is absent or its
// header cannot be read.
bool ReadKTableCoverage(const std::string& path, KTableRequest& out);
bool ReadYTableCoverage(const std::string& path, YTableRequest& out);
bool ReadXTableCoverage(const std::string& path, XTableRequest& out);

// Whether `table` holds everything `wanted` asks for: every limit at least
// as large and every selected irrep selected.
bool Covers(const KTableRequest& table, const KTableRequest& wanted);
bool Covers(const YTableRequest& table, const YTableRequest& wanted);
bool Covers(const XTableRequest& table, const XTableRequest& wanted);

// The smallest covering of both: the larger of each limit, the union of the
// selections.
KTableRequest Union(const KTableRequest& a, const KTableRequest& b);
YTableRequest Union(const YTableRequest& a, const YTableRequest& b);
XTableRequest Union(const XTableRequest& a, const XTableRequest& b);

// "J_Ham 8, J_Commut 8, J_Matr 25, J_Dip 25, J_Raman 0";
// "PowerLeft 8, PowerRight 8, irreps 1|2|3"; "PowerLeft 6, PowerRight 6,
// kMax 6, irreps 1|2|3".
std::string DescribeCoverage(const KTableRequest& k);
std::string DescribeCoverage(const YTableRequest& y);
std::string DescribeCoverage(const XTableRequest& x);

// The parameter texts of the Build Particular dialog: "8|8|25|25|0",
// "8 8 1|2|3", "6 6 6 1|2|3" (the parsers of table_commands.h read them
// back to the same request).
std::string ParticularParameters(const KTableRequest& k);
std::string ParticularParameters(const YTableRequest& y);
std::string ParticularParameters(const XTableRequest& x);
