// The library's error handler: print and stop actions per severity, and the most
// severe condition of the current call, which FC_ERLAST reports.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "numlib/solvara.h"

namespace solvara {

enum Severity : int { kNote = 1, kAlert = 2, kWarning = 3, kFatal = 4, kTerminal = 5 };

// Starts the call of an export: forgets the condition of the previous call.
void BeginCall();

// Records a condition of the routine `routine`, and prints it on standard error
// when printing is on for its severity.
void Report(Severity severity, SolvaraError code, const char* routine, const std::string& text);

// Changes the actions of one severity (1..5); the values are checked by the caller.
void SetActions(int severity, int print_action, int stop_action);

// Severity and code of the most severe condition since BeginCall.
void LastCondition(int& severity, int& code);

// Runs the body of the export `routine` after BeginCall; an exception (out of
// memory) is reported and never crosses the C interface.
template <typename Body>
void RunExport(const char* routine, Body&& body) {
  BeginCall();
  try {
    body();
  } catch (const std::bad_alloc&) {
    Report(kFatal, SOLVARA_NO_MEMORY, routine, "Not enough memory for the work storage.");
  } catch (const std::exception& error) {
    Report(kFatal, SOLVARA_NO_MEMORY, routine, error.what());
  } catch (...) {
    Report(kFatal, SOLVARA_NO_MEMORY, routine, "Unexpected exception.");
  }
}

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace solvara
