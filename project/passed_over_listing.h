// The file in which a command lists the observed lines and levels it passed
// over when its messages cannot name them all: "<project>.passed" beside
// the project file, made anew by each command that needs it. It is written
// only in place of a regular file of this user, never through a link, over
// a FIFO or a device, and never over a file of the project.
#pragma once

#include <memory>
#include <string>

#include "levels/passed_over_lines.h"

class CPELKDoc;

// "<folder>/<name>.passed" for the project file `projectPath`; empty for an
// empty path.
std::string PassedOverListingPath(const std::string& projectPath);

// The listing of the project of `document` at `projectPath`, for
// PassedOverNotices; null when the project has no path.
std::unique_ptr<FullListFile> PassedOverListing(const CPELKDoc& document, const std::string& projectPath);
