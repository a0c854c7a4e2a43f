// The console check of project files: each project is loaded without a
// window (messages go to the console) and its summary printed: point group,
// vibrational pattern, polyads and transitions with their calculation
// statuses.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CPELKDoc;

// The summary of a loaded project, the names of its polyads and
// transitions as text (EscapedText). A damaged polyad or transition is
// named by the reading of the project (DamagedItemsText), not here.
std::string ProjectSummary(const CPELKDoc& document);

// The name of a calculation status (0 to 4).
const char* StatusName(int status);

// Loads every file and prints its summary to `out`; 0 when every file was
// read and holds nothing that Build refuses (FindBuildRefusals, said) nor
// a calculated transition's parameter file missing (its values are lost,
// said), 1 otherwise (and 1 without files).
int RunProjectCheck(const std::vector<std::string>& files, std::FILE* out);
