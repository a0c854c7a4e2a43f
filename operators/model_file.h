// The vibrational model file (".mod") as the parameter-file builder reads
// it: its first line holds the seven fields of a vibrational pattern,
// "group min max criterion wavenumbers irreps weights", the three lists
// '|'-separated. Further text on the line is ignored.
#pragma once

#include <string>

struct ModelFileLine {
  std::string group;
  double minWavenumber = 0.0;
  double maxWavenumber = 0.0;
  double separation = 0.0;
  std::string wavenumbers;
  std::string irreps;
  std::string weights;
};

// Scans the seven fields from a line (numbers in the "C" format); false when
// fewer than seven are found.
bool ParseModelLine(const std::string& line, ModelFileLine& model);

// Reads the first line of the file at `path` (of at most 1024 characters).
// Returns 1, or 0 after "Not able to open the file '%s'" (the file cannot
// be read), "Wrong format for the file '%s'" (fewer than seven fields), each
// with the path, or after saying that the line is not text or too long.
int ReadModelFile(const std::string& path, ModelFileLine& model);

// Reads the first line of a vibrational-pattern file as Model > Open
// Vibrational Pattern and the pattern dialog read it, as ReadModelFile.
int ReadPatternFile(const std::string& path, ModelFileLine& fields);
