// The program's version: the one place that names it, for the About box,
// the Help menu, the fit reports and the project file's header.
#pragma once

inline constexpr const char* kPelkVersion = "5.5";
