// What a user is told when a file cannot be written: what was being written,
// the folder, the cause in words one can act on, and the way out.
#pragma once

#include <string>

// The cause of a failed write from its errno value: "the folder is
// read-only", "the folder does not exist", "the disk is full", or the
// system's own description.
std::string WriteFailureCause(int error);

// "Not able to write <what> '<path>' in the folder '<folder>': <cause>.
// <way out>" where the way out is to save the project elsewhere (File >
// Save As) for every cause but a full disk, where it is to make room or save
// elsewhere, and a read-only file, where it is also to make the file
// writable. `what` names the file ("the project", "the parameter file").
// The cause is told from `error` and from what is at `path`: a read-only
// file there (ReadOnlyFile, platform/write_permission.h), a folder in its
// place.
std::string WriteFailureText(const std::string& what, const std::string& path, int error);
