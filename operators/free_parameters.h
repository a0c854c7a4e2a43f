// Freeing parameters: every parameter of a parameter file whose freedom flag
// is 5 becomes a free parameter (flag 2) with an estimated starting value,
// in a new file beside the one read (path + ".1").
#pragma once

#include <functional>
#include <string>

// The title of the dialog that opens the file to free.
inline constexpr const char* kFreeSourcePrompt = "Parameter file to free (flag 5)";

// A source of random integers 0..32767.
using RandomSource = std::function<int()>;

// A generator seeded with the current time.
RandomSource TimeSeededRandomSource();

// The starting value of a freed parameter of rotational degree J and
// vibrational power w: 0.01, times 10^(-2J) when J > 0, times 10^(2 - w)
// when w != 0; negative when `random` is 16000 or more.
double FreedParameterValue(int J, int power, int random);

// Rewrites the file at `path` to path + ".1": the header lines, the size
// line and the tree lines unchanged, every operator line of flag 5 with its
// flag and value field replaced by "%1d %18.10le" of flag 2 and its starting
// value, every other operator line unchanged byte for byte. Comment lines
// pass through. The output is written complete or not at all.
//
// Returns 1 after "End of calculation" naming the file written, the number
// of parameters freed and the file read, unchanged. Returns 0 when the file cannot be
// read as a parameter file (the reader's messages), after "Not able to open
// the file '%s'" when the output cannot be written, or after "Wrong format.
// Line: '%s'\n" for an operator line without its fields.
int FreeParameters(const std::string& path, const RandomSource& random = {});
