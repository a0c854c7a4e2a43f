// Copies kept beside a user's file before a command replaces it, under a
// name that no other file has: "<file>.bak", or "<file>.bak2", "<file>.bak3"
// and so on when that name is taken. A kept copy is never replaced.
#pragma once

#include <string>

// The first of "<path>.bak", "<path>.bak2", ... that names no file (nor a
// link, nor a folder).
std::string UnusedBackupPath(const std::string& path);

// The name of a path without its folder ("Dyad.par.bak").
std::string FileNameOf(const std::string& path);

// Copies the file at `path` byte for byte to the new file `copy` (which must
// not exist), with the same permissions. False, with errno set and no
// partial copy left, when it cannot.
bool KeepCopy(const std::string& path, const std::string& copy);
