// File facts the project status check compares with what a project
// records: existence, modification time, readability. The check itself is
// CPELKDoc::VerifyProjectStatus and its helpers (project_status.cpp).
#pragma once

#include <cstdint>
#include <string>

// The last-modification time of a file in seconds since 1970-01-01 UTC;
// false when there is no such file.
bool FileModificationTime(const std::string& path, std::int64_t& seconds);

// Whether the file can be opened for reading (it is opened and closed).
bool CanOpenForReading(const std::string& path);

// Resolves a file name of the project against its directory
// (CheckProjectDirectory, which may ask the user). False when the user
// refused; an empty name resolves to an empty path, which names no file.
bool ResolveProjectFile(const std::string& projectPath, const std::string& name, std::string& path);
