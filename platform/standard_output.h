// The end of a console program's run: what it printed must have reached its
// standard output (a full disk, a closed pipe or /dev/full lose it), or the
// run fails with a message on the standard error.
#pragma once

#include <string>

// Flushes the standard output; false, after "<program>: the standard output
// could not be written: <cause>" on the standard error, when what was
// printed did not all reach it.
bool StandardOutputWritten(const std::string& program);
