// Console modes of the desktop program, run without a window with messages
// on the console: building the default coefficient tables into the tables
// directory, and running the whole calculation (Calculus > Build) of
// projects.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Builds the tables of the smallest Build Default command (6G, Y, X and K
// tables of C3v and Td) into the tables folder that start-up found (tables/
// under the working directory, else the one installed beside the program).
// 0 on success, 1 otherwise (also when there is no tables folder).
int RunDefaultTablesBuild(std::FILE* out);

// Loads every project, runs Calculus > Build on it, saves it and prints its
// summary. 0 when every project was calculated, 1 otherwise. `threads`
// (above 0) runs every calculation on that many threads, leaving the
// projects' own thread count as it is.
int RunProjectBuild(const std::vector<std::string>& files, std::FILE* out, int threads = 0);
