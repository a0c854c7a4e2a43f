// The guard of every file a user names for a command to write (a fit's
// report, a level listing, a text listing of a binary file, a parameter
// file, a pattern file, ...), in the desktop and the console: it never
// replaces a file that a project reads or writes, nor a table the program
// reads. Refused are the project file, its lock file and the list of the
// lines passed over ("<project>.passed"); every file a polyad or
// transition reads or writes (parameters, basis functions, matrix
// elements, eigenvectors, transition moments, levels, predictions,
// observed levels and lines); the fits' working files and copies, the
// block matrices and the copies kept of parameter files; the tables of the
// tables folder and of the folder tables/ beside each project, which a
// program started in the project's folder reads (point-group, 6G, K, X and
// Y tables, phase files and the K-symbol library's data); the lock
// file "pelk.lock" of any folder; and the mark of any project open in a
// program (".<name>.pelk-open", platform/project_open_mark.h). Nor is a
// file written through a link that another user made in a shared sticky
// folder (platform/trusted_links.h).
//
// Paths are resolved as the kernel resolves them (platform/file_identity):
// a file is caught under another path, through symbolic links (also with
// ".." after a link) and hard links; both the directory entry a path names
// and the file its links finally name are checked, so that whether a
// writer replaces a link or writes through it, it never reaches one of
// these files.
#pragma once

#include <string>
#include <vector>

class CPELKDoc;

// What the file at `path` (absolute, or a bare name in the project's
// folder) is of the project of `document`: "the observed lines of
// transition Ground_Dyad (/w/Ground_Dyad.exp)"; empty when it is none of
// its files.
std::string ProjectFileAt(const CPELKDoc& document, const std::string& path);

// What the file at `path` is of the tables folder (g_TablesDir): "the
// table K_C3v.tbl of the tables folder (/w/tables/K_C3v.tbl)"; empty when
// it is none of its tables.
std::string TableFileAt(const std::string& path);

// The same for the tables folder beside the project of `document` (its
// folder's tables/), with a bare name in the project's folder: "the
// coefficient table K_C3v.tbl of the tables folder beside the project
// (/w/ex/tables/K_C3v.tbl)".
std::string ProjectTableFileAt(const CPELKDoc& document, const std::string& path);

// The refusal of a file named for output at `path`, naming what it is of
// one of the projects of `documents`, of a tables folder, or that it is a
// folder's lock file, or the link on its way that another user made in a
// shared folder (platform/trusted_links.h), and what to do; empty when it
// may be written. A bare name lies in each project's folder.
std::string OutputRefusal(const std::vector<const CPELKDoc*>& documents, const std::string& path);
std::string OutputRefusal(const CPELKDoc& document, const std::string& path);

// The refusal of a run on the project of `document` (a fit, with `fit`,
// else a calculation), before it does any work, of a file it writes: one
// (the project file, a file of a polyad or transition, a working file of
// the fits) reached through a symbolic link that another user made in a
// shared folder, which is never followed (platform/trusted_links.h): "Not
// able to write <what> '<path>': it leads through the symbolic link ...";
// else one that the run replaces (the project file and the items' files
// but their parameter files, which a run makes only where there are none;
// for a fit, its working files too) and that belongs to another user in a
// folder with the sticky bit, which only the file's owner or the folder's
// may replace (platform/write_obstacle.h), in the words of its failed
// write (WriteFailureText). The first such file; empty when there is none.
std::string RunOutputsRefusal(const CPELKDoc& document, bool fit);

// False after showing the refusal when the file at `path` may not be
// written for the project of `document`.
bool OutputAllowed(const CPELKDoc& document, const std::string& path);
