// Files that a signal ending the process (SIGINT, SIGTERM, SIGHUP) removes
// before the process ends: the temporary files written beside their targets,
// so that an interrupted calculation leaves no partial file behind. The
// handlers are installed with the first file, for the signals whose action
// is still the default one.
#pragma once

#include <string>

// Registers `path` to be removed by such a signal; without a free place
// (more than 64 at once) it is not registered.
void RemoveOnSignal(const std::string& path);

// Ends the registration of `path` (renamed or removed by the caller).
void ForgetOnSignal(const std::string& path);
