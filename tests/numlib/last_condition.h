// The condition that the library's error handler recorded for the last call.
#pragma once

#include <utility>

#include "numlib/solvara.h"

// (severity, code); (0, 0) when the call reported nothing.
inline std::pair<int, int> LastCondition() {
  int32_t severity = -1;
  int32_t code = -1;
  FC_ERLAST(&severity, &code);
  return {severity, code};
}

inline constexpr std::pair<int, int> kNoCondition{0, 0};
