// The project file (".plk"): a compound file whose root stream "Contents"
// holds the document's archive (CPELKDoc::Serialize). A file that is not a
// compound file is read whole as the archive.
//
// The archive begins with the marker int32 -1, -1 and a version string;
// "PELK5.5.05.30.2010" is written, "PELK43A.04.25.2003" and any other
// version are read, and so is the oldest form, which begins with the view
// size instead of the marker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/compound_file.h"
#include "platform/version.h"

class CPELKDoc;

inline constexpr const char* kProjectStreamName = "Contents";
// The header of the current layout: "PELK", the program's version and the
// layout's date. Readers know the layout by these 18 characters, so the
// version it names is the program's (kPelkVersion) for as long as the
// layout stays.
inline constexpr const char* kProjectVersion = "PELK5.5.05.30.2010";
static_assert(std::string_view(kProjectVersion).substr(4, std::string_view(kPelkVersion).size()) == kPelkVersion &&
                  kProjectVersion[4 + std::string_view(kPelkVersion).size()] == '.',
              "the project file's header names the program's version");
inline constexpr const char* kProjectVersion2003 = "PELK43A.04.25.2003";
inline constexpr int kProjectVersionLength = 18;

// The class identifier written into the root storage of a project file.
extern const CompoundClassId kProjectClassId;

// The archive of the document as a save writes it (relative paths are
// made as the store does, also in the document).
std::vector<std::uint8_t> StoreProjectArchive(CPELKDoc& document);

// Writes the archive as a project file through a temporary file. False with
// `error` set on failure; the previous file is then untouched.
bool WriteProjectFile(const std::string& path, const std::vector<std::uint8_t>& archive, std::string* error);

enum class ProjectFileRead { kRead, kUnreadable, kCorrupted, kCutShort };
// Reads the archive of a project file: the "Contents" stream of a compound
// file, or the whole of any other file. `error` tells why the file cannot be
// read or why its container is refused; kCutShort for a container that ends
// before the data it declares.
ProjectFileRead ReadProjectFile(const std::string& path, std::vector<std::uint8_t>& archive, std::string* error);

// What follows "Wrong format for the file '%s'" for a project file that ends
// before its data do.
inline constexpr const char* kProjectEndsEarlyText =
    "The file ends early: it was cut short or damaged. Take the project from a copy, or save it again from a "
    "window that still holds it.";
