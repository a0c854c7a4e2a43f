// Carrying parameter values from one parameter file to another whose
// operator list differs (for instance a file rebuilt with another
// development). The result is written beside the destination as
// destination + ".bak" (numbered, ".bak2" and on, when that file exists: a
// copy kept of an earlier file is never replaced); the destination itself
// is not changed.
#pragma once

#include <optional>
#include <string>

#include "operators/operator_set.h"

enum class CopyMethod {
  // Every destination operator that matches a source operator (directly or
  // transposed; the first match) takes its freedom flag and value.
  kEffective,
  // Destination values start at 0; every source operator adds its value to
  // the first destination operator it matches (subtracts it for a transposed
  // match whose vMinus differs from its parity) and gives it its flag.
  kFull,
};

// The question that chooses the method: Yes effective, No full; Cancel
// gives none.
inline constexpr const char* kCopyMethodQuestion =
    "YES: Effective Hamiltonian parameters coping(not strict copy), NO: Full Hamiltonian";
inline constexpr const char* kCopyMethodCaption = "Method of rewriting";
std::optional<CopyMethod> AskCopyMethod();

// File-dialog settings of the copy and free commands.
inline constexpr const char* kParameterFileExtension = "par";
inline constexpr const char* kHamiltonianParameterFileFilter = "Hamiltonian Parameter Files (*.par)|*.par||";
inline constexpr const char* kCopySourcePrompt = "Source of parameters values";
inline constexpr const char* kCopyDestinationPrompt = "Destintation";

// The path the copy writes for a destination: the destination + ".bak", or
// the first free numbered name after it.
std::string CopiedParametersPath(const std::string& destination);

// The effective copy between two sets held in memory: every operator of
// `destination` that matches one of `source` (directly or transposed)
// takes its freedom flag and value. Returns the number of operators that
// took values, or -1 after the corrupt-structure message.
int CarryParameterValues(COperatorSet& source, COperatorSet& destination);

// Reads both files, carries the values over and writes the destination set
// to CopiedParametersPath(destination), complete or not at all. Returns 1
// after "Parameters values from file %s copied in file %s". Returns 0 when a
// file cannot be read (the reader's messages), when a file holds no
// parameter values ("Wrong format for the file '%s'"), when the trees of the
// two files cannot be compared (the corrupt-structure message), when the
// user cancels a "Source parameter %d not found in Destination! Suppress
// further warning?" warning of the full copy (Yes silences the rest, No goes
// on), or after "Can't open file %s\n" when the output cannot be written (an
// older output file is then left as it was).
int CopyParameters(const std::string& source, const std::string& destination, CopyMethod method);
