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

// The file that the name of an observed-data file (observed levels of a
// polyad, observed lines of a transition) stands for in the project
// `projectPath`: the name as stored, a relative one taken from the
// project's folder, else the file of that name beside the project when
// only that one is a file. Empty for an empty name. Every reader of the
// observed data takes its file from here: it is read where it is, never
// moved nor asked about as a file to write.
std::string ObservedFilePath(const std::string& projectPath, const std::string& stored);

class CPolyad;
class CTransition;

// The number of the first polyad whose energy levels show differences
// derived from the observed lines of `transition`: its upper polyad when
// that lies just above its lower one (the levels of a polyad are derived
// from the lines of the polyad below); -1 when none does. The polyads above
// it derive theirs from its levels in turn.
int FirstPolyadShowingLines(const CTransition& transition);
