// The process-wide exact-mode flag: 0 (floating point) at start-up, 1 in
// exact mode. Every coefficient table reads it to choose the form of its
// values and the "r_" in its file names. It is switched only between
// commands, never while a calculation runs.
#pragma once

extern int g_bRationalMode;

// The file-name infix of the current mode: "r_" in exact mode, else "".
inline const char* RationalInfix() { return g_bRationalMode ? "r_" : ""; }
