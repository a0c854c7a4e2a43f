// The modes of pelk without a window that need neither a window system nor
// Qt: "--help", "--build-tables", "--build" and "--check". The program
// runs them itself and starts the window program beside it for the others
// (the window, "--fit"), which saves every console calculation the start of
// the window system's libraries.
#pragma once

#include <cstdio>
#include <functional>

// Whether the command line holds `wanted` as an argument of its own.
bool HasArgument(int argc, char** argv, const char* wanted);

// Prints the usage of every mode.
void PrintUsage(std::FILE* out);

// Runs a console mode: an exception it lets escape is printed and ends the
// program with failure, never by std::terminate.
int RunConsoleMode(const std::function<int()>& mode);

// Runs the mode of the command line when it is one of these, with its exit
// code in `exitCode` (2 for a wrong option); false when it is none of them.
bool RunWindowlessMode(int argc, char** argv, int& exitCode);
