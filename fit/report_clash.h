// A report may not replace a file of its project: the project file, a file
// the project reads or writes (parameters, observed data, matrix elements,
// eigenvectors, transition moments, levels, predictions, basis functions,
// block matrices), the fits' working files and copies, kept copies of
// parameter files and the project's lock file. Paths compare by file
// identity where the file exists (so that "./x/../Dyad.par", hard links and
// symbolic links are caught), else by their canonical form.
#pragma once

#include <string>

class CPELKDoc;

// What the report at `reportPath` (absolute, or a bare name in the
// project's folder) would replace: "the observed lines of transition
// Ground_Dyad (/w/Ground_Dyad.exp)"; empty when it is no file of the
// project.
std::string ProjectFileAt(const CPELKDoc& document, const std::string& reportPath);

// The refusal of a report at `reportPath`; empty when it may be written.
std::string ReportClashText(const CPELKDoc& document, const std::string& reportPath);

// False after showing the refusal when the report at `reportPath` would
// replace a file of the project.
bool ReportPathAllowed(const CPELKDoc& document, const std::string& reportPath);
