/*
 * Holds the exact-mode flag, which starts at 0 (floating point).
 */
#include "arith/rational_mode.h"

int g_bRationalMode = 0;
