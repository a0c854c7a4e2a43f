// Which numbers a parameter file may hold as a value: one rule for the
// program's reader and the console tools' (parcut, parconv), so that a file
// one of them refuses the other refuses in the same words.
#pragma once

#include <string>
#include <string_view>

// Why the number `value`, read from the field `field`, cannot be kept as a
// value of a parameter file, `what` naming the field ("value", "scan end
// value"): "The value 'nan' is not a finite number." for a NaN, an infinity
// or a number beyond the range of a double (which reads as an infinity),
// or that it lies beyond the largest value a parameter file holds (one that
// the writers' eleven significant digits round to a number no reader
// takes). Empty when it can be kept.
std::string UnkeptNumberReason(const char* what, std::string_view field, double value);
