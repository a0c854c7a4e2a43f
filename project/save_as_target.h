// The file File > Save As may save a project in. A project never takes the
// place of another project open in the program or in another running
// program (platform/project_open_mark.h), nor of a file that one of
// the open projects reads or writes, nor of a table (project/output_guard.h);
// nor is it saved into a folder whose lock another process holds (a run
// that calculates or fits a project there). Its own project file may be
// saved over.
#pragma once

#include <string>
#include <vector>

class CPELKDoc;

// The refusal of `path` as the file to save the project of `document` in,
// with the projects of `open` open beside it (the document itself may be
// among them); empty when the project may be saved there. Nothing is
// asked, shown or written.
std::string SaveAsRefusal(const CPELKDoc& document, const std::vector<const CPELKDoc*>& open, const std::string& path);
