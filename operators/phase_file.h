// Phase files: for the vibrational words of one degenerate mode, the sign
// convention (phase) of the corresponding basis functions. They are
// parameter files of type FUNCTION_PHASE in the tables directory, one tree
// line per word: "%6d V", the word in parenthesised form, " ", "+" or "-".
//
// The matrix-element step and the commutators load them by the current
// group into the two process-wide phase tables: for Td "qrv_e.pha" (words of
// E modes) and "qrv_f2.pha" (F2 modes), for C3v "c3v_e.pha" (E modes).
#pragma once

#include <string>

#include "operators/operator_set.h"

// The phase tables: type 3, phase 1, leafSize 8, one mode; each leaf holds a
// word in `first` and its phase (0 "+", 1 "-") in `second`, sorted by word.
extern COperatorSet g_FirstPhaseTable;
extern COperatorSet g_SecondPhaseTable;

// Reads the tables directory's (g_TablesDir) file `name` into the empty
// `set`; `directory` is not read. Returns 1, or 0 when the file cannot be
// read (the reader's messages) or is not a phase table: a file of another
// type, a plain FUNCTION file or one of several modes shows "Incorrect Vibr
// Phase file %s\n" with the path, and the set is then emptied.
int LoadPhaseFile(COperatorSet& set, const std::string& directory, const std::string& name);

// Loads the phase tables of the group named `groupName` (none for groups
// other than Td and C3v) after freeing both. Returns 1, or 0 when a file
// cannot be loaded (both tables are then freed).
int LoadPhaseTables(const std::string& groupName);

// Frees both phase tables.
void FreePhaseTables();
