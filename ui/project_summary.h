// The console check of project files: each project is loaded without a
// window (messages go to the console) and its summary printed: point group,
// vibrational pattern, polyads and transitions with their calculation
// statuses.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CPELKDoc;

// The summary of a loaded project. A transition between polyads the
// project does not have is followed by a line that says so.
std::string ProjectSummary(const CPELKDoc& document);

// The name of a calculation status (0 to 4).
const char* StatusName(int status);

// Loads every file and prints its summary to `out`; 0 when every file was
// read, names only polyads it has and gives no two items the same files, 1
// otherwise (and 1 without files).
int RunProjectCheck(const std::vector<std::string>& files, std::FILE* out);
