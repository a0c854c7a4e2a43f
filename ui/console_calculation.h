// Console modes of the desktop program, run without a window with messages
// on the console: building coefficient tables into the tables directory,
// and running the whole calculation (Calculus > Build) of
// projects.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Builds coefficient tables into the tables folder that start-up found
// (tables/ under the working directory, else the one installed beside the
// program): without projects, those of the smallest Build Default command
// (6G, Y, X and K tables of C3v and Td); with projects, the tables each
// project needs (project_tables.h). A table there that covers more is kept,
// or widened to cover both. Prints the table under way, then each table
// written or kept. 0 on success, 1 otherwise (also when there is no tables
// folder).
int RunTablesBuild(const std::vector<std::string>& files, std::FILE* out);

// Loads every project, runs Calculus > Build on it, saves it and prints its
// summary. 0 when every project was calculated, 1 otherwise. `threads`
// (above 0) runs every calculation on that many threads, leaving the
// projects' own thread count as it is.
int RunProjectBuild(const std::vector<std::string>& files, std::FILE* out, int threads = 0);
